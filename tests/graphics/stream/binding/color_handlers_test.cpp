/*
 * color_handlers_test.cpp - the colour, colour map and callback records
 * applied to the scene, and a segment's colour split into colour records
 * by the composite: the channel walk per graphics-system version, the
 * texts set, the smallest record per item, and the core's options left as
 * they were on every path.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tests/graphics/stream/binding/binding_test_support.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

// Three points of three coordinates each.
float const kTriangle[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// A face is its vertex count followed by that many point indices, so one triangle takes four
// entries, which is the list length passed to the shell call.
int32_t const kTriangleFace[] = {3, 0, 1, 2};

/* A one-triangle shell in the open segment (shells take colours of their
 * own). */
TC_Key insert_triangle()
{
    return TC_KInsert_Shell(3, kTriangle, 4, kTriangleFace);
}

/* A scene toolkit whose graphics-system version the test chooses. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    // Version 0 leaves the version that the base class set; any other value replaces it after the
    // base is built.
    explicit Versioned_Toolkit(int version = 0)
    {
        if (version != 0)
            m_tolvar_version = version;
    }
};

// Gives the colour text of the segment itself, empty when it has none. It opens and closes the
// path on its own, so the caller needs no open segment.
std::string shown_color(char const *path)
{
    TC_Open_Segment(path);
    std::string text = binding::show_text([](char *out) { TC_Show_Color(out); });
    TC_Close_Segment();
    return text;
}

// Used after calls that may switch error reports off while they probe the core: each test expects
// \"on\" again, whether the call succeeded or failed.
std::string errors_option()
{
    return binding::show_one_system_option("errors");
}

class ColorHandlers : public Scene_Test {
protected:
    /* Runs handler's Execute with path open. */
    TK_Status execute_in(char const *path, BBaseOpcodeHandler &handler, HStreamFileToolkit &tk)
    {
        // Execute acts on whatever is open, so the segment is opened around it and closed again
        // even when the handler fails; the status is handed on unchanged.
        TC_Open_Segment(path);
        TK_Status status = handler.Execute(tk);
        TC_Close_Segment();
        return status;
    }
};

/* ---- the channel walk ---------------------------------------------------------------------- */

TEST_F(ColorHandlers, ChannelWordsFollowTheMaskAndTheVersion)
{
    // The rows sit on both sides of version limits. Mask 0x10000 gives \"edge contrast\" at 1150
    // and nothing at 1149; 0x1000 means \"front\" at 700 but the whole \"face\" at 659, where
    // 0x2000 alone gives nothing. Combined bits fold into one word: 0x701F becomes \"geometry\"
    // and takes 0x0200 in with it, while 0x0020 still adds \"windows\".
    struct Case {
        int mask, version;
        std::vector<std::string> words;
    } const cases[] = {
        {0x701F | 0x0200, 1502, {"geometry"}},
        {0x701F | 0x0020, 1502, {"geometry", "windows"}},
        {0x100000, 1500, {"cut edge", "text contrast"}},
        {0x100000, 900, {"cut edge"}},
        {0x100000, 849, {}},
        {0x400000 | 0x10000, 1150, {"cut face", "edge contrast"}},
        {0x10000, 1149, {}},
        {0x3000, 700, {"face"}},
        {0x1000, 700, {"front"}},
        {0x2000 | 0x0001, 700, {"face"}},
        {0x1000, 659, {"face"}},
        {0x2000, 659, {}},
        {0x1000 | 0x2000, 1502, {"face"}},
        {0x0008 | 0x4000, 1502, {"markers"}},
        {0x0008, 1502, {"markers only"}},
        {0x4000, 1502, {"vertices"}},
        {0x0008, 749, {"markers"}},
        {0x0002 | 0x0004 | 0x0010 | 0x0200, 1502, {"edges", "lines", "text", "lighting"}},
        {0x0100 | 0x0400 | 0x0800, 1502, {"ambient", "face contrast", "window contrast"}},
        {0x20000 | 0x40000 | 0x80000, 1502, {"line contrast", "marker contrast", "vertex contrast"}},
    };
    for (Case const &c : cases) {
        std::vector<std::string> words;
        // The words are copied into strings so that the comparison below is by content and not by
        // pointer.
        for (char const *word : binding::color_channel_words(c.mask, c.version))
            words.push_back(word);
        EXPECT_EQ(words, c.words) << std::hex << c.mask << std::dec << " at " << c.version;
    }
}

/* ---- Execute: what the records set --------------------------------------------------------- */

TEST_F(ColorHandlers, EachRecordSetsWhatTheCoresOwnCallsSet)
{
    Versioned_Toolkit tk(1502);
    int i = 0;
    // Runs the record in one segment and the direct core calls in another, then compares the
    // colour texts. An ASSERT in here leaves only the lambda, so later records are still tried;
    // the number has already moved on by then, so they get fresh segments.
    auto expect_same = [&](BBaseOpcodeHandler &handler, auto const &direct) {
        std::string got = "/got" + std::to_string(i);
        std::string expected = "/expected" + std::to_string(i++);
        ASSERT_EQ(execute_in(got.c_str(), handler, tk), TK_Normal);
        TC_Open_Segment(expected.c_str());
        direct();
        TC_Close_Segment();
        // Without this check two segments that both stayed empty would count as equal.
        EXPECT_NE(shown_color(expected.c_str()), "");
        EXPECT_EQ(shown_color(got.c_str()), shown_color(expected.c_str())) << handler.Opcode();
    };

    HTK_Color_RGB rgb;
    rgb.SetGeometry(0x701F | 0x0200);
    rgb.SetRGB(1, 0.5f, 0);
    expect_same(rgb, [] { TC_Set_Color_By_Value("geometry", "rgb", 1, 0.5, 0); });

    // Index 300 does not fit in one byte, so the record with opcode 0x09 is used. Mask 0x0003
    // names two targets, and the one record has to equal two direct calls.
    HTK_Color_By_Index index(0x09);
    index.SetGeometry(0x0003);
    index.SetIndex(300);
    expect_same(index, [] {
        TC_Set_Color_By_Index("face", 300);
        TC_Set_Color_By_Index("edges", 300);
    });

    // The cut face bit lies above the low byte and is given together with both extension flags, as
    // in the masks that the composite produces further down (0x408080).
    HTK_Color_By_FIndex findex;
    findex.SetGeometry(TKO_Geo_Cut_Face | TKO_Geo_Extended | TKO_Geo_Extended2);
    findex.SetIndex(2.5f);
    expect_same(findex, [] { TC_Set_Color_By_FIndex("cut face", 2.5); });

    // Space 1 has to reach the core as \"hls\", with the three numbers passed on as they are.
    HTK_Color_By_Value hls;
    hls.SetGeometry(TKO_Geo_Window);
    hls.SetSpace(1);
    hls.SetValue(120, 0.5f, 1);
    expect_same(hls, [] { TC_Set_Color_By_Value("windows", "hls", 120, 0.5, 1); });

    // One material record for two targets is expected to set the same component list on each of
    // them. The diffuse colour leads the list without a label, while the specular one is named.
    HTK_Color material;
    material.SetGeometry(TKO_Geo_Edge | TKO_Geo_Text);
    material.SetChannelName(TK_Color::Diffuse, "red");
    material.SetChannelRGB(TK_Color::Specular, 1, 1, 1);
    material.SetGloss(0.5f);
    expect_same(material, [] {
        TC_Set_Color("edges=(red,specular=R=1 G=1 B=1,gloss=0.5)");
        TC_Set_Color("text=(red,specular=R=1 G=1 B=1,gloss=0.5)");
    });
}

TEST_F(ColorHandlers, OlderGraphicsSystemsSetFewerChannels)
{
    // The same mask is executed under both versions. At 1500 it colours the cut edges and the text
    // contrast, at 900 the cut edges alone, so the extra target depends on the version and not on
    // the record.
    struct Case {
        int version;
        bool text_contrast;
    } const cases[] = {{1500, true}, {900, false}};
    int i = 0;
    for (Case const &c : cases) {
        Versioned_Toolkit tk(c.version);
        HTK_Color_RGB rgb;
        rgb.SetGeometry(TKO_Geo_Cut_Edge | TKO_Geo_Extended | TKO_Geo_Extended2);
        rgb.SetRGB(0, 1, 0);
        std::string path = "/version" + std::to_string(i++);
        ASSERT_EQ(execute_in(path.c_str(), rgb, tk), TK_Normal);
        TC_Open_Segment(path.c_str());
        std::string cut = binding::show_text([](char *out) { TC_Show_One_Color("cut edge", out); });
        std::string contrast = binding::show_text([](char *out) { TC_Show_One_Color("text contrast", out); });
        TC_Close_Segment();
        EXPECT_NE(cut, "") << c.version;
        EXPECT_EQ(!contrast.empty(), c.text_contrast) << c.version << " " << contrast;
    }
}

TEST_F(ColorHandlers, MaterialTextNamesEachComponent)
{
    // Only components that were set appear in the text. A name is written as it is and an RGB
    // value as R= G= B=, with the numbers in their shortest form.
    HTK_Color edges;
    edges.SetGeometry(TKO_Geo_Edge);
    edges.SetChannelName(TK_Color::Diffuse, "red");
    edges.SetChannelRGB(TK_Color::Specular, 1, 1, 1);
    EXPECT_EQ(edges.channel_text("edges"), "edges=(red,specular=R=1 G=1 B=1)");

    HTK_Color full;
    full.SetChannelRGB(TK_Color::Diffuse, 0.25f, 0.5f, 1);
    full.SetChannelName(TK_Color::Transmission, "gray");
    full.SetGloss(2.5f);
    full.SetIndex(1.5f);
    full.SetChannelName(TK_Color::Bump, "ridges");
    EXPECT_EQ(full.channel_text("face"),
              "face=(R=0.25 G=0.5 B=1,transmission=gray,gloss=2.5,index=1.5,bump=ridges)");

    // With no component set the result is empty text, not a target with empty parentheses.
    HTK_Color empty;
    EXPECT_EQ(empty.channel_text("face"), "");
}

TEST_F(ColorHandlers, AnUnknownColourSpaceSetsNothing)
{
    Versioned_Toolkit tk;
    HTK_Color_By_Value value;
    value.SetGeometry(TKO_Geo_Face);
    // The handler accepts any number here; the unknown space is refused only in Execute, which
    // must then leave the segment without a colour.
    value.SetSpace(7);
    EXPECT_EQ(execute_in("/bad", value, tk), TK_Error);
    EXPECT_EQ(shown_color("/bad"), "");
}

TEST_F(ColorHandlers, AColourInsideGeometryAttributesLandsOnTheItem)
{
    Versioned_Toolkit tk;
    TC_Open_Segment("/part");
    TC_Key line = insert_triangle();
    // OpenGeometry takes no key of its own: it opens the item recorded as the last key, so this
    // has to come first.
    tk.SetLastKey(line);
    ASSERT_EQ(tk.OpenGeometry(), TK_Normal);
    HTK_Color_RGB rgb;
    rgb.SetGeometry(TKO_Geo_Face);
    rgb.SetRGB(0, 0, 1);
    EXPECT_EQ(rgb.Execute(tk), TK_Normal);
    // The item must be closed before its segment, in the reverse order of opening.
    tk.CloseGeometry();
    TC_Close_Segment();

    // The colour is looked for in both places: the segment has to answer with nothing, and the
    // item, opened by its key, with the blue that was set.
    EXPECT_EQ(shown_color("/part"), "") << "the segment keeps no colour";
    TC_Open_Segment("/part");
    TC_Open_Geometry(line);
    std::string item = binding::show_text([](char *out) { TC_Show_Color(out); });
    TC_Close_Geometry();
    TC_Close_Segment();
    EXPECT_EQ(item, "face=R=0 G=0 B=1");
    EXPECT_EQ(open_segment_count(), 0);
}

/* ---- the colour map ------------------------------------------------------------------------ */

TEST_F(ColorHandlers, ColourMapOfMoreThan256EntriesCannotBeWritten)
{
    // One entry more than the limit of 256, at three floats an entry.
    std::vector<float> values(257 * 3, 0.5f);
    TC_Open_Segment("/map");
    TC_Set_Color_Map_By_Value("rgb", 257, values.data());
    int32_t count = 0;
    TC_Show_Color_Map_Count(&count);
    // Makes sure that the core itself took all 257 entries, so that the error below can come only
    // from the handler.
    ASSERT_EQ(count, 257);
    Versioned_Toolkit tk;
    HTK_Color_Map map;
    EXPECT_EQ(map.Interpret(tk, -1, 0), TK_Error);
    TC_Close_Segment();
}

TEST_F(ColorHandlers, ColourMapComesBackByValue)
{
    float const values[] = {1, 0, 0, 0, 0.5f, 1, 0.25f, 0.25f, 0.25f};
    TC_Open_Segment("/map");
    TC_Set_Color_Map_By_Value("rgb", 3, values);
    Versioned_Toolkit tk;
    HTK_Color_Map map;
    // Interpret reads the map of the open segment, so it runs before the close. The arguments pass
    // no key and no variant.
    ASSERT_EQ(map.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    ASSERT_EQ(map.GetFormat(), TK_Color_Map::Values);
    ASSERT_EQ(map.GetLength(), 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(map.GetValues()[i], values[i]) << i;

    // The handler that was filled from one segment is now executed in another, without a stream in
    // between, so a difference in the texts comes from the handler alone.
    ASSERT_EQ(execute_in("/copy", map, tk), TK_Normal);
    TC_Open_Segment("/copy");
    std::string copy = binding::show_text([](char *out) { TC_Show_Color_Map(out); });
    TC_Close_Segment();
    TC_Open_Segment("/map");
    std::string original = binding::show_text([](char *out) { TC_Show_Color_Map(out); });
    TC_Close_Segment();
    EXPECT_EQ(copy, original);
}

TEST_F(ColorHandlers, ColourMapWithMaterialsIsTextFrom1345AndWhole)
{
    TC_Open_Segment("/map");
    TC_Set_Color_Map("red, (diffuse=green, specular=white), blue");
    std::string original = binding::show_text([](char *out) { TC_Show_Color_Map(out); });
    // The text has to be longer than the bound of 16 set next, or the bound would cut nothing and
    // the comparison with the whole text would prove little.
    ASSERT_GT(original.size(), 20u);
    // A bound smaller than the map: the core would cut it at an entry.
    TC_Define_System_Options("c string length=16");

    Versioned_Toolkit tk;
    tk.SetTargetVersion(1345);
    HTK_Color_Map text;
    ASSERT_EQ(text.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(text.GetFormat(), TK_Color_Map::String);
    EXPECT_EQ(std::string(text.GetString()), original);
    // The handler has to get past the bound to read the whole map, yet afterwards the option must
    // hold the caller's 16 again and not merely be cleared.
    EXPECT_EQ(binding::show_one_system_option("c string length"), "16");
    EXPECT_EQ(errors_option(), "on");

    // For target 1300 the same map has to go out as plain values. The length stays 3, but only the
    // red entry keeps its numbers: the green material and the blue after it come out as zeros.
    Versioned_Toolkit old;
    old.SetTargetVersion(1300);
    HTK_Color_Map values;
    ASSERT_EQ(values.Interpret(old, -1, 0), TK_Normal);
    EXPECT_EQ(values.GetFormat(), TK_Color_Map::Values);
    ASSERT_EQ(values.GetLength(), 3);
    float const expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(values.GetValues()[i], expected[i]) << "entries from the material on are zeroed";
    TC_Define_System_Options("no c string length");
    TC_Close_Segment();
}

/* ---- callbacks ------------------------------------------------------------------------------- */

void nothing_to_draw() {}

TEST_F(ColorHandlers, CallbackTravelsAsItsText)
{
    // The name is defined before a segment refers to it. The function is never meant to run; it
    // only gives the name something to stand for.
    TC_Define_Callback_Name("stream test draw", nothing_to_draw);
    TC_Open_Segment("/with");
    TC_Set_Callback("draw segment tree=stream test draw");
    std::string original = binding::show_text([](char *out) { TC_Show_Callback(out); });
    ASSERT_NE(original, "");
    Versioned_Toolkit tk;
    // The callback is carried as text, so the copy below is compared by what the core shows and
    // not by a function address.
    HTK_Callback callback;
    ASSERT_EQ(callback.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    EXPECT_EQ(std::string(callback.GetText()), original);

    ASSERT_EQ(execute_in("/copy", callback, tk), TK_Normal);
    TC_Open_Segment("/copy");
    EXPECT_EQ(binding::show_text([](char *out) { TC_Show_Callback(out); }), original);
    TC_Close_Segment();
}

/* ---- the composite ------------------------------------------------------------------------- */

/* One member, as a line: opcode, target mask and what the record holds. */
std::string describe(BBaseOpcodeHandler const *member)
{
    // The type of the member decides the line, so a record of the wrong kind shows up as a
    // different text. For example, index 3 on faces and edges reads \"08 3 #3\", with opcode and
    // mask in hexadecimal.
    char text[256];
    if (auto const *index = dynamic_cast<TK_Color_By_Index const *>(member)) {
        std::snprintf(text, sizeof text, "%02X %X #%d", member->Opcode(), index->GetGeometry(),
                      index->GetIndex());
    } else if (auto const *findex = dynamic_cast<TK_Color_By_FIndex const *>(member)) {
        std::snprintf(text, sizeof text, "%02X %X #%g", member->Opcode(), findex->GetGeometry(),
                      static_cast<double>(findex->GetIndex()));
    } else if (auto const *rgb = dynamic_cast<TK_Color_RGB const *>(member)) {
        std::snprintf(text, sizeof text, "~ %X %g %g %g", rgb->GetGeometry(), static_cast<double>(rgb->GetRGB()[0]),
                      static_cast<double>(rgb->GetRGB()[1]), static_cast<double>(rgb->GetRGB()[2]));
    } else if (auto const *color = dynamic_cast<TK_Color const *>(member)) {
        // A null name means that the diffuse colour is held as RGB or not at all; it prints as a
        // dash, since a null pointer must not reach %s.
        char const *name = color->GetChannelName(TK_Color::Diffuse);
        std::snprintf(text, sizeof text, "22 %X channels %X diffuse %s", color->GetGeometry(),
                      color->GetChannels(), name != nullptr ? name : "-");
    } else {
        std::snprintf(text, sizeof text, "? %02X", member->Opcode());
    }
    return text;
}

std::vector<std::string> members_of(HTK_Color_Composite const &composite)
{
    // Members are listed in the composite's own order, so comparing the lists also checks the
    // order of the records.
    std::vector<std::string> out;
    for (int i = 0; i < composite.GetCount(); ++i)
        out.push_back(describe(composite.GetMember(i)));
    return out;
}

TEST_F(ColorHandlers, CompositeMakesTheSmallestRecordPerItem)
{
    // The value picks the record: #3 fits opcode 08, #300 needs 09 and the fraction #2.5 needs 0A.
    // Targets sharing a value share a record, so face=edge gives mask 1 | 2 = 3. A lone colour
    // that resolves becomes an RGB record, an unknown name stays a name in record 22, and several
    // components make a material: diffuse, specular and gloss are 1 | 2 | 0x20 = 0x23.
    struct Case {
        char const *description;
        std::vector<std::string> members;
    } const cases[] = {
        {"face=edge=#3", {"08 3 #3"}},
        {"face=#300", {"09 1 #300"}},
        {"face=#2.5", {"0A 1 #2.5"}},
        {"everything=#1", {"08 73BF #1"}},
        {"cut face=#1", {"08 408080 #1"}},
        {"edge contrast=#1", {"08 18080 #1"}},
        {"lighting=#1", {"08 280 #1"}},
        {"marker=#1", {"08 4088 #1"}},
        {"marker only=#1", {"08 8 #1"}},
        {"cut geometry=#4", {"08 508080 #4"}},
        {"text=red", {"~ 10 1 0 0"}},
        {"text=red,window=blue", {"22 10 channels 1 diffuse red", "~ 20 0 0 1"}},
        {"face=(R=0.5 G=0.5 B=0.5)", {"~ 1 0.5 0.5 0.5"}},
        {"face=no such colour", {"22 1 channels 1 diffuse no such colour"}},
        {"face=(diffuse=red,specular=white,gloss=0.5)", {"22 1 channels 23 diffuse -"}},
        {"face=(diffuse=red,bump=white)", {"22 1 channels 281 diffuse -"}},
        {"", {}},
    };
    for (Case const &c : cases) {
        // Each row gets its own toolkit and composite, so no members carry over from the row
        // before.
        Versioned_Toolkit tk;
        HTK_Color_Composite composite;
        EXPECT_EQ(composite.Interpret_Description(tk, c.description), TK_Normal) << c.description;
        EXPECT_EQ(members_of(composite), c.members) << c.description;
        // This has to hold for the unknown colour name too, where looking it up in the core fails.
        EXPECT_EQ(errors_option(), "on") << c.description;
    }
}

TEST_F(ColorHandlers, CompositeMaterialComponents)
{
    Versioned_Toolkit tk;
    HTK_Color_Composite composite;
    // The edge item mixes the hard cases: a quoted name with a comma that must not split the list,
    // a name that is a known colour, one that is not, and a plain number.
    ASSERT_EQ(composite.Interpret_Description(
                  tk, "face=(diffuse=red,specular=white,gloss=0.5),edge=(diffuse=\"a,b\",environment=red,"
                      "transmission=not a colour,index=1.5)"),
              TK_Normal);
    ASSERT_EQ(composite.GetCount(), 2);
    auto const *face = dynamic_cast<TK_Color const *>(composite.GetMember(0));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetChannels(), 0x23);
    // Red resolves, so it is stored as the value 1, 0, 0 and no name is kept.
    EXPECT_EQ(face->GetChannelName(TK_Color::Diffuse), nullptr);
    EXPECT_FLOAT_EQ(face->GetChannelRGB(TK_Color::Diffuse)[0], 1);
    EXPECT_FLOAT_EQ(face->GetChannelRGB(TK_Color::Diffuse)[1], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(face->GetChannelRGB(TK_Color::Specular)[i], 1);
    EXPECT_FLOAT_EQ(face->GetGloss(), 0.5f);

    auto const *edge = dynamic_cast<TK_Color const *>(composite.GetMember(1));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetGeometry(), 0x2);
    // Four components give five bits: 0x80 is set as well once a component needs a bit above the
    // low byte, as in the 0x281 of the bump row earlier.
    EXPECT_EQ(edge->GetChannels(), 0x1 | 0x8 | 0x40 | 0x100 | 0x80);
    // The quotes stay part of the stored name, so the comma is still protected when the name is
    // put back into a colour text.
    EXPECT_STREQ(edge->GetChannelName(TK_Color::Diffuse), "\"a,b\"");
    EXPECT_STREQ(edge->GetChannelName(TK_Color::Environment), "red") << "always a name";
    EXPECT_STREQ(edge->GetChannelName(TK_Color::Transmission), "not a colour");
    EXPECT_FLOAT_EQ(edge->GetIndex(), 1.5f);
    EXPECT_EQ(errors_option(), "on");
}

TEST_F(ColorHandlers, CompositeReadsTheOpenSegmentsColour)
{
    TC_Open_Segment("/colours");
    TC_Set_Color("faces=edges=#3, markers only=#1, cut faces=#2.5, text=(diffuse=red, specular=white)");
    Versioned_Toolkit tk;
    HTK_Color_Composite composite;
    // Here the description comes from the open segment and not from the caller, so the segment is
    // closed only afterwards.
    ASSERT_EQ(composite.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    std::vector<std::string> members = members_of(composite);
    // The order in which the core lists the targets is not part of the check, so the members are
    // sorted; the expected list has to be written in sorted order as well.
    std::sort(members.begin(), members.end());
    std::vector<std::string> expected{"08 3 #3", "08 8 #1", "0A 408080 #2.5", "22 10 channels 3 diffuse -"};
    EXPECT_EQ(members, expected);
}

TEST_F(ColorHandlers, CompositeKeepsEveryItemOfALongDescription)
{
    std::string description;
    // The std::string in the middle is needed: without it two character pointers would be added,
    // which does not compile.
    for (int i = 0; i < 20; ++i)
        description += (i != 0 ? "," : "") + std::string("face=#") + std::to_string(i);
    Versioned_Toolkit tk;
    HTK_Color_Composite composite;
    ASSERT_EQ(composite.Interpret_Description(tk, description.c_str()), TK_Normal);
    // All items colour the same target, and still none is merged or dropped; they have to come out
    // in the order given, from #0 to #19.
    ASSERT_EQ(composite.GetCount(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(describe(composite.GetMember(i)), "08 1 #" + std::to_string(i));
}

TEST_F(ColorHandlers, CompositePassesOverANameWithoutValue)
{
    // An item without a value is left out and is no error. In \"face=edge,line=#4\" the chain of
    // targets ends without a value, so both face and edge go and only the line record remains.
    // Empty places between commas and a trailing comma make no member.
    struct Case {
        char const *description;
        std::vector<std::string> members;
    } const cases[] = {
        {"face,edge=#2", {"08 2 #2"}},
        {"face=edge,line=#4", {"08 4 #4"}},
        {"edge=#2,face", {"08 2 #2"}},
        {"face=,edge=#2", {"08 2 #2"}},
        {",,face=#1,", {"08 1 #1"}},
        {"face=#1, edge=#2 ,", {"08 1 #1", "08 2 #2"}},
    };
    for (Case const &c : cases) {
        Versioned_Toolkit tk;
        HTK_Color_Composite composite;
        EXPECT_EQ(composite.Interpret_Description(tk, c.description), TK_Normal) << c.description;
        EXPECT_EQ(members_of(composite), c.members) << c.description;
    }
}

/* A Color_RGB handler that cannot be cloned. */
class Unclonable_RGB : public HTK_Color_RGB {
public:
    // Fails the way a real handler would: no object is handed out, and the message goes through
    // the toolkit, which records it.
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override
    {
        *handler = nullptr;
        return tk.Error("no clone");
    }
};

TEST_F(ColorHandlers, CompositeFailingCloneLeavesErrorReportsOn)
{
    Versioned_Toolkit tk;
    // The composite gets its RGB members by cloning the handler registered for '~', so replacing
    // that one makes just those members fail.
    tk.SetOpcodeHandler('~', new Unclonable_RGB());
    HTK_Color_Composite composite;
    ASSERT_EQ(errors_option(), "on");
    // The index record for the edges is made first and succeeds; text=red then needs an RGB
    // record, where the clone fails and ends the call with an error.
    EXPECT_EQ(composite.Interpret_Description(tk, "edge=#1,text=red"), TK_Error);
    EXPECT_EQ(composite.GetCount(), 1) << "members made before the failure stay";
    EXPECT_TRUE(tk.reported("no clone"));
    EXPECT_EQ(errors_option(), "on");
}

TEST_F(ColorHandlers, CompositeIsNeverRead)
{
    // The composite only splits a colour up for writing, so both reading and executing it must be
    // refused. Cloning still has to work and keep the opcode 0xFE.
    Versioned_Toolkit tk;
    HTK_Color_Composite composite;
    EXPECT_EQ(composite.Read(tk), TK_Error);
    EXPECT_EQ(composite.Execute(tk), TK_Error);
    BBaseOpcodeHandler *clone = nullptr;
    ASSERT_EQ(composite.Clone(tk, &clone), TK_Normal);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Opcode(), 0xFE);
    // The clone belongs to the caller.
    delete clone;
}

/* ---- whole files --------------------------------------------------------------------------- */

struct Target_Color {
    std::string text;
    // No colour component is negative, so -1 marks a target without a colour. Two unset targets
    // compare equal, while a set and an unset one do not.
    float rgb[3] = {-1, -1, -1};
};

Target_Color target_color(char const *path, char const *target)
{
    Target_Color out;
    TC_Open_Segment(path);
    out.text = binding::show_text([target](char *text) { TC_Show_One_Color(target, text); });
    // The value is asked for only when the target has a colour text; otherwise the -1 marks stay.
    if (!out.text.empty()) {
        char space[64] = {};
        TC_Show_One_Color_By_Value(target, space, out.rgb);
    }
    TC_Close_Segment();
    return out;
}

TEST_F(ColorHandlers, SegmentColoursSurviveAWholeFile)
{
    // Together the rows call for index, fractional index, RGB and material records. Each row
    // becomes its own subsegment, part0 to part5, and later finds its copy by that number.
    char const *const colours[] = {
        "faces=edges=#3",
        "faces=#300, lines=#2.5",
        "text=red, windows=blue",
        "faces=(diffuse=red, specular=white, gloss=0.5)",
        "markers only=green, vertices=R=0.25 G=0.5 B=0.75",
        "cut faces=yellow, edge contrast=#1",
    };
    TC_Open_Segment("/scene");
    int i = 0;
    for (char const *colour : colours) {
        TC_Open_Segment(("part" + std::to_string(i++)).c_str());
        TC_Set_Color(colour);
        TC_Close_Segment();
    }
    std::string file = scene_stream::temp_file("colours.tsf");
    // Keeps the messages of the write, so that a failure can print the first one.
    scene_stream::Recording_Toolkit writer;
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str(), 0, &writer), TK_Complete)
        << (writer.messages().empty() ? "" : writer.messages()[0]);
    TC_Close_Segment();

    // The file was written with /scene open, so its parts land directly under the segment open
    // here.
    TC_Open_Segment("/copy");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    for (int j = 0; j < i; ++j) {
        std::string part = "/part" + std::to_string(j);
        std::string original = shown_color(("/scene" + part).c_str());
        ASSERT_NE(original, "");
        // Names travel as colour bytes: compare each target's value, and
        // colour-map indices as written.
        int shown = 0;
        for (char const *target : {"front", "back", "edge", "line", "marker only", "vertex", "text", "window",
                                   "cut face", "edge contrast"}) {
            std::string which = std::string(colours[j]) + " / " + target;
            Target_Color before = target_color(("/scene" + part).c_str(), target);
            Target_Color after = target_color(("/copy" + part).c_str(), target);
            // An index must come back exactly as text. Any other colour gives an empty string on
            // both sides here and is left to the checks by value below. Reading text[0] of an
            // empty string is allowed and gives the null character.
            EXPECT_EQ(after.text[0] == '#' ? after.text : "", before.text[0] == '#' ? before.text : "") << which;
            EXPECT_EQ(after.text.empty(), before.text.empty()) << which;
            shown += !before.text.empty();
            // One step of a colour byte is the tolerance: 0.25 lies between 63/255 and 64/255, and
            // either is closer than 1/255.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(after.rgb[k], before.rgb[k], 1.0 / 255) << which;
        }
        // Guards against a row that compares nothing. The leanest rows, such as markers only with
        // vertices, show exactly two of the listed targets.
        EXPECT_GE(shown, 2) << colours[j];
    }
    // The gloss does not appear in the RGB values compared above, so the material part is also
    // checked by its text.
    EXPECT_NE(shown_color("/copy/part3").find("gloss=0.5"), std::string::npos) << shown_color("/copy/part3");
    EXPECT_EQ(errors_option(), "on");
}

} // namespace
