/*
 * rendering_options_format.cpp - writing a rendering-options record back
 * in the grammar TC_Set_Rendering_Options reads, whole or one option at a
 * time, and the Show_ entry points.
 *
 * Relies on the core formatter for numbers (format.h: "%f" and "%d"), the
 * lock writer (locks.h), the size writer (size_units.h) and the lookups
 * (net_lookup.h). The display table fixes the order and the names of the
 * written options; each option group has one writer that yields its items,
 * which the whole form writes with their names and the one-option form
 * writes as values only.
 */
#include "attributes/rendering_options.h"

#include <cstring>
#include <vector>

#include "attributes/net_lookup.h"
#include "attributes/size_units.h"
#include "runtime/format.h"
#include "runtime/world.h"

namespace {

/* ---- numbers ---- */

std::string text_f(float value)
{
    // The formatter takes the address of the value and answers the end of what it wrote. The
    // string is built from that range, so no terminator is needed, and a null end gives an empty
    // text in place of a failure.
    char buffer[64];
    char *end = core_formatter(buffer, buffer + sizeof buffer, "%f", &value);
    return end ? std::string(buffer, end) : std::string();
}

std::string text_d(int32_t value)
{
    // The longest int32_t in decimal, -2147483648, takes 11 characters, so the buffer has room to
    // spare. A null end again gives an empty text.
    char buffer[32];
    char *end = core_formatter(buffer, buffer + sizeof buffer, "%D", &value);
    return end ? std::string(buffer, end) : std::string();
}

// Counts the set bits, one pass for each: bits & (bits - 1) drops the lowest one, so 0x16 goes to
// 0x14, 0x10 and 0, and the answer is 3. The callers use it to learn how many settings a mask
// names.
int bit_count(uint32_t bits)
{
    int n = 0;
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

// The caller decides `several`, usually from a mask, and the list itself is not looked at. The
// decision therefore has to agree with the number of items that really went into the list.
std::string parenthesised(const std::string &list, bool several) { return several ? "(" + list + ")" : list; }

/* Joins texts with ",". */
std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &i : items) {
        // The comma depends on the text so far and not on the position, so empty items at the
        // front leave no stray comma before the first real one.
        if (!out.empty())
            out.push_back(',');
        out += i;
    }
    return out;
}

/* A list of eight values up to its last change, in parentheses when more
 * than one value is written. */
template <typename T, typename F> std::string slot_list(const T *slots, F write)
{
    // `last` is the index of the last slot that differs from the one before it; the slots behind
    // it repeat its value. The levels 3,3,5,5,5,5,5,5 give last = 2 and the text "(3,3,5)"; eight
    // equal levels of 3 give last = 0 and plain "3". The array must have eight elements, which is
    // why LOD_SLOTS and TESSELLATION_SLOTS cannot shrink without changing this loop.
    int last = 0;
    for (int i = 1; i < 8; ++i)
        if (slots[i] != slots[i - 1])
            last = i;
    std::vector<std::string> items;
    // Equal values in front of the last change are written out too, since a value's position in
    // the list says which slot it belongs to.
    for (int i = 0; i <= last; ++i)
        items.push_back(write(slots[i]));
    return parenthesised(joined(items), last > 0);
}
std::string float_slots(const float *slots) { return slot_list(slots, text_f); }
std::string integer_slots(const int32_t *slots) { return slot_list(slots, text_d); }

/* ---- items of a group ----
 * A flag item is written by its name ("no " and the name when off) and as
 * "on"/"off" alone; a valued item as "name=value" and as its value alone;
 * a bare item is its text in both forms. */
struct tt_item {
    // An item may stand for several bits of its group's mask word. value_list keeps it when one or
    // more of them is in the limit, so an item with no bits here would drop out of the one-option
    // form altogether.
    uint32_t bits;      // the group bits the item belongs to (limits the one-option form)
    std::string name;
    // A valued item whose value comes out empty is written like a flag: its name alone in the
    // whole form, "on" in the value form.
    std::string value;  // empty for a flag
    bool on = true;
    bool bare = false;
    bool keep_name = false;  // keeps "name=" in the value-only form
};

// Callers pass a masked word such as `v & edges` straight in as `on`; the conversion to bool makes
// one set bit enough, whatever its position.
tt_item flag(uint32_t bits, const char *name, bool on) { return tt_item{bits, name, std::string(), on}; }
// Leaving out `on` marks a setting that has no negated form: the item is then written with its
// value even if the bit in the group's value word is clear.
tt_item valued(uint32_t bits, const char *name, const std::string &value, bool on = true)
{
    return tt_item{bits, name, value, on};
}
// The text goes into the value field and the name stays empty, so both item writers must test
// `bare` before they touch the name or the `on` flag.
tt_item bare(uint32_t bits, const std::string &text)
{
    tt_item i{bits, std::string(), text};
    i.bare = true;
    return i;
}

std::string whole_item(const tt_item &i)
{
    if (i.bare)
        return i.value;
    // The off test comes before the value, so a negated setting gives "no pattern" even when a
    // pattern name is still stored in the record.
    if (!i.on)
        return "no " + i.name;
    return i.value.empty() ? i.name : i.name + "=" + i.value;
}

// Gives the text for a caller who has already named the option and wants its setting alone. Here a
// negated item is "off" and a flag that is on is "on", where the whole form would use the name.
std::string value_item(const tt_item &i)
{
    if (i.bare)
        return i.value;
    if (!i.on)
        return "off";
    if (i.value.empty())
        return "on";
    // keep_name matters for items that are on; a negated one has already been answered as "off".
    return i.keep_name ? i.name + "=" + i.value : i.value;
}

std::string whole_list(const std::vector<tt_item> &items)
{
    std::vector<std::string> out;
    for (const tt_item &i : items)
        out.push_back(whole_item(i));
    return joined(out);
}

// Writes the items whose bits meet `limit`, as values only. A limit of all ones lets through every
// item that has a bit; a narrower one comes from names nested in the caller's option name.
std::string value_list(const std::vector<tt_item> &items, uint32_t limit)
{
    std::vector<std::string> out;
    for (const tt_item &i : items)
        if (i.bits & limit)
            out.push_back(value_item(i));
    return joined(out);
}

/* ---- group writers ---- */

std::vector<tt_item> lighting_items(const tt_rendering_options *r)
{
    // Faces use the bits 0xc of the lighting nibble and edges 0x3, two for each because they
    // choose between two methods. A kind that is named in the mask but has neither method on is
    // written as negated, for example "no faces".
    const uint32_t m = r->interpolation_mask, v = r->interpolation_value;
    std::vector<tt_item> items;
    if (m & 0xc) {
        const char *how = (v & INTERPOLATE_LIGHTING_FACES_GOURAUD) ? "gouraud"
                          : (v & INTERPOLATE_LIGHTING_FACES_PHONG) ? "phong"
                                                                   : nullptr;
        // `how` is null when no method is on, and a std::string must not be built from a null
        // pointer, so an empty text is passed with `on` false.
        items.push_back(valued(0xc, "faces", how ? how : "", how != nullptr));
    }
    if (m & 0x3) {
        const char *how = (v & INTERPOLATE_LIGHTING_EDGES_GOURAUD) ? "gouraud"
                          : (v & INTERPOLATE_LIGHTING_EDGES_PHONG) ? "phong"
                                                                   : nullptr;
        items.push_back(valued(0x3, "edges", how ? how : "", how != nullptr));
    }
    return items;
}

std::vector<tt_item> kind_interpolation_items(const tt_rendering_options *r, uint32_t family)
{
    const uint32_t m = r->interpolation_mask, v = r->interpolation_value;
    // Colour and texture interpolation lay out their nibble alike: 4 is faces, 2 edges, 1 markers.
    // The three patterns repeat that nibble through the word, and the family picks its own: 0x7000
    // gives 0x4000, 0x2000 and 0x1000, while 0x70 gives 0x40, 0x20 and 0x10. Lighting and colour
    // index do not follow this layout and have writers of their own.
    const uint32_t faces = family & 0x4444, edges = family & 0x2222, markers = family & 0x1111;
    std::vector<tt_item> items;
    if (m & faces)
        items.push_back(flag(faces, "faces", v & faces));
    if (m & edges)
        items.push_back(flag(edges, "edges", v & edges));
    if (m & markers)
        items.push_back(flag(markers, "markers", v & markers));
    return items;
}

std::vector<tt_item> index_interpolation_items(const tt_rendering_options *r)
{
    const uint32_t m = r->interpolation_mask, v = r->interpolation_value;
    std::vector<tt_item> items;
    // Isolines is a way of drawing the faces, so it takes the place of the faces item and the two
    // are not written together. It is found from the value word; faces and edges are found from
    // the mask, so that they can also be written as negated.
    if (v & INTERPOLATE_INDEX_ISOLINES)
        items.push_back(bare(0x600, "isolines"));
    else if (m & INTERPOLATE_INDEX_FACES)
        items.push_back(flag(INTERPOLATE_INDEX_FACES, "faces", v & INTERPOLATE_INDEX_FACES));
    if (m & INTERPOLATE_INDEX_EDGES)
        items.push_back(flag(INTERPOLATE_INDEX_EDGES, "edges", v & INTERPOLATE_INDEX_EDGES));
    return items;
}

std::vector<tt_item> sfb_items(const tt_rendering_options *r)
{
    const uint32_t m = r->sfb_mask, v = r->sfb_value;
    std::vector<tt_item> items;
    if (m & SFB_SIZE_LIMIT) {
        // The sign carries the unit: -4096 is written as "4096 bytes" and 64 as "64 rasters".
        const int32_t limit = r->sfb_size_limit;
        // INT32_MIN has no positive counterpart and negating it would overflow, so it is written
        // as INT32_MAX, one byte less than its magnitude.
        const std::string value =
            limit < 0 ? text_d(limit == INT32_MIN ? INT32_MAX : -limit) + " bytes" : text_d(limit) + " rasters";
        items.push_back(valued(SFB_SIZE_LIMIT, "size limit", value, v & SFB_SIZE_LIMIT));
    }
    if (m & SFB_RETENTION)
        items.push_back(flag(SFB_RETENTION, "retention", v & SFB_RETENTION));
    // Code 2 is the one tested for; whatever else the field holds is written as "match device".
    if (m & SFB_COLOR_DEPTH)
        items.push_back(valued(SFB_COLOR_DEPTH, "color depth",
                               r->sfb_color_depth == 2 ? "full color" : "match device"));
    return items;
}

// The channels are separated by spaces and not commas, so the three stay one value inside a
// comma-separated option list. Whoever puts the text where "=" has a meaning must add quotes, as
// the image tint does.
std::string rgb_text(const float *rgb)
{
    return "R=" + text_f(rgb[0]) + " G=" + text_f(rgb[1]) + " B=" + text_f(rgb[2]);
}

std::vector<tt_item> hlr_items(const tt_rendering_options *r)
{
    const uint32_t m = r->hlr_mask, v = r->hlr_value;
    std::vector<tt_item> items;
    if (m & HLR_VISIBILITY)
        items.push_back(flag(HLR_VISIBILITY, "visibility", v & HLR_VISIBILITY));
    if (m & HLR_PATTERN) {
        // The pattern is a counted text, so its length decides where it ends. With length 0 the
        // pointer is not read at all.
        const std::string name = r->hlr_pattern.length > 0
                                     ? std::string(r->hlr_pattern.text, static_cast<size_t>(r->hlr_pattern.length))
                                     : std::string();
        items.push_back(valued(HLR_PATTERN, "pattern", name, v & HLR_PATTERN));
    }
    if (m & HLR_WEIGHT) {
        char buffer[96];
        const tt_size_value size{r->hlr_weight, r->hlr_weight_unit};
        // The weight is stored as a number and a unit code, and the size writer turns the pair
        // into one text. If it answers null the value is empty, and a weight that is on is written
        // by its name alone.
        char *end = write_size_with_units(buffer, buffer + sizeof buffer, size);
        items.push_back(valued(HLR_WEIGHT, "weight", end ? std::string(buffer, end) : std::string(),
                               v & HLR_WEIGHT));
    }
    if (m & HLR_COLOR)
        items.push_back(valued(HLR_COLOR, "color", rgb_text(r->hlr_color), v & HLR_COLOR));
    // The dim factor and the face displacement are written from the mask alone: once named they
    // have a value, and no "no dim factor" comes out of this writer.
    if (m & HLR_DIM_FACTOR)
        items.push_back(valued(HLR_DIM_FACTOR, "dim factor", text_f(r->hlr_dim_factor)));
    if (m & HLR_FACE_DISPLACEMENT)
        items.push_back(valued(HLR_FACE_DISPLACEMENT, "face displacement", text_f(r->hlr_face_displacement)));
    if (m & HLR_SILHOUETTE_CLEANUP)
        items.push_back(flag(HLR_SILHOUETTE_CLEANUP, "silhouette cleanup", v & HLR_SILHOUETTE_CLEANUP));
    if (m & HLR_IMAGE_OUTLINE)
        items.push_back(flag(HLR_IMAGE_OUTLINE, "image outline", v & HLR_IMAGE_OUTLINE));
    if (m & HLR_RENDER_FACES)
        items.push_back(flag(HLR_RENDER_FACES, "render faces", v & HLR_RENDER_FACES));
    if (m & HLR_FACE_SORTING) {
        // The bits are tested in a fixed order and the first match gives the name, so a code of
        // 0x6 would be written as "software z buffer". No matching bit, as with 0, gives "none".
        const uint32_t a = r->hlr_face_sorting;
        const char *name = (a & 1) ? "hardware z buffer" : (a & 4) ? "software z buffer" : (a & 2) ? "painters"
                           : (a & 0x10) ? "z sort only"
                                        : "none";
        items.push_back(valued(HLR_FACE_SORTING, "rendered face sorting algorithm", name));
    }
    return items;
}

// Indexed directly by the heuristic code, 1 to 9. Entry 0 holds a null so that no offset is
// needed; lod_items checks the range before it reads a name.
const char *const usefulness_names[] = {nullptr,
                                        "diagonal ratio per triangle",
                                        "diagonal ratio",
                                        "diagonal per triangle",
                                        "diagonal",
                                        "volume ratio per triangle",
                                        "volume ratio",
                                        "volume per triangle",
                                        "volume",
                                        "triangle size"};

// The codes are separate bits, not a sequence, so 3 or 0 has no name. The null answer makes
// lod_items write the fallback as negated, which is a different text from code 1, "fallback=none".
const char *fallback_name(int32_t code)
{
    switch (code) {
    case 1: return "none";
    case 2: return "bounding";
    case 4: return "coarsest";
    case 8: return "coarsest none";
    case 0x10: return "coarsest bounding";
    case 0x20: return "bounding none";
    default: return nullptr;
    }
}

std::vector<tt_item> lod_items(const tt_rendering_options *r)
{
    // LOD_ON is not written here although it lives in the same mask word: it is an option of its
    // own, with its own row in the display table and its own branch in
    // format_one_rendering_option.
    const uint32_t m = r->lod_mask, v = r->lod_value;
    std::vector<tt_item> items;
    if (m & LOD_RATIO)
        items.push_back(valued(LOD_RATIO, "ratio", float_slots(r->lod_ratios)));
    if (m & LOD_THRESHOLD) {
        // One unit serves all the thresholds, so it is added once after the list, behind the
        // closing parenthesis if there is one. The unit is read from the value word, and with none
        // of the three bits set the numbers stand without a unit.
        std::string value = float_slots(r->lod_thresholds);
        if (v & LOD_THRESHOLD_TPPIX2)
            value += "tppix2";
        else if (v & LOD_THRESHOLD_AREA)
            value += "% area";
        else if (v & LOD_THRESHOLD_TPCM2)
            value += "tpcm2";
        items.push_back(valued(LOD_THRESHOLD, "threshold", value));
    }
    if (m & LOD_CUTOFF) {
        tt_item cutoff = valued(LOD_CUTOFF, "calculation usefulness cutoff", float_slots(r->lod_cutoffs),
                                v & LOD_CUTOFF);
        // Even when a caller asks for this option alone, the text reads "calculation usefulness
        // cutoff=" and the numbers. When the cutoff is negated the answer is still plain "off".
        cutoff.keep_name = true;
        items.push_back(cutoff);
    }
    if (m & LOD_USEFULNESS_HEURISTIC) {
        const int32_t h = r->lod_heuristic;
        // The range check must come before the table is read. A code outside 1 to 9, or a clear
        // value bit, gives "no usefulness heuristic".
        const bool known = h >= 1 && h <= 9 && (v & LOD_USEFULNESS_HEURISTIC);
        items.push_back(valued(LOD_USEFULNESS_HEURISTIC, "usefulness heuristic",
                               known ? usefulness_names[h] : "", known));
    }
    if (m & LOD_MIN_TRIANGLE_COUNT)
        items.push_back(valued(LOD_MIN_TRIANGLE_COUNT, "min triangle count", text_d(r->lod_min_triangle_count)));
    if (m & LOD_CLAMP)
        items.push_back(valued(LOD_CLAMP, "clamp", text_d(r->lod_clamp), v & LOD_CLAMP));
    if (m & LOD_LEVELS)
        items.push_back(valued(LOD_LEVELS, "num levels", text_d(r->lod_levels)));
    if (m & LOD_MAX_DEGREE)
        items.push_back(valued(LOD_MAX_DEGREE, "max degree", text_d(r->lod_max_degree)));
    if (m & LOD_ALGORITHM)
        items.push_back(valued(LOD_ALGORITHM, "algorithm", r->lod_algorithm == 1 ? "nice" : "fast"));
    if (m & LOD_CONSERVE_MEMORY)
        items.push_back(flag(LOD_CONSERVE_MEMORY, "conserve memory", v & LOD_CONSERVE_MEMORY));
    if (m & LOD_PREPROCESS)
        items.push_back(flag(LOD_PREPROCESS, "preprocess", v & LOD_PREPROCESS));
    // Three mask bits describe one option, so they share one item and a limit naming one of them
    // selects it. "current" is tested before an explicit box, and with neither on the option is
    // written as negated.
    constexpr uint32_t bounding = LOD_BOUNDING | LOD_BOUNDING_CURRENT | LOD_BOUNDING_EXPLICIT;
    if (m & bounding) {
        if (v & LOD_BOUNDING_CURRENT) {
            items.push_back(valued(bounding, "bounding", "current"));
        } else if (v & LOD_BOUNDING_EXPLICIT) {
            const tt_bounding &b = r->lod_bounding;
            std::vector<std::string> corners;
            // The order is the three minimum coordinates and then the three maximum ones. The
            // parentheses keep the six commas from being read as separators between options.
            for (float f : {b.cuboid.min[0], b.cuboid.min[1], b.cuboid.min[2], b.cuboid.max[0], b.cuboid.max[1],
                            b.cuboid.max[2]})
                corners.push_back(text_f(f));
            items.push_back(valued(bounding, "bounding", "(" + joined(corners) + ")"));
        } else {
            items.push_back(flag(bounding, "bounding", false));
        }
    }
    if (m & LOD_FALLBACK) {
        const char *name = (v & LOD_FALLBACK) ? fallback_name(r->lod_fallback) : nullptr;
        items.push_back(valued(LOD_FALLBACK, "fallback", name ? name : "", name != nullptr));
    }
    if (m & LOD_COLLAPSE_VERTICES)
        items.push_back(flag(LOD_COLLAPSE_VERTICES, "collapse duplicate vertices", v & LOD_COLLAPSE_VERTICES));
    // The bit chooses between two modes, so a clear bit is written as "mode=geometry" and not as a
    // negation.
    if (m & LOD_MODE_SEGMENT)
        items.push_back(valued(LOD_MODE_SEGMENT, "mode", (v & LOD_MODE_SEGMENT) ? "segment" : "geometry"));
    return items;
}

std::vector<tt_item> nurbs_curve_items(const tt_rendering_options *r)
{
    // The value word matters for two items here, view dependence and the continued budget, which
    // can be negated. The rest are numbers that are written whenever the mask names them.
    const uint32_t m = r->nurbs_curve_mask, v = r->nurbs_curve_value;
    std::vector<tt_item> items;
    if (m & NURBS_CURVE_VIEW_DEPENDENT)
        items.push_back(flag(NURBS_CURVE_VIEW_DEPENDENT, "view dependent", v & NURBS_CURVE_VIEW_DEPENDENT));
    if (m & NURBS_CURVE_BUDGET)
        items.push_back(valued(NURBS_CURVE_BUDGET, "budget", text_d(r->nurbs_budget)));
    if (m & NURBS_CURVE_CONTINUED_BUDGET)
        items.push_back(valued(NURBS_CURVE_CONTINUED_BUDGET, "continued budget", text_d(r->nurbs_continued_budget),
                               v & NURBS_CURVE_CONTINUED_BUDGET));
    if (m & NURBS_CURVE_MAX_DEVIATION)
        items.push_back(valued(NURBS_CURVE_MAX_DEVIATION, "max deviation", text_f(r->nurbs_max_deviation)));
    if (m & NURBS_CURVE_MAX_ANGLE)
        items.push_back(valued(NURBS_CURVE_MAX_ANGLE, "max angle", text_f(r->nurbs_max_angle)));
    if (m & NURBS_CURVE_MAX_LENGTH)
        items.push_back(valued(NURBS_CURVE_MAX_LENGTH, "max length", text_f(r->nurbs_max_length)));
    return items;
}

std::vector<tt_item> nurbs_surface_items(const tt_rendering_options *r)
{
    // The value word is not read: these settings are all numbers, and being named in the mask is
    // enough for them to be written.
    const uint32_t m = r->nurbs_surface_mask;
    std::vector<tt_item> items;
    if (m & NURBS_SURFACE_TRIM_DEVIATION)
        items.push_back(valued(NURBS_SURFACE_TRIM_DEVIATION, "max trim curve deviation", text_f(r->trim_deviation)));
    if (m & NURBS_SURFACE_TRIM_BUDGET)
        items.push_back(valued(NURBS_SURFACE_TRIM_BUDGET, "trim curve budget", text_d(r->trim_budget)));
    if (m & NURBS_SURFACE_FACET_DEVIATION)
        items.push_back(valued(NURBS_SURFACE_FACET_DEVIATION, "max facet deviation", text_f(r->facet_deviation)));
    if (m & NURBS_SURFACE_FACET_ANGLE)
        items.push_back(valued(NURBS_SURFACE_FACET_ANGLE, "max facet angle", text_f(r->facet_angle)));
    if (m & NURBS_SURFACE_FACET_WIDTH)
        items.push_back(valued(NURBS_SURFACE_FACET_WIDTH, "max facet width", text_f(r->facet_width)));
    if (m & NURBS_SURFACE_BUDGET)
        items.push_back(valued(NURBS_SURFACE_BUDGET, "budget", text_d(r->surface_budget)));
    return items;
}

std::vector<tt_item> tessellation_items(const tt_rendering_options *r)
{
    // Each shape has eight levels, shortened by slot_list, so a shape with one level throughout is
    // written as "cylinder=" and a single number.
    std::vector<tt_item> items;
    if (r->tessellation_mask & TESSELLATE_CYLINDER)
        items.push_back(valued(TESSELLATE_CYLINDER, "cylinder", integer_slots(r->cylinder_levels)));
    if (r->tessellation_mask & TESSELLATE_SPHERE)
        items.push_back(valued(TESSELLATE_SPHERE, "sphere", integer_slots(r->sphere_levels)));
    return items;
}

std::vector<tt_item> geometry_items(const tt_rendering_options *r)
{
    const uint32_t m = r->geometry_mask, v = r->geometry_value;
    constexpr uint32_t radii = GEOMETRY_INVERT_POLYCYLINDER_RADII, colors = GEOMETRY_INVERT_POLYCYLINDER_COLORS;
    std::vector<tt_item> items;
    if (m & GEOMETRY_HARD_EDGE_ANGLE)
        items.push_back(valued(GEOMETRY_HARD_EDGE_ANGLE, "hard edge angle", text_f(r->hard_edge_angle)));
    const char *name = "invert polycylinders";
    // Radii and colours are two bits behind one option name. When both are named and agree, the
    // name alone or "no" and the name says it all; when they differ, both are spelled out, for
    // example "invert polycylinders=(radii,no colors)".
    if ((m & (radii | colors)) == (radii | colors)) {
        if ((v & (radii | colors)) == (radii | colors))
            items.push_back(flag(radii | colors, name, true));
        else if (!(v & (radii | colors)))
            items.push_back(flag(radii | colors, name, false));
        else
            items.push_back(valued(radii | colors, name, (v & radii) ? "(radii,no colors)" : "(no radii,colors)"));
    } else if (m & radii) {
        // With one of the two named, the text must say which one, so a clear bit becomes "invert
        // polycylinders=no radii" and not "no invert polycylinders", which is how both bits off is
        // written.
        items.push_back(valued(radii, name, (v & radii) ? "radii" : "no radii"));
    } else if (m & colors) {
        items.push_back(valued(colors, name, (v & colors) ? "colors" : "no colors"));
    }
    return items;
}

std::vector<tt_item> cut_items(const tt_rendering_options *r)
{
    const uint32_t m = r->cut_mask, v = r->cut_value;
    std::vector<tt_item> items;
    // Codes 1 and 3 are tested for; code 2, like anything else, is written as "segment".
    if (m & CUT_LEVEL)
        items.push_back(valued(CUT_LEVEL, "level", r->cut_level == 1   ? "entity"
                                                   : r->cut_level == 3 ? "segment tree"
                                                                       : "segment"));
    // The percent bit is no setting of its own but a unit for the tolerance, so it is looked up in
    // the value word and gets no item.
    if (m & CUT_TOLERANCE)
        items.push_back(valued(CUT_TOLERANCE, "tolerance",
                               text_f(r->cut_tolerance) + ((v & CUT_TOLERANCE_PERCENT) ? "%" : "")));
    if (m & CUT_MATCH_COLOR) {
        const int32_t c = r->cut_match_color;
        // Two things can turn colour matching off, a clear value bit and a code of 0, and both are
        // written as "no match color".
        const bool on = (v & CUT_MATCH_COLOR) && c != 0;
        items.push_back(valued(CUT_MATCH_COLOR, "match color", c == 2 ? "first" : c == 3 ? "last" : "current", on));
    }
    return items;
}

std::vector<tt_item> shadow_items(const tt_rendering_options *r)
{
    const uint32_t m = r->shadow_mask, v = r->shadow_value;
    std::vector<tt_item> items;
    // The state has no name inside the group, so it is a bare item and the whole form reads like
    // "simple shadow=(on,resolution=256)". The automatic state is tested first and hides the
    // on/off bit.
    if (m & SHADOW_ON)
        items.push_back(bare(SHADOW_ON, r->shadow_state == SHADOW_STATE_AUTO ? "auto"
                                        : (v & SHADOW_ON)                     ? "on"
                                                                              : "off"));
    if (m & SHADOW_PLANE) {
        const float *p = r->shadow_plane;
        // The inner parentheses hold the four plane numbers together, since the items of the group
        // are themselves separated by commas.
        items.push_back(valued(SHADOW_PLANE, "plane",
                               "(" + joined({text_f(p[0]), text_f(p[1]), text_f(p[2]), text_f(p[3])}) + ")"));
    }
    if (m & SHADOW_LIGHT) {
        const float *l = r->shadow_light;
        items.push_back(valued(SHADOW_LIGHT, "light", "(" + joined({text_f(l[0]), text_f(l[1]), text_f(l[2])}) + ")"));
    }
    if (m & SHADOW_COLOR) {
        std::string text = r->shadow_color_text.length > 0
                               ? std::string(r->shadow_color_text.text,
                                             static_cast<size_t>(r->shadow_color_text.length))
                               : std::string();
        // A colour given by channels contains "=" and would otherwise look like further options,
        // so it is quoted; a plain colour name is left as it is. The quotes are part of the value
        // in the one-option form too.
        if (text.find('=') != std::string::npos)
            text = "'" + text + "'";
        items.push_back(valued(SHADOW_COLOR, "color", text));
    }
    if (m & SHADOW_OPACITY)
        items.push_back(valued(SHADOW_OPACITY, "opacity", text_f(r->shadow_opacity)));
    if (m & SHADOW_RESOLUTION)
        items.push_back(valued(SHADOW_RESOLUTION, "resolution", text_d(r->shadow_resolution)));
    if (m & SHADOW_BLURRING)
        items.push_back(valued(SHADOW_BLURRING, "blurring", text_d(r->shadow_blurring)));
    return items;
}

std::vector<tt_item> transparency_items(const tt_rendering_options *r)
{
    const uint32_t m = r->transparency_mask, v = r->transparency_value;
    std::vector<tt_item> items;
    if (m & TRANSPARENCY_STYLE)
        items.push_back(valued(TRANSPARENCY_STYLE, "style", r->transparency_style == 1   ? "blending"
                                                            : r->transparency_style == 2 ? "screen door"
                                                                                         : "off"));
    if (m & TRANSPARENCY_HSR_ALGORITHM) {
        // The first matching bit gives the name, in the order 2, 0x10, 0x100, and a code with none
        // of them is "none".
        const uint32_t a = r->transparency_algorithm;
        items.push_back(valued(TRANSPARENCY_HSR_ALGORITHM, "hsr algorithm", (a & 2)       ? "painters"
                                                                           : (a & 0x10)  ? "z sort only"
                                                                           : (a & 0x100) ? "depth peeling"
                                                                                         : "none"));
    }
    // Layers and minimum area have separate mask bits but are written as one nested option. Its
    // own parentheses appear when both are named: 4 layers with an area stored as -100 give "depth
    // peeling options=(layers=4,minimum area=", the number 100 and " pixels)".
    constexpr uint32_t peeling = TRANSPARENCY_PEELING_LAYERS | TRANSPARENCY_PEELING_MINIMUM_AREA;
    if (m & peeling) {
        std::vector<std::string> parts;
        if (m & TRANSPARENCY_PEELING_LAYERS)
            parts.push_back("layers=" + text_d(r->peeling_layers));
        if (m & TRANSPARENCY_PEELING_MINIMUM_AREA) {
            // The sign picks the unit and is taken off before writing; 0 is not below 0 and so
            // counts as a percentage.
            const float a = r->peeling_minimum_area;
            parts.push_back(a < 0 ? "minimum area=" + text_f(-a) + " pixels" : "minimum area=" + text_f(a) + "%");
        }
        items.push_back(valued(peeling, "depth peeling options", parenthesised(joined(parts), parts.size() > 1)));
    }
    if (m & TRANSPARENCY_HARDWARE)
        items.push_back(flag(TRANSPARENCY_HARDWARE, "hardware acceleration", v & TRANSPARENCY_HARDWARE));
    return items;
}

std::vector<tt_item> mask_transform_items(const tt_rendering_options *r)
{
    // This writer goes by the value word: a part that is not masked leaves no trace in the list,
    // not even a "no".
    const uint32_t v = r->mask_transform_value;
    std::vector<tt_item> items;
    // Writes one family, camera or model. A family with all its bits on is given by its name
    // alone, otherwise the parts that are on are listed in the order of `bits`. A value of 0x3
    // gives "camera=(rotation,scale)", 0x4 gives "camera=translation" and 0xf gives "camera".
    auto part = [&](uint32_t all, const char *name, std::initializer_list<std::pair<uint32_t, const char *>> bits) {
        if (!(v & all))
            return;
        if ((v & all) == all) {
            items.push_back(flag(all, name, true));
            return;
        }
        std::vector<std::string> parts;
        for (const auto &[bit, part_name] : bits)
            if (v & bit)
                parts.push_back(part_name);
        items.push_back(valued(all, name, parenthesised(joined(parts), parts.size() > 1)));
    };
    part(MASK_CAMERA_ALL, "camera",
         {{MASK_CAMERA_ROTATION, "rotation"},
          {MASK_CAMERA_SCALE, "scale"},
          {MASK_CAMERA_TRANSLATION, "translation"},
          {MASK_CAMERA_PERSPECTIVE, "perspective"}});
    part(MASK_MODEL_ALL, "model",
         {{MASK_MODEL_ROTATION, "rotation"}, {MASK_MODEL_SCALE, "scale"}, {MASK_MODEL_TRANSLATION, "translation"}});
    return items;
}

std::vector<tt_item> group_items(const tt_rendering_options *r, uint32_t group)
{
    // The attribute lock and anti-alias groups are not built from items and have no case here, so
    // they would come back as an empty list. Their callers handle them first, through
    // format_attribute_locks and anti_alias_text.
    switch (group) {
    case RO_GROUP_SFB: return sfb_items(r);
    case RO_GROUP_CUT_GEOMETRY: return cut_items(r);
    case RO_GROUP_GEOMETRY_OPTIONS: return geometry_items(r);
    case RO_GROUP_HIDDEN_LINE: return hlr_items(r);
    case RO_GROUP_LOD: return lod_items(r);
    case RO_GROUP_MASK_TRANSFORM: return mask_transform_items(r);
    case RO_GROUP_NURBS_CURVE: return nurbs_curve_items(r);
    case RO_GROUP_NURBS_SURFACE: return nurbs_surface_items(r);
    case RO_GROUP_TESSELLATION: return tessellation_items(r);
    case RO_GROUP_TRANSPARENCY: return transparency_items(r);
    case RO_GROUP_SIMPLE_SHADOW: return shadow_items(r);
    default: return {};
    }
}

/* Whether the whole form puts a group's list in parentheses. */
bool group_parenthesised(const tt_rendering_options *r, uint32_t group)
{
    // Must agree with the item writers: parentheses are needed when the group's list has more than
    // one item. Mask bits that produce no item of their own are left out of the count, such as
    // CUT_TOLERANCE_PERCENT and LOD_ON. A new bit that gives no item has to be excluded here as
    // well.
    switch (group) {
    case RO_GROUP_SFB: return bit_count(r->sfb_mask) > 1;
    case RO_GROUP_CUT_GEOMETRY: return bit_count(r->cut_mask & ~CUT_TOLERANCE_PERCENT) > 1;
    case RO_GROUP_GEOMETRY_OPTIONS: {
        const uint32_t m = r->geometry_mask;
        // Both bits of 6 count as one, because geometry_items folds the polycylinder radii and
        // colours into a single item. A hard edge angle together with both of them thus counts as
        // 2, not 3.
        return bit_count((m & GEOMETRY_HARD_EDGE_ANGLE) | ((m & 6) ? 2u : 0u)) > 1;
    }
    case RO_GROUP_HIDDEN_LINE: return bit_count(r->hlr_mask) > 1;
    case RO_GROUP_LOD: return bit_count(r->lod_mask & ~LOD_ON) > 1;
    case RO_GROUP_MASK_TRANSFORM:
        // Counts from the value word, as mask_transform_items does: two items come out exactly
        // when each family has a bit on.
        return (r->mask_transform_value & MASK_CAMERA_ALL) && (r->mask_transform_value & MASK_MODEL_ALL);
    case RO_GROUP_NURBS_CURVE: return bit_count(r->nurbs_curve_mask) > 1;
    case RO_GROUP_NURBS_SURFACE: return bit_count(r->nurbs_surface_mask) > 1;
    case RO_GROUP_TESSELLATION: return bit_count(r->tessellation_mask) > 1;
    // Naming layers and minimum area alone already counts as two, though they form one item; the
    // result is then a parenthesised list with the nested parenthesised option inside it.
    case RO_GROUP_TRANSPARENCY: return bit_count(r->transparency_mask) > 1;
    case RO_GROUP_SIMPLE_SHADOW: return bit_count(r->shadow_mask) > 1;
    default: return false;
    }
}

/* ---- single options ---- */

std::string technology_text(uint32_t t, bool whole)
{
    std::vector<std::string> parts;
    if (t & TECHNOLOGY_SOFTWARE_FRAME_BUFFER)
        parts.push_back("software frame buffer");
    // A technology word of 0 is written as "standard", so the option does not end up with an empty
    // value.
    if ((t & TECHNOLOGY_STANDARD) || t == 0)
        parts.push_back("standard");
    // The parentheses belong to the whole form, where the commas would otherwise run into the next
    // option; a value asked for on its own goes without them.
    return parenthesised(joined(parts), whole && bit_count(t) > 1);
}

// Bit 1 wins over bit 2, and whatever has neither is written as "error diffusion".
const char *quantization_text(uint32_t q) { return (q & 1) ? "threshold" : (q & 2) ? "dither" : "error diffusion"; }

const char *hsr_text(uint32_t a)
{
    // The order of the tests decides for a word with several bits set, for example 0x3 is
    // "hardware z buffer". A word with no known bit gives an empty text.
    return (a & 1)      ? "hardware z buffer"
           : (a & 2)    ? "painters"
           : (a & 4)    ? "software z buffer"
           : (a & 0x40) ? "hidden line"
           : (a & 0x80) ? "fast hidden line"
           : (a & 0x10) ? "z sort only"
           : (a & 0x20) ? "priority"
                        : "";
}

std::string float_pair(const float *f) { return text_f(f[0]) + "," + text_f(f[1]); }

/* The value of a switch option (without parentheses). */
std::string switch_value(const tt_rendering_options *r, uint32_t bit, bool whole)
{
    // `whole` adds the parentheses or quotes that several numbers need between other options;
    // without it the bare value is answered. Text that cannot contain a comma, such as a single
    // number, is the same in both forms.
    switch (bit) {
    case RO_SWITCH_DEBUG: return text_d(r->debug);
    case RO_SWITCH_FACE_DISPLACEMENT: return text_d(r->face_displacement);
    case RO_SWITCH_GENERAL_DISPLACEMENT: return text_d(r->general_displacement);
    case RO_SWITCH_JOIN_CUTOFF_ANGLE: return text_d(r->join_cutoff_angle);
    case RO_SWITCH_TECHNOLOGY: return technology_text(r->technology, whole);
    case RO_SWITCH_QUANTIZATION: return quantization_text(r->quantization);
    case RO_SWITCH_HSR_ALGORITHM: return hsr_text(r->hsr_algorithm);
    case RO_SWITCH_STEREO_SEPARATION: return text_f(r->stereo_separation);
    case RO_SWITCH_ATMOSPHERIC: {
        const std::string v = "hither=" + text_f(r->hither) + ",yon=" + text_f(r->yon);
        return whole ? "(" + v + ")" : v;
    }
    case RO_SWITCH_DEPTH_RANGE: return whole ? "(" + float_pair(r->depth_range) + ")" : float_pair(r->depth_range);
    case RO_SWITCH_IMAGE_SCALE: return whole ? "(" + float_pair(r->image_scale) + ")" : float_pair(r->image_scale);
    case RO_SWITCH_SCREEN_RANGE: {
        const std::string v = float_pair(r->screen_range) + "," + float_pair(r->screen_range + 2);
        return whole ? "(" + v + ")" : v;
    }
    // The tint contains "=" signs, so the whole form puts it in quotes, not parentheses.
    case RO_SWITCH_IMAGE_TINT: return whole ? "'" + rgb_text(r->image_tint) + "'" : rgb_text(r->image_tint);
    default: return std::string();  // a flag
    }
}

/* Whether a switch option carries a value in the written text. */
bool switch_has_value(uint32_t bit)
{
    // Has to name the same bits as the cases of switch_value. A value switch missing from this
    // list would be written as a plain flag and lose its value; a bit listed here without a case
    // there would be written with an empty value.
    return bit & (RO_SWITCH_DEBUG | RO_SWITCH_FACE_DISPLACEMENT | RO_SWITCH_GENERAL_DISPLACEMENT |
                  RO_SWITCH_JOIN_CUTOFF_ANGLE | RO_SWITCH_TECHNOLOGY | RO_SWITCH_QUANTIZATION |
                  RO_SWITCH_HSR_ALGORITHM | RO_SWITCH_STEREO_SEPARATION | RO_SWITCH_ATMOSPHERIC |
                  RO_SWITCH_DEPTH_RANGE | RO_SWITCH_IMAGE_SCALE | RO_SWITCH_SCREEN_RANGE | RO_SWITCH_IMAGE_TINT);
}

/* The anti-alias value: "" for all three named and on (the name alone),
 * "off" for all named and off, else the named kinds. */
std::string anti_alias_text(const tt_rendering_options *r, bool *name_alone)
{
    // Only the three kinds in the low bits count. All three named and on sets name_alone, so the
    // whole form can write just "anti-alias", while the returned "on" serves the one-option form.
    const uint32_t m = r->anti_alias_mask & 7, v = r->anti_alias_value & 7;
    *name_alone = false;
    if (m == 7 && v == 7) {
        *name_alone = true;
        return "on";
    }
    if (m == 7 && v == 0)
        return "off";
    // Reached when the kinds differ or not all are named. Kinds missing from the mask are left
    // out, as they are inherited, and named ones that are off get a "no": all three named with
    // text alone on gives "no screen,text,no lines".
    std::vector<std::string> parts;
    for (const auto &[bit, name] : {std::pair<uint32_t, const char *>{ANTI_ALIAS_SCREEN, "screen"},
                                    {ANTI_ALIAS_TEXT, "text"},
                                    {ANTI_ALIAS_LINES, "lines"}})
        if (m & bit)
            parts.push_back((v & bit) ? std::string(name) : "no " + std::string(name));
    return joined(parts);
}

/* The interpolation family of an option code's bits. */
std::vector<tt_item> family_items(const tt_rendering_options *r, uint32_t family)
{
    // Lighting chooses a method and colour index knows isolines, so these two have their own
    // writers; colour and texture share the plain faces, edges and markers one.
    if (family == INTERPOLATE_LIGHTING_ALL)
        return lighting_items(r);
    if (family == INTERPOLATE_INDEX_ALL)
        return index_interpolation_items(r);
    return kind_interpolation_items(r, family);
}

/* ---- the display table ---- */

constexpr uint32_t WORD_GROUP = 0, WORD_SWITCH = 1, WORD_INTERPOLATION = 2, WORD_LOD_SWITCH = 3;
// One option of the written text. `word` doubles as the index into the pending masks of
// format_rendering_options, so the first three WORD_ values must keep the order of that array.
// WORD_LOD_SWITCH has no entry there and must be caught before the index is used.
struct tt_display_row {
    uint32_t word;
    uint32_t bits;
    const char *name;
};
// Two rows may carry the same bits, as "display lists" and "use display lists" do; the first one
// is written and clears the bit, so the second finds nothing to do. The "lod" row has to stay
// before "level of detail options": it tests the pending group bit, which the latter row clears.
const tt_display_row display_rows[] = {
    {WORD_INTERPOLATION, INTERPOLATE_LIGHTING_ALL, "lighting interpolation"},
    {WORD_INTERPOLATION, INTERPOLATE_TEXTURE_ALL, "texture interpolation"},
    {WORD_INTERPOLATION, INTERPOLATE_COLOR_ALL, "color interpolation"},
    {WORD_INTERPOLATION, INTERPOLATE_INDEX_ALL, "color index interpolation"},
    {WORD_GROUP, RO_GROUP_ATTRIBUTE_LOCK, "attribute lock"},
    {WORD_SWITCH, RO_SWITCH_DEBUG, "debug"},
    {WORD_SWITCH, RO_SWITCH_TECHNOLOGY, "technology"},
    {WORD_SWITCH, RO_SWITCH_QUANTIZATION, "quantization"},
    {WORD_SWITCH, RO_SWITCH_HSR_ALGORITHM, "hidden surface removal algorithm"},
    {WORD_GROUP, RO_GROUP_SFB, "software frame buffer options"},
    {WORD_GROUP, RO_GROUP_HIDDEN_LINE, "hidden line removal options"},
    {WORD_LOD_SWITCH, RO_GROUP_LOD, "lod"},
    {WORD_GROUP, RO_GROUP_LOD, "level of detail options"},
    {WORD_SWITCH, RO_SWITCH_FACE_DISPLACEMENT, "face displacement"},
    {WORD_SWITCH, RO_SWITCH_GENERAL_DISPLACEMENT, "general displacement"},
    {WORD_SWITCH, RO_SWITCH_JOIN_CUTOFF_ANGLE, "join cutoff angle"},
    {WORD_SWITCH, RO_SWITCH_STEREO, "stereo"},
    {WORD_SWITCH, RO_SWITCH_STEREO_SEPARATION, "stereo separation"},
    {WORD_SWITCH, RO_SWITCH_DISPLAY_LISTS, "display lists"},
    {WORD_SWITCH, RO_SWITCH_DISPLAY_LISTS, "use display lists"},
    {WORD_SWITCH, RO_SWITCH_LOCAL_VIEWER, "local viewer"},
    {WORD_SWITCH, RO_SWITCH_DEPTH_RANGE, "depth range"},
    {WORD_SWITCH, RO_SWITCH_SCREEN_RANGE, "screen range"},
    {WORD_SWITCH, RO_SWITCH_ATMOSPHERIC, "atmospheric attenuation"},
    {WORD_SWITCH, RO_SWITCH_PERSPECTIVE_CORRECTION, "perspective correction"},
    {WORD_GROUP, RO_GROUP_NURBS_CURVE, "general curve"},
    {WORD_GROUP, RO_GROUP_NURBS_CURVE, "nurbs curve"},
    {WORD_GROUP, RO_GROUP_NURBS_SURFACE, "nurbs surface"},
    {WORD_GROUP, RO_GROUP_TESSELLATION, "tessellation"},
    {WORD_GROUP, RO_GROUP_GEOMETRY_OPTIONS, "geometry options"},
    {WORD_GROUP, RO_GROUP_CUT_GEOMETRY, "cut geometry options"},
    {WORD_GROUP, RO_GROUP_SIMPLE_SHADOW, "simple shadow"},
    {WORD_GROUP, RO_GROUP_TRANSPARENCY, "transparency options"},
    {WORD_GROUP, RO_GROUP_ANTI_ALIAS, "anti-alias"},
    {WORD_GROUP, RO_GROUP_MASK_TRANSFORM, "mask transform"},
    {WORD_SWITCH, RO_SWITCH_LOCAL_CUTTING_PLANES, "local cutting planes"},
    {WORD_SWITCH, RO_SWITCH_IMAGE_SCALE, "image scale"},
    {WORD_SWITCH, RO_SWITCH_IMAGE_TINT, "image tint"},
    {WORD_SWITCH, RO_SWITCH_FORCE_GRAYSCALE, "force grayscale"},
};
static_assert(sizeof display_rows / sizeof display_rows[0] == 39, "the display table has 39 rows");

/* The whole-form value of a group row (after "="). */
std::string group_value(const tt_rendering_options *r, uint32_t group)
{
    if (group == RO_GROUP_ATTRIBUTE_LOCK) {
        std::string list;
        // The lock list is written from the record's mask and value words directly. Its
        // parentheses depend on the number of locked attribute types, the bits of the
        // LOCK_WORD_TYPES mask.
        format_attribute_locks(&list, false, r->locks.masks, r->locks.values);
        return parenthesised(list, bit_count(r->locks.masks[LOCK_WORD_TYPES]) > 1);
    }
    return parenthesised(whole_list(group_items(r, group)), group_parenthesised(r, group));
}

/* The output of a Show_ entry: the lookup's record written by `write`,
 * copied into the caller's buffer, the reference released. */
template <typename W> void show_record(tt_object_header *found, char *out, W write)
{
    // With no record found, the caller's buffer is left exactly as it was.
    if (!found)
        return;
    std::string text;
    // The same holds when the writer answers false: nothing is copied. The reference from the
    // lookup is released below in either case, so the settings must be turned into text before
    // that point.
    if (write(rendering_options_of(found), &text) && out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
    release_reference(found);
}

} // namespace

std::string format_rendering_options(const tt_rendering_options *r)
{
    // The test is on the masks, not the values: a record that does nothing but switch options off
    // still names them and is written.
    if (!r || (!r->group_mask && !r->switch_mask && !r->interpolation_mask))
        return std::string();
    // Working copies of the three masks, in the order of the WORD_ constants. A row clears its
    // bits here once it is handled, which is what keeps alternative names from being written
    // twice; the record stays untouched.
    uint32_t pending[3] = {r->group_mask, r->switch_mask, r->interpolation_mask};
    std::vector<std::string> rows;
    for (const tt_display_row &row : display_rows) {
        if (row.word == WORD_LOD_SWITCH) {
            // Uses the group's pending bit without clearing it, because the options row that
            // follows needs the same bit.
            if ((pending[WORD_GROUP] & RO_GROUP_LOD) && (r->lod_mask & LOD_ON))
                rows.push_back((r->lod_value & LOD_ON) ? "lod" : "no lod");
            continue;
        }
        if (!(pending[row.word] & row.bits))
            continue;
        pending[row.word] &= ~row.bits;
        const std::string name = row.name;
        if (row.word == WORD_INTERPOLATION) {
            // A family with nothing on is negated as a whole. Otherwise the kinds are listed one
            // by one: a colour mask of 0x60 with the value 0x40 gives "color
            // interpolation=(faces,no edges)".
            if (!(r->interpolation_value & row.bits)) {
                rows.push_back("no " + name);
                continue;
            }
            const std::vector<tt_item> items = family_items(r, row.bits);
            rows.push_back(name + "=" +
                           parenthesised(whole_list(items), bit_count(r->interpolation_mask & row.bits) > 1));
            continue;
        }
        if (row.word == WORD_SWITCH) {
            // An option that is off is written as negated even if it has a value field, since that
            // value is not in effect.
            if (!(r->switch_value & row.bits))
                rows.push_back("no " + name);
            else if (switch_has_value(row.bits))
                rows.push_back(name + "=" + switch_value(r, row.bits, true));
            else
                rows.push_back(name);
            continue;
        }
        // Groups.
        if (row.bits == RO_GROUP_LOD && !(r->lod_mask & ~LOD_ON))
            continue;
        // The level-of-detail group is exempt from this: its options are written one by one with
        // their own on and off states, and the switch has been written by the "lod" row.
        if (!(r->group_value & row.bits) && row.bits != RO_GROUP_LOD) {
            rows.push_back("no " + name);
            continue;
        }
        if (row.bits == RO_GROUP_ANTI_ALIAS) {
            bool alone = false;
            const std::string value = anti_alias_text(r, &alone);
            // All three kinds on needs no value, so the option name stands alone.
            rows.push_back(alone ? name : name + "=" + value);
            continue;
        }
        rows.push_back(name + "=" + group_value(r, row.bits));
    }
    return joined(rows);
}

bool format_one_rendering_option(const tt_rendering_options *r, const char *name, std::string *out)
{
    if (!r || !name || !out)
        return false;
    tt_option_list *items = nullptr;
    // The parser is asked for names without values and for a single item, so the caller's text is
    // checked against the same table as the options that are set.
    if (!option_parser(name, rendering_options_table(), &items, PARSE_NAMES_ONLY | PARSE_ONE_ITEM) || !items)
        return false;
    const uint32_t c = static_cast<uint32_t>(items->row->code);
    uint32_t limit = 0;
    // Names nested in the option narrow the answer to those items. Their row codes are gathered
    // into one word that is later compared with the item bits or the lock types, so both must use
    // the same bits.
    if (items->value_kind == OPTION_NESTED && items->value_count > 0)
        for (const tt_option_list *n = static_cast<const tt_option_list *>(items->values); n; n = n->next)
            limit |= static_cast<uint32_t>(n->row->code);
    // The code and the limit have been copied out by now, so the list can go before the many
    // returns below.
    free_option_list(items);

    // The special codes are compared whole and before the selectors are stripped. They have no bit
    // of their own: RO_CODE_LOD_SWITCH without its selector is 1, which would pass for a group
    // bit.
    if (c == RO_CODE_LOD_SWITCH) {
        if (!(r->lod_mask & LOD_ON))
            return false;
        *out = (r->lod_value & LOD_ON) ? "on" : "off";
        return true;
    }
    // Clearing and setting debug bits are operations on the debug word, not settings that a record
    // holds, so there is no value to give.
    if (c == RO_CODE_CLEAR_DEBUG || c == RO_CODE_SET_DEBUG)
        return false;
    const uint32_t bits = c & ~RO_CODE_SELECTORS;
    if (c & RO_CODE_INTERPOLATION) {
        if (!(r->interpolation_mask & bits))
            return false;
        // A family that is named but entirely off is a single "off", not a list with one for each
        // kind.
        if (!(r->interpolation_value & bits)) {
            *out = "off";
            return true;
        }
        *out = value_list(family_items(r, bits), 0xffffffffu);
        return true;
    }
    if (c & RO_CODE_SWITCH) {
        if (!(r->switch_mask & bits))
            return false;
        if (switch_has_value(bits))
            *out = switch_value(r, bits, false);
        else
            *out = (r->switch_value & bits) ? "on" : "off";
        return true;
    }
    if (!(r->group_mask & bits))
        return false;
    // Anti-alias is handled before the group's value bit is looked at, as anti_alias_text produces
    // "off" and the negated kinds itself.
    if (bits == RO_GROUP_ANTI_ALIAS) {
        bool alone = false;
        *out = anti_alias_text(r, &alone);
        return true;
    }
    if (!(r->group_value & bits)) {
        *out = "off";
        return true;
    }
    if (bits == RO_GROUP_ATTRIBUTE_LOCK) {
        // The masks are copied because a nested name may narrow the types word, and the record
        // belongs to a segment, perhaps to several, and must not change.
        uint32_t masks[LOCK_WORDS];
        std::memcpy(masks, r->locks.masks, sizeof masks);
        if (limit)
            masks[LOCK_WORD_TYPES] &= limit;
        // The other branches assign to the string; this one hands it to the lock writer, so text
        // the caller left in it has to go first.
        out->clear();
        format_attribute_locks(out, true, masks, r->locks.values);
        return true;
    }
    *out = value_list(group_items(r, bits), limit ? limit : 0xffffffffu);
    // A limit of 0 means that no nested name was given, and the whole group was written.
    return true;
}

/* ---- entry points ---- */

TC_API void TC_Show_Rendering_Options(char *options)
{
    enter_routine("Show_Rendering_Options ");
    show_record(find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr), options,
                [](const tt_rendering_options *r, std::string *text) {
                    *text = format_rendering_options(r);
                    // The answer is true even for an empty text, so a record that names nothing
                    // gives the caller an empty string.
                    return true;
                });
}

TC_API void TC_Show_One_Rendering_Option(const char *option, char *value)
{
    enter_routine("Show_One_Rendering_Option ");
    show_record(find_local_attribute(TYPE_RENDERING_OPTIONS, nullptr), value,
                [option](const tt_rendering_options *r, std::string *text) {
                    // A name that does not parse, or an option that the local record does not
                    // name, answers false, and show_record then leaves `value` as it was.
                    return format_one_rendering_option(r, option, text);
                });
}

TC_API void TC_Show_One_Net_Rendering_Option(const char *option, char *value)
{
    enter_routine("Show_One_Net_Rendering_Option ");
    // Differs from the local form in the lookup alone: the text is written from the net record, so
    // what is not set on the segment itself can show here.
    show_record(find_net_attribute(nullptr, TYPE_RENDERING_OPTIONS, nullptr), value,
                [option](const tt_rendering_options *r, std::string *text) {
                    return format_one_rendering_option(r, option, text);
                });
}

TC_API void TC_Show_One_Net_Rendering_Optio(const char *option, char *value)
{
    // The same entry under a shorter name. It forwards without an enter_routine of its own, since
    // the function it calls does that.
    TC_Show_One_Net_Rendering_Option(option, value);
}
