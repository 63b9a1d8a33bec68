/*
 * color_elements.h - colours set on an open edge, face, region or vertex
 * of a shell or mesh (or a vertex of a polycylinder): written into the
 * geometry's per-element colour arrays as a value or a colour-map index.
 *
 * Setting one form of a target clears the other form of the same target;
 * an element that already holds the same value is left alone (no change
 * mark). Vertex index arrays may be shared between targets: an array
 * shared with a target not being set is split first, so that the colours
 * that target sees stay as they were.
 */
#pragma once

struct tt_thread_context;
struct tt_color;

/* Applies a colour setting to the element the calling thread has open
 * (edge, face, region or vertex); nothing for any other open item, an
 * index outside the geometry, or a material without a diffuse colour.
 * The caller holds the exclusive side of the database lock. */
void apply_color_to_element(tt_thread_context *context, const tt_color *setting);

struct tt_object_header;

/* The colour an open edge, vertex or face holds itself, as a new colour
 * record (reference count 1, the caller's) with a node per colour present
 * (a value as RGB, or a colour-map index), each made node put at the head:
 * an edge's colour for the edges, a face's for the faces, a vertex's
 * marker, edge and face colours in that order (a polycylinder vertex: face
 * then edge). Null when the element holds none or something else is open. */
tt_object_header *open_element_color(tt_thread_context *context);
