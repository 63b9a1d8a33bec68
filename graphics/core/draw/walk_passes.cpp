/*
 * walk_passes.cpp - the table of pass handlers the segment tree walk
 * dispatches to. Filled once by static registrations of the pass units
 * before any update runs; read by a plain read.
 */
#include "draw/walk_passes.h"

namespace {

tt_walk_pass_handlers handlers{};

template <typename Slot>
void take_if_set(Slot &slot, Slot value)
{
    if (value)
        slot = value;
}

} // namespace

tt_walk_pass_handlers set_walk_pass_handlers(const tt_walk_pass_handlers &given)
{
    tt_walk_pass_handlers old = handlers;
    take_if_set(handlers.flat_view, given.flat_view);
    take_if_set(handlers.hidden_surface, given.hidden_surface);
    take_if_set(handlers.lighting, given.lighting);
    take_if_set(handlers.depth_buffer, given.depth_buffer);
    take_if_set(handlers.default_geometry, given.default_geometry);
    take_if_set(handlers.cutting_plane, given.cutting_plane);
    take_if_set(handlers.depth_peeling, given.depth_peeling);
    take_if_set(handlers.octree, given.octree);
    take_if_set(handlers.transparency_deferral, given.transparency_deferral);
    take_if_set(handlers.prioritized_ordering, given.prioritized_ordering);
    return old;
}

tt_walk_pass_handlers replace_walk_pass_handlers(const tt_walk_pass_handlers &given)
{
    tt_walk_pass_handlers old = handlers;
    handlers = given;
    return old;
}

const tt_walk_pass_handlers &walk_pass_handlers() { return handlers; }
