/*
 * light_lists.h - the light lists of the draw context: every light that
 * applies below a segment, placed in world space, coloured and reduced to
 * what shading uses, sorted into the lists of the face, edge and marker
 * parts, with the light colours scaled so that their sum stays in range.
 *
 * A light may light only some of the three kinds (visibility of face,
 * edge and marker lights where it sits). When every light lights a kind,
 * that part shares the one list; otherwise the part gets its own filtered
 * list. The records (tt_light_list, tt_light_entry) are the rendition's
 * (update/net_rendition.h); the lists are counted and shared between
 * contexts.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_segment;
struct tt_light;
struct tt_light_entry;
struct tt_light_list;
struct tt_matrix;
struct tt_camera;
struct tt_color_map;

/* Makes the face, edge and marker parts writable, drops their light lists
 * and, when the segment's light subtree counter is positive, rebuilds them
 * (collect_net_lights). Answers the context to use. */
tt_net_rendition *reset_net_lights(tt_net_rendition *context, tt_segment *segment);

/* Collects the lights of the segment's subtree (the segment's own
 * attributes are already in the context) and gives the face, edge and
 * marker parts their lists: the shared list to each kind every light
 * lights, a filtered copy to a kind only some light, none to a kind no
 * light lights. Each list is scaled (scale_light_list) and each part's
 * ambient colour becomes the context's ambient colour times its list's
 * factor. Answers the context to use. */
tt_net_rendition *collect_net_lights(tt_net_rendition *context, tt_segment *segment);

/* What make_light_entry reads of the walk at a light. */
struct tt_light_placement {
    tt_matrix *modelling;        // in force at the light; flags 0 for the identity
    uint32_t lit_kinds;          // VISIBLE_FACE_LIGHTS, _EDGE_LIGHTS, _MARKER_LIGHTS
    uint32_t flags;              // the walk's flag word, copied into the entry
    bool greyscale;              // colours become 0.3125 red + 0.5 green + 0.1875 blue
    float color[3];              // the lighting colour in force
    const tt_color_map *color_map;  // in force, or null
    uint32_t color_locks;        // the colour-target lock word (TARGET_LIGHTING locks the colour)
    tt_camera *camera;           // in force, or null
};

/* A new pool entry for the light item (not linked): its colour (the
 * lighting colour, or the light's own "lighting" and "ambient" colours
 * unless the lighting target is locked), its position, target, direction,
 * cone and points by kind, taken into world space through the modelling
 * matrix; camera-relative local and spot lights are placed at camera
 * position + x right + y up + z view direction, and a camera-relative
 * distant light's direction is taken through the camera's view. The half
 * vector is the direction minus the camera's view direction, normalised. */
tt_light_entry *make_light_entry(const tt_light_placement &placement, const tt_light *light);

/* A new pool entry (not linked) that copies `entry` with its own copy of
 * the point array. */
tt_light_entry *copy_light_entry(const tt_light_entry *entry);

/* A new list (count 1, the display's next serial) holding copies of the
 * entries of the chain that light `kind` (point arrays copied). */
tt_light_list *filter_light_list(tt_net_rendition *context, const tt_light_entry *entries, uint32_t kind);

/* Scales a list: notes whether any entry is not a distant light, takes the
 * factor 1 / the display's light scaling when that is positive, else the
 * reciprocal of the brightest channel sum (per channel the brightest spot
 * light, plus every other light, plus the context's ambient colour) when
 * that sum is 1 or more, else 1; multiplies every entry's colour by it and
 * stores it in the list. Answers the factor. */
float scale_light_list(tt_light_list *list, const tt_net_rendition *context);

/* The ambient light that goes with a light list: the options part's
 * ambient colour times the factor the list's light colours were scaled
 * by, so that lights and ambient light together stay within full
 * intensity (the ambient colour collect_net_lights gives the part that
 * holds the list). Black without an options part; the ambient colour
 * unscaled without a list. */
void light_list_ambient(const tt_net_rendition *rendition, const tt_light_list *lights, float *ambient);
