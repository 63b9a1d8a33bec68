// Definitions: alias entries, callback names, colour names with their
// default set, and fonts with their glyph data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/color_names.h"
#include "database/definitions.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/startup.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Drives the definition calls for aliases, callback names, colours and fonts through their public
// entry points, then reads the resulting records directly from the database's tables. The fixture
// resets the system and brings it up again before a test, so the start-up definitions are already
// present when a test body begins. Its helpers turn a name into a record, which lets tests compare
// pointers to see whether two names share one definition. Redefinition is followed to both ends:
// what the new record holds and what became of the old one. Hand-built glyph bytes go to the
// checker and to the font call.
void first_routine() {}
void second_routine() {}

class DefinitionsTest : public ::testing::Test {
protected:
    // The variables are cleared before the system comes up, so that values from the shell running
    // the tests cannot influence the start-up aliases.
    void SetUp() override
    {
        for (const char *v : {"TOLVAR_PICTURE", "TOLVAR_LOCATER", "TOLVAR_KEYBOARD", "TOLVAR_HARDCOPY"})
            unsetenv(v);
        TC_Reset_System();
        // Some tests read the tables before making a TC_ call, so start-up has to be complete by
        // the time this returns.
        enter_routine("Definitions_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // The finder returns the address of a link, so one dereference gives the entry, or null for an
    // unknown name. Synonyms such as "grey" and "gray" give the same pointer.
    static tt_color_definition *color(const char *name)
    {
        tt_color_name *entry = *find_color_name(name, static_cast<int32_t>(std::strlen(name)));
        return entry ? entry->definition : nullptr;
    }

    static int callback_records(const char *canonical)
    {
        int n = 0;
        for (tt_object_header *r = _TOLVAR->callback_names ? _TOLVAR->callback_names->buckets[0] : nullptr; r;
             r = r->next)
            ++n;
        // Walking the whole table, instead of looking the name up, is what makes a duplicate
        // visible: a lookup would stop at the first record found.
        int total = 0;
        for (tt_object_header *bucket : _TOLVAR->callback_names->buckets)
            for (tt_object_header *r = bucket; r; r = r->next) {
                auto *c = reinterpret_cast<tt_callback_name *>(r);
                // Names are stored as text plus length, so the string is built from both and does
                // not rely on a terminating zero.
                if (std::string(c->name.text, static_cast<size_t>(c->name.length)) == canonical)
                    ++total;
            }
        (void)n;
        return total;
    }

    static tt_font *font(const char *name)
    {
        return reinterpret_cast<tt_font *>(*find_font_name(name, static_cast<int32_t>(std::strlen(name))));
    }
};

TEST_F(DefinitionsTest, StartUpAliasesDesignateTheDefaultWindow)
{
    tt_segment *window = find_one_segment("/driver/opengl/window0");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(find_one_segment("?picture"), window);
    EXPECT_EQ(find_one_segment("?locater"), window);
    EXPECT_EQ(find_one_segment("?keyboard"), window);
}

TEST_F(DefinitionsTest, RedefiningAnAliasDeletesItsUnopenedSegment)
{
    TC_Create_Segment("/first");
    TC_Define_Alias("?mine", "/first");
    EXPECT_NE(find_one_segment("?mine"), nullptr);
    // The old target was created but not opened, so moving the alias away deletes it. The new
    // target need not exist yet: the alias starts to resolve once "/second" is created below.
    TC_Define_Alias("?mine", "/second");
    EXPECT_EQ(find_one_segment("/first"), nullptr);
    TC_Create_Segment("/second");
    EXPECT_EQ(find_one_segment("?mine"), find_one_segment("/second"));

}

/* A driver-options setter of the environment start-up that redefines an
 * alias, as an application's start-up options may. */
void redefine_during_environment(const char *, const char *) { TC_Define_Alias("?mine", "/third"); }

TEST_F(DefinitionsTest, RedefinitionDuringTheEnvironmentStartUpDeletesNothing)
{
    TC_Create_Segment("/second");
    TC_Define_Alias("?mine", "/second");
    // Copying the installed hooks and changing one slot leaves the rest of the start-up as it was.
    tt_startup_hooks hooks = core_hooks.startup;
    hooks.qset_driver_options = redefine_during_environment;
    const tt_startup_hooks previous = set_startup_hooks(hooks);
    // The replacement hook ignores its arguments, so nothing in the test depends on this text.
    setenv("TOLVAR_PICTURE_OPTIONS", "title=x", 1);
    TC_Define_Alias("?other", "/elsewhere");  // runs the environment start-up
    unsetenv("TOLVAR_PICTURE_OPTIONS");
    set_startup_hooks(previous);
    // The alias exists but leads nowhere, which shows that the hook ran. The old target "/second"
    // is still there, although it was unopened and an ordinary redefinition would have deleted it.
    EXPECT_NE(lookup_alias("mine", 4), nullptr);
    EXPECT_EQ(find_one_segment("?mine"), nullptr);  // now "/third"
    EXPECT_NE(find_one_segment("/second"), nullptr);
}

TEST_F(DefinitionsTest, OpenSegmentSurvivesRedefinitionAndUndefineRemovesTheAlias)
{
    TC_Open_Segment("/kept");
    TC_Define_Alias("?k", "/kept");
    // "/kept" is still open when the alias moves to "/other", and that is what exempts it from
    // deletion.
    TC_Define_Alias("?k", "/other");
    TC_Close_Segment();
    EXPECT_NE(find_one_segment("/kept"), nullptr);
    TC_UnDefine_Alias("?k");
    // The alias table is searched by the bare name and its length, without the question mark.
    EXPECT_EQ(lookup_alias("k", 1), nullptr);
}

TEST_F(DefinitionsTest, AliasForAListStandsAsAGroupInsideAPath)
{
    TC_Create_Segment("/a/x");
    TC_Create_Segment("/b/x");
    TC_Define_Alias("?both", "/a,/b");
    std::vector<tt_segment *> found;
    // The callback captures nothing so that it can be passed as a plain function pointer; the
    // vector travels through the data argument. Returning 0 lets the walk continue to the second
    // match.
    for_each_matching_segment(
        "?both/x",
        [](tt_segment *s, void *data) {
            static_cast<std::vector<tt_segment *> *>(data)->push_back(s);
            return 0;
        },
        &found);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(DefinitionsTest, CallbackNamesAreCanonicalAndReplaced)
{
    TC_Define_Callback_Name("My  Callback", first_routine);
    // Case is folded, outer blanks are dropped and inner runs of blanks shrink to one. Both
    // spellings therefore become "my callback", 11 characters, and the second call replaces the
    // routine instead of adding a record.
    TC_Define_Callback_Name("  my callback ", second_routine);
    EXPECT_EQ(callback_records("my callback"), 1);
    tt_object_header *record = *find_callback_name("my callback", 11);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<tt_callback_name *>(record)->routine, second_routine);

    // A name of blanks reduces to nothing and must leave the existing record alone.
    TC_UnDefine_Callback_Name("   ");
    EXPECT_EQ(callback_records("my callback"), 1);
    TC_UnDefine_Callback_Name("MY CALLBACK");
    EXPECT_EQ(callback_records("my callback"), 0);
}

TEST_F(DefinitionsTest, NullCallbackAndLookupHookAfterStartUp)
{
    void (*routine)(void) = nullptr;
    ASSERT_NE(core_hooks.callback_name_lookup, nullptr);
    // The hook is given "Null" with a capital and still finds the record stored as "null", so it
    // canonicalises the name itself.
    tt_object_header *record = core_hooks.callback_name_lookup("Null", 4, &routine);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(routine, nullptr);
    tt_counted_text name = core_hooks.callback_name_text(record);
    EXPECT_EQ(std::string(name.text, static_cast<size_t>(name.length)), "null");
}

TEST_F(DefinitionsTest, DefaultColoursAreDefined)
{
    int definitions = 0;
    for (tt_object_header *d = _TOLVAR->color_definitions; d; d = d->next)
        ++definitions;
    // This total is the size of the default set. A later test expects 74, which is this set plus
    // one definition of its own, so the two numbers must change together.
    EXPECT_EQ(definitions, 73);
    tt_color_definition *red = color("red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(color("redder"), red);
    EXPECT_EQ(color("reddish"), red);
    // Pure red has a largest channel of 1 and a smallest of 0, so (1 + 0) / 2 gives 0.5. Grey has
    // equal channels and hence no chroma.
    EXPECT_FLOAT_EQ(red->material.diffuse[1], 0.5f);  // lightness of pure red
    EXPECT_FLOAT_EQ(red->material.diffuse[2], 1.0f);  // its chroma
    tt_color_definition *grey = color("grey");
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(color("gray"), grey);
    EXPECT_FLOAT_EQ(grey->material.diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(grey->material.diffuse[2], 0.0f);
}

TEST_F(DefinitionsTest, PlainNameTakesAnotherDefinitionAwayWithAllItsNames)
{
    // Claiming "red" as a plain name removes the default definition that held it, and "redder" and
    // "reddish" go with that definition since the new one does not list them.
    TC_Define_Color_Name("Red", "", "", "R=0.9 G=0.1 B=0.1");
    tt_color_definition *mine = color("red");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(std::string(mine->text.text, static_cast<size_t>(mine->text.length)), "r=0.9 g=0.1 b=0.1");
    EXPECT_EQ(color("redder"), nullptr);
    EXPECT_EQ(color("reddish"), nullptr);
    // A name the definition holds already changes nothing.
    TC_Define_Color_Name("Red, Red", "", "", "R=0.9 G=0.1 B=0.1");
    EXPECT_NE(color("red"), nullptr);
}

TEST_F(DefinitionsTest, FailingListsDeleteTheDefinition)
{
    // The lists break at different points: an entry starting with a digit, a blank entry, a
    // trailing comma, a doubled comma, and a blank in the second list after the first was
    // accepted. The name already taken must vanish each time.
    const struct {
        const char *names;
        const char *er;
        const char *gone;  // a name given before the failure
    } cases[] = {
        {"Mauve, 2nd", "", "mauve"},
        {"Teal Two, , Sand", "", "teal two"},
        {"Umber,", "", "umber"},
        {"Cream,,Ivory", "", "cream"},
        {"Slate", "Slater, ", "slate"},
    };
    for (const auto &c : cases) {
        TC_Define_Color_Name(c.names, c.er, "", "R=0.5 G=0.5 B=0.4");
        EXPECT_EQ(color(c.gone), nullptr) << c.names;
    }
}

TEST_F(DefinitionsTest, ErNamesAloneKeepTheDefinition)
{
    TC_Define_Color_Name("", "Bluesier", "", "R=0 G=0 B=0.8");
    EXPECT_NE(color("bluesier"), nullptr);
    EXPECT_EQ(color("bluesier")->names->kind, COLOR_NAME_ER);
    // With no name in any list there is nothing to hold the definition, so the count grows by
    // "Bluesier" alone: 73 + 1 = 74.
    TC_Define_Color_Name("", "", "", "R=0 G=0 B=0.7");
    int definitions = 0;
    for (tt_object_header *d = _TOLVAR->color_definitions; d; d = d->next)
        ++definitions;
    EXPECT_EQ(definitions, 74);
}

TEST_F(DefinitionsTest, UnreadableDefinitionsDefineNothing)
{
    // These texts leave no record at all, unlike those of the next test, which fall back to a
    // texture.
    for (const char *definition : {"", "   ", "bump=red", "gloss=red", "red,"}) {
        TC_Define_Color_Name("Nothing Here", "", "", definition);
        EXPECT_EQ(color("nothing here"), nullptr) << definition;
    }
}

TEST_F(DefinitionsTest, DefinitionsThatAreNoColourNameATexture)
{
    // Text that is neither a colour nor numeric names a texture: the name
    // stands for a material holding that texture and no diffuse colour.
    for (const char *definition : {"R=1 G=1", "R=2 G=0 B=0", "H=0 L=0.25 S=0.6", "bright", "R=1 G=0 B=x"}) {
        TC_Define_Color_Name("Texture Here", "", "", definition);
        tt_color_definition *d = color("texture here");
        ASSERT_NE(d, nullptr) << definition;
        EXPECT_FALSE(d->material.flags & MATERIAL_DIFFUSE) << definition;
        ASSERT_NE(d->material.diffuse_textures, nullptr) << definition;
    }
}

/* Glyph data of a 1-byte encoding: the header, then the glyphs given. */
std::vector<uint8_t> glyph_data(std::initializer_list<std::vector<uint8_t>> glyphs)
{
    // The header is four bytes long, so the first glyph begins at offset 4; the font test computes
    // an address from this.
    std::vector<uint8_t> data{GLYPH_DATA_FORMAT, 0, 0, 0};
    for (const auto &g : glyphs)
        data.insert(data.end(), g.begin(), g.end());
    return data;
}
const std::vector<uint8_t> GLYPH_A{'A', 1, 2, 3, 4, 5, 2, 0, 0, 4, 8, 0};
// Brace initialisation rejects a negative constant for an unsigned byte, hence the cast; -4 is
// stored as 252.
const std::vector<uint8_t> GLYPH_B{'B', 1, 2, 3, 4, 5, static_cast<uint8_t>(-4), 0, 0, 4, 4, 0};

TEST_F(DefinitionsTest, GlyphDataIsChecked)
{
    std::vector<uint8_t> good = glyph_data({GLYPH_A, GLYPH_B});
    int32_t count = 0;
    EXPECT_TRUE(check_glyph_data(good.data(), static_cast<int32_t>(good.size()), 1, nullptr, 0, &count));
    EXPECT_EQ(count, 2);

    // Each faulty array differs from well-formed data in one respect, so a refusal can be traced
    // to that difference.
    std::vector<uint8_t> extra = good;
    extra.push_back('C');  // a glyph that ends one byte before the end... of nothing: runs past it
    EXPECT_FALSE(check_glyph_data(extra.data(), static_cast<int32_t>(extra.size()), 1, nullptr, 0, nullptr));
    std::vector<uint8_t> short_by_one = good;
    short_by_one.push_back(0);  // the last glyph ends one byte before the end of the data
    EXPECT_FALSE(check_glyph_data(short_by_one.data(), static_cast<int32_t>(short_by_one.size()), 1, nullptr, 0,
                                  nullptr));
    std::vector<uint8_t> equal_x = glyph_data({{'B', 1, 2, 3, 4, 5, static_cast<uint8_t>(-4), 3, 0, 3, 4, 0}});
    EXPECT_FALSE(check_glyph_data(equal_x.data(), static_cast<int32_t>(equal_x.size()), 1, nullptr, 0, nullptr));
    std::vector<uint8_t> bad_command = glyph_data({{'B', 1, 2, 3, 4, 5, static_cast<uint8_t>(-6), 0}});
    EXPECT_FALSE(
        check_glyph_data(bad_command.data(), static_cast<int32_t>(bad_command.size()), 1, nullptr, 0, nullptr));
    std::vector<uint8_t> wrong_format = good;
    wrong_format[0] = 2;
    EXPECT_FALSE(
        check_glyph_data(wrong_format.data(), static_cast<int32_t>(wrong_format.size()), 1, nullptr, 0, nullptr));
}

TEST_F(DefinitionsTest, FontsAreDefinedReplacedAndRefused)
{
    // B is placed before A so that the record for 'A' is not the first one. Its address must be
    // the font's own data plus 4 header bytes plus the 12 bytes of B, that is offset 16.
    std::vector<uint8_t> good = glyph_data({GLYPH_B, GLYPH_A});
    TC_Define_Font("My Font", "", static_cast<int32_t>(good.size()), good.data());
    tt_font *defined = font("MY FONT");
    ASSERT_NE(defined, nullptr);
    ASSERT_NE(defined->glyphs, nullptr);
    EXPECT_EQ(defined->glyphs['A'], defined->data + 4 + GLYPH_B.size());
    EXPECT_NE(defined->data, good.data());  // a copy

    std::vector<uint8_t> bad = good;
    bad.push_back(0);
    TC_Define_Font("Broken", "", static_cast<int32_t>(bad.size()), bad.data());
    EXPECT_EQ(font("broken"), nullptr);
    // The named callback must exist when the font is defined. The same call is refused here and
    // accepted once "somebody" is defined, and the font then has no glyph table of its own.
    TC_Define_Font("Looked Up", "lookup=nobody", static_cast<int32_t>(good.size()), good.data());
    EXPECT_EQ(font("looked up"), nullptr);
    TC_Define_Callback_Name("somebody", first_routine);
    TC_Define_Font("Looked Up", "lookup=somebody", static_cast<int32_t>(good.size()), good.data());
    ASSERT_NE(font("looked up"), nullptr);
    EXPECT_EQ(font("looked up")->glyphs, nullptr);
}

TEST_F(DefinitionsTest, BuiltInFontAfterStartUp)
{
    // Nothing in the test defines this font, so it must come from start-up.
    tt_font *builtin = font("dorudad");
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->start_field, -1);
    EXPECT_FLOAT_EQ(builtin->start_scale, 0.8666667f);
    EXPECT_EQ(builtin->encoding, 6);
    EXPECT_TRUE(builtin->header.flags & OBJECT_COMPACT);
}

} // namespace
