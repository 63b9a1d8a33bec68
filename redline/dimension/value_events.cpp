/*
 * value_events.cpp - the events that report a dimension's measured values
 * to the measure pane: 2008 with the distance, 2009 with the angle, both
 * doubles, sent on the calling thread's event source. Kept apart from the
 * pair result's record so that readers of the record need no viewer.
 */
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "redline/addin/addin_lookups.h"
#include "redline/dimension/pair_result.h"

void SendValueEvents(EPairResult const &pair, float const *shape_value)
{
    ViewerEventSource *source = CurrentEventSource();
    if (!source)
        return;
    if (pair.distanceFlag) {
        EAppEvent event(&nevraview::kEventDimensionDistance, nullptr, double(pair.distance));
        source->Send(&event);
    }
    if (pair.angleFlag) {
        double value = (pair.angleShown && shape_value) ? double(*shape_value) : double(pair.angle);
        EAppEvent event(&nevraview::kEventDimensionAngle, nullptr, value);
        source->Send(&event);
    }
}
