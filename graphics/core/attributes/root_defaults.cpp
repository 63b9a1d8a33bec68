/*
 * root_defaults.cpp - the default attributes of the root segment.
 *
 * The option strings below are the defaults of the whole system; each is
 * parsed by the code of its own attribute. Runs once per start-up, before
 * any caller's segment exists.
 */
#include "attributes/root_defaults.h"

#include <cstdlib>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/open_stack.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

// Keeps the root segment's defaults as text tables and applies them in one pass. A static object
// at load time calls init_root_default_hooks, which stores set_default_attributes in the startup
// slot of core_hooks. When that slot is called, set_default_attributes opens the root segment,
// feeds the tables to slots in core_hooks.root_defaults or straight to TC_ functions, then closes
// it again. An empty slot is passed over silently and its default is not applied, so the slots
// must be filled before the pass starts.
const tt_builtin_line_style builtin_line_styles[] = {
    {"0", "dash"},
    {"-", "dash"},
    {"solid", "dash"},
    {"1", "18 dash, 5 blank, 4 dash, 5 blank"},
    {"-.", "18 dash, 5 blank, 4 dash, 5 blank"},
    {"2", "10 dash, 6 blank"},
    {"- -", "10 dash, 6 blank"},
    {"dashed", "10 dash, 6 blank"},
    {"3", "5 dash, 3 blank"},
    {".", "5 dash, 3 blank"},
    {"dotted", "5 dash, 3 blank"},
    {"4", "15 dash, 4 blank, 3 dash, 3 blank, 3 dash, 4 blank"},
    {"-..", "15 dash, 4 blank, 3 dash, 3 blank, 3 dash, 4 blank"},
    {"5", "15 dash, 2 blank, 3 dash, 2 blank, 3 dash, 2 blank, 3 dash, 2 blank"},
    {"-...", "15 dash, 2 blank, 3 dash, 2 blank, 3 dash, 2 blank, 3 dash, 2 blank"},
    {"6", "26 dash, 6 blank"},
    {"-- --", "26 dash, 6 blank"},
    {"long dash", "26 dash, 6 blank"},
    {"7", "100 dash, 10 blank, 20 dash, 10 blank"},
    {"center", "100 dash, 10 blank, 20 dash, 10 blank"},
    {"8", "86 dash, 8 blank, 15 dash, 8 blank, 15 dash, 8 blank"},
    {"phantom", "86 dash, 8 blank, 15 dash, 8 blank, 15 dash, 8 blank"},
    {"9", "1 dash, 3 blank"},
    {"...fine", "1 dash, 3 blank"},
    {"finedot", "1 dash, 3 blank"},
};
const int32_t builtin_line_style_count = sizeof builtin_line_styles / sizeof builtin_line_styles[0];
// Adding or removing a style stops the build until this number is changed as well. Aliases count
// as entries of their own: "1" and "-." carry the same definition in two separate literals, so a
// change to one has to be copied to the other.
static_assert(sizeof builtin_line_styles / sizeof builtin_line_styles[0] == 25, "the 25 built-in line styles");

namespace {

// Shared by "()", "o" and "0", so an edit here changes all three. "(.)", "(+)", "(x)", "(y)" and
// "(z)" spell out the same opening numbers in their own literals and would not follow.
constexpr const char CIRCLE[] = "100 0 0 -4 -100 -100 100 100 0";
constexpr const char FILLED_CIRCLE[] = "100 0 0 -1 -4 -100 -100 100 100 -3 0";
constexpr const char DOUBLE_CIRCLE[] = "100 0 0 -4 -100 -100 100 100 -4 -40 -40 40 40 0";

} // namespace

// Each program is a list of decimal numbers that define_builtin_glyphs turns into bytes, so every
// number must stay within -128 to 127. Backslashes in names are escaped: "/\\" is the
// two-character name /\. Where a program spans two literals, the space at the break matters: in
// "+*+", losing it would join 95 and 30 into 9530, which is stored as 58.
const tt_builtin_glyph builtin_glyphs[] = {
    {"()", CIRCLE},
    {"(.)", "100 0 0 -4 -100 -100 100 100 1 0 0 0"},
    {"(+)", "100 0 0 -4 -100 -100 100 100 2 -100 0 100 0 2 0 -100 0 100 0"},
    {"(x)", "100 0 0 -4 -100 -100 100 100 2 -71 -71 71 71 2 71 -71 -71 71 0"},
    {"(())", DOUBLE_CIRCLE},
    {"(*)", FILLED_CIRCLE},
    {"o", CIRCLE},
    {"0", CIRCLE},
    {"@", FILLED_CIRCLE},
    {"(o)", DOUBLE_CIRCLE},
    {"(0)", DOUBLE_CIRCLE},
    {".", "100 0 0 1 0 0 0"},
    {"+", "100 0 0 2 -100 0 100 0 2 0 -100 0 100 0"},
    {"x", "100 0 0 2 -71 -71 71 71 2 71 -71 -71 71 0"},
    {"*", "100 0 0 2 -100 0 100 0 2 50 -87 -50 87 2 -50 -87 50 87 0"},
    {"[]", "100 0 0 5 -71 -71 -71 71 71 71 71 -71 -71 -71 0"},
    {"[.]", "100 0 0 5 -71 -71 -71 71 71 71 71 -71 -71 -71 1 0 0 0"},
    {"[x]", "100 0 0 5 -71 -71 -71 71 71 71 71 -71 -71 -71 2 -71 -71 71 71 2 71 -71 -71 71 0"},
    {"[*]", "100 0 0 -1 5 -71 -71 -71 71 71 71 71 -71 -71 -71 -3 0"},
    {"<>", "100 0 0 5 0 100 100 0 0 -100 -100 0 0 100 0"},
    {"<.>", "100 0 0 5 0 100 100 0 0 -100 -100 0 0 100 1 0 0 0"},
    {"<+>", "100 0 0 5 0 100 100 0 0 -100 -100 0 0 100 2 -100 0 100 0 2 0 -100 0 100 0"},
    {"<*>", "100 0 0 -1 5 0 100 100 0 0 -100 -100 0 0 100 -3 0"},
    {"/\\", "100 0 0 4 0 100 -87 -50 87 -50 0 100 0"},
    {"/.\\", "100 0 0 4 0 100 -87 -50 87 -50 0 100 1 0 0 0"},
    {"/*\\", "100 0 0 -1 4 0 100 -87 -50 87 -50 0 100 -3 0"},
    {"^/\\", "100 0 100 4 0 100 -87 -50 87 -50 0 100 0"},
    {"^/*\\", "100 0 100 -1 4 0 100 -87 -50 87 -50 0 100 -3 0"},
    {"\\/", "100 0 0 4 0 -100 -87 50 87 50 0 -100 0"},
    {"\\./", "100 0 0 4 0 -100 -87 50 87 50 0 -100 1 0 0 0"},
    {"\\*/", "100 0 0 -1 4 0 -100 -87 50 87 50 0 -100 -3 0"},
    {"v\\/", "100 0 -100 4 0 -100 -87 50 87 50 0 -100 0"},
    {"v\\*/", "100 0 -100 -1 4 0 -100 -87 50 87 50 0 -100 -3 0"},
    {"<|", "100 0 0 4 50 87 -100 0 50 -87 50 87 0"},
    {"<.|", "100 0 0 4 50 87 -100 0 50 -87 50 87 1 0 0 0"},
    {"<*|", "100 0 0 -1 4 50 87 -100 0 50 -87 50 87 -3 0"},
    {"<<|", "100 -100 0 4 50 87 -100 0 50 -87 50 87 0"},
    {"<<*|", "100 -100 0 -1 4 50 87 -100 0 50 -87 50 87 -3 0"},
    {"|>", "100 0 0 4 -50 87 100 0 -50 -87 -50 87 0"},
    {"|.>", "100 0 0 4 -50 87 100 0 -50 -87 -50 87 1 0 0 0"},
    {"|*>", "100 0 0 -1 4 -50 87 100 0 -50 -87 -50 87 -3 0"},
    {">|>", "100 100 0 4 -50 87 100 0 -50 -87 -50 87 0"},
    {">|*>", "100 100 0 -1 4 -50 87 100 0 -50 -87 -50 87 -3 0"},
    {"y", "100 0 0 3 -87 50 0 0 87 50 2 0 0 0 -100 0"},
    {"z", "100 0 0 4 -71 71 71 71 -71 -71 71 -71 0"},
    {"(y)", "100 0 0 -4 -100 -100 100 100 3 -87 50 0 0 87 50 2 0 0 0 -100 0"},
    {"(z)", "100 0 0 -4 -100 -100 100 100 4 -71 71 71 71 -71 -71 71 -71 0"},
    {"|", "100 0 0 2 0 -100 0 100 0"},
    {"-", "100 0 0 2 -100 0 100 0 0"},
    {"/", "100 0 0 2 -71 -71 71 71 0"},
    {"\\", "100 0 0 2 71 -71 -71 71 0"},
    {"++", "100 0 0 13 95 30 95 -30 30 -30 30 -95 -30 -95 -30 -30 -95 -30 -95 30 -30 30 -30 95 30 95 30 30 95 30 0"},
    {"+*+", "100 0 0 -1 13 95 30 95 -30 30 -30 30 -95 -30 -95 -30 -30 -95 -30 -95 30 -30 30 -30 95 30 95 30 30 95 "
            "30 -3 0"},
    {"xx", "100 0 0 13 45 89 89 45 42 0 89 -45 45 -89 0 -42 -45 -89 -89 -45 -42 0 -89 45 -45 89 0 42 45 89 0"},
    {"x*x", "100 0 0 -1 13 45 89 89 45 42 0 89 -45 45 -89 0 -42 -45 -89 -89 -45 -42 0 -89 45 -45 89 0 42 45 89 "
            "-3 0"},
    {"#", "100 0 0 2 -35 94 -35 -94 2 35 94 35 -94 2 94 -35 -94 -35 2 94 35 -94 35 0"},
};
const int32_t builtin_glyph_count = sizeof builtin_glyphs / sizeof builtin_glyphs[0];
static_assert(sizeof builtin_glyphs / sizeof builtin_glyphs[0] == 56, "the 56 built-in glyphs");

namespace {

// Each string goes to the set_callback slot in a call of its own, which is why no string ends in a
// comma. The grouping into strings is free as long as every name keeps its "=null".
constexpr const char *CALLBACK_DEFAULTS[] = {
    "draw dc marker=null, draw dc polyline=null",
    "draw dc face=null, draw dc edge=null",
    "draw dc colorized face=null, draw dc colorized marker=null",
    "draw dc line=null, draw dc colorized line=null",
    "draw dc gouraud line=null, draw dc reshaded line=null",
    "draw dc triangle=null, draw dc colorized triangle=null",
    "draw dc gouraud triangle=null, draw dc reshaded triangle=null",
    "draw dc text stroke=null, draw dc text area=null",
    "draw text=null",
    "draw window=null, draw window frame=null",
    "draw 3d geometry=null",
    "draw 3d marker=null, draw 3d polyline=null, draw 3d polygon=null",
    "draw 3d polyhedron=null",
    "draw 3d tristrip=null, draw 3d polyedge=null, draw 3d polymarker=null",
    "draw 3d text=null, draw 3d text stroke=null, draw 3d text area=null",
    "draw segment=null, draw segment tree=null",
    "select marker=null, select polyline=null",
    "select polygon=null, select text=null",
    "select geometry=null, select window=null",
    "select segment=null",
    "draw 3d sphere=null, draw 3d cylinder=null, draw 3d polycylinder=null",
    "draw 3d nurbs curve=null, draw 3d nurbs surface=null",
};

// The strings are applied from top to bottom. The last one repeats for cut geometry the values
// that "everything" receives, so a new gloss or index in one has to be made in the other too if
// they are to stay equal.
constexpr const char *COLOR_DEFAULTS[] = {
    "geometry = window contrast = black, ambient = dark gray, windows = face contrast = lighting = white",
    "edge contrast = line contrast = marker contrast = vertex contrast = text contrast = white",
    "everything = (specular=mirror=white,transmission=emission=black,gloss=5,index=1)",
    "cut edges = light gray, cut faces = dark gray",
    "cut geometry = (specular=mirror=white,transmission=emission=black,gloss=5,index=1)",
};

// "no stereo" and "no anti-alias" also appear in RENDERING_DEFAULTS. The two tables go to
// different slots, so changing the default in one leaves the other as it was.
constexpr const char *DRIVER_OPTION_DEFAULTS[] = {
    "no backing store, border, color consolidation = 1.5625%",
    "control area, no debug, no disable input, no double-buffering",
    "no first color, no fixed colors, no force black-and-white",
    "no gamma correction, landscape orientation, no light scaling",
    "no locater transform, no number of colors",
    "no output format, pen speed = 1.0, no physical size",
    "no selection proximity, no special events",
    "no subscreen, subscreen creating, subscreen moving, subscreen resizing",
    "no subscreen stretching, no title, update interrupts",
    "no use colormap ID, no use window ID, no use window ID2",
    "no write mask, hardcopy resolution = 75, text preference = default",
    "stencil,no stereo,no anti-alias,no isolated",
    "shadow preference=software",
    "no absolute line weight",
    "spotlight interpolation=vertex",
};

// Literals with no comma between them are joined into one option string, as in "no " followed by
// "detail selection". A comma dropped between two entries would therefore compile and run them
// together, for example as "no partial eraseselection sorting".
constexpr const char *HEURISTIC_DEFAULTS[] = {
    "clipping,transformations,no intersecting polygons,backplane cull,no concave polygons,no polygon crossings",
    "no polygon handedness,hidden surfaces,no memory purge,incremental updates,no quick move,no partial erase",
    "selection sorting, related selection limit = 5, internal selection limit = 0, no visual selection, no "
    "detail selection",
    "culling=(view frustum,sub-pixel,no obscuration), no ordered drawing, ordered weights=(everything=0, screen "
    "extent)",
};

// Some options are spread over several strings, and so over several calls: "lodo" over four,
// "nurbs surface" over three, "nurbs curve" and "hidden line removal options" over two each. The
// full set of values results only if the code behind the slot adds the sub-options of a later call
// to the earlier ones instead of replacing the group.
constexpr const char *RENDERING_DEFAULTS[] = {
    "lighting interpolation, color interpolation, color index interpolation, texture interpolation",
    "perspective correction, no local viewer, no atmospheric attenuation",
    "no attribute lock, no debug, technology=standard, quantization=dither",
    "hsr algorithm=hardware z buffer, face displacement=8, general displacement=0",
    "software frame buffer options=(no size limit, retention, color depth=match device)",
    "hidden line removal options=(visibility=on, pattern=4, dim factor=0.5, face displacement=0.5, silhouette "
    "cleanup)",
    " hidden line removal options=(no weight, no color, no image outline, rendered face sorting "
    "algorithm=hardware z buffer)",
    "no lod, lodo=(clamp=-1, threshold=30tpcm2, ratio=0.5, levels=2, min triangle count=25, no conserve memory, "
    "mode=geometry)",
    " lodo=(algorithm=fast)",
    " lodo=(no bounding, usefulness heuristic = volume ratio, no calculation usefulness cutoff)",
    " lodo=(collapse duplicate vertices, fallback = coarsest none)",
    "no display lists,nurbs curve=(no view dependent, budget=512, no continued budget)",
    "nurbs curve=(no max deviation, max angle = 10, max length = 0)",
    "nurbs surface=(max trim curve deviation=0.005, trim curve budget=500)",
    "nurbs surface=(max facet deviation=10, max facet angle=20)",
    "nurbs surface=(max facet width=1.42, budget=10000)",
    "no stereo, stereo separation=3.0, no anti-alias",
    "tessellation=(sphere=(24,12,6,0,-1), cylinder=(24,12,6,0,-1)), geometry options=(dihedral=135, no invert "
    "polycylinders)",
    "transparency=(style=blending, hsr algorithm=z-sort only, hardware, depth peeling options=(layers=4, minimum "
    "area=0))",
    "cut geometry options=(level=entity, tolerance=10%, match color=off)",
    "simple shadow=(off, plane=(0,1,0,1), light=(0,1,0), color='r=0 g=0 b=0', opacity=1, resolution=256, "
    "blurring=1)",
    "depth range=(0,1), screen range=(-1,1,-1,1)",
    "join cutoff angle=170",
};

// The greeking mode is given a value even though the limit is off, so the two settings are
// independent entries here.
constexpr const char *TEXT_FONT_DEFAULTS[] = {
    "name=sans serif, no transforms, size = 0.03sru, size tolerance = 50%, line spacing=1.25",
    "no rotation, no width scale, no extra space, no slant, no greeking limit, greeking mode=lines",
    "no outline, no underline, no strikethrough, no overline, no even spacing, no fill edges",
    "renderer=(default, no cutoff), preference=(driver, no cutoff)",
};

// Calls entry once per string, in array order. N is deduced from the array, so a table can grow
// without a count being kept anywhere. With a null entry the whole table is skipped.
template <size_t N>
void each(void (*entry)(const char *), const char *const (&texts)[N])
{
    if (entry)
        for (const char *text : texts)
            entry(text);
}

/* Defines the built-in glyphs through the glyph slot. */
void define_builtin_glyphs(const tt_root_default_hooks &hooks)
{
    if (!hooks.define_glyph)
        return;
    // One buffer serves all glyphs; clearing it on each pass keeps the numbers of the previous
    // glyph out of the next.
    std::vector<char> program;
    for (const tt_builtin_glyph &glyph : builtin_glyphs) {
        program.clear();
        // p moves to where strtol stopped, and strtol skips the blanks before the next number. The
        // program for ".", "100 0 0 1 0 0 0", thus gives seven bytes.
        for (const char *p = glyph.program; *p;) {
            char *end = nullptr;
            long value = std::strtol(p, &end, 10);
            // strtol leaves end at p when it finds no number, as with trailing blanks or a stray
            // letter. Without this exit the loop would never advance; the numbers read so far are
            // still used.
            if (end == p)
                break;
            // Going through signed char gives the same bit pattern whether plain char is signed or
            // not: -100 becomes the byte 0x9C.
            program.push_back(static_cast<char>(static_cast<signed char>(value)));
            p = end;
        }
        // The size has to be passed because programs contain zero bytes, so a terminator could not
        // mark the end. The bytes stay valid only until the next pass clears the buffer; a
        // receiver that needs them longer must copy them.
        hooks.define_glyph(glyph.name, static_cast<int32_t>(program.size()), program.data());
    }
}

// Adapts TC_Set_Driver to a slot that is called without arguments by fixing the driver function
// here.
void set_null_driver() { TC_Set_Driver(null_driver_function); }

struct tt_root_default_registration {
    tt_root_default_registration() { init_root_default_hooks(); }
};
// Nothing refers to this object by name; it exists for its constructor, which runs during static
// initialisation. Removing it would leave the slots below unfilled unless init_root_default_hooks
// is called from elsewhere.
const tt_root_default_registration root_default_registration;

} // namespace

// Plain assignments to the shared core_hooks, so a repeated call stores the same pointers again
// and replaces whatever else was put in these slots meanwhile.
void init_root_default_hooks()
{
    core_hooks.startup.set_root_defaults = set_default_attributes;
    // The entry points whose code fills no slot of its own; colours, the
    // colour map, handedness, heuristics, rendering options and visibility
    // fill theirs, and the callbacks, driver options, glyphs and the text
    // font and path will with their code.
    tt_root_default_hooks &h = core_hooks.root_defaults;
    h.dolly_camera = TC_Dolly_Camera;
    h.translate_object = TC_Translate_Object;
    h.translate_texture = TC_Translate_Texture;
    h.set_null_driver = set_null_driver;
    h.set_window = TC_Set_Window;
    h.set_window_frame = TC_Set_Window_Frame;
}

// Applies the defaults with the root segment open, so that the setters, which are given no
// segment, have it as their target. Tables go through each, which tests the slot itself; single
// calls through a slot are tested one by one.
void set_default_attributes()
{
    tt_thread_context *context = current_context();
    tt_world *world = _TOLVAR;
    // Leaves before anything is pushed, so there is nothing to undo. No defaults are set in that
    // case and the caller is not told.
    if (!context || !world || !world->root)
        return;
    push_routine_name(context);
    set_routine_name(context, "Set Default Attributes (internal)");
    push_open_segment(context, world->root);
    // A second routine name level, above the one named just before, which needs its own pop at the
    // end.
    push_routine_name(context);
    // A copy, not a reference: a slot filled or changed while the defaults are being applied has
    // no effect on this pass.
    const tt_root_default_hooks hooks = core_hooks.root_defaults;

    if (hooks.dolly_camera)
        hooks.dolly_camera(0, 0, 0);
    if (hooks.translate_object)
        hooks.translate_object(0, 0, 0);
    if (hooks.translate_texture)
        hooks.translate_texture(0, 0, 0);
    each(hooks.set_callback, CALLBACK_DEFAULTS);
    TC_Set_Polygonal_Clip_Region(0, nullptr, "");
    each(hooks.set_color, COLOR_DEFAULTS);
    if (hooks.set_color_map)
        hooks.set_color_map("");
    TC_Set_Conditions("");
    if (hooks.set_null_driver)
        hooks.set_null_driver();
    each(hooks.set_driver_options, DRIVER_OPTION_DEFAULTS);
    TC_Set_Edge_Pattern("---");
    TC_Set_Edge_Weight(1);
    TC_Set_Face_Pattern("SOLID");
    if (hooks.set_handedness)
        hooks.set_handedness("left");
    each(hooks.set_heuristics, HEURISTIC_DEFAULTS);
    TC_Set_Line_Pattern("---");
    TC_Set_Line_Weight(1);
    TC_Set_Marker_Size(1);
    TC_Set_Marker_Symbol("O");
    define_builtin_glyphs(hooks);
    // Unlike the glyphs, the line styles need no slot and are defined even when define_glyph is
    // empty.
    for (const tt_builtin_line_style &style : builtin_line_styles)
        TC_Define_Line_Style(style.name, style.definition);
    {
        // The inner braces end the life of this object straight after set_attribute, so the
        // section does not extend over the setters that follow.
        tt_attribute_setter_section frame;
        set_attribute(TYPE_METAFILE, build_default_metafile, nullptr);
    }
    each(hooks.set_rendering_options, RENDERING_DEFAULTS);
    TC_Set_Selectability("everything=off, windows=v");
    TC_Set_Streaming_Mode("off");
    TC_Set_Text_Alignment("**[");
    each(hooks.set_text_font, TEXT_FONT_DEFAULTS);
    if (hooks.set_text_path)
        hooks.set_text_path(1, 0, 0);
    TC_Set_Text_Spacing(1);
    TC_Set_User_Options("");
    TC_Set_User_Value(0);
    if (hooks.set_visibility)
        hooks.set_visibility("on, no cut geometry");
    if (hooks.set_window)
        hooks.set_window(-1, 1, -1, 1);
    if (hooks.set_window_frame)
        hooks.set_window_frame("on");
    TC_Set_Window_Pattern("SOLID");

    // Undoes the three pushes in reverse order: inner name, open segment, outer name. No guard
    // object does this, so a return added anywhere after the first push must make the matching
    // pops itself, or the root would stay open.
    pop_routine_name(context);
    pop_open_entry(context);
    pop_routine_name(context);
}
