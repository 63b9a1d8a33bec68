/*
 * scene_components.cpp - component trees and components: segments named
 * "...assem..." below a configuration's container or a view's "3dmodel",
 * their bodies and faces, their visibility and transform, and the styles
 * that tools put on them and on their faces, kept per owner so that
 * several tools can style one component and each take its own style off.
 */
#include "platform/nevraview/scene_objects.h"

#include <algorithm>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEntities.h"
#include "platform/nevraview/scene_support.h"

using namespace nevraview;

namespace {

constexpr int kMaxDepth = 64;

bool hidden_by(EDbEnSegment const &segment)
{
    EString v = EDbAtVisibility(segment).Get();
    v.MakeLower();
    return v == EString("off") || v.Find(EString("everything=off")) >= 0;
}

/* Whether the walk for components may pass segment by: a container's
 * "SheetReviews" holds the comments, each with its title, description,
 * view and markup items, several segments a comment, and a document with
 * many comments would have every one of them asked for its name and its
 * subsegments; one walk of the core's names below it shows that none is
 * named as a component (which is what the walk would find there). */
bool holds_no_component(EDbEnSegment const &segment, EString const &name)
{
    return name.CompareNoCase(EString("SheetReviews")) == 0 && segment.NoNameBelowHolds("assem");
}

/* Whether a shell or a mesh lies anywhere below segment. The geometry of
 * a tree lies in its components, seldom among its comments: the parts
 * beside a "SheetReviews" are searched first, each apart, and the whole
 * tree only where none of them holds any, so that a document with many
 * comments and a model has its comments searched for none. */
bool holds_geometry(EDbEnSegment const &segment)
{
    char const *const types = "shell,mesh";
    for (EDbEnSegment const &child : scene_children(segment)) {
        if (scene_name(child).CompareNoCase(EString("SheetReviews")) != 0 && scene_holds(child, types))
            return true;
    }
    return scene_holds(segment, types);
}

} // namespace

/* ---- EScnComponent ---- */

EScnComponent::EScnComponent(EScnComponentTree *tree, EScnComponent *parent, EDbEnSegment const &segment)
    : EScnSegment(tree ? tree->GetScene() : nullptr, segment), mTree(tree), mParent(parent),
      mHome(EDbAtTransform(segment).Get())
{
}

EScnComponent::~EScnComponent() = default;

EString EScnComponent::GetName() const
{
    return scene_name(GetSegment());
}

bool EScnComponent::IsVisible() const
{
    for (EScnComponent const *c = this; c; c = c->mParent) {
        if (hidden_by(c->GetSegment()))
            return false;
    }
    return true;
}

void EScnComponent::SetVisible(bool visible)
{
    EDbAtVisibility(GetSegment()).Set(EString(visible ? "everything=on" : "everything=off"));
}

EGeoMatrix EScnComponent::GetComponentTransform() const
{
    return scene_net_matrix(GetSegment());
}

std::vector<EDbEnSegment> EScnComponent::GetIncludedBodies() const
{
    std::vector<EDbEnSegment> bodies;
    for (EDbEnSegment const &child : scene_children(GetSegment())) {
        if (scene_contains(scene_name(child), "body"))
            bodies.push_back(child);
    }
    ITolvarManager *manager = scene_manager();
    if (manager) {
        for (TC_Key include : scene_items(GetSegment(), "include")) {
            EDbEnSegment const included(manager->TC_KShow_Include_Segment(include));
            if (included.IsValid() && scene_contains(scene_name(included), "body"))
                bodies.push_back(included);
        }
    }
    return bodies;
}

std::vector<EScnFace> EScnComponent::GetFaces() const
{
    std::vector<EScnFace> faces;
    for (EDbEnSegment const &body : GetIncludedBodies()) {
        for (EDbEnSegment const &child : scene_children(body)) {
            EScnFace face = EScnFace::Read(child);
            if (face.IsValid())
                faces.push_back(face);
        }
    }
    return faces;
}

void EScnComponent::Apply(EDbEnSegment const &segment, OwnerStyles const &styles)
{
    EDbEnStyle::RemoveStylesFromSegment(segment);
    if (!styles.empty())
        segment.StyleSegment(styles.back().second->GetSegment(), EString());
}

namespace {

void set_owner_style(std::vector<std::pair<void const *, EScnStyle *>> &styles, void const *owner, EScnStyle *style)
{
    styles.erase(std::remove_if(styles.begin(), styles.end(), [owner](auto const &e) { return e.first == owner; }),
                 styles.end());
    if (style)
        styles.emplace_back(owner, style);
}

EScnStyle *owner_style(std::vector<std::pair<void const *, EScnStyle *>> const &styles, void const *owner)
{
    for (auto const &e : styles) {
        if (e.first == owner)
            return e.second;
    }
    return nullptr;
}

} // namespace

void EScnComponent::SetStyle(void const *owner, EScnStyle *style)
{
    set_owner_style(mStyles, owner, style);
    Apply(GetSegment(), mStyles);
}

EScnStyle *EScnComponent::GetStyle(void const *owner) const
{
    return owner_style(mStyles, owner);
}

void EScnComponent::SetFaceStyle(EScnFace const &face, void const *owner, EScnStyle *style)
{
    if (!face.IsValid())
        return;
    OwnerStyles &styles = mFaceStyles[face.GetID()];
    set_owner_style(styles, owner, style);
    Apply(face.GetSegment(), styles);
    if (styles.empty())
        mFaceStyles.erase(face.GetID());
}

EScnStyle *EScnComponent::GetFaceStyle(EScnFace const &face, void const *owner) const
{
    auto const found = mFaceStyles.find(face.GetID());
    return found == mFaceStyles.end() ? nullptr : owner_style(found->second, owner);
}

/* ---- EScnComponentTree ---- */

EScnComponentTree::EScnComponentTree(EScnScene *scene, EDbEnSegment const &segment) : EScnSegment(scene, segment)
{
    Collect(segment, nullptr, 0);
    mHasGeometry = holds_geometry(segment);
    // Bodies a component includes lie outside the tree's segment.
    for (size_t i = 0; i < mAll.size() && !mHasGeometry; ++i) {
        for (EDbEnSegment const &body : mAll[i]->GetIncludedBodies()) {
            if (scene_holds(body, "shell,mesh")) {
                mHasGeometry = true;
                break;
            }
        }
    }
}

EScnComponentTree::~EScnComponentTree()
{
    for (EScnComponent *c : mAll)
        delete c;
}

void EScnComponentTree::Collect(EDbEnSegment const &segment, EScnComponent *parent, int depth)
{
    if (depth > kMaxDepth)
        return;
    for (EDbEnSegment const &child : scene_children(segment)) {
        EString const name = scene_name(child);
        if (scene_contains(name, "assem")) {
            EScnComponent *component = new EScnComponent(this, parent, child);
            mAll.push_back(component);
            if (parent)
                parent->mChildren.push_back(component);
            else
                mTop.push_back(component);
            Collect(child, component, depth + 1);
        } else if (!scene_contains(name, "body") && !holds_no_component(child, name)) {
            Collect(child, parent, depth + 1);
        }
    }
}

EScnComponent *EScnComponentTree::FindComponentByID(TC_Key key) const
{
    for (EScnComponent *c : mAll) {
        if (c->GetID() == key)
            return c;
    }
    return nullptr;
}
