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
