/*
 * mode_handlers.cpp - heuristics, visibility and selectability records
 * bound to the scene (mode_handlers.h).
 *
 * Execute builds each option text from a table of the record's bits in
 * the order the texts are sent; Interpret walks the items of the core's
 * text (option_items.h) with the names the core prints. Numbers are
 * printed and read without the locale.
 */
#include "graphics/stream/binding/mode_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/option_items.h"
#include "tolvar.h"

namespace {

using binding::Option_Item;

// Sixteen characters hold the longest 32-bit value, "-2147483648", which takes 11 and the
// terminating null.
std::string decimal(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

/* A whole number of the core's text ("12"); false for anything else. */
bool read_int(std::string const &text, int *out)
{
    // An empty text is refused first, so an item without a number cannot pass as zero.
    if (text.empty())
        return false;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The parse has to end at the terminating null, so "12" gives 12 while "12a" is refused. On
    // refusal *out keeps its earlier value.
    if (end == text.c_str() || *end != '\0' || value < -2147483647L || value > 2147483647L)
        return false;
    *out = static_cast<int>(value);
    return true;
}

/* Sends each text with set, on the geometry of the last key inside a
 * Geometry_Attributes block, else on the open segment. */
TK_Status send_all(BStreamFileToolkit &tk, std::vector<std::string> const &texts, void (*set)(char const *))
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // The texts are sent one at a time in the order given, so a later text can refine an earlier
    // one.
    for (std::string const &text : texts)
        set(text.c_str());
    return TK_Normal;
}

/* Mask and value words being filled by a parser. */
struct Bits {
    // Tells which settings the text mentioned at all; a setting switched off has its bit here but
    // not in value.
    unsigned int mask = 0;
    unsigned int value = 0;

    // Puts the bits in mask and sets or clears them in value, so value never has a bit that mask
    // lacks. A later call overrides an earlier one: set(0x03, true) followed by set(0x02, false)
    // leaves mask 0x03 and value 0x01.
    void set(unsigned int bits, bool on)
    {
        mask |= bits;
        if (on)
            value |= bits;
        else
            value &= ~bits;
    }
};

// Ties a name to the bits it stands for; one name may cover several kinds.
struct Named {
    char const *name;
    unsigned int bits;
};

// Searches from the front and returns a pointer into the table itself, or null when the name is
// not listed. The match is exact, so singular and plural forms need rows of their own.
template <size_t N>
Named const *find(Named const (&table)[N], std::string const &name)
{
    for (Named const &row : table)
        if (name == row.name)
            return &row;
    return nullptr;
}

/* The sub-items of an item's value: "x=(a,no b)" gives a and no b. */
std::vector<Option_Item> sub_items(Option_Item const &item)
{
    return binding::split_option_items(binding::strip_parentheses(item.value));
}

/* ---- heuristics ------------------------------------------------------------------------------ */

/* The on/off settings, in the order Execute sends them, with the version
 * that knows each and the name the core prints. */
struct Heuristic_Flag {
    unsigned int bit;
    // The wording sent may differ from the wording read back: "backplane cull" is sent, but
    // "backplane culls" is what parse looks for.
    char const *sent;    // sent as "<sent>=on" or "<sent>=off"
    char const *printed; // the core's item name
    int version;
};

constexpr Heuristic_Flag kHeuristicFlags[] = {
    {TKO_Heuristic_Hidden_Surfaces, "hidden surfaces", "hidden surfaces", 0},
    {TKO_Heuristic_Backplane_Cull, "backplane cull", "backplane culls", 0},
    {TKO_Heuristic_Partial_Erase, "partial erase", "partial erase", 0},
    {TKO_Heuristic_Memory_Purge, "memory purge", "memory purge", 0},
    {TKO_Heuristic_Clipping, "clipping", "clipping", 0},
    {TKO_Heuristic_Transformations, "transformations", "transformations", 0},
    {TKO_Heuristic_Intersecting_Polygons, "intersecting polygons", "intersecting polygons", 0},
    {TKO_Heuristic_Polygon_Crossings, "polygon crossings", "polygon crossings", 0},
    {TKO_Heuristic_Concave_Polygons, "concave polygons", "concave polygons", 0},
    {TKO_Heuristic_Incremental_Updates, "incremental updates", "incremental updates", 0},
};

// option_texts picks these rows by position, because other texts are sent between them. Reordering
// the rows would put a setting behind the wrong version test.
constexpr Heuristic_Flag kLateHeuristicFlags[] = {
    {TKO_Heuristic_Selection_Sorting, "selection sorting", "selection sorting", 660},
    {TKO_Heuristic_Exclude_Bounding, "exclude bounding", "exclude bounding", 1050},
    {TKO_Heuristic_Detail_Selection, "detail selection", "detail selection", 1320},
};

// The position of a name is also the index into m_weights and the bit number in m_weights_mask, so
// "distance" is weight 2 and mask bit 4. Both option_texts and parse depend on this order.
char const *const kWeightNames[TK_Heuristics::Weight_Count] = {"world volume", "screen extent", "distance",
                                                               "divergence",   "density",       "priority"};

/* The heuristics the core prints that the record does not carry. */
bool is_uncarried_heuristic(std::string const &name)
{
    return name == "visual selection";
}

} // namespace

// Turns the record into texts for a core of the given version. A setting missing from m_mask
// yields no text and so stays as the scene has it; one in m_mask is sent as on or off according to
// m_value. Settings the version is too old for are left out.
std::vector<std::string> HTK_Heuristics::option_texts(int version) const
{
    std::vector<std::string> out;
    unsigned int const m = m_mask;
    unsigned int const v = m_value;
    // With the hidden surfaces bit in the mask but not in the value this adds "hidden
    // surfaces=off"; with the bit in neither it adds nothing.
    auto on_off = [&out, m, v](Heuristic_Flag const &flag) {
        if (m & flag.bit)
            out.push_back(std::string(flag.sent) + ((v & flag.bit) ? "=on" : "=off"));
    };
    for (Heuristic_Flag const &flag : kHeuristicFlags)
        on_off(flag);
    // The value bit says only that a handedness is set; which one is kept apart, in bit 0x01 of
    // m_extras, where set means left and clear means right.
    if (m & TKO_Heuristic_Polygon_Handedness) {
        if (v & TKO_Heuristic_Polygon_Handedness)
            out.push_back((m_extras & 0x01) ? "polygon handedness=left" : "polygon handedness=right");
        else
            out.push_back("no polygon handedness");
    }
    // Bit 0x02 of m_extras chooses spriting in the same way, and is looked at only when quick
    // moves are on.
    if (m & TKO_Heuristic_Quick_Moves) {
        if (v & TKO_Heuristic_Quick_Moves)
            out.push_back((m_extras & 0x02) ? "quick moves=spriting" : "quick moves");
        else
            out.push_back("no quick moves");
    }
    if (m & TKO_Heuristic_Related_Select_Limit)
        out.push_back((v & TKO_Heuristic_Related_Select_Limit) ? "related selection limit=" + decimal(m_related)
                                                               : std::string("no related selection limit"));
    // The shell and polyline limits have separate mask bits and go out as separate texts, so one
    // may be set while the other is switched off or not mentioned.
    if (m & TKO_Heuristic_Internal_Shell_Limit)
        out.push_back((v & TKO_Heuristic_Internal_Shell_Limit)
                          ? "internal selection limit=shell=" + decimal(m_internal_shell)
                          : std::string("internal selection limit=no shell"));
    if (m & TKO_Heuristic_Internal_Polyline_Limit)
        out.push_back((v & TKO_Heuristic_Internal_Polyline_Limit)
                          ? "internal selection limit=polyline=" + decimal(m_internal_polyline)
                          : std::string("internal selection limit=no polyline"));
    if (version >= 660)
        on_off(kLateHeuristicFlags[0]);
    if (version >= 750 && (m & TKO_Heuristic_Culling)) {
        // Culling as a whole switched off is a single text; the kinds in m_culling matter only
        // when the value bit is set.
        if (!(v & TKO_Heuristic_Culling)) {
            out.push_back("no culling");
        } else {
            // Each kind has one bit for on and another for off. With neither bit set no text is
            // sent for that kind, and the on bit wins should both be set.
            if (m_culling & TKO_Heur_Cull_View_Frustum)
                out.push_back("culling=view frustum");
            else if (m_culling & TKO_Heur_Cull_No_View_Frustum)
                out.push_back("culling=no view frustum");
            if (version >= 950) {
                bool const octree = (m_culling & TKO_Heur_Cull_Use_Octree) != 0;
                if (m_culling & TKO_Heur_Cull_Obscuration) {
                    // The most detailed form the version accepts is chosen. With a threshold of 4
                    // and the octree on, version 1450 gets "culling=obscuration=(pixel
                    // threshold=4, use octree)", version 1200 gets "culling=obscuration=pixel
                    // threshold=4" and version 1000 gets "culling=obscuration".
                    if ((m_pixel_threshold >= 1 || octree) && version >= 1450)
                        out.push_back("culling=obscuration=(pixel threshold=" + decimal(m_pixel_threshold) + ", " +
                                      (octree ? "use octree" : "no use octree") + ")");
                    else if (m_pixel_threshold >= 1 && version >= 1150)
                        out.push_back("culling=obscuration=pixel threshold=" + decimal(m_pixel_threshold));
                    else
                        out.push_back("culling=obscuration");
                } else if (m_culling & TKO_Heur_Cull_No_Obscuration) {
                    out.push_back("culling=no obscuration");
                }
            }
            if (version >= 1250) {
                if (m_culling & TKO_Heur_Cull_Extent)
                    out.push_back("culling=maximum extent=" + decimal(m_maximum_extent));
                else if (m_culling & TKO_Heur_Cull_No_Extent)
                    out.push_back("culling=no maximum extent");
            }
        }
    }
    if (version >= 1050)
        on_off(kLateHeuristicFlags[1]);
    if (version >= 1320)
        on_off(kLateHeuristicFlags[2]);
    if (version >= 1450) {
        // The unit form is tested first and goes by its mask bit alone; the plain on or off text
        // is sent only when that bit is clear.
        if (m & TKO_Heuristic_Ordered_Unit)
            out.push_back("ordered drawing=unit");
        else if (m & TKO_Heuristic_Ordered_Drawing)
            out.push_back((v & TKO_Heuristic_Ordered_Drawing) ? "ordered drawing=on" : "ordered drawing=off");
        // Each weight present is sent as its own text, so weights that are not in m_weights_mask
        // are left untouched.
        if (m & TKO_Heuristic_Ordered_Weights)
            for (int i = 0; i < Weight_Count; ++i)
                if (m_weights_mask & (1 << i))
                    out.push_back(std::string("ordered weights=") + kWeightNames[i] + "=" +
                                  binding::float_text(m_weights[i]));
    }
    return out;
}

// Reads the core's text back into the record. Mask and value are collected in bits and stored only
// when the whole text has been understood; limits, weights, extras and culling bits are written as
// they are met. Any unknown name makes the result false.
bool HTK_Heuristics::parse(std::string const &text)
{
    Bits bits;
    for (Option_Item const &item : binding::split_option_items(text)) {
        bool const on = !binding::is_off_value(item);
        std::string const &name = item.name;
        bool placed = false;
        for (Heuristic_Flag const &flag : kHeuristicFlags)
            if (name == flag.printed) {
                bits.set(flag.bit, on);
                placed = true;
            }
        for (Heuristic_Flag const &flag : kLateHeuristicFlags)
            if (name == flag.printed) {
                bits.set(flag.bit, on);
                placed = true;
            }
        // A heuristic that the record has no place for is passed over, since falling through to
        // the last branch would fail the whole text.
        if (placed || is_uncarried_heuristic(name))
            continue;
        if (name == "polygon handedness") {
            bits.set(TKO_Heuristic_Polygon_Handedness, on);
            // Left is the only handedness that needs marking. "right" and a bare item leave the
            // extras bit clear, and any other value is refused.
            if (on && item.value == "left")
                m_extras |= 0x01;
            else if (on && item.has_value && item.value != "right")
                return false;
        } else if (name == "quick moves") {
            bits.set(TKO_Heuristic_Quick_Moves, on);
            if (on && item.value == "spriting")
                m_extras |= 0x02;
        } else if (name == "related selection limit") {
            bits.set(TKO_Heuristic_Related_Select_Limit, on);
            if (on && !read_int(item.value, &m_related))
                return false;
        } else if (name == "internal selection limit") {
            // The limit comes in three forms: switched off as a whole, one number for both kinds,
            // or a list by kind. "internal selection limit=10" sets both fields to 10, while
            // "(shell=5,no polyline)" sets the shell limit to 5 and marks the polyline limit as
            // off.
            unsigned int const both = TKO_Heuristic_Internal_Shell_Limit | TKO_Heuristic_Internal_Polyline_Limit;
            int limit = 0;
            if (!on) {
                bits.set(both, false);
            } else if (read_int(item.value, &limit)) {
                bits.set(both, true);
                m_internal_shell = limit;
                m_internal_polyline = limit;
            } else {
                for (Option_Item const &sub : sub_items(item)) {
                    bool const sub_on = !binding::is_off_value(sub);
                    int *field = nullptr;
                    if (sub.name == "shell" || sub.name == "shells") {
                        bits.set(TKO_Heuristic_Internal_Shell_Limit, sub_on);
                        field = &m_internal_shell;
                    } else if (sub.name == "polyline" || sub.name == "polylines") {
                        bits.set(TKO_Heuristic_Internal_Polyline_Limit, sub_on);
                        field = &m_internal_polyline;
                    } else {
                        return false;
                    }
                    // A number is demanded only of a limit that is on; "no shell" has none to
                    // read.
                    if (sub_on && !read_int(sub.value, field))
                        return false;
                }
            }
        } else if (name == "culling") {
            bits.set(TKO_Heuristic_Culling, on);
            if (!on)
                continue;
            if (!item.has_value) {
                // Every kind of culling, the extent at its least.
                m_culling |= TKO_Heur_Cull_View_Frustum | TKO_Heur_Cull_Obscuration | TKO_Heur_Cull_Extent;
                m_maximum_extent = 1;
                continue;
            }
            // The sub-items add to m_culling one after another, so "(view frustum,no obscuration)"
            // leaves the on bit of the first and the off bit of the second.
            for (Option_Item const &sub : sub_items(item)) {
                bool const sub_on = !binding::is_off_value(sub);
                if (sub.name == "view frustum") {
                    m_culling |= sub_on ? TKO_Heur_Cull_View_Frustum : TKO_Heur_Cull_No_View_Frustum;
                } else if (sub.name == "obscuration") {
                    if (!sub_on) {
                        m_culling |= TKO_Heur_Cull_No_Obscuration;
                        continue;
                    }
                    m_culling |= TKO_Heur_Cull_Obscuration;
                    if (!sub.has_value)
                        continue;
                    // Obscuration has a further level of settings of its own: in
                    // "obscuration=(pixel threshold=4,use octree)" the value is split once more.
                    // An unknown setting fails the parse.
                    for (Option_Item const &setting : sub_items(sub)) {
                        if (setting.name == "pixel threshold") {
                            if (!read_int(setting.value, &m_pixel_threshold))
                                return false;
                        } else if (setting.name == "use octree") {
                            if (!binding::is_off_value(setting))
                                m_culling |= TKO_Heur_Cull_Use_Octree | TKO_Heur_Cull_Extended;
                        } else {
                            return false;
                        }
                    }
                } else if (sub.name == "maximum extent") {
                    if (!sub_on) {
                        m_culling |= TKO_Heur_Cull_No_Extent;
                        continue;
                    }
                    m_culling |= TKO_Heur_Cull_Extent;
                    // The extent starts at 1, so "maximum extent" without a number means 1, as it
                    // does for a bare "culling"; a number that follows replaces it.
                    m_maximum_extent = 1;
                    if (sub.has_value && !read_int(sub.value, &m_maximum_extent))
                        return false;
                } else {
                    return false;
                }
            }
        } else if (name == "ordered drawing") {
            // "unit" has a mask bit of its own, separate from plain on and off, and option_texts
            // looks for it in m_mask.
            if (on && item.value == "unit")
                bits.set(TKO_Heuristic_Ordered_Unit, true);
            else
                bits.set(TKO_Heuristic_Ordered_Drawing, on);
        } else if (name == "ordered weights") {
            bits.set(TKO_Heuristic_Ordered_Weights, on);
            if (!on)
                continue;
            for (Option_Item const &sub : sub_items(item)) {
                float const weight = BBaseOpcodeHandler::read_float(sub.value.c_str());
                bool found = false;
                // "everything" and "all" match on every turn of the loop and give all the weights
                // the same number; any other name matches at most one entry.
                for (int i = 0; i < Weight_Count; ++i)
                    if (sub.name == kWeightNames[i] || sub.name == "everything" || sub.name == "all") {
                        SetOrderedWeight(i, weight);
                        found = true;
                    }
                if (!found)
                    return false;
            }
        } else {
            return false;
        }
    }
    m_mask = bits.mask;
    m_value = bits.value;
    // Bits in the upper half of the mask have to be accompanied by the Extended bit, so it is
    // added last, once all the items have been placed.
    if (m_mask & 0xFFFF0000u)
        m_mask |= TKO_Heuristic_Extended;
    return true;
}

TK_Status HTK_Heuristics::Execute(BStreamFileToolkit &tk)
{
    return send_all(tk, option_texts(binding::tolvar_version(tk)), TC_Set_Heuristics);
}

TK_Status HTK_Heuristics::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_mask = 0;
    m_value = 0;
    // parse only adds bits to m_extras and m_culling, so they have to be cleared first. Otherwise
    // a record used twice would keep, for example, left handedness from the earlier segment.
    m_extras = 0;
    m_culling = 0;
    m_weights_mask = 0;
    std::string const text = binding::show_text([](char *out) { TC_Show_Heuristics(out); });
    // Text that cannot be fully parsed is reported as an interpret error rather than written as a
    // partial record.
    if (!parse(text))
        return tk.Error(tk_msg::kInterpretParse);
    return TK_Normal;
}

TK_Status HTK_Heuristics::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Heuristics>(tk, handler, "HTK_Heuristics");
}

/* ---- visibility ------------------------------------------------------------------------------ */

namespace {

constexpr unsigned int kEdgeKinds = 0x300F002; // generic, silhouette, perimeter, mesh quad, hard, adjacent, nonculled
// The faces, edges and markers bits of lighting together: 0x200, 0x400 and 0x800.
constexpr unsigned int kLightKinds = 0xE00;
constexpr unsigned int kCutKinds = 0x500000;
constexpr unsigned int kShadowKinds = 0xE0000;
// Has all the kinds named in the tables below, and bit 0x80 too, but not 0x800000, which parse
// adds to the mask by itself.
constexpr unsigned int kVisibleAll = 0x37FFFFF;
/* What the core's "geometry" covers: every kind but windows, cut
 * geometry and shadows. */
constexpr unsigned int kVisibleGeometry = 0x01 | kEdgeKinds | 0x04 | 0x08 | 0x200000 | 0x10 | 0x40 | 0x100 |
                                          kLightKinds | 0x10000;

// Names that take only on or off. Some cover several kinds: "markers" is 0x200008, markers only
// and vertices together, and "polygons" is the faces with all the edge kinds.
constexpr Named kVisibleSingles[] = {
    {"faces", 0x01},         {"face", 0x01},          {"lines", 0x04},        {"markers only", 0x08},
    {"vertices", 0x200000},  {"text", 0x10},          {"windows", 0x20},      {"window", 0x20},
    {"images", 0x40},        {"string cursors", 0x100}, {"cutting planes", 0x10000},
    {"markers", 0x200008},   {"polygons", 0x01 | kEdgeKinds}, {"geometry", kVisibleGeometry},
    {"cut edges", 0x100000},
};

// The sub-items of "edges". "everything" stands for the whole group, so "(everything,no hard)"
// gives mask 0x300F002 and value 0x3007002.
constexpr Named kEdgeNames[] = {
    {"generics", 0x02},      {"interior silhouettes", 0x1000}, {"perimeters", 0x2000},
    {"mesh quads", 0x4000},  {"hard", 0x8000},                 {"adjacent", 0x1000000},
    {"nonculled", 0x2000000}, {"everything", kEdgeKinds},
};

// These forms switch the rest of the group off: "edges=perimeters only" leaves the mask at
// 0x300F002 with just 0x2000 in the value.
constexpr Named kEdgeOnly[] = {
    {"interior silhouettes only", 0x1000}, {"perimeters only", 0x2000}, {"adjacent only", 0x1000000},
    {"mesh quads only", 0x4000},           {"hard only", 0x8000},       {"nonculled only", 0x2000000},
};

constexpr Named kLightNames[] = {{"faces", 0x200}, {"edges", 0x400}, {"markers", 0x800}, {"everything", kLightKinds}};
constexpr Named kCutNames[] = {{"edges", 0x100000}, {"faces", 0x400000}};
constexpr Named kShadowNames[] = {
    {"emitting", 0x20000}, {"casting", 0x40000}, {"receiving", 0x80000}, {"everything", kShadowKinds}};

/* A group with sub-items: the item's value is "on", "off", one sub-item
 * or a list of them ("(faces,no edges)"); only-forms name the one kind on
 * among all of the group. */
template <size_t N, size_t M>
bool set_group(Bits &bits, Option_Item const &item, unsigned int all, Named const (&names)[N],
               Named const (&only)[M])
{
    // A plain on or off applies to the whole group and needs no splitting.
    if (binding::is_off_value(item) || binding::is_on_value(item)) {
        bits.set(all, !binding::is_off_value(item));
        return true;
    }
    for (Option_Item const &sub : sub_items(item)) {
        if (sub.name == "on" || sub.name == "off") {
            bits.set(all, sub.name == "on");
            continue;
        }
        // The only-forms are looked up before the ordinary names. The group is cleared first and
        // the one kind set afterwards; the other order would clear that kind again.
        if (Named const *row = find(only, sub.name)) {
            bits.set(all, false);
            bits.set(row->bits, true);
            continue;
        }
        Named const *row = find(names, sub.name);
        if (row == nullptr)
            return false;
        // Only the named kind changes, so "edges=(hard,no perimeters)" puts 0xA000 in the mask and
        // 0x8000 in the value and leaves the other edge kinds unmentioned.
        bits.set(row->bits, !binding::is_off_value(sub));
    }
    return true;
}

// Groups without only-forms pass this one-row table, because the array parameter of set_group
// cannot have zero length.
constexpr Named kNoOnly[] = {{"", 0}};

} // namespace

// Two versions are involved: version is the core's and decides which wording it is sent, while
// file_version decides which kinds make up a complete mask. Shadow texts are added only when
// shadows is true.
std::vector<std::string> HTK_Visibility::option_texts(int version, int file_version, bool shadows) const
{
    std::vector<std::string> out;
    // The complete set shrinks with the age of the file, and the tests add up: version 1310 gives
    // 0x17FFFFF, version 1200 gives 0x2FFFFF and version 700 gives 0xFFFFF. An older file thus
    // need not mention later kinds to count as complete.
    unsigned int full = kVisibleAll;
    if (file_version < 800)
        full = 0xFFFFF;
    if (file_version < 1205)
        full &= 0x2FFFFF;
    if (file_version < 1305)
        full &= 0x7FFFFF;
    if (file_version < 1320)
        full &= 0x1FFFFFF;
    unsigned int const m = m_mask;
    unsigned int const v = m_value;
    // When every kind of the complete set is mentioned and all agree, one word replaces the long
    // list. For file version 1200, mask 0x2FFFFF with value 0 gives just "off". A single differing
    // kind leads to the separate texts below.
    if ((m & full) == full && ((v & full) == full || (v & full) == 0)) {
        out.push_back((v & full) != 0 ? "on" : "off");
        return out;
    }
    auto single = [&out, m, v](unsigned int bit, char const *name) {
        if (m & bit)
            out.push_back(std::string(name) + ((v & bit) ? "=on" : "=off"));
    };
    single(0x01, "faces");
    // The broad edge text comes before the texts for single edge kinds. In parse "edges=on" covers
    // the whole group, so a broad text placed after them would undo them.
    single(0x02, "edges");
    single(0x04, "lines");
    // Where either version is too old to tell markers from vertices, bit 0x08 goes out under the
    // broader name "markers" and bit 0x200000 is not sent.
    if (version < 750 || file_version < 705) {
        single(0x08, "markers");
    } else {
        single(0x08, "markers only");
        single(0x200000, "vertices");
    }
    single(0x10, "text");
    single(0x20, "window");
    single(0x40, "images");
    single(0x100, "string cursors");
    single(0x200, "lighting=faces");
    single(0x400, "lighting=edges");
    single(0x800, "lighting=markers");
    single(0x1000, "edges=interior silhouettes");
    single(0x2000000, "edges=nonculled");
    single(0x2000, "edges=perimeters");
    single(0x4000, "edges=mesh quads");
    single(0x8000, "edges=hard");
    single(0x10000, "cutting planes");
    if (version >= 1250)
        single(0x1000000, "edges=adjacent");
    // The same bit has two wordings: "cut edges" below version 850, and from there on a member of
    // the cut geometry group, which also has faces.
    single(0x100000, version < 850 ? "cut edges" : "cut geometry=edges");
    if (version >= 850)
        single(0x400000, "cut geometry=faces");
    if (shadows) {
        single(0x20000, "shadows=emitting");
        single(0x40000, "shadows=casting");
        single(0x80000, "shadows=receiving");
    }
    return out;
}

// Items are applied from left to right, each overriding the ones before it for the kinds it names:
// "on,faces=off" leaves all the kinds on but the faces. The record's mask and value change only
// when the whole text is understood.
bool HTK_Visibility::parse(std::string const &text)
{
    Bits bits;
    for (Option_Item const &item : binding::split_option_items(text)) {
        std::string const &name = item.name;
        // "on" and "off" are item names of their own here, while "everything" takes a value or a
        // negation like other items.
        if (name == "on" || name == "off" || name == "everything") {
            bits.set(kVisibleAll, name == "everything" ? !binding::is_off_value(item) : name == "on");
        } else if (name == "edges" || name == "edge") {
            if (!set_group(bits, item, kEdgeKinds, kEdgeNames, kEdgeOnly))
                return false;
        } else if (name == "lights" || name == "lighting") {
            if (!set_group(bits, item, kLightKinds, kLightNames, kNoOnly))
                return false;
        } else if (name == "cut geometry") {
            if (!set_group(bits, item, kCutKinds, kCutNames, kNoOnly))
                return false;
        } else if (name == "shadows") {
            if (!set_group(bits, item, kShadowKinds, kShadowNames, kNoOnly))
                return false;
        } else if (Named const *row = find(kVisibleSingles, name)) {
            // These names have no sub-items, so a value that is neither on nor off is refused
            // instead of being read as on.
            if (item.has_value && !binding::is_on_value(item) && !binding::is_off_value(item))
                return false;
            bits.set(row->bits, !binding::is_off_value(item));
        } else {
            return false;
        }
    }
    m_mask = bits.mask;
    m_value = bits.value;
    // The record's writer sends the middle and the top mask bytes only
    // behind these marks.
    if (m_mask & 0xFFFFFF00u)
        m_mask |= 0x80;
    // Both marks are added to the mask only. "lighting=faces" gives mask 0x280 and value 0x200,
    // while "faces" alone stays at 0x01 and needs no mark.
    if (m_mask & 0xFF000000u)
        m_mask |= 0x800000;
    return true;
}

TK_Status HTK_Visibility::Execute(BStreamFileToolkit &tk)
{
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    bool shadows = false;
    if (scene != nullptr) {
        // The scene toolkit answers directly whether shadows can be sent; without one the core is
        // asked, and a reply that begins with y or Y counts as yes. An empty reply means no shadow
        // texts.
        shadows = scene->RenderingPackagePresent();
    } else {
        std::string const package = binding::show_text([](char *out) {
            TC_Show_System_Info("rendering package present", out);
        });
        shadows = !package.empty() && (package[0] == 'y' || package[0] == 'Y');
    }
    return send_all(tk, option_texts(binding::tolvar_version(tk), tk.GetVersion(), shadows), TC_Set_Visibility);
}

TK_Status HTK_Visibility::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_mask = 0;
    m_value = 0;
    std::string const text = binding::show_text([](char *out) { TC_Show_Visibility(out); });
    if (!parse(text))
        return tk.Error(tk_msg::kInterpretParse);
    return TK_Normal;
}

TK_Status HTK_Visibility::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Visibility>(tk, handler, "HTK_Visibility");
}

/* ---- selectability --------------------------------------------------------------------------- */

namespace {

/* The kinds the core prints. "geometry" is everything but windows, as the
 * core has it. */
constexpr Named kSelectKinds[] = {
    {"faces", 0x01},        {"edges", 0x02},         {"polygons", 0x03},    {"lines", 0x04},
    {"markers only", 0x08}, {"markers", 0x4008},     {"vertices", 0x4000},  {"text", 0x10},
    {"windows", 0x20},      {"window", 0x20},        {"images", 0x40},      {"string cursors", 0x100},
    {"lights", 0x200},      {"geometry", 0x435F},    {"everything", 0x43FF},
};

// Indexed by action, in step with m_sets: the letter at position a stands for the set m_sets[a].
// option_texts writes these letters and parse reads them.
constexpr char kActionLetters[TK_Selectability::Action_Count] = {'v', '^', '*', 'O', '!'};

} // namespace

// The record is stored by action, one set of kinds for each, but the texts go by kind, so the sets
// are searched for each kind in turn.
std::vector<std::string> HTK_Selectability::option_texts(int version) const
{
    std::vector<std::string> out;
    auto type = [this, &out](int bit, char const *name) {
        // A kind outside the mask gets no text, which is different from a kind in the mask that no
        // set contains: that one is sent as off.
        if ((m_mask & bit) == 0)
            return;
        // The first four sets decide whether the kind is selectable. The letter ! is appended only
        // beside at least one of theirs.
        bool selectable = false;
        for (int a = 0; a < 4; ++a)
            selectable = selectable || (m_sets[a] & bit) != 0;
        std::string text = std::string(name) + "=";
        if (!selectable) {
            text += "off";
        } else {
            // With faces (0x01) in sets 0 and 2 the text becomes "faces=v*".
            for (int a = 0; a < Action_Count; ++a)
                if (m_sets[a] & bit)
                    text += kActionLetters[a];
        }
        out.push_back(text);
    };
    type(0x01, "faces");
    type(0x02, "edges");
    type(0x04, "lines");
    if (version < 750) {
        type(0x08, "markers");
    } else {
        type(0x08, "markers only");
        type(0x4000, "vertices");
    }
    type(0x10, "text");
    type(0x20, "window");
    type(0x40, "images");
    type(0x100, "string cursors");
    type(0x200, "lights");
    return out;
}

// Adds to m_mask and m_sets directly and clears nothing, so the caller has to start from zeroed
// fields, as Interpret does.
bool HTK_Selectability::parse(std::string const &text)
{
    for (Option_Item const &item : binding::split_option_items(text)) {
        Named const *kind = find(kSelectKinds, item.name);
        if (kind == nullptr)
            return false;
        int const bits = static_cast<int>(kind->bits);
        m_mask |= bits;
        // A negated item puts its kind in the mask and adds it to no set; with the sets empty for
        // it, option_texts then writes "off".
        if (item.negated)
            continue;
        std::string value = item.value;
        // The words on and off are taken off the front before the letters are read, because o is
        // itself an action letter and the n or f after it would be refused. A bare name counts as
        // on, and on means the Down action.
        if (!item.has_value || value.compare(0, 2, "on") == 0) {
            m_sets[Down] |= bits;
            value.erase(0, item.has_value ? 2 : 0);
        } else if (value.compare(0, 3, "off") == 0) {
            value.erase(0, 3);
        }
        // What remains is a run of action letters, each adding the kind to one set: "edges=v^"
        // puts 0x02 in sets 0 and 1. V and o are accepted for v and O, spaces are skipped, and any
        // other character fails the parse.
        for (char c : value) {
            int action = -1;
            for (int a = 0; a < Action_Count; ++a)
                if (c == kActionLetters[a] || (c == 'V' && a == Down) || (c == 'o' && a == Set_O))
                    action = a;
            if (c == ' ')
                continue;
            if (action < 0)
                return false;
            m_sets[action] |= bits;
        }
    }
    // Kinds above the low byte, such as vertices at 0x4000, need the mark 0x80 in the mask, as in
    // the visibility record: "vertices" gives mask 0x4080.
    if (m_mask & ~0xFF)
        m_mask |= 0x80;
    return true;
}

TK_Status HTK_Selectability::Execute(BStreamFileToolkit &tk)
{
    return send_all(tk, option_texts(binding::tolvar_version(tk)), TC_Set_Selectability);
}

TK_Status HTK_Selectability::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    m_mask = 0;
    // All the action sets are emptied with the mask, because parse only adds bits and would
    // otherwise mix in the kinds of an earlier segment.
    for (int &set : m_sets)
        set = 0;
    std::string const text = binding::show_text([](char *out) { TC_Show_Selectability(out); });
    if (!parse(text))
        return tk.Error(tk_msg::kInterpretParse);
    return TK_Normal;
}

TK_Status HTK_Selectability::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Selectability>(tk, handler, "HTK_Selectability");
}
