/*
 * color_folding.h - folding colour attributes (type 5) and colour maps
 * (type 4) into a net rendition: device colour words per colour kind,
 * ambient and light colours, the materials of the parts, the window
 * image, the transparency flag, and the colour map's device entries.
 *
 * A colour attribute is a list of items (tt_color_node): each names the
 * kinds it colours (color_targets.h) and holds a colour-map index (form
 * 0), an RGB colour (form 1) or a material (form 2, a named colour or a
 * whole material). Each item is turned into device colour words for the
 * display, written into the saved and effective words of every kind it
 * names that is not locked, and folded into the materials of those kinds.
 *
 * A colour-map index beyond the colour map in force is reported with the
 * warning ERROR_COLOR_MAP_OFFSET (runtime/errors.h): "The current color
 * map has only %d entries; offset %d was requested."; that item is
 * skipped and the rest of the attribute is folded.
 *
 * Runs on the thread that updates the display, under the shared side of
 * the database lock: the attribute records are only read. Every write is
 * preceded by a comparison, so folding a colour equal to the rendition's
 * changes nothing and allocates nothing.
 */
#pragma once

#include <cstdint>

struct tt_color;
struct tt_color_map;
struct tt_color_node;
struct tt_material_rendition;
struct tt_net_rendition;

/* The device colours of one colour item: four words (equal but on a
 * display that forces black-and-white, where they are the display's two
 * colours in the order rendition_apply_color uses them) and the item's
 * RGB. */
struct tt_item_device_colors {
    uint32_t words[4];
    float rgb[3];
};

/* Computes the device colours of `item` for the display of `rendition`.
 * Answers 1, or 0 when the item cannot be resolved: a colour-map index at
 * or beyond the entries of the colour map in force (reported as the
 * warning above). */
int32_t resolve_item_device_color(tt_item_device_colors *out, const tt_net_rendition *rendition,
                                  const tt_color_node *item);

/* Folds a colour attribute into `rendition`. `locks` is the 21-word lock
 * record the fold uses (word 1: one bit per colour kind, words 2 to 18
 * the locked material components of each kind), or null for the
 * rendition's own. Answers the rendition to use from then on: `rendition`
 * when nothing changed, else what the copy-on-write modifiers answered. */
tt_net_rendition *rendition_apply_color(tt_net_rendition *rendition, const tt_color *attribute,
                                        const uint32_t *locks);

/* Folds one colour item into a material: answers `material` when nothing
 * changes, else a clone of it (count 1, the caller's) carrying the item's
 * channels. `lock_word` is the kind's component lock word (0x1 diffuse,
 * 0x2 specular, 0x4 mirror, 0x8 transmission, 0x10 emission); a display
 * forcing black-and-white takes its first colour for a front material and
 * its second for a back one (`back_face`). */
tt_material_rendition *rendition_color_material(const tt_color_node *item, tt_net_rendition *rendition,
                                                tt_material_rendition *material, uint32_t lock_word,
                                                bool back_face);

/* Rebuilds the texture references of `material` (which the caller owns)
 * from the texture layers and texture channels of `item`, each texture
 * looked up by name in the rendition's texture definitions: layers named
 * "-" or "*" and names not defined are left out, channels whose texture
 * is not defined keep theirs. Then the material's texture flag is
 * RENDITION_YES when it has layers or a texture reference. Answers true
 * when anything changed. */
bool rendition_resolve_material_textures(const tt_color_node *item, tt_material_rendition *material,
                                         tt_net_rendition *rendition, uint32_t lock_word);

/* Folds a colour map attribute into the window part: the map's entry
 * count and its device entries for the display's colour mode (direct
 * colour: level-table bytes and alpha 255; grey levels: the grey level;
 * forced black-and-white: the display's first colour for entries whose
 * grey is above 0.5, else its second; colour-mapped: no entries, the base
 * slot the display's default slot). Answers the rendition to use. */
tt_net_rendition *rendition_apply_color_map(tt_net_rendition *rendition, const tt_color_map *attribute);
