// Texture, glyph and line-style definitions: the texture record's values
// turned into the core's option text and parsed back, where a texture read
// from a stream is defined, and the writer's groups that gather a
// segment's definitions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/definition_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

/* A scene toolkit whose graphics-system and stream versions are set. */
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    // Writes the inherited version members directly, so a handler run against this toolkit sees
    // these numbers without a stream having been read first.
    Versioned_Toolkit(int tolvar_version, int stream_version)
    {
        m_tolvar_version = tolvar_version;
        m_version = stream_version;
    }
};

// Returns the text the core holds for a texture local to the given segment. The buffer starts
// zeroed, so if the core writes nothing the result is an empty string. The segment is opened and
// closed here, so callers must not expect it to stay open.
std::string local_texture(char const *segment, char const *name)
{
    std::vector<char> text(4096, '\0');
    TC_Open_Segment(segment);
    TC_Show_Local_Texture(name, text.data());
    TC_Close_Segment();
    return text.data();
}

// Built on the plain gtest fixture rather than Scene_Test, because these tests work on the record
// and its text and open no segment.
class TextureDefinitionText : public ::testing::Test {};

// One row of the table below. The fill member is a plain function pointer, so the lambdas in the
// rows must capture nothing.
struct Text_Case {
    char const *what;
    int flags;
    void (*fill)(HTK_Texture &);
    // Versions are a hundred times the release, so 1149 stands for 11.49 and 1150 for 11.50.
    int tolvar_version;
    int stream_version;
    // An empty string means the call succeeds and gives no text, which is different from the
    // failures in the next test.
    char const *expected;
};

// The rows come in pairs around a version limit where a word depends on one: sphere map is dropped
// at 900 and written at 950, physical reflection is dropped at 1149 and written at 1150. Where a
// row expects several items, it also fixes their order.
TEST_F(TextureDefinitionText, EachValueGivesItsWordForTheVersionsInForce)
{
    // In the apply modes row the flags pick which modes are mentioned and the mode value picks the
    // wording. With mode 0x02 the modulate bit 0x01 is clear, giving "no modulate", and the decal
    // bit is set, giving "decal". The transform is quoted because its own comma would otherwise
    // look like the end of the item.
    Text_Case const cases[] = {
        {"sphere map on 9.00", TKO_Texture_Param_Source, [](HTK_Texture &t) { t.SetParameterSource(13); },
         900, 1450, ""},
        {"sphere map on 9.50", TKO_Texture_Param_Source, [](HTK_Texture &t) { t.SetParameterSource(13); },
         950, 1450, "parameterization source=sphere map"},
        {"physical reflection on 11.49", TKO_Texture_Param_Source,
         [](HTK_Texture &t) { t.SetParameterSource(15); }, 1149, 1450, ""},
        {"physical reflection on 11.50", TKO_Texture_Param_Source,
         [](HTK_Texture &t) { t.SetParameterSource(15); }, 1150, 1450,
         "parameterization source=physical reflection"},
        {"source 12 has no word", TKO_Texture_Param_Source, [](HTK_Texture &t) { t.SetParameterSource(12); },
         1450, 1450, ""},
        {"stream 11.00 without down-sample bits", 0, [](HTK_Texture &) {}, 1450, 1100, "no down sample"},
        {"stream 12.00 without down-sample bits", 0, [](HTK_Texture &) {}, 1450, 1200, ""},
        {"down sample wins", TKO_Texture_DownSample, [](HTK_Texture &) {}, 1450, 1100, "down sample"},
        {"layout and alpha mapping", TKO_Texture_Layout | TKO_Texture_Alpha_Mapping,
         [](HTK_Texture &t) {
             // Layout is set first here but comes out last, so the order of the text belongs to
             // the record and not to the order of the setter calls.
             t.SetLayout(2);
             t.SetAlphaMapping(6);
         },
         1450, 1450, "alpha channel mapping=luminance,layout=hemispherical"},
        {"interpolation 2", TKO_Texture_Interpolation, [](HTK_Texture &t) { t.SetInterpolation(2); }, 1450,
         1450, "interpolation filter=bilinear"},
        {"tiling in the low bits", TKO_Texture_Tiling, [](HTK_Texture &t) { t.SetTiling(0x22); }, 1450, 1450,
         "tiling=repeat"},
        {"source image first", TKO_Texture_Decimation,
         [](HTK_Texture &t) {
             // The image has no flag in this row, yet "source=wood" is written, and ahead of the
             // flagged item.
             t.SetImage("wood");
             t.SetDecimation(3);
         },
         1450, 1450, "source=wood,decimation filter=mipmap"},
        {"apply modes", TKO_Texture_Modulate | TKO_Texture_Decal,
         [](HTK_Texture &t) { t.SetApplicationMode(0x02); }, 1450, 1450, "no modulate,decal"},
        {"value scale, offset, caching", TKO_Texture_Value_Scale | TKO_Texture_Param_Offset | TKO_Texture_Caching,
         [](HTK_Texture &t) {
             // The scale is written as a pair in parentheses with a comma inside, so a reader of
             // the text cannot simply split it at commas.
             t.SetValueScale(0.5f, 2.0f);
             t.SetParameterOffset(-3);
         },
         1450, 1450, "value scale=(0.5,2),caching,parameter offset=-3"},
        {"transform quoted", TKO_Texture_Transform, [](HTK_Texture &t) { t.SetTransform("/a,b"); }, 1450, 1450,
         "transform='/a,b'"},
    };
    for (Text_Case const &c : cases) {
        HTK_Texture texture;
        c.fill(texture);
        // Flags are set after fill, so the row's flags are the ones in force whatever the setters
        // did to them.
        texture.SetFlags(c.flags);
        std::string text;
        char const *message = nullptr;
        ASSERT_TRUE(texture.definition_text(c.tolvar_version, c.stream_version, &text, &message)) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

// A value past the end of its table is an error, unlike source 12 above, which succeeds with no
// text. The message names the field at fault, so each row spoils one field and raises that field's
// flag.
TEST_F(TextureDefinitionText, AValueOutsideItsTableNamesIt)
{
    struct Bad {
        int flags;
        void (*fill)(HTK_Texture &);
        char const *message;
    } const cases[] = {
        {TKO_Texture_Param_Source, [](HTK_Texture &t) { t.SetParameterSource(16); },
         tk_msg::kTextureParamSource},
        {TKO_Texture_Param_Function, [](HTK_Texture &t) { t.SetParameterFunction(4); },
         tk_msg::kTextureParamFunction},
        {TKO_Texture_Tiling, [](HTK_Texture &t) { t.SetTiling(4); }, tk_msg::kTextureTiling},
        {TKO_Texture_Interpolation, [](HTK_Texture &t) { t.SetInterpolation(3); }, tk_msg::kTextureInterpolation},
        {TKO_Texture_Decimation, [](HTK_Texture &t) { t.SetDecimation(1); }, tk_msg::kTextureDecimation},
        {TKO_Texture_Green_Mapping, [](HTK_Texture &t) { t.SetGreenMapping(8); }, tk_msg::kTextureGreenMapping},
        {TKO_Texture_Layout, [](HTK_Texture &t) { t.SetLayout(4); }, tk_msg::kTextureLayout},
    };
    for (Bad const &c : cases) {
        // A new record for each row keeps one row's bad value from causing the next row's failure.
        HTK_Texture texture;
        c.fill(texture);
        texture.SetFlags(c.flags);
        std::string text;
        // Starting from null means a failure that sets no message is caught below, since
        // EXPECT_STREQ treats null and a string as different.
        char const *message = nullptr;
        EXPECT_FALSE(texture.definition_text(1450, 1450, &text, &message)) << c.message;
        EXPECT_STREQ(message, c.message);
    }
}

// Parses option text into the record and checks values and flags together, because definition_text
// needs both to give the same text back. The one record is parsed three times on purpose, to show
// that a parse does not add to the flags of the one before.
TEST_F(TextureDefinitionText, TheCoreTextParsesBackIntoTheSameValues)
{
    HTK_Texture texture;
    char const *message = nullptr;
    ASSERT_TRUE(texture.parse("tiling=repeat", &message));
    // Exact equality matters: tiling alone must not bring in the extended bit that the longer text
    // below does.
    EXPECT_EQ(texture.GetFlags(), TKO_Texture_Tiling);
    // The single word fills both hex digits with 2. The first test shows the same value being
    // written as one word again.
    EXPECT_EQ(texture.GetTiling(), 0x22);
    std::string text;
    ASSERT_TRUE(texture.definition_text(1450, 1450, &text, &message));
    EXPECT_EQ(text, "tiling=repeat");

    // The comma inside the quoted transform and the one inside the value scale must not end their
    // items. If either did, the rest would be taken for an unknown option and the parse would
    // fail.
    ASSERT_TRUE(texture.parse("source=wood,transform='/a,b',interpolation filter=trilinear,"
                              "red channel mapping=off,blue channel mapping=one,layout=cubic faces,"
                              "value scale=(0.25,4),parameter offset=-2,no down sample,decal",
                              &message))
        << message;
    EXPECT_STREQ(texture.GetImage(), "wood");
    EXPECT_STREQ(texture.GetTransform(), "/a,b");
    // Trilinear is stored as 2, the value the first table writes as "interpolation
    // filter=bilinear".
    EXPECT_EQ(texture.GetInterpolation(), 2);
    // Off is 7, the last value of a channel mapping, as 8 is refused in the test of bad values.
    EXPECT_EQ(texture.GetRedMapping(), 7);
    EXPECT_EQ(texture.GetBlueMapping(), 5);
    EXPECT_EQ(texture.GetLayout(), 3);
    EXPECT_FLOAT_EQ(texture.GetValueScale()[0], 0.25f);
    EXPECT_FLOAT_EQ(texture.GetValueScale()[1], 4.0f);
    EXPECT_EQ(texture.GetParameterOffset(), -2);
    // "decal" sets 0x02, and 0x01 stays clear because modulate is not in the text.
    EXPECT_EQ(texture.GetApplicationMode(), 0x02);
    // The tiling flag from the first parse must be gone. The source item adds no flag of its own,
    // so the image is checked by its name above.
    EXPECT_EQ(texture.GetFlags(), TKO_Texture_Transform | TKO_Texture_Interpolation | TKO_Texture_Red_Mapping |
                                      TKO_Texture_Blue_Mapping | TKO_Texture_Layout | TKO_Texture_Value_Scale |
                                      TKO_Texture_Param_Offset | TKO_Texture_No_DownSample | TKO_Texture_Decal |
                                      TKO_Texture_Extended);

    // "no modulate" sets the bit with the mode clear, and the extended bit.
    ASSERT_TRUE(texture.parse("modulate,no modulate", &message));
    EXPECT_EQ(texture.GetFlags(), TKO_Texture_Modulate | TKO_Texture_Extended);
    EXPECT_EQ(texture.GetApplicationMode() & 0x01, 0);
}

// Three kinds of failure are covered: a quote that never closes, a known option with an unknown
// word, and an item that is no option at all. Each has its own message, so a mistake in a long
// text can be traced to its option.
TEST_F(TextureDefinitionText, ItemsItDoesNotKnowFailWithTheirMessage)
{
    struct Bad {
        char const *text;
        char const *message;
    } const cases[] = {
        {"transform='/never closed", tk_msg::kUnmatchedTransformQuote},
        {"red channel mapping=purple", tk_msg::kUnknownMapping},
        {"decimation filter=box", tk_msg::kUnknownDecimationFilter},
        {"interpolation filter=cubic", tk_msg::kUnknownInterpolationFilter},
        {"layout=flat", tk_msg::kUnknownLayout},
        {"parameterization source=moon", tk_msg::kUnknownParamSource},
        {"parameterization function=wave", tk_msg::kUnknownParamFunction},
        {"tiling=wrap", tk_msg::kUnknownTiling},
        {"xyz", tk_msg::kUnknownTextureOption},
    };
    for (Bad const &c : cases) {
        HTK_Texture texture;
        char const *message = nullptr;
        EXPECT_FALSE(texture.parse(c.text, &message)) << c.text;
        EXPECT_STREQ(message, c.message) << c.text;
    }
}

// Needs the scene fixture because Execute defines the texture in the core, in the segment that is
// open.
class TextureExecute : public Scene_Test {};

TEST_F(TextureExecute, OlderSystemsAndStreamsChangeWhatIsDefined)
{
    // Sphere map read into a 9.00 graphics system: no parameterization
    // source at all; a stream of 11.00 without down-sample bits: "no down
    // sample"; one of 12.00: nothing.
    struct Case {
        int tolvar_version;
        int stream_version;
        bool has_source;
        bool no_down_sample;
    } const cases[] = {{900, 1450, false, false}, {1450, 1450, true, false}, {1450, 1100, true, true}};
    for (Case const &c : cases) {
        // Clears what the previous row defined. Otherwise the earlier "globe" in "/scene" could
        // answer for this row.
        TC_Reset_System();
        Versioned_Toolkit tk(c.tolvar_version, c.stream_version);
        HTK_Texture texture;
        texture.SetName("globe");
        texture.SetImage("wood"); // the core defines no texture without a source
        texture.SetParameterSource(13);
        texture.SetFlags(TKO_Texture_Param_Source);
        TC_Open_Segment("/scene");
        EXPECT_EQ(texture.Execute(tk), TK_Normal);
        TC_Close_Segment();
        std::string shown = local_texture("/scene", "globe");
        // Both sides are booleans, so a row fails when the word is missing and also when it
        // appears where it should not.
        EXPECT_EQ(shown.find("sphere map") != std::string::npos, c.has_source) << shown;
        EXPECT_EQ(shown.find("no down sample") != std::string::npos, c.no_down_sample) << shown;
    }
}

// The same record is executed in two places, and the place alone decides whether the definition is
// global or local.
TEST_F(TextureExecute, ATextureReadInTheTextureImagesSegmentIsGlobal)
{
    Capturing_Toolkit tk;
    TC_Key library = TC_KCreate_Segment("?Include Library/texture images");
    ASSERT_NE(library, -1);
    HTK_Texture texture;
    texture.SetName("floor");
    texture.SetImage("wood");
    texture.SetTiling(0x22);
    texture.SetFlags(TKO_Texture_Tiling);

    // The toolkit's own record of segments and the core's open segment are separate, so the test
    // sets both by hand and undoes both before the second half.
    tk.AddSegment(library);
    TC_Open_Segment_By_Key(library);
    ASSERT_EQ(texture.Execute(tk), TK_Normal);
    TC_Close_Segment();
    tk.RemoveSegment();
    std::vector<char> global(4096, '\0');
    TC_Show_Texture("floor", global.data());
    EXPECT_NE(std::string(global.data()).find("tiling=repeat"), std::string::npos) << global.data();

    // Anywhere else the texture stays local to the segment.
    texture.SetName("wall");
    TC_Open_Segment("/scene");
    ASSERT_EQ(texture.Execute(tk), TK_Normal);
    TC_Close_Segment();
    // A separate zeroed buffer is used so that the text of "floor" cannot be mistaken for an
    // answer about "wall".
    std::vector<char> none(4096, '\0');
    TC_Show_Texture("wall", none.data());
    EXPECT_STREQ(none.data(), "");
    EXPECT_NE(local_texture("/scene", "wall").find("tiling=repeat"), std::string::npos);
}

/* ---- glyphs, line styles and the groups ---------------------------------------------------- */

class DefinitionGroups : public Scene_Test {};

// Declared signed because it holds -6 and the sign of plain char depends on the platform. This is
// why the calls below cast it.
signed char const kStar[] = {10, 0, 0, 2, 3, 4, -6, 8, 0};

// Fills "/defs" with two definitions of each kind. Two are needed to see a group that stops after
// the first, and to leave a second one for a search that was not ended.
void define_two_of_each()
{
    TC_Open_Segment("/defs");
    TC_Define_Local_Texture("first", "source=wood,tiling=repeat");
    TC_Define_Local_Texture("second", "source=wood,tiling=mirror,decal");
    // Both glyphs share the same bytes, so the check of member 0 holds whichever glyph the search
    // finds first.
    TC_Define_Glyph("star", sizeof kStar, reinterpret_cast<char const *>(kStar));
    TC_Define_Glyph("twin", sizeof kStar, reinterpret_cast<char const *>(kStar));
    TC_Define_Line_Style("dotty", "10 dash, 6 blank");
    TC_Define_Line_Style("double", "dash, parallel, 2 offset, dash");
    TC_Close_Segment();
}

// Gathers the definitions from one segment and executes the members in another, then compares what
// the core holds there with what was defined at the start.
TEST_F(DefinitionGroups, EachGroupGathersTheSegmentsDefinitionsOfItsKind)
{
    define_two_of_each();
    Capturing_Toolkit tk;
    HTK_Texture_Definitions textures;
    HTK_Glyph_Definitions glyphs;
    HTK_Line_Styles styles;
    TC_Open_Segment("/defs");
    // The key -1 names no item, so what a group gathers comes from the open segment.
    ASSERT_EQ(textures.Interpret(tk, -1, 0), TK_Normal);
    ASSERT_EQ(glyphs.Interpret(tk, -1, 0), TK_Normal);
    ASSERT_EQ(styles.Interpret(tk, -1, 0), TK_Normal);
    TC_Close_Segment();
    ASSERT_EQ(textures.GetCount(), 2);
    ASSERT_EQ(glyphs.GetCount(), 2);
    ASSERT_EQ(styles.GetCount(), 2);

    auto *glyph = dynamic_cast<HTK_Glyph_Definition *>(glyphs.GetMember(0));
    ASSERT_NE(glyph, nullptr);
    // Must stop the test on a mismatch, since memcmp below reads the full size of kStar from the
    // member.
    ASSERT_EQ(glyph->GetDefinitionSize(), static_cast<int>(sizeof kStar));
    EXPECT_EQ(std::memcmp(glyph->GetDefinition(), kStar, sizeof kStar), 0);
    std::vector<std::string> style_texts;
    for (int i = 0; i < styles.GetCount(); ++i)
        style_texts.push_back(static_cast<HTK_Line_Style *>(styles.GetMember(i))->GetDefinition());
    // Looks for the text anywhere in the list, so the test does not depend on the order in which
    // the core finds line styles.
    EXPECT_NE(std::find(style_texts.begin(), style_texts.end(), "10 dash, 6 blank"), style_texts.end());

    // Read back into another segment, each member defines the same thing.
    TC_Open_Segment("/copy");
    // Execute acts on the open segment, which is now "/copy", so the definitions land there and
    // "/defs" is not consulted.
    for (HTK_Definition_Group *group : std::vector<HTK_Definition_Group *>{&textures, &glyphs, &styles})
        for (int i = 0; i < group->GetCount(); ++i)
            EXPECT_EQ(group->GetMember(i)->Execute(tk), TK_Normal);
    std::vector<char> text(4096, '\0');
    TC_Show_Local_Texture("second", text.data());
    // Copied out at once because the next Show call writes into the same buffer.
    std::string second = text.data();
    TC_Show_Line_Style("double", text.data());
    std::string twin_style = text.data();
    int32_t size = 0;
    TC_Show_Glyph_Size("twin", &size);
    TC_Close_Segment();
    EXPECT_NE(second.find("tiling=mirror"), std::string::npos) << second;
    EXPECT_NE(second.find("decal"), std::string::npos) << second;
    EXPECT_EQ(twin_style, "dash, parallel, 2 offset, dash");
    EXPECT_EQ(size, static_cast<int32_t>(sizeof kStar));
}

/* A member handler whose Interpret always fails. */
class Failing_Member : public BBaseOpcodeHandler {
public:
    explicit Failing_Member(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    TK_Status Write(BStreamFileToolkit &) override { return TK_Normal; }
    // The refusal is raised through the toolkit, so the test can check both the returned status
    // and the reported message.
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key, char const *) override
    {
        return tk.Error("member refused");
    }
    using BBaseOpcodeHandler::Interpret;
    // A copy has to refuse as well, so it is made of this type and with the same opcode. The
    // caller takes ownership of it.
    TK_Status Clone(BStreamFileToolkit &, BBaseOpcodeHandler **handler) const override
    {
        *handler = new Failing_Member(Opcode());
        return TK_Normal;
    }
};

// Puts a failing handler in the toolkit for the kind of member a group gathers, then checks the
// status, the message, the member count and the state of the core's search.
TEST_F(DefinitionGroups, AMembersFailureEndsTheGroupsSearch)
{
    define_two_of_each();
    // Ties a member opcode to its group and to the core's find function for the same kind, so one
    // loop can serve the three.
    struct Kind {
        unsigned char opcode;
        HTK_Definition_Group *group;
        int32_t (*find)(char *);
    };
    HTK_Texture_Definitions textures;
    HTK_Glyph_Definitions glyphs;
    HTK_Line_Styles styles;
    Kind const kinds[] = {{'t', &textures, TC_Find_Texture},
                          {'j', &glyphs, TC_Find_Glyph},
                          {'J', &styles, TC_Find_Line_Style}};
    for (Kind const &kind : kinds) {
        // A new toolkit per round means just one kind of member is made to fail at a time.
        Capturing_Toolkit tk;
        tk.SetOpcodeHandler(kind.opcode, new Failing_Member(kind.opcode));
        TC_Open_Segment("/defs");
        EXPECT_EQ(kind.group->Interpret(tk, -1, 0), TK_Error);
        EXPECT_TRUE(tk.reported("member refused"));
        // A failed gathering leaves no members behind, so a caller cannot write half a group.
        EXPECT_EQ(kind.group->GetCount(), 0);
        // With the search ended no search is active: the next find answers
        // nothing instead of the second definition.
        char name[256] = {};
        EXPECT_EQ(kind.find(name), 0) << kind.opcode << " left its search open at " << name;
        TC_Close_Segment();
    }
}

// A group serves the writer. Reading and executing belong to its members, so both calls on the
// group itself must answer with an error.
TEST_F(DefinitionGroups, GroupsAreNeverRead)
{
    Capturing_Toolkit tk;
    HTK_Line_Styles styles;
    EXPECT_EQ(styles.Read(tk), TK_Error);
    EXPECT_EQ(styles.Execute(tk), TK_Error);
}

} // namespace
