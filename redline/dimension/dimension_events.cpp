/*
 * dimension_events.cpp - a dimension driven by the mouse: the hover picks
 * what a click then accepts, the evaluation of the accepted picks into a
 * drawn shape, and the hand-over of events to the shape once both picks
 * are taken or while the dimension is selected for editing.
 *
 * A first pick of an edge or a hole may stand alone: while the pointer
 * finds nothing measurable for the second pick, the second pick is an
 * empty item that counts as taken, and the dimension shows the edge's
 * length or the hole's diameter following the pointer.
 */
#include <cstdint>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/operators.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/pair_evaluation.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_items.h"

namespace {

void send_pick_event(int32_t const *id, int32_t kind)
{
    ViewerEventSource *source = CurrentEventSource();
    if (!source)
        return;
    EAppEvent event(id, nullptr, kind);
    source->Send(&event);
}

bool is_drawing(EDimensionMgr const *mgr)
{
    return mgr && mgr->IsDrawing();
}

}  // namespace

/* Replaces the shape by one made by make(), with the dimension's segment
 * and its "dim" open; unset_selectability also lets the finished
 * dimension be picked again. */
template <typename Make>
static void replace_shape(EDimension &dimension, Make make, bool unset_selectability)
{
    ITolvarManager *m = TolvarUtils::Manager();
    delete dimension.shape;
    dimension.shape = nullptr;
    bool const open = m && dimension.segmentKey != -1;
    if (open) {
        m->TC_Open_Segment_By_Key(dimension.segmentKey);
        if (unset_selectability)
            m->TC_UnSet_Selectability();
        m->TC_Open_Segment("dim");
    }
    dimension.shape = make();
    dimension.SetValueText(dimension.valueText);
    if (open) {
        m->TC_Close_Segment();
        m->TC_Close_Segment();
    }
}

/* A distance from the two picks' reported points, lying in the plane and
 * along the direction the pair evaluation offered. */
static EDimShape *make_distance(EDimension &dimension)
{
    auto *distance = new EDistanceDimShape(dimension.manager, dimension.firstPick->reported,
                                           dimension.secondPick->reported, dimension.pair->distance);
    if (dimension.pair->normalFlag)
        distance->SetPlaneNormal(dimension.pair->planeNormal);
    if (dimension.pair->directionFlag)
        for (int i = 0; i < 3; ++i)
            distance->measuredDirection[i] = dimension.pair->measuredDirection[i];
    return distance;
}

bool EDimension::AddPick(NevraEventInfo &event)
{
    if (highlighted || (firstPickDone && secondPickDone))
        return shape ? shape->OnButtonDown(event) : false;
    if (!firstPickDone) {
        if (firstPick && firstPick->kind != kPickNothing) {
            firstPickDone = true;
            Evaluate();
        }
        return true;
    }
    if (secondPick && secondPick->kind != kPickNothing) {
        secondPickDone = true;
        Evaluate();
    }
    return true;
}

bool EDimension::OnButtonUp(NevraEventInfo &event)
{
    if (!highlighted || !shape)
        return false;
    bool const used = shape->OnButtonUp(event);
    StoreResult();
    return used;
}

bool EDimension::OnMouseMove(NevraEventInfo &event)
{
    bool const preview = secondPickDone && secondPick && secondPick->kind == kPickNothing;
    if (highlighted || (firstPickDone && secondPickDone && !preview))
        return shape ? shape->OnMouseMove(event) : false;

    EPickItem **target = &secondPick;
    if (!firstPickDone) {
        if (!secondPickDone)
            pickSegmentKey = -1;
        target = &firstPick;
    }
    float const *p = event.window_point;
    manager->pickContext.PickAt(p[0], p[1], p[2], target, &pickSegmentKey, &valueFactor);

    if (firstPickDone && firstPick && (firstPick->kind == kPickEdge || firstPick->kind == kPickHole)) {
        delete shape;
        shape = nullptr;
        // Nothing under the pointer still counts as an empty second pick,
        // so that the edge or hole can be measured alone.
        if (!secondPick)
            secondPick = new EPickNone();
        pairContext.view = view;
        if (secondPick->kind != kPickNothing) {
            pairContext.preview = true;
            EvaluatePair(firstPick, &pairContext, secondPick, pair, pickSegmentKey, is_drawing(manager));
            pairContext.preview = false;
            if (!pair->distanceShown && !pair->angleShown) {
                delete secondPick;
                secondPick = new EPickNone();
            }
        }
        if (secondPick->kind == kPickNothing) {
            EvaluatePair(firstPick, &pairContext, secondPick, pair, pickSegmentKey, is_drawing(manager));
            pair->distance *= valueFactor;
            EDimension &self = *this;
            replace_shape(
                self,
                [&self]() -> EDimShape * {
                    if (self.firstPick->kind == kPickHole)
                        return new EHoleDimShape(self.manager, *self.firstPick);
                    return make_distance(self);
                },
                true);
            secondPickDone = true;
            return shape->OnMouseMove(event);
        }
        if (preview)
            secondPickDone = false;
        EDimensionMgr *mgr = manager;
        replace_shape(*this, [mgr]() -> EDimShape * { return new ENullDimShape(mgr, false); }, false);
    }

    if (auto *null_shape = dynamic_cast<ENullDimShape *>(shape)) {
        if (firstPick)
            for (int i = 0; i < 3; ++i)
                null_shape->pointA[i] = firstPick->reported[i];
        if (secondPick)
            for (int i = 0; i < 3; ++i)
                null_shape->pointB[i] = secondPick->reported[i];
    }
    Show();
    return true;
}

void EDimension::Evaluate()
{
    if (!firstPickDone || !firstPick)
        return;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!secondPickDone || !secondPick) {
        send_pick_event(&nevraview::kEventDimensionFirstPick, firstPick->kind);
    } else {
        pairContext.view = view;
        EvaluatePair(firstPick, &pairContext, secondPick, pair, pickSegmentKey, is_drawing(manager));
        pair->distance *= valueFactor;
        send_pick_event(&nevraview::kEventDimensionSecondPick, secondPick->kind);
        EDimension &self = *this;
        if (pair->distanceShown) {
            replace_shape(self, [&self]() { return make_distance(self); }, false);
        } else if (pair->angleShown) {
            replace_shape(
                self,
                [&self]() -> EDimShape * {
                    return new EAngleDimShape(self.manager, *self.firstPick, *self.secondPick);
                },
                false);
        } else {
            // Nothing measurable: the placeholder counts as placed, so the
            // dimension is complete at once.
            if (shape)
                shape->placed = true;
            Show();
        }
        if (m && segmentKey != -1) {
            m->TC_Open_Segment_By_Key(segmentKey);
            m->TC_UnSet_Selectability();
            m->TC_Close_Segment();
        }
    }
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (model && model->GetMeasureOkay()) {
        auto *angle = dynamic_cast<EAngleDimShape *>(shape);
        SendValueEvents(*pair, angle ? &angle->value : nullptr);
    }
}
