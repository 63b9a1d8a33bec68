/*
 * section_plane.cpp - the section plane of a view and the display change
 * that makes a stored one.
 */
#include "redline/sections/section_plane.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/segment_scopes.h"
#include "redline/sections/section_commands.h"
#include "redline/sections/section_definition.h"

namespace {

// The transmission of .9 in each channel lets the model show through the green grid. ApplyOffset
// swaps this for the red string while the plane lies outside the box.
char const kGreen[] = "faces = (diffuse = (r=0 g=1 b=0), transmission = (r=.9 g=.9 b=.9))";
char const kRed[] = "faces = (r=1 g=0 b=0)";
char const kGridShown[] = "cutting planes = off, faces=on, edges=on";

float dot(float const a[3], float const b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float length(float const v[3]) { return std::sqrt(dot(v, v)); }

// The result is built in a local array first, so out may be the same array as a or b.
void cross(float const a[3], float const b[3], float out[3])
{
    float const r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

bool normalise(float v[3])
{
    // Written as !(l > 0) so that a NaN length fails too. On false the vector is left as it was,
    // which callers that ignore the result rely on.
    float const l = length(v);
    if (!(l > 0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

void copy3(float out[3], float const in[3]) { std::memcpy(out, in, 3 * sizeof(float)); }

void identity(float matrix[16])
{
    // In a 4 by 4 matrix stored as 16 floats, the indices divisible by 5 (0, 5, 10, 15) are the
    // diagonal.
    for (int i = 0; i < 16; ++i)
        matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

/* The open segment's modelling matrix, or the identity without one. */
void read_matrix(ITolvarManager *manager, float matrix[16])
{
    identity(matrix);
    if (manager->TC_Show_Existence("modelling matrix") > 0)
        manager->TC_Show_Modelling_Matrix(matrix);
}

/* The box of the view's configuration without the markup sheets kept in
 * its subsegments named "sheetreviews". */
bool configuration_box(ITolvarManager *manager, TolvarView *view, float minimum[3], float maximum[3])
{
    TC_Key const config = view->GetCurrentConfigKey(0);
    if (config == -1 || !TolvarUtils::IsValidSegmentKey(config))
        return false;
    bool has_sheets = false;
    std::vector<TC_Key> children;
    {
        redline_model::OpenSegment open(manager, config);
        children = redline_model::open_subsegments(manager);
    }
    for (TC_Key child : children)
        if (redline_model::utf8(TolvarUtils::GetShortSegName(child)) == "sheetreviews")
            has_sheets = true;
    // One box of the whole configuration would take the markup sheets in, so with sheets present
    // the children's boxes are merged one by one instead.
    if (!has_sheets)
        return manager->TC_Compute_Circumcuboid_By_Key(config, minimum, maximum) != 0;
    bool any = false;
    for (TC_Key child : children) {
        if (redline_model::utf8(TolvarUtils::GetShortSegName(child)) == "sheetreviews")
            continue;
        float lo[3], hi[3];
        if (!manager->TC_Compute_Circumcuboid_By_Key(child, lo, hi))
            continue;
        for (int i = 0; i < 3; ++i) {
            // The first child with a box sets the limits and later ones widen them. The outputs
            // hold nothing useful before that, so they must not take part in the first comparison.
            minimum[i] = any ? std::fmin(minimum[i], lo[i]) : lo[i];
            maximum[i] = any ? std::fmax(maximum[i], hi[i]) : hi[i];
        }
        any = true;
    }
    // False means that no child had a box, and minimum and maximum are then unset.
    return any;
}

void send_event(int32_t const *id)
{
    RedlineAddIn *addin = CurrentAddin();
    if (!addin)
        return;
    EAppEvent event(id);
    addin->Sender().Fire(&event);
}

} // namespace

/* ---- construction ---- */

ESectionPlane::ESectionPlane(TolvarView *view) : mView(view)
{
    UpdateFaceVisibility();
    // Without a readable stored definition the camera gives the normal and the side, while the
    // offset and the centre stay zero.
    if (mView && !ReadDefinition(-1))
        ChooseAxisFromCamera();
}

// The side stays false and the grid counts as shown until the setters or ParseDefinition change
// them.
ESectionPlane::ESectionPlane(float const normal[3], float const offset[3], TolvarView *view) : mView(view)
{
    copy3(mNormal, normal);
    copy3(mOffset, offset);
    UpdateFaceVisibility();
}

void ESectionPlane::SetCentre(float const centre[3]) { copy3(mCentre, centre); }
void ESectionPlane::SetNormal(float const normal[3]) { copy3(mNormal, normal); }
void ESectionPlane::SetOffset(float const offset[3]) { copy3(mOffset, offset); }

/* ---- segments ---- */

bool ESectionPlane::OpenPlaneSegment()
{
    // Success leaves two segments open, which ClosePlaneSegment closes again. A failure leaves
    // none open, so a caller must not close after false.
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return false;
    TC_Key const planes = mView->GetCuttingPlanesKey();
    if (planes == -1 || !TolvarUtils::IsValidSegmentKey(planes))
        return false;
    manager->TC_Open_Segment_By_Key(planes);
    manager->TC_Open_Segment("cutting plane");
    return true;
}

void ESectionPlane::ClosePlaneSegment()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

// The number of segments left open goes to opened: 2 for the view's own plane, 1 for a given key,
// 0 on failure. CloseSegments must get that same number, or the caller's segment stack goes out of
// step.
bool ESectionPlane::OpenDefinitionSegment(TC_Key key, int *opened)
{
    *opened = 0;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return false;
    if (key == -1) {
        if (!OpenPlaneSegment())
            return false;
        *opened = 2;
        return true;
    }
    if (!TolvarUtils::IsValidSegmentKey(key))
        return false;
    manager->TC_Open_Segment_By_Key(key);
    *opened = 1;
    return true;
}

void ESectionPlane::CloseSegments(int opened)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    for (int i = 0; i < opened; ++i)
        manager->TC_Close_Segment();
}

/* ---- the stored definition ---- */

bool ESectionPlane::ParseDefinition(char const *text)
{
    SectionDefinition definition;
    // The centre is preset so that a text the parser takes no centre from keeps the present one.
    // Parsing into a local definition leaves the members untouched on failure.
    copy3(definition.centre, mCentre);
    if (!ParseSectionDefinition(text, definition))
        return false;
    copy3(mOffset, definition.offset);
    copy3(mNormal, definition.normal);
    copy3(mCentre, definition.centre);
    mSide = definition.side;
    mGridHidden = definition.gridHidden;
    return true;
}

EString ESectionPlane::FormatDefinition(bool grid_hidden) const
{
    SectionDefinition definition;
    copy3(definition.offset, mOffset);
    copy3(definition.normal, mNormal);
    definition.side = mSide;
    copy3(definition.centre, mCentre);
    definition.gridHidden = grid_hidden;
    definition.cutFacesShown = mCutFacesShown;
    return EString(FormatSectionDefinition(definition).c_str());
}

bool ESectionPlane::ReadDefinition(TC_Key key)
{
    if (!mView)
        return false;
    // OpenPlaneSegment checks the parent segment but not "cutting plane" itself, so its existence
    // has to be settled before anything is opened.
    if (key == -1 && !CuttingPlaneExists(mView))
        return false;
    int opened = 0;
    if (!OpenDefinitionSegment(key, &opened))
        return false;
    EString value;
    bool const ok = TolvarUtils::GetUserOption("definition", value) && ParseDefinition(value.GetAsUTF8());
    if (ok) {
        UpdateFaceVisibility();
        ITolvarManager *manager = TolvarUtils::Manager();
        if (manager->TC_Show_Existence("modelling matrix") > 0) {
            float matrix[16];
            read_matrix(manager, matrix);
            // Elements 12 to 14 of the matrix are the translation. They override the offset from
            // the text, because ApplyOffset moves the plane through the matrix and does not
            // rewrite the definition; after a drag the text still holds the earlier offset.
            copy3(mOffset, matrix + 12);
        }
    }
    CloseSegments(opened);
    return ok;
}

// The grid state comes from the view's plane in the scene, not from mGridHidden, even when key
// names another segment. Set the grid's visibility before calling this.
void ESectionPlane::WriteDefinition(TC_Key key)
{
    if (!mView)
        return;
    // The grid's state is read before the definition's segment is opened,
    // each through the plane's own segments.
    bool const hidden = IsGridHidden();
    int opened = 0;
    if (!OpenDefinitionSegment(key, &opened))
        return;
    std::string const option = std::string("definition=") + FormatDefinition(hidden).GetAsUTF8();
    TolvarUtils::Manager()->TC_Set_User_Options(option.c_str());
    CloseSegments(opened);
}

/* ---- geometry ---- */

void ESectionPlane::ChooseAxisFromCamera()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return;
    TC_Key const scene = mView->GetSceneKey();
    if (scene == -1 || !TolvarUtils::IsValidSegmentKey(scene))
        return;
    float position[3], target[3];
    manager->TC_Open_Segment_By_Key(scene);
    manager->TC_Show_Net_Camera_Position(&position[0], &position[1], &position[2]);
    manager->TC_Show_Net_Camera_Target(&target[0], &target[1], &target[2]);
    manager->TC_Close_Segment();
    float direction[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    // With the camera on its target the direction stays zero; the choice below then falls to the y
    // axis with the side false.
    normalise(direction);
    float const dx = direction[0], dy = direction[1], dz = direction[2];
    float const axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The z axis is taken once |dz| reaches 0.1, then x by the same test, and y when both are
    // smaller. A direction of (0.6, 0.8, 0) gives x, and (0, 1, 0) gives y.
    int const chosen = std::fabs(dz) < 0.1f ? (std::fabs(dx) < 0.1f ? 1 : 0) : 2;
    (void)dy;
    copy3(mNormal, axis[chosen]);
    // The side is true when the normal points the way the camera looks.
    mSide = dot(mNormal, direction) > 0;
}

// Finds the box diagonal whose signs match v, or match it reversed: (1, -2, 3) and (-1, 2, -3)
// both give 1. A zero component fits either sign and the first match wins, so (0, 0, 1) gives 0.
// The numbering must stay in step with the diagonals in ComputeBox.
int ESectionPlane::DiagonalIndex(float const v[3])
{
    auto pos = [](float x) { return x >= 0; };
    auto neg = [](float x) { return x <= 0; };
    float const x = v[0], y = v[1], z = v[2];
    if ((pos(x) && pos(y) && pos(z)) || (neg(x) && neg(y) && neg(z)))
        return 0;
    if ((pos(x) && neg(y) && pos(z)) || (neg(x) && pos(y) && neg(z)))
        return 1;
    if ((pos(x) && pos(y) && neg(z)) || (neg(x) && neg(y) && pos(z)))
        return 2;
    if ((pos(x) && neg(y) && neg(z)) || (neg(x) && pos(y) && pos(z)))
        return 3;
    return 0;
}

void ESectionPlane::ComputeBox()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return;
    float minimum[3] = {0, 0, 0}, maximum[3] = {0, 0, 0};
    // Without a box everything collapses to the origin. The half extent becomes zero, which makes
    // ApplyOffset refuse to move the plane.
    if (!configuration_box(manager, mView, minimum, maximum)) {
        for (int i = 0; i < 3; ++i)
            minimum[i] = maximum[i] = 0;
    }
    copy3(mPreviousCentre, mCentre);
    for (int i = 0; i < 3; ++i)
        mCentre[i] = (minimum[i] + maximum[i]) / 2;
    // The offset counts from the box centre, so a changed centre has to be taken out of it to keep
    // the plane in place. With normal (1, 0, 0), centre x going from 10 to 12 turns an offset of 5
    // into 3, and the plane stays at x = 15. A previous centre of zero is taken as not known yet,
    // and the offset is left alone.
    if (mPreviousCentre[0] != 0 || mPreviousCentre[1] != 0 || mPreviousCentre[2] != 0)
        for (int i = 0; i < 3; ++i)
            mOffset[i] += (mPreviousCentre[i] - mCentre[i]) * mNormal[i];
    float const d[3] = {maximum[0] - minimum[0], maximum[1] - minimum[1], maximum[2] - minimum[2]};
    float const diagonals[4][3] = {{d[0], d[1], d[2]}, {d[0], -d[1], d[2]}, {d[0], d[1], -d[2]}, {d[0], -d[1], -d[2]}};
    std::memcpy(mDiagonals, diagonals, sizeof diagonals);
    // Along the diagonal with matching signs all terms add up, which gives the box's full width
    // along the normal; this needs a unit normal. A 10 by 4 by 2 box with normal (0.6, -0.8, 0)
    // uses diagonal 1, (10, -4, 2): 6 + 3.2 = 9.2, so the half extent is 4.6.
    mHalfExtent = std::fabs(dot(mDiagonals[DiagonalIndex(mNormal)], mNormal)) * 0.5f;
    // The plane may go 3 percent past the box; between the half extent and this limit the grid
    // turns red.
    mOffsetLimit = mHalfExtent * 1.03f;
}

void ESectionPlane::ComputeGrid()
{
    ComputeBox();
    float r[3] = {1, 0, 0};
    // The helper vector must not be parallel to the normal, or the cross product vanishes and the
    // grid has no width. The y axis replaces x for a normal along x.
    if (std::fabs(std::fabs(dot(r, mNormal)) - 1) < 0.001f) {
        r[0] = 0;
        r[1] = 1;
    }
    float u[3], v[3];
    cross(mNormal, r, u);
    normalise(u);
    cross(u, mNormal, v);
    normalise(v);
    // The grid covers the box as seen along the normal, plus 10 percent. For a 10 by 4 by 2 box
    // and normal z, u is y and v is x, so w is 4.4 and h is 11.
    float const w = std::fabs(dot(mDiagonals[DiagonalIndex(u)], u)) * 1.1f;
    float const h = std::fabs(dot(mDiagonals[DiagonalIndex(v)], v)) * 1.1f;
    for (int i = 0; i < 3; ++i) {
        // The corners run round the rectangle in order, as the shell's face and the polygon plane
        // need. They lie about the box centre without the offset, which the modelling matrix adds
        // later.
        mCorners[0][i] = mCentre[i] + h / 2 * v[i] + w / 2 * u[i];
        mCorners[1][i] = mCorners[0][i] - w * u[i];
        mCorners[2][i] = mCorners[1][i] - h * v[i];
        mCorners[3][i] = mCorners[2][i] + w * u[i];
    }
    ITolvarManager *manager = TolvarUtils::Manager();
    // The side picks the handedness, and with it the way the plane faces.
    if (manager)
        manager->TC_Compute_Polygon_Plane(4, &mCorners[0][0], mSide ? "right" : "left", mPlane);
}

float ESectionPlane::SignedDistanceAlongNormal(float const v[3]) const
{
    float unit[3];
    copy3(unit, v);
    if (!normalise(unit))
        return 0;
    // The angle to the normal decides just the sign; the size is the whole length. For normal (1,
    // 0, 0), a motion of (3, 4, 0) gives 5, (-3, 4, 0) gives -5 and (0, 4, 0) gives 0.
    float const d = dot(unit, mNormal);
    if (std::fabs(d) < 0.001f)
        return 0;
    float const l = length(v);
    return d < 0 ? -l : l;
}

/* ---- making and moving the section ---- */

void ESectionPlane::Create()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return;
    ECmdRemoveCrossSection::RemovePlanes(mView, false);
    mView->DestroyShadows();
    TolvarModel *model = mView->GetTolvarModel();
    if (model)
        model->GetTransparencyHelper()->TransparencyOff(mView, false);
    SetCutGeometryLevel(mView, true);
    // The plane equation and the corners inserted below come from here, so this must run first. It
    // also sets the half extent that ApplyOffset needs.
    ComputeGrid();

    if (!OpenPlaneSegment())
        return;
    manager->TC_Insert_Cutting_Plane(mPlane[0], mPlane[1], mPlane[2], mPlane[3]);
    manager->TC_Open_Segment("cutting grids");
    manager->TC_Set_Edge_Weight(1.0);
    // The face list starts with its number of corners, 4, followed by their indices.
    int32_t const faces[5] = {4, 0, 1, 2, 3};
    manager->TC_Insert_Shell(4, &mCorners[0][0], 5, faces);
    manager->TC_Set_Color(kGreen);
    manager->TC_Set_Heuristics("hidden surfaces");
    manager->TC_Set_Rendering_Options("hsra = hzb");
    // This has to be set before WriteDefinition, which reads the grid's state back from this
    // visibility.
    manager->TC_Set_Visibility(mGridHidden ? "off" : kGridShown);
    manager->TC_Close_Segment();
    ClosePlaneSegment();

    mView->SetCuttingPlanesExist(true);
    WriteDefinition(-1);
    // The plane and grid were inserted at the box centre; this moves both through the segment's
    // matrix and clamps the offset. A zero offset changes nothing and leaves them at the centre.
    ApplyOffset(mOffset);
    if (!model || !model->GetSuppressCutGeometryColor())
        SetCutGeometryColor(mCutFacesShown);

    if (RedlineAddIn *addin = CurrentAddin())
        addin->RefreshSectionTab();
    send_event(&nevraview::kEventSectionCreated);
}

// ComputeBox or ComputeGrid must have run on this object before, since ApplyOffset refuses to move
// while the half extent is zero.
void ESectionPlane::MoveBy(float const motion[3])
{
    float const s = SignedDistanceAlongNormal(motion);
    if (s == 0 || !OpenPlaneSegment())
        return;
    ITolvarManager *manager = TolvarUtils::Manager();
    float matrix[16];
    read_matrix(manager, matrix);
    float offset[3];
    // The motion is added to the translation in the scene, not to mOffset.
    for (int i = 0; i < 3; ++i)
        offset[i] = matrix[12 + i] + s * mNormal[i];
    manager->TC_Set_User_Options("translated=yes");
    if (RedlineAddIn *addin = CurrentAddin()) {
        EAppEvent event(&nevraview::kEventResetMarkupState, nullptr, int32_t(2));
        addin->Sender().Fire(&event);
    }
    // ApplyOffset opens the plane's segment itself, so it is closed here first.
    ClosePlaneSegment();
    ApplyOffset(offset);
}

// This changes the object alone; Create or ApplyOffset brings the new offset into the scene.
void ESectionPlane::PlaceThroughPoint(float const point[3])
{
    ComputeBox();
    float const p[3] = {point[0] - mCentre[0], point[1] - mCentre[1], point[2] - mCentre[2]};
    // The factor puts the plane 1 percent further from the centre than the point: a point 10 along
    // the normal gives an offset of 10.1.
    float const s = dot(p, mNormal) * 1.01f;
    for (int i = 0; i < 3; ++i)
        mOffset[i] = s * mNormal[i];
}

// The offset may be mOffset itself, as in Create: everything needed from it is taken before
// mOffset is overwritten.
bool ESectionPlane::ApplyOffset(float const offset[3])
{
    float const size = length(offset);
    if (mHalfExtent == 0 || size == 0)
        return false;
    float o[3];
    copy3(o, offset);
    // With a half extent of 10 the limit is 10.3. An offset of length 12 is cut to 10.3 along the
    // normal, on the side it pointed to, while one of 10.2 is kept.
    if (size > mOffsetLimit) {
        float const sign = dot(offset, mNormal) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i)
            o[i] = sign * mOffsetLimit * mNormal[i];
    }
    // Judged by the length asked for, before clamping, so a clamped plane is red as well.
    bool const beyond = mHalfExtent < size;
    if (!OpenPlaneSegment())
        return false;
    ITolvarManager *manager = TolvarUtils::Manager();
    float matrix[16];
    read_matrix(manager, matrix);
    copy3(mOffset, o);
    // Replacing just the translation keeps the rest of the segment's matrix.
    copy3(matrix + 12, o);
    manager->TC_Set_Modelling_Matrix(matrix);
    manager->TC_Open_Segment("cutting grids");
    char const *colour = beyond ? kRed : kGreen;
    manager->TC_Set_Color(colour);
    if (!redline_model::open_subsegments(manager).empty()) {
        manager->TC_Open_Segment("highlight");
        manager->TC_Set_Color(colour);
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    ClosePlaneSegment();
    return true;
}

/* ---- display options ---- */

void ESectionPlane::SetGridVisible(bool visible)
{
    if (!OpenPlaneSegment())
        return;
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment("cutting grids");
    manager->TC_Set_Visibility(visible ? kGridShown : "off");
    manager->TC_Close_Segment();
    manager->TC_Update_Display();
    mGridHidden = !visible;
    // Comes after the visibility change, since the stored grid state is read from the scene.
    WriteDefinition(-1);
    ClosePlaneSegment();
}

bool ESectionPlane::IsGridHidden()
{
    if (!OpenPlaneSegment())
        return false;
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment("cutting grids");
    bool hidden = false;
    // A grid without a visibility of its own counts as shown.
    if (manager->TC_Show_Existence("visibility") > 0) {
        EString visibility;
        manager->TC_Show_Visibility(visibility);
        // The whole text must be "off". The shown state also contains that word, for the cutting
        // planes, and must not match.
        hidden = visibility.CompareNoCase(EString("off")) == 0;
    }
    manager->TC_Close_Segment();
    ClosePlaneSegment();
    return hidden;
}

void ESectionPlane::SetCutGeometryColor(bool on)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return;
    TC_Key const scene = mView->GetSceneKey();
    if (scene != -1 && TolvarUtils::IsValidSegmentKey(scene)) {
        manager->TC_Open_Segment_By_Key(scene);
        if (on)
            manager->TC_Set_Rendering_Options("cut geometry options=(match color=current)");
        else if (manager->TC_Show_Existence("rendering options") > 0)
            manager->TC_UnSet_One_Rendering_Option("cut geometry options");
        manager->TC_Close_Segment();
    }
    // Where the reviewer shows either the cut faces or the cut edges, cut
    // faces that show hide the cut edges.
    mView->SetCPGeomVisibility(!(on && mView->GetCutDisplayMode() == 2), on);
    mView->Update();
}

bool ESectionPlane::UpdateFaceVisibility()
{
    // Without a view the cut faces count as hidden.
    mCutFacesShown = mView ? mView->GetCPFaceVisibility() : false;
    return mCutFacesShown;
}

/* ---- the display change ---- */

SectionPlaneBehavior::SectionPlaneBehavior(TolvarView *view, ESectionPlane *plane, float start, float duration,
                                           TC_Key key, int type)
    : NevraDisplayChange(start, duration, key, type), mView(view), mPlane(plane)
{
}

// The plane is owned, so it must come from new and belong to no other change.
SectionPlaneBehavior::~SectionPlaneBehavior() { delete mPlane; }

SectionPlaneBehavior *SectionPlaneBehavior::Clone() const
{
    // A shared plane would be deleted twice, once by each change's destructor.
    ESectionPlane *plane = mPlane ? new ESectionPlane(*mPlane) : nullptr;
    return new SectionPlaneBehavior(mView, plane, GetStart(), GetEnd(), GetSegment(), GetType());
}

void SectionPlaneBehavior::Finish()
{
    // Create removes the earlier section first, so finishing again replaces the section and does
    // not add a second one.
    if (mPlane)
        mPlane->Create();
}

// There is no animation: playing goes straight to the end state, in the plane's own view, and
// ignores both arguments.
void SectionPlaneBehavior::Play(TolvarView *, bool) { Finish(); }
