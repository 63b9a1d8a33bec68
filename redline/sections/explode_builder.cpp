/*
 * explode_builder.cpp - the walk of the scene that feeds the explode
 * placement, and the animation that plays its result.
 */
#include "redline/sections/explode_builder.h"

#include <algorithm>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/behaviors.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace {

/* The translation by the record's offset, row by row with the translation
 * in the last row, as a component move takes it. */
void offset_matrix(ExplodeRecord const &record, float matrix[16])
{
    // Indices 0, 5, 10 and 15 form the diagonal of the 4x4, so the loop leaves an identity matrix.
    // The offset then replaces three zeros of its last row: an offset of (0, 0, 30) ends up as
    // matrix[14] = 30.
    for (int i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    matrix[12] = record.offset.x;
    matrix[13] = record.offset.y;
    matrix[14] = record.offset.z;
}

/* The world box of the open segment's tree: its circumcuboid with both
 * corners carried to world coordinates (ordered again, since a turned
 * segment may swap them). The circumcuboid already counts the segment's
 * own modelling matrix, so the corners are in the frame of the segment's
 * owner and go to world coordinates through the owner's. False when the
 * tree holds nothing. */
bool world_box(ITolvarManager *manager, HPoint &lo, HPoint &hi)
{
    float a[3], b[3];
    if (!manager->TC_Compute_Circumcuboid(".", a, b))
        return false;
    manager->TC_Compute_Coordinates("^", "object", a, "world", a);
    manager->TC_Compute_Coordinates("^", "object", b, "world", b);
    lo = HPoint(std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]));
    hi = HPoint(std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2]));
    return true;
}

HPoint to_hpoint(EGeoPoint const &p) { return HPoint(p.x, p.y, p.z); }

EScnComponentTree *active_tree(TolvarView *view)
{
    // Each link is tested before the next is followed, so a null view, or a view with no document,
    // scene, model or active configuration, gives a null tree instead of a crash.
    EApplication *application = EApplication::GetApplication();
    EDocument *document = application && view ? application->FindDocumentOfView(view) : nullptr;
    EScnScene *scene = document ? document->Scene() : nullptr;
    EScnModel *model = scene ? scene->GetModel() : nullptr;
    EScnConfig *config = model ? model->GetActiveConfig() : nullptr;
    return config ? config->GetComponentTree() : nullptr;
}

} // namespace

TC_Key ExplodeBuilder::ComponentsKey() const
{
    // The tree's ID serves as the segment key, and -1 is the value on which CollectRecords returns
    // at once.
    EScnComponentTree *tree = active_tree(mView);
    return tree ? tree->GetID() : -1;
}

void ExplodeBuilder::Build()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!mView || !manager)
        return;
    TC_Key const components = ComponentsKey();
    // Fast display and the shadow removal bracket the scene changes. The only early return stands
    // above them, so the matching calls at the end of the method are reached on every path from
    // here.
    mView->SetFastDisplay(true, true);
    mView->DestroyShadows();
    NevraDisplayStateMgr *states = mView->GetDisplayStateMgr();
    if (states) {
        states->SetFireEvents(true);
        states->SetTotalPlayBackTime(1.5f);
        mView->StopBehaviorAnimations(false);
    }
    // This measures and also moves: when it returns, the components already stand in their
    // exploded places.
    CollectRecords(components);
    if (states) {
        // Nested calls of CollectRecords store their placements too, but the outermost one stores
        // last, so these are the top-level records. The first of them was never pushed and gets a
        // move with a zero offset.
        for (ExplodeRecord const &record : mPlaced) {
            if (!TolvarUtils::IsValidSegmentKey(record.key))
                continue;
            manager->TC_Open_Segment_By_Key(record.key);
            // The component stands at its exploded place, so it is first taken back by its whole
            // offset. The move then carries it forward by the same amount; without this step the
            // offset would count twice.
            manager->TC_Translate_Object(-record.offset.x, -record.offset.y, -record.offset.z);
            float matrix[16];
            offset_matrix(record, matrix);
            states->AddDisplayChange(new EBhvrMoveComponent(0.0f, 1.0f, record.key, matrix, mView));
            manager->TC_Close_Segment();
        }
        states->AddDisplayChange(new EBhvrZoomToFit(mView, 0.0f, -1.0f, components, true, true, true, false, false));
        states->ExecuteDisplayStateChanges();
    }
    // Done even without a display-state manager. The components then simply stay where the
    // placement pushed them, which agrees with an animation marked as played.
    KeepExplodeAnimation();
    mView->SetFastDisplay(false, true);
    mView->UpdateShadows();
}

void ExplodeBuilder::KeepExplodeAnimation()
{
    NevraAnimationMgr *animations = mView->GetAnimationMgr();
    if (!animations || mPlaced.empty())
        return;
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(mView->GetCurrentConfigKey(0));
    NevraAnimation *explode = config->MakeExplodeAnimation();
    for (ExplodeRecord const &record : mPlaced) {
        if (!TolvarUtils::IsValidSegmentKey(record.key))
            continue;
        float matrix[16];
        offset_matrix(record, matrix);
        // These are new behaviours with the same matrices as those Build gave to the display-state
        // manager; the two sets share no objects.
        auto *move = new EBhvrMoveComponent(0.0f, 1.0f, record.key, matrix, mView);
        // The build's own playback takes the component the whole way.
        move->SetMoved(1.0f);
        explode->AddBehavior(move);
    }
    explode->SetExplodePlayed(true);
    animations->UpdateExplodedState();
}

void ExplodeBuilder::CollectRecords(TC_Key segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EScnComponentTree *tree = active_tree(mView);
    if (segment == -1 || !manager || !tree || !TolvarUtils::IsValidSegmentKey(segment))
        return;

    manager->TC_Open_Segment_By_Key(segment);
    HPoint lo, hi;
    // The centre is taken before anything below this segment moves, and both the aiming and the
    // placement use it. A box from 0 to 10 along x gives 5.
    world_box(manager, lo, hi);
    HPoint const centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);

    std::vector<std::string> found;
    // The names are gathered and the search ended before the loop, which opens segments and may
    // recurse into a search of its own.
    manager->TC_Begin_Segment_Search("*assem*");
    EString name;
    while (manager->TC_Find_Segment(name))
        found.push_back(name.GetAsUTF8() ? name.GetAsUTF8() : "");
    manager->TC_End_Segment_Search();

    std::vector<ExplodeRecord> records;
    for (std::string const &path : found) {
        ExplodeRecord record;
        record.key = manager->TC_KOpen_Segment(path.c_str());
        world_box(manager, record.boxMin, record.boxMax);
        // Closed before the component lookup, so that skipping a record leaves only the parent
        // segment open for the next pass.
        manager->TC_Close_Segment();
        EString own;
        manager->TC_Parse_String(path.c_str(), "/", -1, own);
        // The segment key doubles as the component's ID. A segment without a component gets no
        // record, so it is neither moved nor treated as an obstacle.
        EScnComponent *component = tree->FindComponentByID(record.key);
        if (!component)
            continue;
        EGeoMatrix const transform = component->GetComponentTransform();
        for (EScnFace const &face : component->GetFaces()) {
            EGeoHole hole;
            if (!face.IsAHole() || !face.GetAsHole(hole))
                continue;
            ExplodeHole h;
            h.radius = hole.GetRadius();
            h.normal = to_hpoint(transform.TransformDirection(hole.GetNormal()));
            h.start = to_hpoint(transform.TransformPoint(hole.GetAxisStart()));
            h.end = to_hpoint(transform.TransformPoint(hole.GetAxisEnd()));
            record.holes.push_back(h);
        }
        // Aimed before a subassembly is exploded, so distance and direction come from its compact
        // box. A box centre of (8, 5, 5) against a centre of (5, 5, 5) gives distance 3 and
        // direction (1, 0, 0).
        ExplodeAimFromCentre(record, centre);
        char const *own_text = own.GetAsUTF8();
        // Only the last part of the path is tested, so a parent's name cannot make a plain
        // component count as a subassembly. After the recursion the box is measured again, because
        // the spread children enlarge it and its neighbours must clear the new size.
        if (own_text && std::string(own_text).find("subassem") != std::string::npos) {
            CollectRecords(record.key);
            manager->TC_Open_Segment_By_Key(record.key);
            world_box(manager, record.boxMin, record.boxMax);
            manager->TC_Close_Segment();
        }
        records.push_back(record);
    }
    manager->TC_Close_Segment();

    // Sorting has to come first: the fastener test reads only each record's first hole, which must
    // be the largest, and the placement leaves the first record, the nearest one, where it is.
    ExplodeSortRecords(records);
    ExplodeMarkFasteners(records);
    if (records.empty())
        return;
    ExplodePlacement placement;
    placement.PlaceRecords(records, centre, [manager](ExplodeRecord &record, HPoint const &t) {
        if (!TolvarUtils::IsValidSegmentKey(record.key))
            return;
        manager->TC_Open_Segment_By_Key(record.key);
        manager->TC_Translate_Object(t.x, t.y, t.z);
        // The placement tests this box for overlap before its next step, so it must be measured
        // again after each translation.
        world_box(manager, record.boxMin, record.boxMax);
        manager->TC_Close_Segment();
    });
    mPlaced = placement.Placed();
}
