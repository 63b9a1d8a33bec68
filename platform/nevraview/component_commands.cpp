/*
 * component_commands.cpp - moving and copying components as undoable
 * commands, the copies' place in the component tree, and the view's fast
 * display record.
 */
#include "platform/nevraview/component_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/manager/EDbAttribute.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"

namespace {

// Compares entry by entry with an absolute tolerance of 1e-6, so rounding left by the products in
// Moved does not count as a change: 2.5 and 2.5000005 are equal, 2.5 and 2.50001 are not.
bool same_matrix(EGeoMatrix const &a, EGeoMatrix const &b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(a.GetAt(r, c) - b.GetAt(r, c)) > 1e-6f)
                return false;
        }
    }
    return true;
}

/* The net matrix of the segment that holds segment (the identity at the
 * top). */
EGeoMatrix parent_net(EScnComponent const *component)
{
    EString const path = component->GetSegment().GetFullPath();
    char const *p = path.GetAsUTF8();
    std::string text = p ? p : "";
    size_t const slash = text.rfind('/');
    // The parent is found by cutting the path at its last slash: "/a/b/c" gives "/a/b". For "/a"
    // the slash is at 0 and nothing is left above, so no transform applies.
    if (slash == std::string::npos || slash == 0)
        return EGeoMatrix();
    EDbEnSegment const parent{EString(text.substr(0, slash).c_str())};
    return parent.GetID() == -1 ? EGeoMatrix() : EDbAtTransform(parent).GetNet();
}

/* Plays a move of components as a display change of the view. */
class ComponentMoveChange : public NevraDisplayChange {
public:
    ComponentMoveChange(std::vector<std::pair<EDbEnSegment, EGeoMatrix>> moves, std::vector<bool> unset)
        : NevraDisplayChange(0, 1, -1, kComponentMove), mMoves(std::move(moves)), mUnset(std::move(unset))
    {
    }
    static constexpr int kComponentMove = 3;
    void Play(TolvarView *, bool) override
    {
        for (size_t i = 0; i < mMoves.size(); ++i) {
            if (mUnset[i])
                EDbAtTransform(mMoves[i].first).UnSet();
            else
                EDbAtTransform(mMoves[i].first).Set(mMoves[i].second);
        }
    }

private:
    // Segments are held instead of components, so Play needs no component pointer. mMoves and
    // mUnset run in parallel: entry i of both belongs to the same segment.
    std::vector<std::pair<EDbEnSegment, EGeoMatrix>> mMoves;
    std::vector<bool> mUnset;
};

} // namespace

/* ---- ECmdTransformComponent ---- */

ECmdTransformComponent::ECmdTransformComponent(ESel_Component_Set const *set)
{
    if (set)
        Capture(set->GetComponents());
}

ECmdTransformComponent::~ECmdTransformComponent() = default;

// Reads the matrices as they are at the call, so it must run before a preview or Execute writes to
// the segments. Null components are skipped before anything is pushed, which keeps index i on the
// same component in all five lists; Moved and Apply depend on that.
void ECmdTransformComponent::Capture(std::vector<EScnComponent *> const &components)
{
    mComponents.clear();
    mOriginal.clear();
    mHadMatrix.clear();
    mHome.clear();
    mParentNet.clear();
    for (EScnComponent *component : components) {
        if (!component)
            continue;
        EDbEnSegment const &segment = component->GetSegment();
        mComponents.push_back(component);
        EDbAtTransform const transform(segment);
        EGeoMatrix const local = transform.Get();
        mOriginal.push_back(local);
        mHadMatrix.push_back(!local.IsIdentity());
        mHome.push_back(component->GetHomeTransform());
        mParentNet.push_back(parent_net(component));
        if (!mDocument && component->GetScene())
            mDocument = component->GetScene()->GetDocument();
    }
}

bool ECmdTransformComponent::SetTransformMatrix(EGeoMatrix const &move)
{
    if (mMoveSet && same_matrix(move, mMove))
        return false;
    mMove = move;
    mMoveSet = true;
    return true;
}

EGeoMatrix ECmdTransformComponent::Moved(size_t i) const
{
    // L P M P^-1: the component's net matrix followed by the move.
    EGeoMatrix const &start = mAppend ? mOriginal[i] : mHome[i];
    // With row vectors the product reads left to right. Example along x: the component sits at 2
    // under a parent scaled by 10, and the move is 5 in world units. Its origin goes from 2 to 20,
    // plus 5 is 25, divided by 10 is 2.5. The new local offset is 2.5 and the net position 25,
    // which is 5 further than before.
    return start.Product(mParentNet[i]).Product(mMove).Product(mParentNet[i].GetInverse());
}

void ECmdTransformComponent::Apply(size_t i, EGeoMatrix const &matrix, bool setOriginal)
{
    EDbAtTransform const transform(mComponents[i]->GetSegment());
    if (setOriginal && !mHadMatrix[i])
        transform.UnSet();
    else
        transform.Set(matrix);
}

bool ECmdTransformComponent::Preview(bool snapped)
{
    mSnapped = snapped;
    bool changed = false;
    for (size_t i = 0; i < mComponents.size(); ++i) {
        EGeoMatrix const moved = Moved(i);
        // Compared with what the segment holds now, not with L0, so repeating a drag step reports
        // no change. Because Moved starts from captured matrices, steps do not add up: previewing
        // a move of 3 and then one of 5 leaves the component moved by 5, not 8.
        if (!same_matrix(moved, EDbAtTransform(mComponents[i]->GetSegment()).Get())) {
            EDbAtTransform(mComponents[i]->GetSegment()).Set(moved);
            changed = true;
        }
    }
    return changed;
}

void ECmdTransformComponent::RestoreToOriginal()
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        Apply(i, mOriginal[i], true);
}

bool ECmdTransformComponent::WillThisCommandDoAnything() const
{
    for (size_t i = 0; i < mComponents.size(); ++i) {
        if (!same_matrix(Moved(i), mOriginal[i]))
            return true;
    }
    return false;
}

void ECmdTransformComponent::Announce()
{
    nevraview::SendDocumentEvent(&nevraview::kEventComponentsMoved, mDocument, this, this);
}

void ECmdTransformComponent::Execute()
{
    if (mComponents.empty())
        return;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (mAnimate && view) {
        std::vector<std::pair<EDbEnSegment, EGeoMatrix>> moves;
        std::vector<bool> unset;
        for (size_t i = 0; i < mComponents.size(); ++i) {
            EGeoMatrix const moved = Moved(i);
            moves.emplace_back(mComponents[i]->GetSegment(), moved);
            unset.push_back(moved.IsIdentity());
        }
        NevraDisplayStateMgr *states = view->GetDisplayStateMgr();
        states->AddDisplayChange(new ComponentMoveChange(std::move(moves), std::move(unset)));
        states->ExecuteDisplayStateChanges();
    } else {
        for (size_t i = 0; i < mComponents.size(); ++i)
            EDbAtTransform(mComponents[i]->GetSegment()).Set(Moved(i));
    }
    Announce();
}

void ECmdTransformComponent::Undo()
{
    RestoreToOriginal();
    Announce();
}

/* ---- ECmdDuplicateComponent ---- */

ECmdDuplicateComponent::ECmdDuplicateComponent(EScnComponentTree *tree, ESel_Component_Set const *set)
    : ECmdTransformComponent(nullptr), mTree(tree)
{
    if (set)
        mOriginals = set->GetComponents();
    if (!mOriginals.empty() && mOriginals.front()->GetScene())
        mDocument = mOriginals.front()->GetScene()->GetDocument();
    MakeCopies();
}

ECmdDuplicateComponent::~ECmdDuplicateComponent()
{
    // Executed copies belong to the document and stay. For the others the tree is still used here,
    // so it must outlive a command that was not executed.
    if (!mExecuted)
        RemoveCopies();
}

void ECmdDuplicateComponent::MakeCopies()
{
    // The flag lets the first Execute keep the copies made in the constructor, while a redo after
    // Undo makes new ones.
    if (mCopiesLive || !mTree)
        return;
    std::vector<EScnComponent *> copies;
    for (EScnComponent *original : mOriginals) {
        if (EScnComponent *copy = mTree->AddCopy(original))
            copies.push_back(copy);
    }
    Capture(copies);
    mCopiesLive = true;
}

void ECmdDuplicateComponent::RemoveCopies()
{
    if (!mCopiesLive || !mTree)
        return;
    ESel_Component_Selector *selector = mDocument ? mDocument->SelectionMgr()->GetComponentSelector() : nullptr;
    for (EScnComponent *copy : mComponents) {
        // The selector keeps plain pointers to components and RemoveComponent deletes the copy, so
        // the selector has to let go first.
        if (selector)
            selector->ForgetComponent(copy);
        mTree->RemoveComponent(copy);
    }
    mComponents.clear();
    mCopiesLive = false;
}

void ECmdDuplicateComponent::RestoreToOriginal()
{
    RemoveCopies();
}

void ECmdDuplicateComponent::Execute()
{
    // Copies must exist before the base class moves mComponents. After Undo these are new objects,
    // so pointers taken from GetComponents earlier are no longer valid.
    MakeCopies();
    mExecuted = true;
    ECmdTransformComponent::Execute();
}

void ECmdDuplicateComponent::Undo()
{
    // Removing the copies takes the place of setting matrices back. mComponents is empty when the
    // event goes out, so a receiver finds no components in the command.
    RemoveCopies();
    mExecuted = false;
    Announce();
}

/* ---- the component tree's copies ---- */

EScnComponent *EScnComponentTree::AddCopy(EScnComponent *original)
{
    if (!original || original->GetComponentTree() != this)
        return nullptr;
    EString const path = original->GetSegment().GetFullPath();
    char const *p = path.GetAsUTF8();
    std::string const text = p ? p : "";
    // Takes the first free name beside the original: for "/m/part" it tries part_copy1, then
    // part_copy2 if that is taken. After 9999 taken names it gives up and returns null.
    for (int n = 1; n < 10000; ++n) {
        std::string const candidate = text + "_copy" + std::to_string(n);
        EDbEnSegment parentSegment{EString(text.substr(0, text.rfind('/')).c_str())};
        std::string const name = candidate.substr(candidate.rfind('/') + 1);
        if (parentSegment.DoesSubSegmentExist(EString(name.c_str())))
            continue;
        EDbEnSegment const copy = parentSegment.GetSubSegment(EString(name.c_str()));
        if (copy.GetID() == -1)
            return nullptr;
        copy.CopySegment(original->GetSegment());
        EScnComponent *component = new EScnComponent(this, original->GetParent(), copy);
        mAll.push_back(component);
        if (original->GetParent())
            original->GetParent()->mChildren.push_back(component);
        else
            mTop.push_back(component);
        Collect(copy, component, 1);
        return component;
    }
    return nullptr;
}

bool EScnComponentTree::RemoveComponent(EScnComponent *component)
{
    if (!component || component->GetComponentTree() != this)
        return false;
    // The component and every component below it.
    std::vector<EScnComponent *> gone{component};
    // gone grows while it is walked, so size() must be read on every pass. A with children B and
    // C, and D below B, gives A, B, C, D.
    for (size_t i = 0; i < gone.size(); ++i)
        gone.insert(gone.end(), gone[i]->mChildren.begin(), gone[i]->mChildren.end());
    auto drop = [](std::vector<EScnComponent *> &list, EScnComponent *c) {
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    };
    if (component->GetParent())
        drop(component->GetParent()->mChildren, component);
    else
        drop(mTop, component);
    // The key is read now because the component is deleted below.
    TC_Key const key = component->GetID();
    for (EScnComponent *c : gone) {
        // Components below the removed one are dropped from mAll alone; the child lists that name
        // them go away with their parents.
        drop(mAll, c);
        delete c;
    }
    TC_Delete_By_Key(key);
    return true;
}

/* ---- the view's fast display ---- */

void TolvarView::SetFastDisplay(bool fast, bool update)
{
    // Every call is counted, also one that sets the value already held.
    m_fast_display = fast;
    ++m_fast_display_calls;
    if (update)
        Update();
}

void TolvarView::DestroyShadows()
{
    ++m_shadow_destroys;
}

void TolvarView::UpdateShadows()
{
    ++m_shadow_updates;
}
