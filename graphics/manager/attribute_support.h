/*
 * attribute_support.h - the guards and the bracket every attribute wrapper
 * operation shares (internal to graphics/manager): V, a valid segment
 * wrapper and a manager on the calling thread; S, the attribute is set;
 * then one manager call with the segment opened by key around it.
 */
#pragma once

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/wrapper_support.h"

/* Runs op(manager) with the attribute's segment open when guard V holds;
 * answers whether it ran. */
template <class Op>
bool on_segment(EDbAttribute const &attribute, Op op)
{
    EDbEnSegment const &segment = attribute.GetSegment();
    if (!segment.IsValid())
        return false;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return false;
    SegmentByKey open(manager, segment.GetID());
    op(manager);
    return true;
}

/* The same when guard S holds too: only when the attribute is set (the
 * wrapper's own IsAttributeSet). */
template <class Op>
bool on_set_attribute(EDbAttribute const &attribute, Op op)
{
    if (!attribute.IsAttributeSet())
        return false;
    return on_segment(attribute, op);
}
