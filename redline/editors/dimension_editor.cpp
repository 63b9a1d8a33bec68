/*
 * dimension_editor.cpp - the stored dimension's editor: loading it into a
 * live dimension, forwarding the pointer, hit tests against the live
 * drawing, and writing it back.
 */
#include "redline/editors/dimension_editor.h"

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/commands/markup_command.h"
#include "redline/dimension/dimension_commands.h"
#include "redline/dimension/dimension_shapes.h"

namespace {

/* The segment a stored dimension's "measurements" is looked up under: the
 * parent given, or its owner when the parent is that "measurements"
 * segment itself (the edit handlers pass the segment above the picked
 * dimension, which is "measurements"). */
TC_Key lookup_base(TC_Key parent)
{
    // An invalid parent key is handed back unchanged, so the lookup built on it has to cope with
    // such a key.
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !TolvarUtils::IsValidSegmentKey(parent))
        return parent;
    EString path_text;
    m->TC_Show_Segment(parent, path_text);
    std::string const path = path_text.GetAsSTLString();
    size_t const slash = path.rfind('/');
    // Only the last path component is searched. For "a/measurements/7" the search starts at "7"
    // and the parent itself is returned; for "a/measurements" it starts at "measurements" and the
    // owner "a" is returned.
    if (path.find("measurements", slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        return parent;
    return m->TC_KShow_Owner_By_Key(parent);
}

} // namespace

EModifyDimension::EModifyDimension(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent), mLocated(item, lookup_base(parent))
{
    // Without an owner segment (-1) the item key given to the base stays in use.
    if (mLocated.Found() && mLocated.ownerKey != -1)
        mItemKey = mLocated.ownerKey;
}

// Writes the live dimension back at the stored one's document-relative path, through the current
// command runner if there is one and directly otherwise. The manager has to go last: the dimension
// was built with a raw pointer to it, and the command still works with that dimension.
EModifyDimension::~EModifyDimension()
{
    FreeTexts();
    if (mDimension && mManager) {
        mManager->SetTextFont(EString(""));
        EString const path = MakeRelativeSegmentPath(Document(), mLocated.dimensionKey);
        EString const record = FormatDimensionResult(*mDimension);
        ECmdPlaceDimension command(Document(), path, record, mDimension);
        if (CommandRunner *runner = CurrentCommandRunner())
            runner->Execute(&command);
        else
            command.Execute();
        mDimension = nullptr;
    }
    mManager.reset();
}

// The manager doubles as the "already tried" mark. It is set before the record is read, so a
// record that cannot be read is not tried again on the next press, and later presses keep the same
// live dimension.
void EModifyDimension::Load()
{
    if (mManager || !mLocated.Found() || !mView)
        return;
    mManager = std::make_unique<EDimensionMgr>(mView);
    EString first;
    if (CollectTexts() > 0)
        first = TextAt(0);
    EString record;
    mLocated.GetResult(record);

    // A temporary dimension serves only to initialise the manager and is deleted once the font is
    // set. The real one is built from the record afterwards, when the manager already has its
    // font.
    auto *initial = new EDimension(mManager.get());
    mManager->Init(initial);
    EString font;
    // The font comes from the parent segment if one is set there; otherwise the string handed to
    // the manager stays empty.
    if (ITolvarManager *m = TolvarUtils::Manager()) {
        m->TC_Open_Segment_By_Key(mParentKey);
        if (m->TC_Show_Existence("text font"))
            m->TC_Show_Text_Font(font);
        m->TC_Close_Segment();
    }
    mManager->SetTextFont(font);
    delete initial;

    // A record that cannot be read rebuilds nothing: the stored copy stays
    // as it is, shown.
    mDimension = EDimension::FromRecord(record, first, mManager.get());
    if (!mDimension)
        return;
    mManager->dimensions[mDimension->number] = mDimension;
    mLocated.Hide();
    // The model counts as modified from loading on, before any drag, because the destructor writes
    // a loaded dimension back whether or not it was changed.
    if (TolvarModel *model = mView->GetTolvarModel())
        model->SetModified(0, true);
}

// The first press loads the dimension; later ones find it loaded. The press then goes to the live
// dimension as a pick, and the point argument is not used.
void EModifyDimension::BeginDrag(float const *, NevraEventInfo &event)
{
    Load();
    if (!mDimension)
        return;
    mDimension->SetHighlighted(true);
    mDimension->AddPick(event);
    mDimension->SetHighlighted(true);
    mDimension->Show();
    UpdateDisplay();
}

void EModifyDimension::Drag(float const *, NevraEventInfo &event)
{
    if (mDimension && mDimension->shape)
        mDimension->shape->OnDrag(event);
}

// Nothing is stored here. The live dimension stays in use for further presses until the destructor
// writes it back.
TC_Key EModifyDimension::EndDrag(float const *, NevraEventInfo &event)
{
    if (mDimension)
        mDimension->OnButtonUp(event);
    return mItemKey;
}

void EModifyDimension::ApplyTextDialog(ESheetDialog *dialog)
{
    // The base has to apply the dialog first: the texts are collected again afterwards, and the
    // first of them is copied into the live dimension. Collected earlier, it would still be the
    // old text.
    EModifyMarkup::ApplyTextDialog(dialog);
    if (!mDimension)
        return;
    EString text;
    if (CollectTexts() > 0)
        text = TextAt(0);
    mDimension->SetValueText(text);
    mDimension->Show();
}

bool EModifyDimension::GetExtents(float *min, float *max)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !TolvarUtils::IsValidSegmentKey(mLocated.measurementsKey))
        return false;
    // Measures everything below the "measurements" segment, not just the one dimension being
    // edited.
    m->TC_Open_Segment_By_Key(mLocated.measurementsKey);
    bool const found = m->TC_Compute_Circumcuboid(".", min, max) != 0;
    m->TC_Close_Segment();
    return found;
}

bool EModifyDimension::HitTest(float const *point)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !mView || !mDimension || !TolvarUtils::IsValidSegmentKey(mDimension->segmentKey))
        return false;
    // The live dimension is made selectable for this test only. Each return after this point must
    // pass the matching unset at the end, or the setting would stay on the segment.
    m->TC_Open_Segment_By_Key(mDimension->segmentKey);
    m->TC_Set_Selectability("everything=on");
    m->TC_Close_Segment();

    bool hit = false;
    EString owner;
    m->TC_Show_Segment(mItemKey, owner);
    std::string const path = owner.GetAsSTLString();
    std::string kept;
    size_t const at = path.find("measurements");
    // Keeps the part of the item's path after the "measurements" component, to recognise the same
    // item under the view. For "c/measurements/4/t" that is "/4/t". If nothing follows
    // "measurements", the part is empty, no selection is run and the answer is false.
    if (at != std::string::npos) {
        size_t const slash = path.find('/', at);
        if (slash != std::string::npos)
            kept = path.substr(slash);
    }
    if (!kept.empty()) {
        m->TC_Open_Segment_By_Key(mView->GetViewKey());
        if (m->TC_Compute_Selection(".", ".", "v", point[0], point[1]) > 0) {
            EString selected;
            // Several things can lie under the pointer, so the related selections are walked until
            // one path contains the kept part.
            do {
                m->TC_Show_Selection_Pathname(selected);
                if (selected.GetAsSTLString().find(kept) != std::string::npos)
                    hit = true;
            } while (!hit && m->TC_Find_Related_Selection());
        }
        m->TC_Close_Segment();
    }

    m->TC_Open_Segment_By_Key(mDimension->segmentKey);
    m->TC_UnSet_Selectability();
    m->TC_Close_Segment();
    return hit;
}

bool EModifyDimension::HitTestShape(float const *point)
{
    return mDimension && mDimension->shape && mDimension->shape->HitSelectDots(point);
}

void EModifyDimension::RestoreVisibility()
{
    // Hides the stored copy again, so that it does not show up beside the live dimension.
    if (mLocated.Found())
        mLocated.Hide();
}

void EModifyDimension::ReleaseLocks()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !TolvarUtils::IsValidSegmentKey(mLocated.dimensionKey))
        return;
    m->TC_Open_Segment_By_Key(mLocated.dimensionKey);
    // Visibility is unset rather than switched on, so the stored copy follows the segments above
    // it again.
    m->TC_UnSet_Visibility();
    m->TC_UnSet_One_Rendering_Option("attribute lock");
    m->TC_Close_Segment();
}
