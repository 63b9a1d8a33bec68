/*
 * rendering_options_handler.cpp - the Rendering_Options record between
 * the stream and the scene.
 *
 * Execute walks the record's mask words in the record's fixed order and
 * sends one option text per setting; Interpret reads the core's
 * rendering-options answer item by item. The core prints several settings
 * under other names than those Execute sends ("hidden surface removal
 * algorithm" for "hsr algorithm", "atmospheric attenuation" for "fog",
 * "level of detail options" for "lod options" ...); the reader accepts
 * both. Numbers are written with write_float and read with read_float, in
 * the C locale whatever the process locale.
 */
#include "graphics/stream/binding/rendering_options_handler.h"

#include <cstdlib>
#include <cstring>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/option_items.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "graphics/stream/binding/value_handlers.h"
#include "tolvar.h"

namespace {

/* ---- the record's words -------------------------------------------------------------------- */

/* Colour-lock kinds: the record's bit, the name the core reads, and the
 * kind whose channel pair it uses. */
struct Lock_Kind {
    // Tested against the colour-lock mask and value words: the mask bit says the record speaks of
    // the kind, the value bit says whether it is locked.
    unsigned int bit;
    char const *name;
    // Index into m_channel_locks. Kinds may share a pair: "face" and "front" both use
    // TKO_Lock_Face, so writing the channels of one changes those of the other.
    int pair;
};
// Used in both directions. From version 1150 on option_texts walks the table to send the kinds
// with their channels, and parse_options walks it to find the channel pairs a named target fills.
// The order of the rows is the order in which the texts are sent.
constexpr Lock_Kind kColorKinds[] = {
    {0x000001, "face", TKO_Lock_Face},
    {0x001000, "front", TKO_Lock_Face},
    {0x002000, "back", TKO_Lock_Back},
    {0x000002, "edge", TKO_Lock_Edge},
    {0x000004, "line", TKO_Lock_Line},
    {0x000008, "markers only", TKO_Lock_Markers},
    {0x004000, "vertices", TKO_Lock_Vertices},
    {0x000010, "text", TKO_Lock_Text},
    {0x000020, "window", TKO_Lock_Window},
    {0x000400, "face contrast", TKO_Lock_Face_Contrast},
    {0x010000, "edge contrast", TKO_Lock_Edge_Contrast},
    {0x020000, "line contrast", TKO_Lock_Line_Contrast},
    {0x100000, "text contrast", TKO_Lock_Text_Contrast},
    {0x040000, "marker contrast", TKO_Lock_Marker_Contrast},
    {0x080000, "vertex contrast", TKO_Lock_Vertex_Contrast},
    {0x000800, "window contrast", TKO_Lock_Window_Contrast},
    {0x400000, "cut face", TKO_Lock_Cut_Face},
    {0x100000, "cut edge", TKO_Lock_Cut_Edge},
};
// These two kinds have no channel pair, so they stay out of kColorKinds. option_texts sends them
// as a plain on or off in every version, ahead of the kinds that may carry channels.
constexpr unsigned int kLockAmbient = 0x100, kLockLighting = 0x200;

/* Colour channels of a channel pair. */
struct Named_Bit {
    unsigned int bit;
    char const *name;
};
// The nine bits of one word of a channel pair. The first word of a pair says which channels are
// mentioned, the second which of those are locked.
constexpr Named_Bit kChannels[] = {
    {0x01, "diffuse"}, {0x02, "specular"}, {0x04, "mirror"},      {0x08, "transmission"}, {0x10, "emission"},
    {0x20, "gloss"},   {0x40, "index"},    {0x80, "environment"}, {0x100, "bump"},
};
// The nine bits of kChannels together, 0x01 up to 0x100. A new channel in the table needs this
// constant widened too, since a lock given without a channel list stores it as both mask and
// value.
constexpr unsigned int kAllChannels = 0x1FF;

/* Attribute-lock types other than colour and visibility. */
constexpr Named_Bit kLockTypes[] = {
    {0x02, "camera"},           {0x08, "color map"},         {0x10, "driver"},
    {0x20, "driver options"},   {0x40, "edge pattern"},      {0x80, "edge weight"},
    {0x100, "face pattern"},    {0x200, "handedness"},       {0x400, "heuristics"},
    {0x800, "line pattern"},    {0x1000, "line weight"},     {0x2000, "marker size"},
    {0x4000, "marker symbol"},  {0x10000, "modelling matrix"}, {0x20000, "rendering options"},
    {0x40000, "selectability"}, {0x80000, "style"},          {0x100000, "text alignment"},
    {0x200000, "text font"},    {0x400000, "text path"},     {0x800000, "text spacing"},
    {0x1000000, "user options"}, {0x2000000, "user value"},  {0x4000000, "texture matrix"},
    {0x10000000, "window"},     {0x20000000, "window frame"}, {0x40000000, "window pattern"},
};
// These two types carry words of their own, so they are kept out of kLockTypes. Inside that table
// they would be sent as a bare "=on" or "=off" besides their detailed texts.
constexpr unsigned int kLockColor = 0x04, kLockVisibility = 0x8000000;
// Kept out of kLockTypes because option_texts turns the entries of that table into texts, while
// these two bits are just recorded by the reader.
constexpr unsigned int kLockCallback = 0x01, kLockMetafile = 0x8000;

/* Visibility-lock kinds (the markers' name depends on the version). */
constexpr unsigned int kVisibilityShadows = 0xE0000, kVisibilityVertices = 0x200000;
// The shadows are left out because they fill three bits, 0xE0000, that are tested as one.
// option_texts sends them on their own after this table.
constexpr Named_Bit kVisibilityKinds[] = {
    {0x01, "face"}, {0x02, "edge"}, {0x04, "line"}, {0x08, "markers only"}, {kVisibilityVertices, "vertices"},
    {0x10, "text"}, {0x20, "window"}, {0x40, "image"}, {0x200, "lighting"}, {0x100, "string cursor"},
};

/* Words of the whole lock: everything locked. */
constexpr int kAllLockTypes = 0x7FFFFFFF, kAllColorKinds = 0x1FFFFF, kAllVisibility = 0x37FFFFF;

/* Hidden-line word bits. */
enum : unsigned int {
    // There is no separate value word here. A switch has one bit for on and another for off, so
    // neither bit set means that the record does not speak of it. Where both are set, option_texts
    // takes the positive one.
    Hlr_Visibility_On = 0x01, Hlr_Visibility_Off = 0x02, Hlr_Pattern = 0x04, Hlr_Face_Displacement = 0x08,
    Hlr_Dim_Factor = 0x10, Hlr_Render_Faces = 0x20, Hlr_No_Render_Faces = 0x40, Hlr_Silhouette = 0x100,
    Hlr_No_Silhouette = 0x200, Hlr_Color = 0x10000, Hlr_Weight = 0x20000, Hlr_Image_Outline = 0x40000,
    Hlr_No_Image_Outline = 0x80000, Hlr_Face_Sorting = 0x100000
};

/* LOD word bits. */
enum : unsigned int {
    // These bits serve in two words, m_lod_flags (which options are present) and m_lod_values
    // (which are on). Lod_Bounding is 0x40 and 0x80 together: the flags word gets both bits, and
    // the values word gets the one that says which kind of bounding applies.
    Lod_Conserve_Memory = 0x01, Lod_Preprocess = 0x20, Lod_Bounding_Current = 0x40, Lod_Bounding_Explicit = 0x80,
    Lod_Bounding = 0xC0, Lod_Ratio = 0x100, Lod_Threshold = 0x200, Lod_Min_Triangles = 0x400, Lod_Clamp = 0x800,
    Lod_Levels = 0x1000, Lod_Max_Degree = 0x2000, Lod_Heuristic = 0x8000, Lod_Cutoff = 0x10000,
    Lod_Fallback = 0x20000, Lod_Collapse = 0x40000, Lod_Algorithm = 0x80000, Lod_Mode_Segment = 0x100000
};

/* NURBS word bits. */
enum : unsigned int {
    // Curves and surfaces share one mask word and one value word, so no bit may stand for an
    // option of both. The words are stored as unsigned short, which leaves room up to 0x8000.
    Nurbs_Curve_Budget = 0x01, Nurbs_Curve_Continued = 0x02, Nurbs_Curve_View_Dependent = 0x04,
    Nurbs_Curve_Max_Deviation = 0x08, Nurbs_Surface_Budget = 0x10, Nurbs_Surface_Trim_Budget = 0x20,
    Nurbs_Surface_Facet_Width = 0x40, Nurbs_Surface_Facet_Angle = 0x100, Nurbs_Surface_Facet_Deviation = 0x200,
    Nurbs_Surface_Trim_Deviation = 0x400, Nurbs_Curve_Max_Angle = 0x1000, Nurbs_Curve_Max_Length = 0x2000
};

/* Simple-shadow word bits. */
enum : unsigned int {
    // Shadow_Opacity is 0x200 and does not fit a byte, so the reader stores the word as unsigned
    // short. On, off and auto exclude one another in the text: option_texts takes the first one
    // set, in that order.
    Shadow_On = 0x01, Shadow_Off = 0x02, Shadow_Plane = 0x04, Shadow_Light = 0x08, Shadow_Color = 0x10,
    Shadow_Resolution = 0x20, Shadow_Blurring = 0x40, Shadow_Auto = 0x100, Shadow_Opacity = 0x200
};

/* Software frame buffer bits, cut-geometry bits, geometry options. */
enum : unsigned int { Sfb_Size_Limit = 0x01, Sfb_Retention = 0x02, Sfb_Match_Device = 0x04, Sfb_Full_Color = 0x08 };
// Bits of m_cut_geometry. They say which of the cut level, tolerance and colour-match fields hold
// something to send.
enum : unsigned int { Cut_Level = 0x01, Cut_Tolerance = 0x02, Cut_Match_Color = 0x04 };
enum : unsigned int {
    // The radii and the colours have a bit for yes and a bit for no. With neither set the record
    // leaves the scene's setting as it is.
    Geometry_Hard_Edge = 0x01, Geometry_Radii = 0x02, Geometry_No_Radii = 0x04, Geometry_Colors = 0x08,
    Geometry_No_Colors = 0x10
};
// Lies just above the low four bits of m_transparency, which hold the style code 0 to 2. Code that
// changes the style must keep this bit.
constexpr int kStyleDepthPeeling = 0x10;

/* Names by code. */
char const *const kHsrNames[] = {"hardware z buffer", "software z buffer", "painters",    "z-sort only",
                                 "priority",          "spider web",        "hidden line", nullptr,
                                 "fast hidden line"};
// Indexed by m_hlr_weight_units. Entry 6 is empty, so a search by name has to step over it: a
// weight without a unit would match it. The value 0xFF stands for no unit.
char const *const kUnitNames[] = {"oru", "sru", "wru", "points", "pixels", "%", "", "wsu"};
// The index is the code kept in m_cut_level. Both the writer and the reader go through this table,
// so its order is part of the record's format.
char const *const kCutLevels[] = {"entity", "segment", "segment tree"};
// The index is the code in m_lod_fallback. Entry 0 is null because code 0 has no text, so users of
// the table must keep to 1 to 5.
char const *const kLodFallbacks[] = {nullptr, "bounding", "coarsest", "coarsest none", "coarsest bounding",
                                     "bounding none"};
// The blank in front separates the unit from the last number when option_texts appends it. The
// reader trims that blank off before it compares.
char const *const kThresholdUnits[] = {"", " tppix2", " tpcm2", " % area"};

// The float values in the option texts go through this one function, so they share one format.
std::string num(double value)
{
    return binding::float_text(value);
}

// Takes a long so that the frame buffer size limit, which is kept as a negative number for bytes,
// can be negated by the caller in the wider type.
std::string integer(long value)
{
    return std::to_string(value);
}

/* A float as an int within lo..hi (NaN as 0): record floats come from
 * files. */
int clamped(float value, int lo, int hi)
{
    // NaN is the one value that differs from itself. It has to be caught first: it would fail both
    // range tests below and reach the cast, whose result is then undefined.
    if (!(value == value))
        return 0;
    // The limits are compared as floats, before the cast, because converting a float outside the
    // range of int is undefined.
    if (value <= static_cast<float>(lo))
        return lo;
    // With hi 0x7FFFFFFF the limit as a float rounds up to 2147483648. Testing with >= returns hi
    // for that value too, so the cast below sees just values that fit.
    if (value >= static_cast<float>(hi))
        return hi;
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

/* ---- reading the core's text --------------------------------------------------------------- */

std::string trimmed(std::string const &text)
{
    // Blanks alone count as space here; tabs and line ends stay in the text.
    size_t first = text.find_first_not_of(' ');
    // An empty or all-blank text must leave here, because substr with a start of npos throws.
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(' ');
    // For "  ab " first is 2 and last is 3, so two characters are taken.
    return text.substr(first, last - first + 1);
}

/* An item of the core's text: name, value and "no" form. */
using Item = binding::Option_Item;

/* The items of a value: the parts of a parenthesised list, else the value
 * as one item. */
std::vector<Item> items_of(std::string const &value)
{
    // Called again at each nesting level: the value of an item found here may itself be a list,
    // and the parser hands it back in to get at the next level.
    return binding::split_option_items(binding::strip_parentheses(value));
}

/* Numbers of a value ("3", "(1,2,3)"), at most max of them. */
std::vector<float> numbers_of(std::string const &value, size_t max)
{
    // The result can be shorter than max, or empty. Callers that need a fixed count resize it and
    // choose the filler themselves.
    std::vector<float> out;
    for (Item const &part : items_of(value)) {
        // The limit is a promise to the callers: one of them fills an array of Max_List entries
        // from the result without a further test. Surplus numbers are dropped without an error.
        if (out.size() >= max)
            break;
        // A bare number has no "=", so the item holds it as its name and not as its value.
        out.push_back(BBaseOpcodeHandler::read_float(part.name.c_str()));
    }
    return out;
}

int integer_of(std::string const &value)
{
    // strtol stops at the first character that does not belong to the number, so "500 rasters"
    // gives 500 and "2.7" gives 2. A text that does not begin with a number gives 0.
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

/* The text without the quotes the core puts around a value holding '='. */
std::string unquoted(std::string const &value)
{
    // Both ends must be the same quote character, and one pair is removed. The size test keeps a
    // text of a single quote from being taken as its own opening and closing quote.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '`' || value.front() == '"') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    // Unquoted text comes back unchanged, so callers can pass a value without knowing whether it
    // was quoted.
    return value;
}

/* Three floats of a colour text, by the core, with its error reports off
 * for the try. */
bool color_of(std::string const &text, float *rgb)
{
    // It has to be a named local to last through the call below. An unnamed temporary would be
    // gone at the end of its own statement.
    binding::Errors_Off quiet;
    // The string that unquoted returns lives until the end of this statement, which keeps the
    // pointer valid during the call.
    return TC_Compute_Color(unquoted(text).c_str(), "rgb", rgb) != 0;
}

/* The three numbers of "R=r G=g B=b". */
bool rgb_of(std::string const &text, float *rgb)
{
    // Quotes are taken off first, as in color_of, so both functions accept the same value texts.
    std::string t = unquoted(text);
    char const *keys[3] = {"R=", "G=", "B="};
    for (int i = 0; i < 3; ++i) {
        // The search starts at the front for each component, so their order does not matter. It is
        // case-sensitive: "r=1 g=0 b=0" is not recognised here, and callers then turn to color_of.
        size_t at = t.find(keys[i]);
        // Components found before the missing one have already been written, so a caller must not
        // use rgb after false.
        if (at == std::string::npos)
            return false;
        // The 2 steps over the letter and the "=". In "R=0.5 G=1 B=0" the R is at 0 and its number
        // is read from position 2.
        rgb[i] = BBaseOpcodeHandler::read_float(t.c_str() + at + 2);
    }
    return true;
}

} // namespace

/* ---- Execute --------------------------------------------------------------------------------- */

TK_Status HTK_Rendering_Options::option_texts(int version, std::vector<std::string> *texts,
                                              char const **message) const
{
    *message = nullptr;
    // The texts are just collected here, in the order in which the core is to receive them.
    // Execute sends them, so this function can run without touching the scene.
    auto add = [texts](std::string const &text) { texts->push_back(text); };
    unsigned int const m0 = m_mask[0], v0 = m_value[0];
    // The second mask word counts when the first one carries TKO_Rendo_Extended; otherwise it is
    // taken as 0. v1 needs no such care because its bits are used together with those of m1.
    unsigned int const m1 = (m0 & TKO_Rendo_Extended) ? m_mask[1] : 0, v1 = m_value[1];
    // Gives three outcomes from two words. With the mask bit clear nothing is sent and the scene
    // keeps its setting; with the mask bit set, the value bit picks the on or the off text.
    auto on_off = [&](unsigned int mask, unsigned int value, unsigned int bit, char const *on, char const *off) {
        if (mask & bit)
            add((value & bit) ? on : off);
    };

    // Interpolation.
    on_off(m0, v0, TKO_Interp_Texture_Faces, "texture interpolation=faces=on", "texture interpolation=faces=off");
    on_off(m0, v0, TKO_Interp_Texture_Edges, "texture interpolation=edges=on", "texture interpolation=edges=off");
    on_off(m0, v0, TKO_Interp_Texture_Markers, "texture interpolation=markers=on",
           "texture interpolation=markers=off");
    on_off(m0, v0, TKO_Interp_Color_Faces, "color interpolation=faces=on", "color interpolation=faces=off");
    on_off(m0, v0, TKO_Interp_Color_Edges, "color interpolation=edges=on", "color interpolation=edges=off");
    on_off(m0, v0, TKO_Interp_Color_Markers, "color interpolation=markers=on", "color interpolation=markers=off");
    on_off(m0, v0, TKO_Interp_Index_Faces, "color index interpolation=faces=on",
           "color index interpolation=faces=off");
    on_off(m0, v0, TKO_Interp_Index_Edges, "color index interpolation=edges=on",
           "color index interpolation=edges=off");
    // This setting has no off text, so the value word is not consulted.
    if (m1 & TKO_Interp_Index_Isolines)
        add("color index interpolation=isolines");
    // The core takes each lighting setting as the whole lighting group:
    // faces and edges present together travel in one text.
    char const *faces = nullptr;
    char const *edges = nullptr;
    // The mask bits say that the record speaks of faces; the kind of shading is in the value word.
    // Gouraud is tested before Phong, and a present setting with neither value bit is sent as off.
    if (m0 & TKO_Interp_Lighting_Faces)
        faces = (v0 & TKO_Interp_Lighting_Faces_Gouraud) ? "faces=gouraud"
                : (v0 & TKO_Interp_Lighting_Faces_Phong) ? "faces=phong"
                                                         : "faces=off";
    // Edges follow the same scheme as faces and stay null when the record does not mention them.
    if (m0 & TKO_Interp_Lighting_Edges)
        edges = (v0 & TKO_Interp_Lighting_Edges_Gouraud) ? "edges=gouraud"
                : (v0 & TKO_Interp_Lighting_Edges_Phong) ? "edges=phong"
                                                         : "edges=off";
    // Faces with the Gouraud bit and edges with no value bit give
    // "lighting=(faces=gouraud,edges=off)". With one of the two absent, the other is sent without
    // brackets.
    if (faces != nullptr && edges != nullptr)
        add(std::string("lighting=(") + faces + "," + edges + ")");
    else if (faces != nullptr || edges != nullptr)
        add(std::string("lighting=") + (faces != nullptr ? faces : edges));

    // Hidden-surface and transparency algorithms.
    if (m0 & TKO_Rendo_HSR_Algorithm) {
        // m_hsr holds two codes: the low four bits name the algorithm for opaque geometry, the
        // bits above them the one for transparent geometry. For instance 0x21 gives "software z
        // buffer" here and "painters" below.
        int hsr = m_hsr & 0x0F;
        if (hsr == 8 && version < 850)
            hsr = 6; // older systems know one hidden-line algorithm
        // Four bits can give codes up to 15, while the table has nine entries with a null at 7.
        // The range test must come first. A code without a name sends nothing.
        if (hsr < 9 && kHsrNames[hsr] != nullptr)
            add(std::string("hsr algorithm=") + kHsrNames[hsr]);
    }
    if (m0 & TKO_Rendo_THSR_Algorithm) {
        int thsr = m_hsr >> 4;
        // Codes 2, 3 and 7 have a text; the others are passed over in silence. The "none" form is
        // sent from version 750 on.
        if (thsr == 2)
            add("transparency=hsr algorithm=painters");
        else if (thsr == 3)
            add("transparency=hsr algorithm=z-sort only");
        else if (thsr == 7 && version >= 750)
            add("transparency=hsr algorithm=none");
    }
    if (m0 & TKO_Rendo_Technology) {
        // The technologies are single bits in the low half of m_tq and may be combined: 5 gives
        // "technology=(standard,radiosity)".
        std::string text = "technology=(";
        bool first = true;
        for (Named_Bit const &t : {Named_Bit{1, "standard"}, Named_Bit{2, "software frame buffer"},
                                   Named_Bit{4, "radiosity"}, Named_Bit{8, "ray-trace"}}) {
            if (!(m_tq & t.bit))
                continue;
            // The comma goes in front of every name but the first, so none is left over before the
            // closing bracket.
            if (!first)
                text += ',';
            text += t.name;
            first = false;
        }
        add(text + ")");
    }
    if (m0 & TKO_Rendo_Quantization) {
        // The high half of the same byte holds the quantization. The comparison is exact, so one
        // of the three codes is sent and a combination such as 0x30 gives no text.
        int q = m_tq & 0xF0;
        if (q == 0x10)
            add("quantization=threshold");
        else if (q == 0x20)
            add("quantization=dither");
        else if (q == 0x40)
            add("quantization=error diffusion");
    }

    // Transparency.
    if (version >= 750) {
        if (m1 & TKO_Rendo_Transparency_Style) {
            // The low four bits are the style; the depth-peeling flag above them is masked off so
            // that it does not disturb the comparison. Styles beyond 2 send nothing.
            int style = m_transparency & 0x0F;
            if (style == 0)
                add("transparency=style=none");
            else if (style == 1)
                add("transparency=style=blending");
            else if (style == 2)
                add("transparency=style=screen door");
        }
        on_off(m1, v1, TKO_Rendo_Transparency_Hardware, "transparency=hardware acceleration",
               "transparency=no hardware acceleration");
        // Two conditions have to hold: the mask bit says that the peeling fields are filled, and
        // the flag in m_transparency says that peeling is in use.
        if ((m1 & TKO_Rendo_Transparency_Depth_Peeling) && (m_transparency & kStyleDepthPeeling)) {
            add("transparency=depth peeling options=layers=" + integer(m_peeling_layers));
            // The sign of the area carries its unit: 2 is sent as two percent, -50 as "50 pixels".
            // The pixel count is clamped because a float from a file may not fit an int. A NaN
            // fails this test and goes out as 0 pixels.
            if (m_peeling_min_area >= 0)
                add("transparency=depth peeling options=min area=" + num(m_peeling_min_area) + "%");
            else
                add("transparency=depth peeling options=min area=" +
                    integer(clamped(-m_peeling_min_area, 0, 0x7FFFFFFF)) + " pixels");
        }
    }

    // Cut geometry and depth range.
    if (version >= 850 && (m1 & TKO_Rendo_Cut_Geometry)) {
        if (m_cut_geometry & Cut_Level) {
            // The level indexes a table of three names. A larger code sends no level, and the
            // other cut options still go out.
            if (m_cut_level < 3)
                add(std::string("cut geometry=level=") + kCutLevels[m_cut_level]);
        }
        if (m_cut_geometry & Cut_Tolerance) {
            // A negative tolerance stands for a percentage: -5 is written as 5 with a "%" after
            // it. The reader turns the percent sign back into the minus.
            std::string text = "cut geometry=tolerance=" + num(m_cut_tolerance < 0 ? -m_cut_tolerance : m_cut_tolerance);
            if (m_cut_tolerance < 0)
                text += "%";
            add(text);
        }
        // This option asks for a later version than the group around it, so a system between 850
        // and 1003 gets the level and the tolerance without it.
        if ((m_cut_geometry & Cut_Match_Color) && version >= 1003) {
            char const *const match[] = {"cut geometry=no match color", "cut geometry=match color",
                                         "cut geometry=match color=first", "cut geometry=match color=last"};
            // m_cut_match is an index into the four texts above: 0 for no matching, 1 for plain
            // matching, 2 for first and 3 for last.
            if (m_cut_match < 4)
                add(match[m_cut_match]);
        }
    }
    if (version >= 850 && (m1 & TKO_Rendo_Depth_Range))
        add("depth range=(" + num(m_depth_range[0]) + "," + num(m_depth_range[1]) + ")");

    // Mask transform, image scale, local cutting planes, simple shadow.
    if (version >= 1050) {
        // With no bit set, neither part would add anything for the closing bracket to replace, so
        // an empty word is left out altogether.
        if ((m1 & TKO_Rendo_Mask_Transform) && m_mask_transform != 0) {
            std::string text = "mask transform=(";
            // Appends one group, such as "camera=(rotation,scale),", from count bits beginning at
            // shift, or nothing when these bits are clear. The trailing comma is left for the next
            // group or for the closing bracket.
            auto part = [&](char const *name, int shift, int count) {
                static char const *const kWords[] = {"rotation", "scale", "translation", "perspective"};
                // Cuts the group's bits out of the byte. With 0x53 the camera gets 3 (rotation,
                // scale) and the model 5 (rotation, translation), which gives "mask
                // transform=(camera=(rotation,scale),model=(rotation,translation))".
                int bits = (m_mask_transform >> shift) & ((1 << count) - 1);
                if (bits == 0)
                    return;
                text += name;
                text += "=(";
                for (int i = 0; i < count; ++i)
                    if (bits & (1 << i)) {
                        text += kWords[i];
                        text += ',';
                    }
                // The last word left a comma behind. Overwriting it closes the list without a test
                // for the last element.
                text.back() = ')';
                text += ',';
            };
            part("camera", 0, 4);
            // The model group has three bits, since perspective exists for the camera alone.
            part("model", 4, 3);
            text.back() = ')';
            add(text);
        }
        if (m1 & TKO_Rendo_Image_Scale)
            add("image scale=(" + num(m_image_scale[0]) + "," + num(m_image_scale[1]) + ")");
        on_off(m1, v1, TKO_Rendo_Local_Cutting_Planes, "local cutting planes", "no local cutting planes");
        // A record that mentions the shadow but has no flag set sends nothing.
        if ((m1 & TKO_Rendo_Simple_Shadow) && m_shadow_flags != 0) {
            std::string text = "simple shadow=(";
            // The three states exclude one another in the text, so one word at most is written
            // even when several flags are set.
            if (m_shadow_flags & Shadow_On)
                text += "on,";
            else if (m_shadow_flags & Shadow_Off)
                text += "off,";
            else if (m_shadow_flags & Shadow_Auto)
                text += "auto,";
            if (m_shadow_flags & Shadow_Plane)
                text += "plane=(" + num(m_shadow_plane[0]) + "," + num(m_shadow_plane[1]) + "," +
                        num(m_shadow_plane[2]) + "," + num(m_shadow_plane[3]) + "),";
            if (m_shadow_flags & Shadow_Light)
                text += "light=(" + num(m_shadow_light[0]) + "," + num(m_shadow_light[1]) + "," +
                        num(m_shadow_light[2]) + "),";
            // The value holds "=" signs of its own, so it is put in quotes to keep it in one piece
            // inside the list.
            if (m_shadow_flags & Shadow_Color)
                text += "color='r=" + num(m_shadow_color[0]) + " g=" + num(m_shadow_color[1]) +
                        " b=" + num(m_shadow_color[2]) + "',";
            if (m_shadow_flags & Shadow_Opacity)
                text += "opacity=" + num(m_shadow_opacity) + ",";
            if (m_shadow_flags & Shadow_Blurring)
                text += "blurring=" + integer(m_shadow_blur) + ",";
            if (m_shadow_flags & Shadow_Resolution)
                text += "resolution=" + integer(m_shadow_resolution) + ",";
            // Each part above ends in a comma, which becomes the closing bracket. The other branch
            // is for flag words in which none of the bits known here is set; the list is then
            // empty.
            if (text.back() == ',')
                text.back() = ')';
            else
                text += ')';
            add(text);
        }
    }

    // Switches.
    on_off(m0, v0, TKO_Rendo_Local_Viewer, "local viewer=on", "local viewer=off");
    on_off(m0, v0, TKO_Rendo_Perspective_Correction, "perspective correction=on", "perspective correction=off");
    on_off(m0, v0, TKO_Rendo_Display_Lists, "display lists=on", "display lists=off");
    on_off(m0, v0, TKO_Rendo_LOD, "lod=on", "lod=off");
    // A clear value bit is sent as the "no" form, and the number in the record is then ignored.
    if (m0 & TKO_Rendo_Face_Displacement)
        add((v0 & TKO_Rendo_Face_Displacement) ? "face displacement=" + integer(m_face_displacement)
                                               : std::string("no face displacement"));
    if (m0 & TKO_Rendo_Debug)
        add((v0 & TKO_Rendo_Debug) ? "debug=" + integer(m_debug) : std::string("no debug"));
    if (m0 & TKO_Rendo_Fog)
        // The core reads the two limits by their names.
        add((v0 & TKO_Rendo_Fog) ? "fog=(hither=" + num(m_fog[0]) + ",yon=" + num(m_fog[1]) + ")"
                                 : std::string("no fog"));

    // Attribute locks.
    if (m0 & TKO_Rendo_Attribute_Lock) {
        // The value bit decides for the whole lock. When it is clear the locks are lifted with one
        // text, and the words that hold the details are not looked at.
        if (!(v0 & TKO_Rendo_Attribute_Lock)) {
            add("no attribute lock");
        } else {
            // The record keeps these words as int. They are copied to unsigned so that the tests
            // against the unsigned bit constants do not mix signs.
            unsigned int const lm = static_cast<unsigned int>(m_lock_mask);
            unsigned int const lv = static_cast<unsigned int>(m_lock_value);
            for (Named_Bit const &t : kLockTypes)
                if (lm & t.bit)
                    add(std::string("attribute lock=") + t.name + ((lv & t.bit) ? "=on" : "=off"));
            if (lm & kLockColor) {
                // A colour lock that is present but off is sent as one text, and the words for
                // kinds and channels are skipped.
                if (!(lv & kLockColor)) {
                    add("attribute lock=no color");
                } else {
                    unsigned int const cm = static_cast<unsigned int>(m_color_lock_mask);
                    unsigned int const cv = static_cast<unsigned int>(m_color_lock_value);
                    // Sends a kind as a plain on or off, with no mention of channels. It serves
                    // ambient and lighting in every version, and the other kinds before version
                    // 1150.
                    auto kind = [&](unsigned int bit, char const *name) {
                        if (cm & bit)
                            add(std::string("attribute lock=color=") + name + ((cv & bit) ? "=on" : "=off"));
                    };
                    kind(kLockAmbient, "ambient");
                    kind(kLockLighting, "lighting");
                    // Before version 1150 a colour kind is locked as a whole, so the channel words
                    // stay unused. From then on a locked kind is sent channel by channel.
                    if (version < 1150) {
                        kind(0x01, "face");
                        kind(0x02, "edge");
                        kind(0x04, "line");
                        // The markers and the vertices became separate kinds at version 750: older
                        // systems get the one name "markers", and no text for vertices.
                        kind(0x08, version < 750 ? "markers" : "markers only");
                        if (version >= 750)
                            kind(0x4000, "vertices");
                        kind(0x10, "text");
                        kind(0x20, "window");
                        kind(0x400, "face contrast");
                        kind(0x800, "window contrast");
                    } else {
                        for (Lock_Kind const &k : kColorKinds) {
                            if (!(cm & k.bit))
                                continue;
                            std::string prefix = std::string("attribute lock=color=") + k.name;
                            // A kind that is present but not locked needs no channels; one "=off"
                            // text covers it.
                            if (!(cv & k.bit)) {
                                add(prefix + "=off");
                                continue;
                            }
                            // The first word tells which channels the record mentions, the second
                            // which are locked. For faces with 0x03 and 0x01 two texts are sent:
                            // "attribute lock=color=face=diffuse=on" and "attribute
                            // lock=color=face=specular=off". With a first word of 0 no text is
                            // sent for the kind.
                            int const mask = m_channel_locks[k.pair][0];
                            int const value = m_channel_locks[k.pair][1];
                            for (Named_Bit const &c : kChannels)
                                if (mask & static_cast<int>(c.bit))
                                    add(prefix + "=" + c.name + ((value & static_cast<int>(c.bit)) ? "=on" : "=off"));
                        }
                    }
                }
            }
            if (lm & kLockVisibility) {
                // As for colours: an absent lock type sends nothing, a present one that is off
                // sends the "no" form, and the words for the kinds matter in the remaining case.
                if (!(lv & kLockVisibility)) {
                    add("attribute lock=no visibility");
                } else {
                    unsigned int const vm = static_cast<unsigned int>(m_visibility_lock_mask);
                    unsigned int const vv = static_cast<unsigned int>(m_visibility_lock_value);
                    for (Named_Bit const &k : kVisibilityKinds) {
                        if (!(vm & k.bit))
                            continue;
                        // Systems before version 750 have no separate vertex kind, so the bit is
                        // dropped for them instead of being sent under another name.
                        if (k.bit == kVisibilityVertices && version < 750)
                            continue;
                        char const *name = k.bit == 0x08 && version < 750 ? "markers" : k.name;
                        add(std::string("attribute lock=visibility=") + name + ((vv & k.bit) ? "=on" : "=off"));
                    }
                    // One of the three shadow bits is enough for the setting to count as present,
                    // and one in the value word is enough for it to count as on.
                    if (vm & kVisibilityShadows)
                        add(std::string("attribute lock=visibility=shadows") +
                            ((vv & kVisibilityShadows) ? "=on" : "=off"));
                }
            }
        }
    }

    on_off(m0, v0, TKO_Rendo_Stereo, "stereo=on", "stereo=off");
    if (m0 & TKO_Rendo_Stereo_Separation)
        add((v0 & TKO_Rendo_Stereo_Separation) ? "stereo separation = " + num(m_stereo_separation)
                                               : std::string("no stereo separation"));

    // Software frame buffer.
    if (m0 & TKO_Rendo_Buffer_Options) {
        // The sign of the limit holds its unit: 500 is sent as "500 rasters", -4096 as "4096
        // bytes". With the value bit clear the number is ignored and the limit is lifted.
        if (m_buffer_mask & Sfb_Size_Limit) {
            if (!(m_buffer_value & Sfb_Size_Limit))
                add("sfb options=no size limit");
            else if (m_buffer_size_limit >= 0)
                add("sfb options=size limit = " + integer(m_buffer_size_limit) + " rasters");
            else
                add("sfb options=size limit = " + integer(-static_cast<long>(m_buffer_size_limit)) + " bytes");
        }
        if (m_buffer_mask & Sfb_Retention)
            add((m_buffer_value & Sfb_Retention) ? "sfb options=retention" : "sfb options=no retention");
        // The two depths have a mask bit each and use no value bit. Should both be set, matching
        // the device is the one sent.
        if (m_buffer_mask & Sfb_Match_Device)
            add("sfb options=color depth=match device");
        else if (m_buffer_mask & Sfb_Full_Color)
            add("sfb options=color depth=full color");
    }

    // Hidden-line options.
    if (m0 & TKO_Rendo_Hidden_Line_Options) {
        // m_hlr_flags alone decides what follows; the value bit of the group is not tested. For a
        // group in its "no" form the reader leaves these flags at 0, so no text is sent.
        unsigned int const h = m_hlr_flags;
        // A pattern index of -1 is the record's way to say that there is no pattern. Other values
        // are sent as the index.
        if (h & Hlr_Pattern)
            add(m_hlr_pattern == -1 ? std::string("hlr options=no pattern")
                                    : "hlr options=pattern=" + integer(m_hlr_pattern));
        if (h & Hlr_Dim_Factor)
            add("hlr options=dim factor=" + num(m_hlr_dim_factor));
        if (h & Hlr_Face_Displacement)
            add("hlr options=face displacement=" + num(m_hlr_face_displacement));
        if (h & Hlr_Visibility_On)
            add("hlr options=visibility=on");
        else if (h & Hlr_Visibility_Off)
            add("hlr options=visibility=off");
        // The options were added to the core in steps. Each group is sent to systems that know it
        // and is left out for older ones without an error.
        if (version >= 850) {
            if (h & Hlr_Render_Faces)
                add("hlr options=render faces");
            else if (h & Hlr_No_Render_Faces)
                add("hlr options=no render faces");
        }
        if (version >= 903) {
            if (h & Hlr_Silhouette)
                add("hlr options=silhouette cleanup");
            else if (h & Hlr_No_Silhouette)
                add("hlr options=no silhouette cleanup");
        }
        if (version >= 1150) {
            if (h & Hlr_Color) {
                // One negative component is enough to mean that no colour is set. The reader
                // stores -1 in all three for that case.
                float const *c = m_hlr_color;
                if (c[0] < 0 || c[1] < 0 || c[2] < 0)
                    add("hlr options=no color");
                else
                    add("hlr options=color=R=" + num(c[0]) + " G=" + num(c[1]) + " B=" + num(c[2]));
            }
            if (h & Hlr_Weight) {
                // A negative weight stands for "no weight", whatever the units byte says.
                if (m_hlr_weight < 0) {
                    add("hlr options=no weight");
                } else {
                    std::string text = "hlr options=weight=" + num(m_hlr_weight);
                    // 0xFF marks a weight without a unit, and the upper limit keeps other values
                    // from reaching past the eight names.
                    if (m_hlr_weight_units != 0xFF && m_hlr_weight_units < 8) {
                        text += ' ';
                        text += kUnitNames[m_hlr_weight_units];
                    }
                    add(text);
                }
            }
            if (h & Hlr_Image_Outline)
                add("hlr options=image outline");
            else if (h & Hlr_No_Image_Outline)
                add("hlr options=no image outline");
            if (h & Hlr_Face_Sorting) {
                // The low four bits hold the code. Codes without a case, 4 to 6 and those from 8
                // up, send nothing.
                switch (m_hlr_hsr & 0x0F) {
                case 0: add("hlro=rfsa=hardware z buffer"); break;
                case 1: add("hlro=rfsa=software z buffer"); break;
                case 2: add("hlro=rfsa=painters"); break;
                case 3: add("hlro=rfsa=z-sort only"); break;
                case 7: add("hlro=rfsa=none"); break;
                default: break;
                }
            }
        }
    }

    // NURBS curves and surfaces.
    unsigned int const nm = m_nurbs_mask, nv = m_nurbs_value;
    if (m0 & TKO_Rendo_NURBS_Curve_Options) {
        // Each option has a bit in nm that says it is present. Among the curve options just this
        // one and the continued budget also look at the value word; the others have no off form
        // and are sent with their number.
        on_off(nm, nv, Nurbs_Curve_View_Dependent, "nurbs curve=view dependent", "nurbs curve=no view dependent");
        if (nm & Nurbs_Curve_Budget)
            add("nurbs curve=budget=" + integer(m_curve_budget));
        if (nm & Nurbs_Curve_Continued)
            add((nv & Nurbs_Curve_Continued) ? "nurbs curve=continued budget=" + integer(m_curve_continued_budget)
                                             : std::string("nurbs curve=no continued budget"));
        if (nm & Nurbs_Curve_Max_Angle)
            add("nurbs curve=max angle=" + num(m_curve_max_angle));
        if (nm & Nurbs_Curve_Max_Deviation)
            add("nurbs curve=max deviation=" + num(m_curve_max_deviation));
        if (nm & Nurbs_Curve_Max_Length)
            add("nurbs curve=max length=" + num(m_curve_max_length));
    }
    // For surfaces the mask word alone decides: their options are numbers without an off form.
    if (m0 & TKO_Rendo_NURBS_Surface_Options) {
        if (nm & Nurbs_Surface_Budget)
            add("nurbs surface=budget=" + integer(m_surface_budget));
        if (nm & Nurbs_Surface_Trim_Budget)
            add("nurbs surface=trim budget=" + integer(m_surface_trim_budget));
        if (nm & Nurbs_Surface_Trim_Deviation)
            add("nurbs surface=max trim curve deviation=" + num(m_surface_max_trim_deviation));
        if (nm & Nurbs_Surface_Facet_Angle)
            add("nurbs surface=max facet angle=" + num(m_surface_max_facet_angle));
        if (nm & Nurbs_Surface_Facet_Deviation)
            add("nurbs surface=max facet deviation=" + num(m_surface_max_facet_deviation));
        if (nm & Nurbs_Surface_Facet_Width)
            add("nurbs surface=max facet width=" + num(m_surface_max_facet_width));
    }

    // Level-of-detail options.
    if ((m0 & v0) & TKO_Rendo_LOD_Options) {
        // lm says which options are present and lv which of them are on. Numeric options without a
        // "no" form test lm alone.
        unsigned int const lm = m_lod_flags, lv = m_lod_values;
        // Joins the numbers with commas and adds no brackets, since the callers differ in what
        // they put around or after the list. A count of 0 gives an empty text.
        auto floats = [](float const *values, int count) {
            std::string text;
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    text += ',';
                text += num(values[i]);
            }
            return text;
        };
        // 1 is "fast" and 2 is "nice". Unlike most codes in this function, another value is an
        // error and not passed over.
        if (lm & Lod_Algorithm) {
            if (m_lod_algorithm == 1)
                add("lod options=algorithm=fast");
            else if (m_lod_algorithm == 2)
                add("lod options=algorithm=nice");
            else {
                *message = tk_msg::kLodAlgorithm;
                // The texts gathered up to here stay in the list and Execute still sends them; the
                // options that would follow are not built.
                return TK_Error;
            }
        }
        // The mask covers both bounding bits, so either of them makes the setting present. The
        // value word then picks the current box, the six numbers of the record, or no bounding
        // when both of its bits are clear.
        if (lm & Lod_Bounding) {
            if (lv & Lod_Bounding_Current)
                add("lod options=bounding=current");
            else if (lv & Lod_Bounding_Explicit)
                add("lod options=bounding=explicit=(" + floats(m_lod_bounding, 6) + ")"); // the core's word for a given box
            else
                add("lod options=no bounding");
        }
        // When the value bit is clear the stored numbers are not used and the "no" form goes out.
        if (lm & Lod_Cutoff)
            add((lv & Lod_Cutoff) ? "lod options=calculation usefulness cutoff=(" +
                                        floats(m_lod_cutoffs, m_lod_cutoff_count) + ")"
                                  : std::string("lod options=no calculation usefulness cutoff"));
        if (lm & Lod_Clamp)
            add((lv & Lod_Clamp) ? "lod options=clamp=" + integer(m_lod_clamp) : std::string("lod options=no clamp"));
        on_off(lm, lv, Lod_Collapse, "lod options=collapse duplicate vertices",
               "lod options=no collapse duplicate vertices");
        on_off(lm, lv, Lod_Conserve_Memory, "lod options=conserve memory", "lod options=no conserve memory");
        if (lm & Lod_Fallback) {
            if (lv & Lod_Fallback) {
                // The range test protects the table access below: entry 0 is null and must not be
                // appended to a string, and there are no entries past 5.
                if (m_lod_fallback < 1 || m_lod_fallback > 5) {
                    *message = tk_msg::kLodFallback;
                    // As with the algorithm above, the earlier texts remain in the list and the
                    // caller reports the message.
                    return TK_Error;
                }
                add(std::string("lod options=fallback=") + kLodFallbacks[m_lod_fallback]);
            } else {
                add("lod options=no fallback");
            }
        }
        if (lm & Lod_Max_Degree)
            add((lv & Lod_Max_Degree) ? "lod options=max degree=" + integer(m_lod_max_degree)
                                      : std::string("lod options=no max degree"));
        if (lm & Lod_Min_Triangles)
            add("lod options=min triangle count=" + integer(m_lod_min_triangles));
        if (lm & Lod_Levels)
            add("lod options=num levels=" + integer(m_lod_levels));
        on_off(lm, lv, Lod_Preprocess, "lod options=preprocess", "lod options=no preprocess");
        if (lm & Lod_Ratio)
            add("lod options=ratio=(" + floats(m_lod_ratios, m_lod_ratio_count) + ")");
        // The unit follows the last number inside the brackets, so thresholds 10 and 20 with type
        // 1 end in "20 tppix2)". A type of 4 or more is treated as having no unit.
        if (lm & Lod_Threshold)
            add("lod options=threshold=(" + floats(m_lod_thresholds, m_lod_threshold_count) +
                (m_lod_threshold_type < 4 ? kThresholdUnits[m_lod_threshold_type] : "") + ")");
        if (lm & Lod_Heuristic) {
            if (lv & Lod_Heuristic) {
                std::string text = "lod options=usefulness heuristic=";
                // Code 8 stands alone. Below it the code is put together from bits: 4 for volume
                // (else diagonal), 2 for ratio, 1 for per triangle. So 7 reads "volume ratio per
                // triangle" and 2 reads "diagonal ratio".
                if (m_lod_heuristic == 8) {
                    text += "triangle size";
                } else {
                    text += (m_lod_heuristic & 4) ? "volume" : "diagonal";
                    if (m_lod_heuristic & 2)
                        text += " ratio";
                    if (m_lod_heuristic & 1)
                        text += " per triangle";
                }
                add(text);
            } else {
                add("lod options=no usefulness heuristic");
            }
        }
        // The option has two named values, so both states of the value bit give a positive text
        // and there is no "no" form.
        if (lm & Lod_Mode_Segment)
            add((lv & Lod_Mode_Segment) ? "lod options=mode=segment" : "lod options=mode=geometry");
    }

    // Tessellation.
    if ((m1 & v1) & TKO_Rendo_Tessellation) {
        // Writes a list of levels such as "tessellation=cylinder=(16,8)". The cast to signed char
        // makes a negative level come out negative on platforms where plain char is unsigned.
        auto levels = [&](char const *name, char const *values, int count) {
            std::string text = std::string("tessellation=") + name + "=(";
            for (int i = 0; i < count; ++i)
                text += integer(static_cast<signed char>(values[i])) + ",";
            // The last comma becomes the closing bracket. With a count of 0 there is no comma, and
            // the bracket has to be added instead.
            if (text.back() == ',')
                text.back() = ')';
            else
                text += ')';
            add(text);
        };
        // Bit 1 marks the cylinder levels as filled and bit 2 the sphere levels. They go out as
        // separate texts because either may be absent.
        if (m_tessellations & 1)
            levels("cylinder", m_cylinder, m_cylinder_count);
        if (m_tessellations & 2)
            levels("sphere", m_sphere, m_sphere_count);
    }

    // Geometry options, image tint, greyscale, displacement, join cutoff.
    if (((m1 & v1) & TKO_Rendo_Geometry_Options) && version >= 1250) {
        // The bits are tested one by one because the group may hold just some of its options. For
        // radii and colours the positive bit is looked at first.
        if (m_geometry_options & Geometry_Hard_Edge)
            add("geometry options=hard edge angle=" + num(m_hard_edge_angle));
        if (m_geometry_options & Geometry_Radii)
            add("geometry options=invert polycylinder=radii");
        else if (m_geometry_options & Geometry_No_Radii)
            add("geometry options=invert polycylinder=no radii");
        if (m_geometry_options & Geometry_Colors)
            add("geometry options=invert polycylinder=colors");
        else if (m_geometry_options & Geometry_No_Colors)
            add("geometry options=invert polycylinder=no colors");
    }
    // The three components hold "=" signs, so the colour travels in quotes. With the value bit
    // clear no text is sent: this setting has no "no" form here.
    if (((m1 & v1) & TKO_Rendo_Image_Tint) && version >= 1270)
        add("image tint ='r=" + num(m_image_tint[0]) + " g=" + num(m_image_tint[1]) + " b=" + num(m_image_tint[2]) +
            "'");
    if (version >= 1300)
        on_off(m1, v1, TKO_Rendo_Force_Grayscale, "force grayscale", "no force grayscale");
    // This setting and the next need both the mask bit and the value bit. A record that holds them
    // as off leaves the scene unchanged.
    if (((m1 & v1) & TKO_Rendo_General_Displacement) && version >= 1335)
        add("general displacement = " + integer(m_general_displacement));
    if (((m1 & v1) & TKO_Rendo_Join_Cutoff_Angle) && version >= 1405)
        add("join cutoff angle = " + integer(m_join_cutoff_angle));
    return TK_Normal;
}

TK_Status HTK_Rendering_Options::Execute(BStreamFileToolkit &tk)
{
    // A local object, so what it opens lasts until Execute returns by whichever path. It has to be
    // opened before the first option is sent.
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // The complete list is built before the first call to the core, and the sending loop follows
    // the order in which option_texts added the texts.
    std::vector<std::string> texts;
    char const *message = nullptr;
    status = option_texts(binding::tolvar_version(tk), &texts, &message);
    // Sending comes before the test of the status on purpose: when option_texts stops at a bad
    // code, the settings in front of that code still take effect and the error is reported
    // afterwards.
    for (std::string const &text : texts)
        TC_Set_Rendering_Options(text.c_str());
    // message is set on both paths of option_texts that return an error, so it is not null here.
    if (status != TK_Normal)
        return tk.Error(message);
    return TK_Normal;
}

/* ---- Interpret ----------------------------------------------------------------------------- */

TK_Status HTK_Rendering_Options::parse_options(std::string const &text, char const **message)
{
    *message = nullptr;
    // The record starts empty: every setting below is what the text holds.
    m_mask[0] = m_mask[1] = 0;
    // Clearing the masks is what makes the record empty. Numbers such as the fog limits keep their
    // old contents, which do no harm because a number is used when its bit is set.
    m_value[0] = m_value[1] = 0;
    m_hsr = 0;
    m_tq = 0;
    m_lock_mask = m_lock_value = 0;
    m_color_lock_mask = m_color_lock_value = kAllColorKinds;
    for (auto &pair : m_channel_locks)
        pair[0] = pair[1] = 0;
    m_visibility_lock_mask = m_visibility_lock_value = 0;
    m_hard_edge_angle = 0;
    // Several of the words cleared here are filled with |= further down. Without the reset, bits
    // from an earlier use of the handler would stay set.
    m_buffer_mask = m_buffer_value = 0;
    m_hlr_flags = 0;
    // Cleared once here and not in the part that reads the NURBS options, because that part runs
    // for curves and for surfaces and adds to the same two words.
    m_nurbs_mask = m_nurbs_value = 0;
    m_lod_flags = m_lod_values = 0;
    m_tessellations = 0;
    m_transparency = 0;
    m_cut_geometry = 0;
    m_mask_transform = 0;
    m_shadow_flags = 0;
    m_geometry_options = 0;

    // The main words are gathered in locals and stored after the last item. When an item fails,
    // the record's own words stay 0, even though some detail fields may already hold what was
    // read.
    unsigned int m0 = 0, v0 = 0, m1 = 0, v1 = 0;
    auto fail = [message](char const *why) {
        *message = why;
        return TK_Error;
    };
    // Records a switch in the first word. The mask bit is set in either case; the value bit just
    // when the item is not in its "no" form. So a negated item differs from one that is absent.
    auto flag0 = [&](Item const &item, unsigned int bit) {
        m0 |= bit;
        if (!item.negated)
            v0 |= bit;
    };
    // The same for the second word. The flag that announces this word, TKO_Rendo_Extended, is not
    // set here but once at the end.
    auto flag1 = [&](Item const &item, unsigned int bit) {
        m1 |= bit;
        if (!item.negated)
            v1 |= bit;
    };
    // An item without a value yields an empty list, so the loops over sub-items need no test of
    // their own and simply do not run.
    auto sub_items = [](Item const &item) {
        return item.has_value ? items_of(item.value) : std::vector<Item>();
    };

    // Interpolation: the kinds of one family, on or off.
    auto kinds = [&](Item const &item, unsigned int faces, unsigned int edges, unsigned int markers) {
        // The "no" form of a family turns its three kinds off together: they are marked as present
        // and their value bits stay clear.
        if (item.negated) {
            m0 |= faces | edges | markers;
            return;
        }
        for (Item const &k : sub_items(item)) {
            // Names other than the three kinds are skipped without an error. A family named
            // without a value and without "no" changes nothing.
            unsigned int bit = k.name == "faces" ? faces : k.name == "edges" ? edges : k.name == "markers" ? markers : 0;
            if (bit == 0)
                continue;
            flag0(k, bit);
        }
    };

    // Attribute locks.
    auto locks = [&](Item const &item) -> TK_Status {
        // Present in either case. With the value bit left clear, option_texts sends "no attribute
        // lock" and does not look at the words for the details.
        m0 |= TKO_Rendo_Attribute_Lock;
        if (item.negated)
            return TK_Normal;
        v0 |= TKO_Rendo_Attribute_Lock;
        // A bare lock means that everything is locked: types, colour kinds, channels and
        // visibility kinds are all filled, so the record says the same as a full list would.
        if (!item.has_value) {
            m_lock_mask = m_lock_value = kAllLockTypes;
            m_color_lock_mask = m_color_lock_value = kAllColorKinds;
            m_visibility_lock_mask = m_visibility_lock_value = kAllVisibility;
            for (auto &pair : m_channel_locks)
                pair[0] = pair[1] = kAllChannels;
            return TK_Normal;
        }
        m_lock_mask = m_lock_value = 0;
        m_color_lock_mask = m_color_lock_value = 0;
        m_visibility_lock_mask = m_visibility_lock_value = 0;
        // Pairs of mask and value for types (l), colours (c) and visibility (v). They collect bits
        // over all items of the list and are stored after the loop.
        unsigned int lm = 0, lv = 0, cm = 0, cv = 0, vm = 0, vv = 0;
        for (Item const &type : sub_items(item)) {
            if (type.name == "color" || type.name == "colors") {
                // The mask bit is set before the test for "no", so that an unlocked colour is
                // recorded as present and off.
                lm |= kLockColor;
                if (type.negated)
                    continue;
                lv |= kLockColor;
                // A colour lock without a list of targets covers all kinds with all of their
                // channels.
                if (!type.has_value) {
                    cm |= kAllColorKinds;
                    cv |= kAllColorKinds;
                    for (auto &pair : m_channel_locks)
                        pair[0] = pair[1] = kAllChannels;
                    continue;
                }
                for (Item const &target : sub_items(type)) {
                    // Targets by the core's names, groups included.
                    struct Target {
                        char const *name;
                        unsigned int bits;
                    };
                    // Unlike kColorKinds this table also holds singular and plural spellings and
                    // group names. A group sets several bits at once: "polygon" stands for faces
                    // and edges, "marker" for markers and vertices.
                    static Target const kTargets[] = {
                        {"front", 0x1000},           {"back", 0x2000},
                        {"face", 0x01},              {"faces", 0x01},
                        {"edge", 0x02},              {"line", 0x04},
                        {"marker only", 0x08},       {"markers only", 0x08},
                        {"vertex", 0x4000},          {"vertices", 0x4000},
                        {"text", 0x10},              {"window", 0x20},
                        {"face contrast", 0x400},    {"edge contrast", 0x10000},
                        {"line contrast", 0x20000},  {"text contrast", 0x100000},
                        {"marker contrast", 0x40000}, {"vertex contrast", 0x80000},
                        {"window contrast", 0x800},  {"cut face", 0x400000},
                        {"cut edge", 0x100000},      {"lighting", kLockLighting},
                        {"ambient", kLockAmbient},   {"geometry", 0x01 | 0x02 | 0x04 | 0x08 | 0x4000 | 0x10},
                        {"polygon", 0x01 | 0x02},    {"marker", 0x08 | 0x4000},
                        {"cut geometry", 0x400000 | 0x100000},
                    };
                    unsigned int bits = 0;
                    // The names in the table are distinct, so at most one row matches and the loop
                    // may run to its end.
                    for (Target const &t : kTargets)
                        if (target.name == t.name)
                            bits = t.bits;
                    // A name that is not in the table is skipped and the rest of the list is still
                    // read.
                    if (bits == 0)
                        continue;
                    cm |= bits;
                    // An unlocked target is done at this point: its mask bits are set and its
                    // value bits stay clear. Its channels do not matter, since the writer sends a
                    // kind that is off as one text.
                    if (target.negated)
                        continue;
                    cv |= bits;
                    // A target without a channel list locks all nine channels. With a list, both
                    // words restart at 0 and take just the channels named: diffuse, plus specular
                    // in its "no" form, gives the mask 0x03 and the value 0x01.
                    int channel_mask = kAllChannels, channel_value = kAllChannels;
                    if (target.has_value) {
                        channel_mask = channel_value = 0;
                        for (Item const &c : sub_items(target)) {
                            for (Named_Bit const &n : kChannels)
                                if (c.name == n.name) {
                                    channel_mask |= static_cast<int>(n.bit);
                                    if (!c.negated)
                                        channel_value |= static_cast<int>(n.bit);
                                }
                        }
                    }
                    // A group has several bits, and the channel pair of each kind in it receives
                    // the same two words. "polygon", for example, fills the pairs for faces and
                    // for edges.
                    for (Lock_Kind const &k : kColorKinds)
                        if (bits & k.bit) {
                            m_channel_locks[k.pair][0] = static_cast<unsigned short>(channel_mask);
                            m_channel_locks[k.pair][1] = static_cast<unsigned short>(channel_value);
                            // A later "back" in the same list writes its own pair again, so it
                            // overrides what the face lock put there. The later target wins.
                            if (k.bit == 0x01) {
                                // A face lock is a front and a back lock.
                                m_channel_locks[TKO_Lock_Back][0] = static_cast<unsigned short>(channel_mask);
                                m_channel_locks[TKO_Lock_Back][1] = static_cast<unsigned short>(channel_value);
                            }
                        }
                }
                // Colours are dealt with; kLockTypes below has no row for them.
                continue;
            }
            if (type.name == "visibility" || type.name == "visibilities") {
                lm |= kLockVisibility;
                if (type.negated)
                    continue;
                lv |= kLockVisibility;
                // As for colours, a visibility lock without a list covers all of its kinds.
                if (!type.has_value) {
                    vm |= kAllVisibility;
                    vv |= kAllVisibility;
                    continue;
                }
                for (Item const &kind : sub_items(type)) {
                    // Holds the spellings and groups for visibility. "geometry" reaches further
                    // here than it does for colours: it also takes in images, the string cursor
                    // and lighting.
                    struct Target {
                        char const *name;
                        unsigned int bits;
                    };
                    static Target const kKinds[] = {
                        {"face", 0x01},          {"edge", 0x02},
                        {"line", 0x04},          {"marker only", 0x08},
                        {"markers only", 0x08},  {"vertex", kVisibilityVertices},
                        {"vertices", kVisibilityVertices}, {"text", 0x10},
                        {"window", 0x20},        {"image", 0x40},
                        {"lighting", 0x200},     {"string cursor", 0x100},
                        {"shadows", kVisibilityShadows},
                        {"marker", 0x08 | kVisibilityVertices},
                        {"polygon", 0x01 | 0x02},
                        {"geometry", 0x01 | 0x02 | 0x04 | 0x08 | kVisibilityVertices | 0x40 | 0x10 | 0x100 | 0x200},
                    };
                    for (Target const &t : kKinds)
                        if (kind.name == t.name) {
                            // A group sets its bits together in the mask, and in the value word as
                            // well unless the kind is negated.
                            vm |= t.bits;
                            if (!kind.negated)
                                vv |= t.bits;
                        }
                }
                continue;
            }
            // The remaining types are plain switches and share one table with option_texts, so a
            // name added there is both read and written.
            for (Named_Bit const &t : kLockTypes)
                if (type.name == t.name) {
                    lm |= t.bit;
                    if (!type.negated)
                        lv |= t.bit;
                }
            // These two names are not in the table because no text is sent for them, so their bits
            // are set by hand.
            if (type.name == "callback" || type.name == "callbacks") {
                lm |= kLockCallback;
                if (!type.negated)
                    lv |= kLockCallback;
            } else if (type.name == "metafile") {
                lm |= kLockMetafile;
                if (!type.negated)
                    lv |= kLockMetafile;
            }
        }
        // The highest lock bit is 0x40000000, so the conversion to int does not reach the sign
        // bit.
        m_lock_mask = static_cast<int>(lm);
        m_lock_value = static_cast<int>(lv);
        m_color_lock_mask = static_cast<int>(cm);
        m_color_lock_value = static_cast<int>(cv);
        m_visibility_lock_mask = static_cast<int>(vm);
        m_visibility_lock_value = static_cast<int>(vv);
        return TK_Normal;
    };

    auto hlr = [&](Item const &item) {
        m0 |= TKO_Rendo_Hidden_Line_Options;
        // m_hlr_flags was cleared at the start, so a negated item leaves a record that mentions
        // the group but has nothing to send from it.
        if (item.negated)
            return;
        v0 |= TKO_Rendo_Hidden_Line_Options;
        // Collected for the one item and stored at the end, replacing the flags. Option names not
        // listed below are ignored.
        unsigned int h = 0;
        for (Item const &o : sub_items(item)) {
            if (o.name == "visibility") {
                // The record has separate bits for on and off, so the "no" form is kept as a bit
                // of its own and not as a missing one.
                h |= o.negated ? Hlr_Visibility_Off : Hlr_Visibility_On;
            } else if (o.name == "pattern" || o.name == "line pattern") {
                h |= Hlr_Pattern;
                // The core keeps the line pattern by its name; the record
                // by its index in the line-pattern list.
                int index = o.negated || !o.has_value ? -1 : HTK_Named::pattern_index(o.value);
                // A negative index, from the "no" form, a missing value or the lookup, is stored
                // as -1, which option_texts writes as "no pattern". Other indices are cut to one
                // byte.
                m_hlr_pattern = index < 0 ? -1 : (index & 0xFF);
            } else if (o.name == "dim factor") {
                h |= Hlr_Dim_Factor;
                m_hlr_dim_factor = BBaseOpcodeHandler::read_float(o.value.c_str());
            } else if (o.name == "face displacement") {
                h |= Hlr_Face_Displacement;
                m_hlr_face_displacement = BBaseOpcodeHandler::read_float(o.value.c_str());
            } else if (o.name == "render faces") {
                h |= o.negated ? Hlr_No_Render_Faces : Hlr_Render_Faces;
            } else if (o.name == "silhouette cleanup") {
                h |= o.negated ? Hlr_No_Silhouette : Hlr_Silhouette;
            } else if (o.name == "image outline" || o.name == "image outlines") {
                h |= o.negated ? Hlr_No_Image_Outline : Hlr_Image_Outline;
            } else if (o.name == "color") {
                h |= Hlr_Color;
                // Three times -1 is the record's "no colour", so a negated item needs no further
                // step.
                float rgb[3] = {-1, -1, -1};
                // The "R= G= B=" form is tried first, and other colour texts are left to the core.
                // If both fail the components are set back to -1, because a partial match may
                // already have written some of them.
                if (!o.negated && !rgb_of(o.value, rgb) && !color_of(o.value, rgb))
                    rgb[0] = rgb[1] = rgb[2] = -1;
                m_hlr_color[0] = rgb[0];
                m_hlr_color[1] = rgb[1];
                m_hlr_color[2] = rgb[2];
            } else if (o.name == "weight") {
                h |= Hlr_Weight;
                // A weight that is negated or has no value is stored as -1 without a unit, which
                // option_texts sends as "no weight".
                if (o.negated || !o.has_value) {
                    m_hlr_weight = -1.0f;
                    m_hlr_weight_units = 0xFF;
                } else {
                    char const *after = o.value.c_str();
                    // Besides the number this yields the place where it ended, and the rest of the
                    // text is taken as the unit. "2 pixels" gives the weight 2 and the unit code
                    // 4.
                    m_hlr_weight = BBaseOpcodeHandler::read_float(o.value.c_str(), &after);
                    std::string unit = trimmed(after);
                    // Stands when the rest of the text is empty or is not a known unit.
                    m_hlr_weight_units = 0xFF;
                    // Entry 6 is the empty name. It has to be skipped, or a weight without a unit
                    // would be stored with the code 6 instead of 0xFF.
                    for (int i = 0; i < 8; ++i)
                        if (i != 6 && unit == kUnitNames[i])
                            m_hlr_weight_units = static_cast<unsigned char>(i);
                }
            } else if (o.name == "rendered face sorting algorithm" || o.name == "rfsa") {
                h |= Hlr_Face_Sorting;
                std::string const &a = o.value;
                // The codes are those of the switch in option_texts. A name that is not listed
                // becomes 7, which is sent as "none".
                m_hlr_hsr = a == "hardware z buffer" ? 0
                            : a == "software z buffer" ? 1
                            : a == "painters" ? 2
                            : (a == "z sort only" || a == "z-sort only") ? 3
                                                                         : 7;
            }
        }
        m_hlr_flags = h;
    };

    auto lod_options = [&](Item const &item) {
        m0 |= TKO_Rendo_LOD_Options;
        if (item.negated)
            return;
        v0 |= TKO_Rendo_LOD_Options;
        unsigned int lm = 0, lv = 0;
        // Records an option that has a "no" form: the mask bit is set in either case and the value
        // bit when the option is on. Options without such a form set lm directly.
        auto lflag = [&](Item const &o, unsigned int bit) {
            lm |= bit;
            if (!o.negated)
                lv |= bit;
        };
        for (Item const &o : sub_items(item)) {
            if (o.name == "ratio") {
                lm |= Lod_Ratio;
                // The record holds at most Max_List numbers for a list; the rest of a longer one
                // is dropped.
                std::vector<float> r = numbers_of(o.value, Max_List);
                SetLODRatios(static_cast<int>(r.size()), r.data());
            } else if (o.name == "threshold") {
                lm |= Lod_Threshold;
                // The numbers, then the unit text after the list.
                std::string v = o.value;
                // Type 0 means that no unit was found. The search starts at 1 because the first
                // unit text is empty and would match any value.
                int type = 0;
                for (int t = 1; t < 4; ++t) {
                    std::string unit = trimmed(kThresholdUnits[t]);
                    // Compares the end of the value with the unit. The size test comes first
                    // because the subtraction would wrap around for a shorter text.
                    if (v.size() >= unit.size() && v.compare(v.size() - unit.size(), unit.size(), unit) == 0) {
                        type = t;
                        // The unit is cut off and the blank before it trimmed, so that the list is
                        // read by itself: "(10,20) tppix2" gives type 1 and the numbers 10 and 20.
                        v = trimmed(v.substr(0, v.size() - unit.size()));
                        break;
                    }
                }
                std::vector<float> r = numbers_of(v, Max_List);
                SetLODThresholds(static_cast<int>(r.size()), r.data());
                m_lod_threshold_type = static_cast<unsigned char>(type);
            } else if (o.name == "calculation usefulness cutoff" || o.name == "cutoff") {
                lflag(o, Lod_Cutoff);
                // In the "no" form there are no numbers to read. The old ones stay in the record,
                // unused because the value bit is clear.
                if (!o.negated) {
                    std::vector<float> r = numbers_of(o.value, Max_List);
                    SetLODCutoffs(static_cast<int>(r.size()), r.data());
                }
            } else if (o.name == "usefulness heuristic") {
                lflag(o, Lod_Heuristic);
                if (!o.negated) {
                    std::string const &h = o.value;
                    // The one heuristic with a code of its own; the others are put together from
                    // bits below.
                    if (h == "triangle size") {
                        m_lod_heuristic = 8;
                    } else {
                        // The bits mirror those in option_texts: "volume ratio" becomes 4 plus 2,
                        // so 6, and "diagonal per triangle" becomes 1. A text that does not begin
                        // with "volume" counts as diagonal.
                        int code = h.compare(0, 6, "volume") == 0 ? 4 : 0;
                        if (h.find("ratio") != std::string::npos)
                            code |= 2;
                        if (h.find("per triangle") != std::string::npos)
                            code |= 1;
                        m_lod_heuristic = static_cast<unsigned char>(code);
                    }
                }
            } else if (o.name == "min triangle count") {
                lm |= Lod_Min_Triangles;
                m_lod_min_triangles = integer_of(o.value);
            } else if (o.name == "clamp") {
                lflag(o, Lod_Clamp);
                if (!o.negated)
                    m_lod_clamp = static_cast<unsigned char>(integer_of(o.value));
            } else if (o.name == "num levels" || o.name == "levels") {
                lm |= Lod_Levels;
                m_lod_levels = static_cast<unsigned char>(integer_of(o.value));
            } else if (o.name == "max degree") {
                lflag(o, Lod_Max_Degree);
                if (!o.negated)
                    m_lod_max_degree = integer_of(o.value);
            } else if (o.name == "algorithm") {
                lflag(o, Lod_Algorithm);
                // Every name but "nice" is stored as 1, so a record read here passes the check of
                // the algorithm in option_texts.
                m_lod_algorithm = o.value == "nice" ? 2 : 1;
            } else if (o.name == "conserve memory") {
                lflag(o, Lod_Conserve_Memory);
            } else if (o.name == "preprocess") {
                lflag(o, Lod_Preprocess);
            } else if (o.name == "collapse duplicate vertices") {
                lflag(o, Lod_Collapse);
            } else if (o.name == "bounding") {
                // The mask gets both bits, and the value word says which one holds. If neither
                // branch below applies, the record means "no bounding".
                lm |= Lod_Bounding;
                if (!o.negated && o.value == "current") {
                    // This test must come before the one for an explicit box, which accepts any
                    // other value.
                    lv |= Lod_Bounding_Current;
                } else if (!o.negated && o.has_value) {
                    lv |= Lod_Bounding_Explicit;
                    std::vector<float> b = numbers_of(o.value, 6);
                    // option_texts writes six numbers for the box, so a shorter list is filled up
                    // with zeros before it is handed on.
                    b.resize(6, 0.0f);
                    SetLODBounding(b.data());
                }
            } else if (o.name == "fallback") {
                lflag(o, Lod_Fallback);
                if (!o.negated) {
                    int code = 0;
                    // Starts at 1 because entry 0 is a null pointer, and comparing a string with
                    // null is undefined.
                    for (int i = 1; i <= 5; ++i)
                        if (o.value == kLodFallbacks[i])
                            code = i;
                    // Names that are not in the table end up here as well. With the value bit
                    // clear, option_texts sends "no fallback" and does not reach its check for
                    // codes 1 to 5.
                    if (code == 0) {
                        // "none" has no code in the record: no fallback.
                        lv &= ~Lod_Fallback;
                    }
                    m_lod_fallback = static_cast<unsigned char>(code);
                }
            } else if (o.name == "mode") {
                // The value word alone tells the modes apart: set for "segment", clear for any
                // other name, which is then sent as "geometry".
                lm |= Lod_Mode_Segment;
                if (o.value == "segment")
                    lv |= Lod_Mode_Segment;
            }
        }
        m_lod_flags = lm;
        m_lod_values = lv;
    };

    auto nurbs = [&](Item const &item, bool curve) {
        m0 |= curve ? TKO_Rendo_NURBS_Curve_Options : TKO_Rendo_NURBS_Surface_Options;
        if (item.negated)
            return;
        v0 |= curve ? TKO_Rendo_NURBS_Curve_Options : TKO_Rendo_NURBS_Surface_Options;
        // Starts from the stored words, not from 0: curves and surfaces arrive as separate items,
        // and the second one must keep the bits of the first.
        unsigned int nm = m_nurbs_mask, nv = m_nurbs_value;
        for (Item const &o : sub_items(item)) {
            // The value is read both as a float and as an integer before the name is known; the
            // branch that matches uses the one it needs.
            float const f = BBaseOpcodeHandler::read_float(o.value.c_str());
            int const n = integer_of(o.value);
            unsigned int bit = 0;
            if (curve) {
                // The two names are opposites stored in one bit. "view independent" sets the mask
                // and leaves the value clear, just as the "no" form of "view dependent" does.
                if (o.name == "view dependent" || o.name == "view independent") {
                    bit = Nurbs_Curve_View_Dependent;
                    nm |= bit;
                    if (!o.negated && o.name == "view dependent")
                        nv |= bit;
                    // Both words are already updated here, so the common step at the end of the
                    // loop is skipped.
                    continue;
                }
                if (o.name == "budget") {
                    bit = Nurbs_Curve_Budget;
                    m_curve_budget = n;
                } else if (o.name == "continued budget") {
                    bit = Nurbs_Curve_Continued;
                    m_curve_continued_budget = n;
                } else if (o.name == "max deviation" || o.name == "maximum deviation") {
                    bit = Nurbs_Curve_Max_Deviation;
                    m_curve_max_deviation = f;
                } else if (o.name == "max angle" || o.name == "maximum angle") {
                    bit = Nurbs_Curve_Max_Angle;
                    m_curve_max_angle = f;
                } else if (o.name == "max length" || o.name == "maximum length") {
                    bit = Nurbs_Curve_Max_Length;
                    m_curve_max_length = f;
                }
            } else {
                if (o.name == "budget") {
                    bit = Nurbs_Surface_Budget;
                    m_surface_budget = n;
                } else if (o.name == "trim curve budget" || o.name == "trim budget") {
                    bit = Nurbs_Surface_Trim_Budget;
                    m_surface_trim_budget = n;
                } else if (o.name == "max trim curve deviation") {
                    bit = Nurbs_Surface_Trim_Deviation;
                    m_surface_max_trim_deviation = f;
                } else if (o.name == "max facet angle") {
                    bit = Nurbs_Surface_Facet_Angle;
                    m_surface_max_facet_angle = f;
                } else if (o.name == "max facet deviation") {
                    bit = Nurbs_Surface_Facet_Deviation;
                    m_surface_max_facet_deviation = f;
                } else if (o.name == "max facet width") {
                    bit = Nurbs_Surface_Facet_Width;
                    m_surface_max_facet_width = f;
                }
            }
            // The name was not recognised. The option is passed over and the rest of the list is
            // still read.
            if (bit == 0)
                continue;
            nm |= bit;
            if (!o.negated)
                nv |= bit;
        }
        // The bits of both groups lie below 0x8000, so nothing is lost in the narrower type.
        m_nurbs_mask = static_cast<unsigned short>(nm);
        m_nurbs_value = static_cast<unsigned short>(nv);
    };

    // Stricter than most groups: an unknown option or level is an error that ends the whole
    // reading, and so this returns a status.
    auto cut_geometry = [&](Item const &item) -> TK_Status {
        m1 |= TKO_Rendo_Cut_Geometry;
        if (item.negated)
            return TK_Normal;
        v1 |= TKO_Rendo_Cut_Geometry;
        for (Item const &o : sub_items(item)) {
            if (o.name == "level") {
                // Stays -1 when the name is none of the three, which is then reported and not
                // replaced by a default.
                int level = -1;
                for (int i = 0; i < 3; ++i)
                    if (o.value == kCutLevels[i])
                        level = i;
                if (level < 0)
                    return fail(tk_msg::kCutGeometryLevel);
                m_cut_geometry |= Cut_Level;
                m_cut_level = static_cast<unsigned char>(level);
            } else if (o.name == "tolerance") {
                m_cut_geometry |= Cut_Tolerance;
                float t = BBaseOpcodeHandler::read_float(o.value.c_str());
                // A percentage is kept as a negative number, so "5%" is stored as -5 and
                // option_texts writes it as 5 with a percent sign again.
                m_cut_tolerance = o.value.find('%') != std::string::npos ? -t : t;
            } else if (o.name == "match color" || o.name == "match colors") {
                m_cut_geometry |= Cut_Match_Color;
                // The codes are the indices of the four texts in option_texts. The option without
                // a value, or with a value other than "first" and "last", is plain matching, 1.
                m_cut_match = o.negated ? 0 : o.value == "first" ? 2 : o.value == "last" ? 3 : 1;
            } else {
                return fail(tk_msg::kCutGeometryOption);
            }
        }
        return TK_Normal;
    };

    auto transparency = [&](Item const &item) -> TK_Status {
        // A negated item is passed over: unlike the other groups it does not mark anything as
        // present.
        if (item.negated)
            return TK_Normal;
        for (Item const &o : sub_items(item)) {
            if (o.name == "style") {
                m1 |= TKO_Rendo_Transparency_Style;
                v1 |= TKO_Rendo_Transparency_Style;
                // Any other name counts as style 0, "none".
                int style = o.value == "blending" ? 1 : o.value == "screen door" ? 2 : 0;
                // Replaces the low four bits and keeps the high ones, because the depth-peeling
                // flag may already have been set by an earlier option of the list.
                m_transparency = static_cast<unsigned char>((m_transparency & 0xF0) | style);
            } else if (o.name == "hsr algorithm" || o.name == "hidden surface removal algorithm") {
                // Depth peeling is not one of the algorithm codes. It is kept as a flag beside the
                // style, and the algorithm part of the record stays untouched.
                if (o.value == "depth peeling") {
                    m_transparency |= kStyleDepthPeeling;
                    continue;
                }
                m0 |= TKO_Rendo_THSR_Algorithm;
                v0 |= TKO_Rendo_THSR_Algorithm;
                // The codes match those that option_texts reads from the high half of m_hsr: 2 and
                // 3 for the named algorithms, 7 for anything else, which is sent as "none".
                int t = o.value == "painters" ? 2 : (o.value == "z sort only" || o.value == "z-sort only") ? 3 : 7;
                SetTransparentHSR(t);
            } else if (o.name == "depth peeling options") {
                m1 |= TKO_Rendo_Transparency_Depth_Peeling;
                v1 |= TKO_Rendo_Transparency_Depth_Peeling;
                // Giving the options implies that peeling is in use. option_texts asks for this
                // flag as well as for the mask bit.
                m_transparency |= kStyleDepthPeeling;
                for (Item const &p : sub_items(o)) {
                    if (p.name == "layers") {
                        m_peeling_layers = static_cast<unsigned char>(integer_of(p.value));
                    } else if (p.name == "minimum area" || p.name == "min area") {
                        float a = BBaseOpcodeHandler::read_float(p.value.c_str());
                        // The unit goes into the sign: "50 pixels" is stored as -50, while a
                        // number without that word stays positive and means percent.
                        m_peeling_min_area = p.value.find("pixels") != std::string::npos ? -a : a;
                    }
                }
            } else if (o.name == "hardware acceleration") {
                flag1(o, TKO_Rendo_Transparency_Hardware);
            } else {
                // An unknown option ends the reading with an error, so a new transparency option
                // needs a branch above.
                return fail(tk_msg::kTransparencyOption);
            }
        }
        return TK_Normal;
    };

    auto shadow = [&](Item const &item) {
        m1 |= TKO_Rendo_Simple_Shadow;
        if (item.negated)
            return;
        v1 |= TKO_Rendo_Simple_Shadow;
        unsigned int s = 0;
        std::vector<Item> items = sub_items(item);
        // The bare name, without a value, switches the shadow on.
        if (!item.has_value)
            s |= Shadow_On;
        for (Item const &o : items) {
            if (o.name == "on")
                s |= Shadow_On;
            else if (o.name == "off")
                s |= Shadow_Off;
            else if (o.name == "auto")
                s |= Shadow_Auto;
            else if (o.name == "plane") {
                s |= Shadow_Plane;
                std::vector<float> p = numbers_of(o.value, 4);
                // The setter is given a pointer to the numbers, so the list is brought to four
                // first, with zeros for missing ones.
                p.resize(4, 0.0f);
                SetSimpleShadowPlane(p.data());
            } else if (o.name == "light") {
                s |= Shadow_Light;
                std::vector<float> l = numbers_of(o.value, 3);
                // All three elements are indexed below, so a shorter list must be filled up first.
                l.resize(3, 0.0f);
                SetSimpleShadowLight(l[0], l[1], l[2]);
            } else if (o.name == "color") {
                float rgb[3] = {0, 0, 0};
                // The flag is set once the colour could be read. An unreadable colour is left out
                // of the record and the other shadow options still count.
                if (color_of(o.value, rgb)) {
                    s |= Shadow_Color;
                    SetSimpleShadowColor(rgb[0], rgb[1], rgb[2]);
                }
            } else if (o.name == "opacity" || o.name == "alpha") {
                s |= Shadow_Opacity;
                m_shadow_opacity = BBaseOpcodeHandler::read_float(o.value.c_str());
            } else if (o.name == "resolution") {
                s |= Shadow_Resolution;
                m_shadow_resolution = static_cast<unsigned short>(integer_of(o.value));
            } else if (o.name == "blurring" || o.name == "blur") {
                s |= Shadow_Blurring;
                m_shadow_blur = static_cast<unsigned char>(integer_of(o.value));
            }
        }
        // The flags go up to 0x200, which is why the field is wider than a byte.
        m_shadow_flags = static_cast<unsigned short>(s);
    };

    auto mask_transform = [&](Item const &item) {
        m1 |= TKO_Rendo_Mask_Transform;
        if (item.negated)
            return;
        v1 |= TKO_Rendo_Mask_Transform;
        int bits = 0;
        for (Item const &o : sub_items(item)) {
            // The camera's bits begin at 0 and the model's at 4, as option_texts expects. Other
            // names, and groups in their "no" form, are skipped.
            int shift = o.name == "camera" ? 0 : o.name == "model" ? 4 : -1;
            if (shift < 0 || o.negated)
                continue;
            // A group named without a list means all of its parts: 0x0F for the camera and, after
            // the shift, 0x70 for the model.
            int all = shift == 0 ? 0x0F : 0x07;
            if (!o.has_value) {
                bits |= all << shift;
                continue;
            }
            for (Item const &w : sub_items(o)) {
                if (w.negated)
                    continue;
                // Perspective is accepted for the camera alone. For the model its bit would be the
                // fourth of a group that has three, so it is ignored.
                int bit = w.name == "rotation" ? 1 : w.name == "scale" ? 2 : w.name == "translation" ? 4
                          : (w.name == "perspective" && shift == 0) ? 8
                                                                      : 0;
                bits |= bit << shift;
            }
        }
        m_mask_transform = static_cast<unsigned char>(bits);
    };

    auto geometry_options = [&](Item const &item) {
        m1 |= TKO_Rendo_Geometry_Options;
        if (item.negated)
            return;
        v1 |= TKO_Rendo_Geometry_Options;
        for (Item const &o : sub_items(item)) {
            // Compares the first 15 characters, the length of "hard edge angle", so names that go
            // on after it are accepted too. The dihedral spelling differs before that point and
            // needs its own test.
            if (o.name.compare(0, 15, "hard edge angle") == 0 || o.name == "hard edge dihedral angle") {
                m_geometry_options |= Geometry_Hard_Edge;
                m_hard_edge_angle = BBaseOpcodeHandler::read_float(o.value.c_str());
            } else if (o.name.compare(0, 19, "invert polycylinder") == 0) {
                // Without a value the option speaks for radii and colours together, and sets
                // either both positive bits or both negative ones.
                if (!o.has_value) {
                    m_geometry_options |= o.negated ? (Geometry_No_Radii | Geometry_No_Colors)
                                               : (Geometry_Radii | Geometry_Colors);
                    continue;
                }
                // With a list, radii and colours are set one by one. A part that is not named gets
                // neither bit and is not sent.
                for (Item const &w : sub_items(o)) {
                    if (w.name == "radii")
                        m_geometry_options |= w.negated ? Geometry_No_Radii : Geometry_Radii;
                    else if (w.name == "colors")
                        m_geometry_options |= w.negated ? Geometry_No_Colors : Geometry_Colors;
                }
            }
        }
    };

    // One pass over the top-level settings. Most branches ignore details they do not know; the
    // first item that returns an error ends the pass.
    for (Item const &item : binding::split_option_items(text)) {
        std::string const &name = item.name;
        TK_Status status = TK_Normal;
        if (name == "lighting interpolation" || name == "lighting") {
            // The "no" form marks faces and edges as present. Their value bits stay clear, which
            // option_texts sends as off for both.
            m0 |= item.negated ? TKO_Interp_Lighting_Faces | TKO_Interp_Lighting_Edges : 0;
            for (Item const &k : sub_items(item)) {
                unsigned int all = k.name == "faces" ? TKO_Interp_Lighting_Faces
                                   : k.name == "edges" ? TKO_Interp_Lighting_Edges
                                                       : 0;
                if (all == 0)
                    continue;
                // The mask is set before the value is examined, so a name other than the two known
                // shadings still counts as present, and off.
                m0 |= all;
                if (k.negated)
                    continue;
                // The constants for faces and edges are joined and then cut down with all to the
                // kind at hand. This needs the mask of a kind to include its Gouraud and Phong
                // bits.
                if (k.value == "gouraud")
                    v0 |= all & (TKO_Interp_Lighting_Faces_Gouraud | TKO_Interp_Lighting_Edges_Gouraud);
                else if (k.value == "phong")
                    v0 |= all & (TKO_Interp_Lighting_Faces_Phong | TKO_Interp_Lighting_Edges_Phong);
            }
        } else if (name == "texture interpolation") {
            kinds(item, TKO_Interp_Texture_Faces, TKO_Interp_Texture_Edges, TKO_Interp_Texture_Markers);
        } else if (name == "color interpolation") {
            kinds(item, TKO_Interp_Color_Faces, TKO_Interp_Color_Edges, TKO_Interp_Color_Markers);
        } else if (name == "color index interpolation") {
            // Turns faces and edges off. The isolines have no off state, so they are not touched.
            if (item.negated) {
                m0 |= TKO_Interp_Index_Faces | TKO_Interp_Index_Edges;
            } else {
                for (Item const &k : sub_items(item)) {
                    if (k.name == "isolines")
                        m1 |= TKO_Interp_Index_Isolines;
                    else if (k.name == "faces")
                        flag0(k, TKO_Interp_Index_Faces);
                    else if (k.name == "edges")
                        flag0(k, TKO_Interp_Index_Edges);
                }
            }
        } else if (name == "attribute lock" || name == "attribute locks") {
            status = locks(item);
        } else if (name == "debug") {
            flag0(item, TKO_Rendo_Debug);
            m_debug = integer_of(item.value);
        } else if (name == "technology") {
            flag0(item, TKO_Rendo_Technology);
            int t = 0;
            // The names add up to a set of bits, the same four that option_texts reads from the
            // low half of m_tq. Unknown names add nothing.
            for (Item const &w : sub_items(item))
                t |= w.name == "standard" ? 1 : w.name == "software frame buffer" ? 2 : w.name == "radiosity" ? 4
                     : w.name == "ray-trace"                                                                    ? 8
                                                                                                                : 0;
            SetTechnology(t);
        } else if (name == "quantization") {
            // Without a value the setting is dropped.
            int q = item.value == "threshold" ? 0x10 : item.value == "dither" ? 0x20
                    : item.value == "error diffusion"                          ? 0x40
                                                                               : 0;
            // An unknown or missing value gives 0 and leaves the setting out of the record
            // entirely, so option_texts sends nothing for it.
            if (q != 0) {
                flag0(item, TKO_Rendo_Quantization);
                SetQuantization(q);
            }
        } else if (name == "hidden surface removal algorithm" || name == "hsr algorithm" || name == "hsra") {
            // The index of the name is the code. The null entry has to be skipped before the
            // comparison, and code 3 is also accepted in the spelling without the hyphen. A name
            // that is not in the table leaves the setting out.
            for (int i = 0; i < 9; ++i)
                if (kHsrNames[i] != nullptr &&
                    (item.value == kHsrNames[i] || (i == 3 && item.value == "z sort only"))) {
                    flag0(item, TKO_Rendo_HSR_Algorithm);
                    SetHSR(i);
                }
        } else if (name == "software frame buffer options" || name == "sfb options") {
            flag0(item, TKO_Rendo_Buffer_Options);
            for (Item const &o : sub_items(item)) {
                if (o.name == "size limit") {
                    m_buffer_mask |= Sfb_Size_Limit;
                    if (!o.negated) {
                        m_buffer_value |= Sfb_Size_Limit;
                        int n = integer_of(o.value);
                        // Bytes are kept as a negative number and rasters as a positive one: "4096
                        // bytes" is stored as -4096. option_texts undoes this.
                        m_buffer_size_limit = o.value.find("bytes") != std::string::npos ? -n : n;
                    }
                } else if (o.name == "retention") {
                    m_buffer_mask |= Sfb_Retention;
                    if (!o.negated)
                        m_buffer_value |= Sfb_Retention;
                } else if (o.name == "color depth") {
                    // The two depths are told apart by their mask bits. Any value but "full color"
                    // is taken as matching the device.
                    m_buffer_mask |= o.value == "full color" ? Sfb_Full_Color : Sfb_Match_Device;
                }
            }
        } else if (name == "hidden line removal options" || name == "hlr options") {
            hlr(item);
        } else if (name == "lod" || name == "level of detail") {
            flag0(item, TKO_Rendo_LOD);
        } else if (name == "level of detail options" || name == "lod options") {
            lod_options(item);
        } else if (name == "face displacement") {
            flag0(item, TKO_Rendo_Face_Displacement);
            m_face_displacement = integer_of(item.value);
        } else if (name == "general displacement") {
            flag1(item, TKO_Rendo_General_Displacement);
            m_general_displacement = integer_of(item.value);
        } else if (name == "join cutoff angle") {
            flag1(item, TKO_Rendo_Join_Cutoff_Angle);
            m_join_cutoff_angle = integer_of(item.value);
        } else if (name == "stereo") {
            flag0(item, TKO_Rendo_Stereo);
        } else if (name == "stereo separation") {
            flag0(item, TKO_Rendo_Stereo_Separation);
            m_stereo_separation = BBaseOpcodeHandler::read_float(item.value.c_str());
        } else if (name == "display lists" || name == "use display lists") {
            flag0(item, TKO_Rendo_Display_Lists);
        } else if (name == "local viewer") {
            flag0(item, TKO_Rendo_Local_Viewer);
        } else if (name == "perspective correction") {
            flag0(item, TKO_Rendo_Perspective_Correction);
        } else if (name == "depth range") {
            flag1(item, TKO_Rendo_Depth_Range);
            std::vector<float> r = numbers_of(item.value, 2);
            // Both elements are read below, so a missing limit is filled in as 0.
            r.resize(2, 0.0f);
            SetDepthRange(r[0], r[1]);
        } else if (name == "screen range") {
            // The record has no field for it: left out.
        } else if (name == "atmospheric attenuation" || name == "fog") {
            flag0(item, TKO_Rendo_Fog);
            for (Item const &o : sub_items(item)) {
                if (o.name == "hither")
                    m_fog[0] = BBaseOpcodeHandler::read_float(o.value.c_str());
                else if (o.name == "yon")
                    m_fog[1] = BBaseOpcodeHandler::read_float(o.value.c_str());
            }
            // The limits can also come as a plain list, such as (1,100), in the order hither, yon.
            // The test for "=" keeps this branch away from the named form handled above, whose
            // numbers it would overwrite.
            if (item.has_value && item.value.find('=') == std::string::npos) {
                std::vector<float> f = numbers_of(item.value, 2);
                f.resize(2, 0.0f);
                SetFogLimits(f[0], f[1]);
            }
        } else if (name == "general curve" || name == "nurbs curve") {
            nurbs(item, true);
        } else if (name == "nurbs surface") {
            nurbs(item, false);
        } else if (name == "tessellation") {
            flag1(item, TKO_Rendo_Tessellation);
            for (Item const &o : sub_items(item)) {
                // The kind doubles as the bit in m_tessellations: 1 for the cylinder, 2 for the
                // sphere.
                int kind = o.name == "cylinder" ? 1 : o.name == "sphere" ? 2 : 0;
                if (kind == 0)
                    continue;
                std::vector<float> n = numbers_of(o.value, Max_List);
                // Sized for the longest list that numbers_of can return here, so the loop below
                // stays inside the array. Entries past the end of a shorter list are 0.
                char levels[Max_List] = {};
                // A level is stored in one signed byte, so the numbers are clamped first: 200
                // becomes 127.
                for (size_t i = 0; i < n.size(); ++i)
                    levels[i] = static_cast<char>(clamped(n[i], -128, 127));
                m_tessellations |= static_cast<unsigned char>(kind);
                if (kind == 1)
                    SetCylinderTessellations(static_cast<int>(n.size()), levels);
                else
                    SetSphereTessellations(static_cast<int>(n.size()), levels);
            }
        } else if (name == "geometry options" || name == "geometry") {
            geometry_options(item);
        } else if (name == "cut geometry options" || name == "cut geometry") {
            status = cut_geometry(item);
        } else if (name == "simple shadow") {
            shadow(item);
        } else if (name == "transparency options" || name == "transparency") {
            status = transparency(item);
        } else if (name == "mask transform" || name == "mask transforms") {
            mask_transform(item);
        } else if (name == "local cutting planes") {
            flag1(item, TKO_Rendo_Local_Cutting_Planes);
        } else if (name == "image scale") {
            flag1(item, TKO_Rendo_Image_Scale);
            std::vector<float> s = numbers_of(item.value, 2);
            // A missing factor becomes 1 and not 0, so that a single number leaves the other
            // direction unscaled: "2" gives the factors 2 and 1.
            s.resize(2, 1.0f);
            SetImageScale(s[0], s[1]);
        } else if (name == "image tint") {
            m1 |= TKO_Rendo_Image_Tint;
            float rgb[3] = {0, 0, 0};
            // The numbers are tried first and then the core's reading of the text. If neither
            // works the setting is marked as present without its value bit, and option_texts sends
            // nothing for it.
            if (!item.negated && (rgb_of(item.value, rgb) || color_of(item.value, rgb))) {
                v1 |= TKO_Rendo_Image_Tint;
                SetImageTintColor(rgb[0], rgb[1], rgb[2]);
            }
        } else if (name == "force grayscale" || name == "force greyscale") {
            flag1(item, TKO_Rendo_Force_Grayscale);
        } else if (!name.empty() && (name[0] == 'a' || name[0] == 'n' || name[0] == 'r')) {
            // Settings the record does not carry (anti-aliasing ...).
        } else {
            // Reached by an empty name, or by an unknown one that does not begin with a, n or r;
            // those are passed over by the branch above. A new setting with one of these three
            // letters must be tested before that branch, or it is dropped without an error.
            status = fail(tk_msg::kInterpretParse);
        }
        // Leaves before the main words are stored, so the record's masks remain 0 after a failure.
        if (status != TK_Normal)
            return status;
    }
    // option_texts ignores the second word unless this flag is set. It is added just when that
    // word has something in it.
    if (m1 != 0)
        m0 |= static_cast<unsigned int>(TKO_Rendo_Extended);
    // The one place where the gathered words reach the record; it is reached when every item was
    // read without an error.
    m_mask[0] = m0;
    m_value[0] = v0;
    m_mask[1] = m1;
    m_value[1] = v1;
    return TK_Normal;
}

TK_Status HTK_Rendering_Options::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // The function passed in prints the options into the buffer it is given. It takes no key: the
    // text is what the core reports for its current state, and the key handed to Interpret is not
    // used.
    std::string text = binding::show_text([](char *out) { TC_Show_Rendering_Options(out); });
    char const *message = nullptr;
    // Both ways in which parse_options fails go through a step that sets the message, so it can be
    // passed on without a test.
    if (parse_options(text, &message) != TK_Normal)
        return tk.Error(message);
    return TK_Normal;
}

// Makes a new handler of this class through the shared helper. The type and the name are both
// spelled out, so a class derived from this one needs a Clone of its own to be copied as itself.
TK_Status HTK_Rendering_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Rendering_Options>(tk, handler, "HTK_Rendering_Options");
}
