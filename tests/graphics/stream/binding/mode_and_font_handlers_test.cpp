/*
 * mode_and_font_handlers_test.cpp - heuristics, visibility,
 * selectability, text font and font records between streams and the
 * scene: the option texts a record sends per version, the core's texts
 * parsed back, and settings that come through Interpret on one segment
 * and Execute on another, or through a whole file, unchanged.
 */
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/font_handlers.h"
#include "graphics/stream/binding/mode_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using Texts = std::vector<std::string>;

/* A scene toolkit whose graphics-system version the test chooses. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    explicit Versioned_Toolkit(int version = 0)
    {
        // A version of 0 leaves the one the base class set up.
        if (version != 0)
            m_tolvar_version = version;
    }
    /* The version of the file being read, which a header sets. */
    void set_file_version(int version) { m_version = version; }
};

class ModeHandlers : public Scene_Test {};

// Opens path just for the query, so what show prints is that segment's own setting. The text is
// returned as the core words it, which is not always how it was set.
std::string shown(void (*show)(char *), char const *path)
{
    TC_Open_Segment(path);
    std::string text = binding::show_text(show);
    TC_Close_Segment();
    return text;
}

/* Sets text on /original with set, interprets it there with a fresh
 * handler, executes the record on /copy; answers the copy's text. */
template <class Handler>
std::string through_record(void (*set)(char const *), void (*show)(char *), char const *text,
                           Versioned_Toolkit &tk, TK_Status *interpreted = nullptr)
{
    // Both segments are removed first, so a setting left by an earlier call cannot make this one
    // pass.
    TC_Delete_Segment("/original");
    TC_Delete_Segment("/copy");
    TC_Open_Segment("/original");
    set(text);
    Handler handler;
    // The key -1 makes the handler read the open segment, so /original has to stay open until
    // Interpret returns.
    TK_Status status = handler.Interpret(tk, -1, 0);
    TC_Close_Segment();
    if (interpreted != nullptr)
        *interpreted = status;
    // This text matches nothing the core prints, so a caller that compares the result fails
    // visibly even if it passed no status pointer.
    if (status != TK_Normal)
        return "<not interpreted>";
    TC_Open_Segment("/copy");
    // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(handler.Execute(tk), TK_Normal);
    TC_Close_Segment();
    return shown(show, "/copy");
}

/* ---- heuristics ---------------------------------------------------------------------------- */

TEST_F(ModeHandlers, HeuristicsTextsPerVersion)
{
    HTK_Heuristics culling;
    // The mask says which options the record speaks about and the value which of them are on; the
    // culling bits then detail the one option.
    culling.SetMask(TKO_Heuristic_Culling);
    culling.SetValue(TKO_Heuristic_Culling);
    culling.SetCulling(TKO_Heur_Cull_Obscuration);
    EXPECT_EQ(culling.option_texts(1450), Texts{"culling=obscuration"});
    culling.SetPixelThreshold(5);
    // A threshold turns the plain text into a parameter. Version 1450 gets it grouped with the
    // octree choice, 1150 gets the threshold alone, 1149 loses it, and 949 and 749 get no culling
    // text at all.
    EXPECT_EQ(culling.option_texts(1450), Texts{"culling=obscuration=(pixel threshold=5, no use octree)"});
    EXPECT_EQ(culling.option_texts(1150), Texts{"culling=obscuration=pixel threshold=5"});
    EXPECT_EQ(culling.option_texts(1149), Texts{"culling=obscuration"});
    EXPECT_EQ(culling.option_texts(949), Texts{});
    EXPECT_EQ(culling.option_texts(749), Texts{});
    // The threshold goes back to 0 but is still printed below, because the octree flag alone is
    // enough to call for the parameter group.
    culling.SetPixelThreshold(0);
    culling.SetCulling(TKO_Heur_Cull_Obscuration | TKO_Heur_Cull_Use_Octree | TKO_Heur_Cull_View_Frustum |
                       TKO_Heur_Cull_Extent);
    culling.SetMaximumExtent(7);
    EXPECT_EQ(culling.option_texts(1450), (Texts{"culling=view frustum",
                                                 "culling=obscuration=(pixel threshold=0, use octree)",
                                                 "culling=maximum extent=7"}));
    // At 1249 the maximum extent and the octree choice are left out, and a threshold of 0 adds no
    // parameter, so two plain texts remain.
    EXPECT_EQ(culling.option_texts(1249), (Texts{"culling=view frustum", "culling=obscuration"}));
    // With the mask bit still set and the value bit clear, culling is switched off as a whole and
    // the detail bits are ignored.
    culling.SetValue(0);
    EXPECT_EQ(culling.option_texts(1450), Texts{"no culling"});

    // Eight mask bits with three of them in the value: backplane cull and the two selection
    // options come out as "off". The ordered drawing and ordered weights texts appear although
    // their value bits are clear.
    HTK_Heuristics flags;
    flags.SetMask(TKO_Heuristic_Backplane_Cull | TKO_Heuristic_Hidden_Surfaces | TKO_Heuristic_Polygon_Handedness |
                  TKO_Heuristic_Quick_Moves | TKO_Heuristic_Selection_Sorting | TKO_Heuristic_Detail_Selection |
                  TKO_Heuristic_Ordered_Unit | TKO_Heuristic_Ordered_Weights);
    flags.SetValue(TKO_Heuristic_Hidden_Surfaces | TKO_Heuristic_Polygon_Handedness | TKO_Heuristic_Quick_Moves);
    // The extra bits choose the variants of options that are on, here handedness "left" and quick
    // moves "spriting".
    flags.SetExtras(0x03);
    // Weight slot 2 is printed as "distance"; the parse test below finds "priority" in slot 5.
    flags.SetOrderedWeight(2, 2.5f);
    EXPECT_EQ(flags.option_texts(1502),
              (Texts{"hidden surfaces=on", "backplane cull=off", "polygon handedness=left", "quick moves=spriting",
                     "selection sorting=off", "detail selection=off", "ordered drawing=unit",
                     "ordered weights=distance=2.5"}));
    // At 659 the selection and ordered options are not sent, while the first four texts stay the
    // same.
    EXPECT_EQ(flags.option_texts(659),
              (Texts{"hidden surfaces=on", "backplane cull=off", "polygon handedness=left", "quick moves=spriting"}));
}

TEST_F(ModeHandlers, HeuristicsParse)
{
    HTK_Heuristics h;
    // The plural is accepted for the option the core also calls "backplane cull".
    ASSERT_TRUE(h.parse("backplane culls"));
    EXPECT_EQ(h.GetMask(), 0x02);
    EXPECT_EQ(h.GetValue(), 0x02);

    HTK_Heuristics all;
    // The string nests groups two deep, so commas inside parentheses must not end the outer item:
    // the octree choice belongs to obscuration, which in turn belongs to culling.
    ASSERT_TRUE(all.parse("no clipping,polygon handedness=left,quick moves=spriting,related selection limit=4,"
                          "internal selection limit=(shell=7,no polyline),culling=(view frustum,"
                          "obscuration=(pixel threshold=3,use octree),no maximum extent),ordered drawing=unit,"
                          "ordered weights=(distance=2.000000,priority=0.500000),visual selection"));
    EXPECT_EQ(all.GetMask(), 0x100 | 0x04 | 0x08 | 0x40 | 0x80 | 0x400000 | 0x10000 | 0x100000 | 0x200000 | 0x8000);
    // The value is a subset of the mask. A bit found in the mask alone, such as 0x100, is an
    // option that was mentioned without its value bit being set.
    EXPECT_EQ(all.GetValue(), 0x04 | 0x08 | 0x40 | 0x80 | 0x10000 | 0x100000 | 0x200000);
    EXPECT_EQ(all.GetExtras(), 0x03);
    EXPECT_EQ(all.GetRelatedSelectionLimit(), 4);
    EXPECT_EQ(all.GetInternalSelectionLimit(), 7);
    EXPECT_EQ(all.GetCulling(), 0x01 | 0x02 | 0x100 | 0x80 | 0x40);
    EXPECT_EQ(all.GetPixelThreshold(), 3);
    // One bit per slot that was given: slots 2 and 5 make 0x04 + 0x20 = 0x24.
    EXPECT_EQ(all.GetOrderedWeightsMask(), 0x24);
    EXPECT_FLOAT_EQ(all.GetOrderedWeight(2), 2);
    EXPECT_FLOAT_EQ(all.GetOrderedWeight(5), 0.5f);

    HTK_Heuristics bad;
    // A good first item does not save the text; one unknown name makes the whole parse fail, and
    // so does an unknown name inside a group.
    EXPECT_FALSE(bad.parse("clipping,no such heuristic"));
    EXPECT_FALSE(bad.parse("culling=(sideways)"));
}

TEST_F(ModeHandlers, HeuristicsSurviveInterpretAndExecute)
{
    char const *const settings[] = {
        "backplane cull, no hidden surfaces",
        "polygon handedness=left, quick moves=spriting, no memory purge",
        "related selection limit=4, internal selection limit=(shell=7, no polyline)",
        "culling=(view frustum, obscuration=(pixel threshold=3, use octree), maximum extent=9)",
        "no culling",
        "ordered drawing=unit, ordered weights=(distance=2, priority=0.5)",
        "no ordered drawing, selection sorting, exclude bounding, detail selection",
        "clipping, no transformations, intersecting polygons, polygon crossings, concave polygons, "
        "incremental updates, partial erase",
    };
    // The texts of 1502 include the ordered drawing options, which lower versions such as 659
    // leave out and which would then be lost on the way.
    Versioned_Toolkit tk(1502);
    for (char const *setting : settings) {
        TC_Open_Segment("/reference");
        TC_Set_Heuristics(setting);
        TC_Close_Segment();
        // The expected text is what the core prints after the setting is made directly, so
        // spacing, order and wording of the input do not matter.
        std::string reference = shown(TC_Show_Heuristics, "/reference");
        TC_Delete_Segment("/reference");
        EXPECT_EQ(through_record<HTK_Heuristics>(TC_Set_Heuristics, TC_Show_Heuristics, setting, tk), reference)
            << setting;
    }
}

/* ---- visibility ---------------------------------------------------------------------------- */

TEST_F(ModeHandlers, VisibilityTextsPerVersion)
{
    // The arguments of option_texts are the graphics version, the file version and whether shadow
    // emission may be sent. A record that covers every kind with one answer shrinks to a single
    // "on" or "off".
    HTK_Visibility all;
    all.SetGeometry(0x37FFFFF);
    all.SetValue(0x37FFFFF);
    EXPECT_EQ(all.option_texts(1502, 1320, false), Texts{"on"});
    all.SetValue(0);
    EXPECT_EQ(all.option_texts(1502, 1320, false), Texts{"off"});
    // 0x1FFFFFF lacks the bit 0x2000000 that 0x37FFFFF has. It counts as complete for file version
    // 1319, but for 1320 one kind is missing and the short form would claim too much.
    all.SetGeometry(0x1FFFFFF);
    all.SetValue(0x1FFFFFF);
    EXPECT_EQ(all.option_texts(1502, 1319, false), Texts{"on"}) << "older files know fewer kinds";
    EXPECT_NE(all.option_texts(1502, 1320, false), Texts{"on"});

    HTK_Visibility two;
    two.SetGeometry(0x01 | 0x02);
    two.SetValue(0x01);
    EXPECT_EQ(two.option_texts(1502, 1320, false), (Texts{"faces=on", "edges=off"}));

    // Six kinds, of which markers and cut edges are on. The bit 0x20000 is shadow emission: it
    // gives no text until the last argument is true, and then it comes last.
    HTK_Visibility markers;
    markers.SetGeometry(0x08 | 0x200000 | 0x100000 | 0x400000 | 0x1000000 | 0x20000);
    markers.SetValue(0x08 | 0x100000);
    EXPECT_EQ(markers.option_texts(1502, 1320, false),
              (Texts{"markers only=on", "vertices=off", "edges=adjacent=off", "cut geometry=edges=on",
                     "cut geometry=faces=off"}));
    // An old graphics version gets other spellings, "markers" and "cut edges", and the kinds it
    // has no text for are dropped.
    EXPECT_EQ(markers.option_texts(749, 1320, false), (Texts{"markers=on", "cut edges=on"}));
    // Here the file version is the old one: vertices get no text of their own, and markers are
    // sent under the plain name.
    EXPECT_EQ(markers.option_texts(1502, 704, false),
              (Texts{"markers=on", "edges=adjacent=off", "cut geometry=edges=on", "cut geometry=faces=off"}));
    EXPECT_EQ(markers.option_texts(1502, 1320, true).back(), "shadows=emitting=off");
}

TEST_F(ModeHandlers, VisibilityParse)
{
    // Expected mask and value for each text. "edges=(perimeters,no hard)" touches just the two
    // kinds named, while "edges=perimeters only" takes in the other edge kinds as well, leaving
    // perimeters as the one bit that is on.
    struct Case {
        char const *text;
        int mask, value;
    } const cases[] = {
        {"on", 0x37FFFFF | 0x800000, 0x37FFFFF},
        {"faces=off", 0x01, 0},
        {"edges=(perimeters,no hard)", 0x2000 | 0x8000 | 0x80, 0x2000},
        {"edges=perimeters only", 0x300F002 | 0x80 | 0x800000, 0x2000},
        {"markers=on,lights=(faces,no edges)", 0x200008 | 0x600 | 0x80, 0x200008 | 0x200},
        {"cut geometry=(edges,no faces),shadows=off", 0x500000 | 0xE0000 | 0x80, 0x100000},
        {"windows=on,string cursors=off,cutting planes=on", 0x20 | 0x100 | 0x10000 | 0x80, 0x20 | 0x10000},
    };
    for (Case const &c : cases) {
        // A fresh handler per case, so bits from one text cannot mix into the next.
        HTK_Visibility v;
        ASSERT_TRUE(v.parse(c.text)) << c.text;
        EXPECT_EQ(v.GetGeometry(), c.mask) << c.text;
        EXPECT_EQ(v.GetValue(), c.value) << c.text;
    }
    HTK_Visibility bad;
    // An unknown answer to a known kind fails just as an unknown kind does.
    EXPECT_FALSE(bad.parse("faces=sometimes"));
    EXPECT_FALSE(bad.parse("ghosts=on"));
}

/* Each kind's own answer, "kind:answer". */
std::vector<std::string> visibility_kinds(char const *path)
{
    // The kind is put before its answer so that a failed comparison of two lists names the kinds
    // that differ.
    std::vector<std::string> out;
    TC_Open_Segment(path);
    for (char const *kind : {"faces", "lines", "markers only", "vertices", "text", "windows", "images",
                             "string cursors", "cutting planes", "lights", "edges", "edges=perimeters", "edges=hard",
                             "edges=adjacent", "edges=generics", "cut geometry", "shadows"}) {
        // show_text expects a callable that takes just the buffer, so the lambda carries the kind
        // along.
        std::string answer = binding::show_text([kind](char *text) { TC_Show_One_Visibility(kind, text); });
        out.push_back(std::string(kind) + ":" + answer);
    }
    TC_Close_Segment();
    return out;
}

TEST_F(ModeHandlers, VisibilitySurvivesInterpretAndExecute)
{
    char const *const settings[] = {
        "on",
        "off",
        "faces=on, edges=off",
        "edges=(perimeters, no hard), lines=off",
        "markers only=on, vertices=off, text=off, images=off",
        "lights=(faces, no edges), windows=off, string cursors=on",
        "cut geometry=(edges, no faces), cutting planes=off",
        "edges=adjacent only",
        "geometry=off",
    };
    Versioned_Toolkit tk(1502);
    // No file is read here, so no header sets the file version. It is set by hand because the
    // choice between the short "on" and single kinds depends on it.
    tk.set_file_version(1502);
    for (char const *setting : settings) {
        // The core may print one setting in more than one way ("on" or
        // every kind on): compare kind by kind.
        TC_Open_Segment("/reference");
        TC_Set_Visibility(setting);
        TC_Close_Segment();
        std::vector<std::string> reference = visibility_kinds("/reference");
        TC_Delete_Segment("/reference");
        // The returned text is not used; what matters is that /copy stays behind with the executed
        // setting for the query on the next line.
        through_record<HTK_Visibility>(TC_Set_Visibility, TC_Show_Visibility, setting, tk);
        EXPECT_EQ(visibility_kinds("/copy"), reference) << setting;
    }
}

/* ---- selectability ------------------------------------------------------------------------- */

TEST_F(ModeHandlers, SelectabilityTexts)
{
    // The geometry bits say which kinds are mentioned, and each action has its own set of kinds.
    // Down prints as "v" and Set_Bang as "!".
    HTK_Selectability faces;
    faces.SetGeometry(0x01);
    faces.SetActionSet(TK_Selectability::Down, 0x01);
    faces.SetActionSet(TK_Selectability::Set_Bang, 0x01);
    EXPECT_EQ(faces.option_texts(1502), Texts{"faces=v!"});
    // The bang is still set, but without an action to modify the kind comes out as "off".
    faces.SetActionSet(TK_Selectability::Down, 0);
    EXPECT_EQ(faces.option_texts(1502), Texts{"faces=off"});

    HTK_Selectability kinds;
    // Each kind shows another combination: markers take Up and O, vertices Move_Down, windows O
    // alone and lights no action. The bit 0x80 produces no text.
    kinds.SetGeometry(0x08 | 0x4000 | 0x20 | 0x200 | 0x80);
    kinds.SetActionSet(TK_Selectability::Up, 0x08);
    kinds.SetActionSet(TK_Selectability::Move_Down, 0x4000);
    kinds.SetActionSet(TK_Selectability::Set_O, 0x20 | 0x08);
    EXPECT_EQ(kinds.option_texts(1502), (Texts{"markers only=^O", "vertices=*", "window=O", "lights=off"}));
    // Version 749 gets no text for vertices, and "markers only" becomes plain "markers".
    EXPECT_EQ(kinds.option_texts(749), (Texts{"markers=^O", "window=O", "lights=off"}));
}

TEST_F(ModeHandlers, SelectabilityParse)
{
    HTK_Selectability s;
    ASSERT_TRUE(s.parse("windows=off,geometry=on!,lights=^*O"));
    // "geometry" spreads over 0x435F, which does not contain the window bit 0x20. That is why
    // "windows=off" before it is not switched on again.
    EXPECT_EQ(s.GetGeometry(), 0x20 | 0x435F | 0x200 | 0x80);
    // "on" parses as Down, and the "!" after it puts the same kinds into Set_Bang.
    EXPECT_EQ(s.GetActionSet(TK_Selectability::Down), 0x435F);
    EXPECT_EQ(s.GetActionSet(TK_Selectability::Set_Bang), 0x435F);
    EXPECT_EQ(s.GetActionSet(TK_Selectability::Up), 0x200);
    EXPECT_EQ(s.GetActionSet(TK_Selectability::Move_Down), 0x200);
    EXPECT_EQ(s.GetActionSet(TK_Selectability::Set_O), 0x200);
    EXPECT_EQ(s.GetGeometry() & s.GetActionSet(TK_Selectability::Down) & 0x20, 0) << "windows stay off";
    HTK_Selectability bad;
    // "v" is a known action, but the "q" after it makes the whole text fail.
    EXPECT_FALSE(bad.parse("faces=vq"));
}

TEST_F(ModeHandlers, SelectabilitySurvivesInterpretAndExecute)
{
    char const *const settings[] = {
        "everything=off",
        "faces=v!, edges=off",
        "windows=^, markers only=*O, vertices=on",
        "geometry=on, windows=off",
        "lights=v^, text=off, images=O, string cursors=*",
    };
    Versioned_Toolkit tk(1502);
    for (char const *setting : settings) {
        TC_Open_Segment("/reference");
        TC_Set_Selectability(setting);
        TC_Close_Segment();
        // Here one text per segment is enough for the comparison, unlike visibility, which is
        // compared kind by kind.
        std::string reference = shown(TC_Show_Selectability, "/reference");
        TC_Delete_Segment("/reference");
        EXPECT_EQ(through_record<HTK_Selectability>(TC_Set_Selectability, TC_Show_Selectability, setting, tk),
                  reference)
            << setting;
    }
}

/* ---- text fonts ---------------------------------------------------------------------------- */

TEST_F(ModeHandlers, TextFontTexts)
{
    HTK_Text_Font font;
    // Greeking limit is in the mask but not in the value, hence "no greeking limit" below.
    font.SetMask(TKO_Font_Size | TKO_Font_Rotation | TKO_Font_Greeking_Limit | TKO_Font_Renderer | TKO_Font_Bold);
    font.SetValue(TKO_Font_Size | TKO_Font_Rotation | TKO_Font_Renderer | TKO_Font_Bold);
    // Unit 3 is points, and a negative rotation stands for "follow path" rather than for an angle.
    font.SetSize(12, 3);
    font.SetRotation(-1);
    EXPECT_EQ(font.option_texts(1502),
              (Texts{"size=12 points", "rotation=follow path", "no greeking limit", "bold"}))
        << "a cutoff of -1 sends no cutoff";
    // A cutoff of 0 is a statement of its own and is sent as "no cutoff", while -1 means that
    // nothing was said.
    font.SetRendererCutoff(0, 0);
    // The first value is the renderer for smaller text and the second the one for larger text; -1
    // leaves the larger one out.
    font.SetRenderers(2, -1);
    EXPECT_EQ(font.option_texts(1502).back(), "renderer=no cutoff");
    EXPECT_EQ(font.option_texts(1502)[3], "bold");
    EXPECT_EQ(font.option_texts(1502)[4], "renderer=smaller=truetype");
    // Unit 4 is pixels. The cutoff stays the last text, after the choice of renderers.
    font.SetRendererCutoff(8, 4);
    EXPECT_EQ(font.option_texts(1502).back(), "renderer=cutoff=8 pixels");
    // Version 1269 gets neither bold nor any renderer text; the three older options are unchanged.
    EXPECT_EQ(font.option_texts(1269), (Texts{"size=12 points", "rotation=follow path", "no greeking limit"}));
}

TEST_F(ModeHandlers, TextFontParse)
{
    HTK_Text_Font font;
    ASSERT_TRUE(font.parse("name=(\"my font\",sans serif),size=12.000000 points,rotation=follow path,"
                           "slant=10.000000 degrees,no bold,renderer=(smaller=truetype,larger=driver,cutoff=3 "
                           "pixels),greeking limit=2.000000,transforms=character position only"));
    // The outer parentheses are removed, but the quotes stay, since they hold together a name that
    // contains a blank.
    EXPECT_STREQ(font.GetNames(), "\"my font\",sans serif");
    EXPECT_FLOAT_EQ(font.GetSize(), 12);
    EXPECT_EQ(font.GetSizeUnits(), 3);
    EXPECT_LT(font.GetRotation(), 0);
    EXPECT_FLOAT_EQ(font.GetSlant(), 10);
    EXPECT_EQ(font.GetRenderers()[0], 2);
    EXPECT_EQ(font.GetRenderers()[1], 1);
    EXPECT_FLOAT_EQ(font.GetRendererCutoff(), 3);
    EXPECT_EQ(font.GetRendererCutoffUnits(), 4);
    // The text gives no preference, so its cutoff keeps the -1 that means nothing was said.
    EXPECT_FLOAT_EQ(font.GetPreferenceCutoff(), -1);
    EXPECT_EQ(font.GetGreekingLimitUnits(), 6) << "a bare number has the empty unit";
    EXPECT_NE(font.GetTransforms(), 1);
    unsigned int const mask = TKO_Font_Names | TKO_Font_Size | TKO_Font_Rotation | TKO_Font_Slant | TKO_Font_Bold |
                              TKO_Font_Renderer | TKO_Font_Greeking_Limit | TKO_Font_Transforms;
    // The two extended bits join the mask without being named in the text, and they do not appear
    // in the value. Bold is the one named option missing from the value, because of "no bold".
    EXPECT_EQ(font.GetMask(), mask | TKO_Font_Extended | TKO_Font_Extended2);
    EXPECT_EQ(font.GetValue(), mask & ~TKO_Font_Bold);

    HTK_Text_Font bad;
    // A known option with an unknown unit fails, and so does an unknown option.
    EXPECT_FALSE(bad.parse("size=12 furlongs"));
    EXPECT_FALSE(bad.parse("sparkle"));
}

TEST_F(ModeHandlers, TextFontSurvivesInterpretAndExecute)
{
    char const *const settings[] = {
        "name=sans serif, size=12 points",
        "name=(\"first font\", roman), size tolerance=2 pixels, no transforms",
        "rotation=follow path, slant=10, width scale=1.5",
        "rotation=30, extra space=0.1 oru, line spacing=1.25",
        "bold, no italic, underline, no overline, strikethrough, outline, fill edges, uniform spacing",
        "greeking limit=3 pixels, greeking mode=box",
        "renderer=(smaller=truetype, larger=driver, cutoff=12 points), preference=(smaller=bitmap, "
        "larger=outline, no cutoff)",
        "transforms=character position only",
    };
    Versioned_Toolkit tk(1502);
    for (char const *setting : settings) {
        TC_Open_Segment("/reference");
        TC_Set_Text_Font(setting);
        TC_Close_Segment();
        std::string reference = shown(TC_Show_Text_Font, "/reference");
        TC_Delete_Segment("/reference");
        // Without this check a setting that the core refused would compare two empty texts and
        // pass.
        ASSERT_NE(reference, "") << setting;
        EXPECT_EQ(through_record<HTK_Text_Font>(TC_Set_Text_Font, TC_Show_Text_Font, setting, tk), reference)
            << setting;
    }
}

/* ---- fonts --------------------------------------------------------------------------------- */

TEST_F(ModeHandlers, FontOptionsGiveEncodingAndLookup)
{
    // Several encoding names begin with another one: "unicode32" must give 6 and not the 5 of
    // "unicode", and "iso latin one" 0 and not the 1 of "iso latin". In the case without a blank
    // after the comma, the lookup is not picked up.
    struct Case {
        char const *options;
        int encoding;
        char const *lookup;
    } const cases[] = {
        {"encoding=unicode32, lookup=stream lookup", 6, "stream lookup"},
        {"encoding=unicode32", 6, ""},
        {"encoding=unicode", 5, ""},
        {"encoding=iso latin one, lookup=x", 0, "x"},
        {"encoding=iso latin", 1, ""},
        {"encoding=16", 4, ""},
        {"encoding=euc,lookup=x", 3, ""},
        {"", 0, ""},
    };
    for (Case const &c : cases) {
        // Neither start value is expected in any case, so the empty options text also proves that
        // both results are written.
        int encoding = -1;
        std::string lookup = "?";
        HTK_Font::read_options(c.options, &encoding, &lookup);
        EXPECT_EQ(encoding, c.encoding) << c.options;
        EXPECT_EQ(lookup, c.lookup) << c.options;
    }
}

// Does nothing when called; it exists so that "stream lookup" can be defined as a callback name.
void nothing_to_look_up() {}

/* The glyph data of the built-in font, which any font may be defined
 * with. */
std::vector<char> builtin_glyphs()
{
    char options[256] = {};
    int32_t length = 0;
    // The size is asked for first so that the second call has a buffer that fits. A length of 0 or
    // less gives an empty vector, which the callers reject before going on.
    TC_Show_Font_Size("dorudad", options, &length);
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0));
    TC_Show_Font("dorudad", options, &length, data.data());
    return data;
}

TEST_F(ModeHandlers, FontKeepsEncodingLookupAndData)
{
    std::vector<char> const data = builtin_glyphs();
    ASSERT_FALSE(data.empty());
    int32_t const length = static_cast<int32_t>(data.size());
    // The name is defined before the font whose options refer to it.
    TC_Define_Callback_Name("stream lookup", nothing_to_look_up);
    TC_Define_Font("stream font", "encoding=unicode, lookup=stream lookup", length, data.data());
    Versioned_Toolkit tk;
    HTK_Font font;
    // For a font the name is passed in place of a variant, and the key is not used to find it.
    ASSERT_EQ(font.Interpret(tk, -1, "stream font"), TK_Normal);
    EXPECT_STREQ(font.GetName(), "stream font");
    EXPECT_EQ(font.GetEncoding(), 5);
    EXPECT_STREQ(font.GetLookup(), "stream lookup");
    // Must hold before the bytes are compared, because the next line reads data.size() bytes from
    // the record.
    ASSERT_EQ(font.GetFontDataLength(), length);
    // Both strings are built with an explicit length, so zero bytes in the glyph data are compared
    // and do not end the text early.
    EXPECT_EQ(std::string(font.GetFontData(), data.size()), std::string(data.data(), data.size()));

    TC_Define_Font("latin font", "encoding=iso latin", length, data.data());
    HTK_Font latin;
    ASSERT_EQ(latin.Interpret(tk, -1, "latin font"), TK_Normal);
    EXPECT_EQ(latin.GetEncoding(), 1) << "the longest name the text continues with";
    EXPECT_STREQ(latin.GetLookup(), "");

    // Executed, the record defines the same font again.
    font.SetName("stream font again");
    ASSERT_EQ(font.Execute(tk), TK_Normal);
    HTK_Font again;
    // Read back under the new name, so the result comes from the executed record and not from the
    // font defined first.
    ASSERT_EQ(again.Interpret(tk, -1, "stream font again"), TK_Normal);
    EXPECT_EQ(again.GetEncoding(), 5);
    EXPECT_STREQ(again.GetLookup(), "stream lookup");
    EXPECT_EQ(again.GetFontDataLength(), length);

    HTK_Font unknown;
    // The encodings in the options test run from 0 to 6; a number beyond them has no name to
    // define the font with.
    unknown.SetEncoding(9);
    EXPECT_EQ(unknown.Execute(tk), TK_Error);
}

/* ---- whole files --------------------------------------------------------------------------- */

TEST_F(ModeHandlers, SettingsSurviveAWholeFile)
{
    TC_Open_Segment("/scene");
    TC_Set_Heuristics("backplane cull, culling=(view frustum, obscuration=pixel threshold=4)");
    TC_Set_Visibility("faces=on, edges=(perimeters, no hard), markers only=off");
    TC_Set_Selectability("faces=v!, windows=^");
    TC_Set_Text_Font("name=roman, size=12 points, bold, rotation=follow path");
    TC_Open_Segment("child");
    TC_Set_Visibility("off");
    TC_Close_Segment();
    // Kinds in the top byte of the record's mask.
    TC_Open_Segment("adjacent");
    // In the visibility tests above the adjacent edges have the bit 0x1000000, so a mask cut to
    // three bytes would lose this setting.
    TC_Set_Visibility("edges=adjacent only");
    TC_Close_Segment();
    std::string file = scene_stream::temp_file("modes.tsf");
    scene_stream::Recording_Toolkit writer;
    // Written while /scene is open, because the open segment is the one that goes into the file.
    // The writer records its messages so that a failure can print the first of them.
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &writer), TK_Complete)
        << (writer.messages().empty() ? "" : writer.messages()[0]);
    TC_Close_Segment();

    TC_Open_Segment("/copy");
    // The file is read into the open segment, which puts the children below /copy under the same
    // names as below /scene.
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    // The empty path stands for the top segment itself, so it is compared along with both
    // children.
    for (char const *path : {"", "/child", "/adjacent"}) {
        std::string original = std::string("/scene") + path;
        std::string copy = std::string("/copy") + path;
        for (auto show : {TC_Show_Heuristics, TC_Show_Visibility, TC_Show_Selectability, TC_Show_Text_Font})
            EXPECT_EQ(shown(show, copy.c_str()), shown(show, original.c_str())) << path;
    }
    // Equal texts would also result if nothing had been set or read at all; this rules that out
    // for the text font.
    EXPECT_NE(shown(TC_Show_Text_Font, "/copy"), "");
}

TEST_F(ModeHandlers, ADefinedFontAndTheTextFontNamingItSurviveAWholeFile)
{
    std::vector<char> const data = builtin_glyphs();
    ASSERT_FALSE(data.empty());
    TC_Define_Font("scene font", "encoding=iso latin", static_cast<int32_t>(data.size()), data.data());
    TC_Open_Segment("/scene");
    TC_Set_Text_Font("name=\"scene font\", size=0.5 oru");
    // Taken before the system is reset, since the reset discards /scene and the font.
    std::string const text_font = binding::show_text([](char *out) { TC_Show_Text_Font(out); });
    std::string file = scene_stream::temp_file("font.tsf");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();

    // A fresh system knows no such font until the file defines it.
    TC_Reset_System();
    char options[256] = {};
    int32_t length = -1;
    TC_Show_Font_Size("scene font", options, &length);
    ASSERT_EQ(length, -1);
    TC_Open_Segment("/copy");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    // The text font names the font, so this equality and the size check below together show that
    // the definition and its use both arrived.
    EXPECT_EQ(binding::show_text([](char *out) { TC_Show_Text_Font(out); }), text_font);
    TC_Close_Segment();
    TC_Show_Font_Size("scene font", options, &length);
    EXPECT_EQ(length, static_cast<int32_t>(data.size()));
    EXPECT_STREQ(options, "encoding=iso latin");
}

TEST_F(ModeHandlers, AnUnplacedItemIsAParseError)
{
    // A text font whose name the record cannot carry is not the case
    // here; an unknown unit is: the core never prints one, so the parser
    // is fed directly, and Interpret reports the message on its own text.
    Versioned_Toolkit tk;
    HTK_Text_Font font;
    EXPECT_FALSE(font.parse("size=3 leagues"));
    TC_Open_Segment("/plain");
    HTK_Heuristics heuristics;
    // An empty segment is a success and not a parse error: the mask stays 0 and no message is
    // reported.
    EXPECT_EQ(heuristics.Interpret(tk, -1, 0), TK_Normal) << "nothing set parses to nothing";
    EXPECT_EQ(heuristics.GetMask(), 0);
    TC_Close_Segment();
    EXPECT_TRUE(tk.messages.empty());
    EXPECT_STREQ(tk_msg::kInterpretParse, "interpret parse error");
}

} // namespace
