// The text font attribute: the option grammar, the values it refuses,
// merging with the segment's record, the net merge, writing back, and the
// name lists records own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "attributes/net_lookup.h"
#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "tolvar.h"
#include "attributes/driver_options.h"

namespace {

// Each test starts from a reset system with /scene open, so the options it sets land in that
// segment's own record. held() hands out a counted reference that the test must pair with drop().
// show() and one() fill their buffer with "untouched" first, so a report that writes nothing can
// be told apart from one that writes an empty string.
class TextFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/scene");
    }
    void TearDown() override { TC_Reset_System(); }

    /* The open segment's own record (one reference the caller drops). */
    static const tt_text_font *held()
    {
        // The cast relies on the object header sitting at the start of the font record, which is
        // also why drop() can go back through the header member.
        return reinterpret_cast<const tt_text_font *>(find_local_attribute(TYPE_TEXT_FONT, nullptr));
    }
    static void drop(const tt_text_font *record)
    {
        // Releasing can free the record, so a test must not read through the pointer after this
        // unless it holds a second reference. The const is cast away because releasing works on
        // the header itself.
        release_reference(const_cast<tt_object_header *>(&record->header));
    }
    static std::string show()
    {
        char buffer[1024] = "untouched";
        TC_Show_Text_Font(buffer);
        return buffer;
    }
    static std::string one(const char *name)
    {
        char buffer[256] = "untouched";
        TC_Show_One_Text_Font(name, buffer);
        return buffer;
    }
    /* Live text font records on the open segment's list: the list is
     * sorted by type, so they all follow the first one found. */
    static int live_records()
    {
        // The lookup adds a reference, and that keeps the starting record alive for the whole
        // walk. With no font record the loop body never runs and the release below receives null.
        tt_object_header *first = find_local_attribute(TYPE_TEXT_FONT, nullptr);
        int n = 0;
        // Stopping at the first other type is enough because the list is sorted. Records flagged
        // as deleted may still be linked in, so they are skipped and not counted.
        for (const tt_object_header *a = first; a && a->type == TYPE_TEXT_FONT; a = a->next)
            if (!(a->flags & OBJECT_DELETED))
                ++n;
        release_reference(first);
        return n;
    }
};

// The second call must merge with what the first one stored: size survives, bold is switched off
// and italic is added, all in one live record.
TEST_F(TextFontTest, SettingAgainMergesIntoOneRecord)
{
    TC_Set_Text_Font("size=12 points,bold");
    TC_Set_Text_Font("italic,no bold");
    EXPECT_EQ(live_records(), 1);
    EXPECT_EQ(show(), "size=12 points,no bold,italic");
    const tt_text_font *r = held();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 12.0f);
    EXPECT_EQ(r->size_units, SIZE_UNIT_POINTS);
    // The mask tells which options were given and the values tell which of those are on. After "no
    // bold" the bold bit therefore stays in the mask but is missing from the values, while size
    // and italic are in both.
    EXPECT_EQ(r->mask, TEXT_FONT_SIZE | TEXT_FONT_BOLD | TEXT_FONT_ITALIC);
    EXPECT_EQ(r->values, TEXT_FONT_SIZE | TEXT_FONT_ITALIC);
    drop(r);
}

// Angles are brought into one turn before they are stored: 400 becomes 400 - 360 = 40, and -450
// becomes -450 + 720 = 270. Two results are easy to break: -360 is stored as 360 and not 0, and
// 2e7, which is 55555 turns plus 200 degrees, is stored as 0 and not 200.
TEST_F(TextFontTest, RotationsAreNormalised)
{
    const struct {
        const char *text;
        float stored;
    } cases[] = {
        {"rotation=-90", 270.0f}, {"rotation=720", 0.0f},     {"rotation=-360", 360.0f}, {"rotation=45", 45.0f},
        {"rotation=400", 40.0f},  {"rotation=-450", 270.0f}, {"rotation=2e7", 0.0f},    {"rotation=-2e7", 0.0f},
        {"no rotation", 0.0f},
    };
    for (const auto &c : cases) {
        // Starting each case from 10 makes a refused string visible, since the record would then
        // still hold 10. It also shows that "no rotation" really writes a zero and counts as
        // given.
        TC_Set_Text_Font("rotation=10");
        TC_Set_Text_Font(c.text);
        const tt_text_font *r = held();
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_FLOAT_EQ(r->rotation, c.stored) << c.text;
        EXPECT_TRUE(r->mask & TEXT_FONT_ROTATION) << c.text;
        drop(r);
    }
}

TEST_F(TextFontTest, ANumericRotationEndsFollowingThePath)
{
    TC_Set_Text_Font("rotation=follow path");
    const tt_text_font *r = held();
    // Combining mask and values demands both bits in both words: following the path is stored as a
    // rotation that is given and on, plus its own flag.
    EXPECT_EQ(r->mask & r->values & (TEXT_FONT_ROTATION | TEXT_FONT_FOLLOW_PATH),
              TEXT_FONT_ROTATION | TEXT_FONT_FOLLOW_PATH);
    drop(r);
    EXPECT_EQ(one("rotation"), "follow path");
    TC_Set_Text_Font("rotation=45");
    r = held();
    EXPECT_FLOAT_EQ(r->rotation, 45.0f);
    // A number takes the follow path bit out of the mask as well as the values. The option ends up
    // not given at all, which differs from "no bold", where the mask bit stays.
    EXPECT_FALSE(r->mask & TEXT_FONT_FOLLOW_PATH);
    EXPECT_FALSE(r->values & TEXT_FONT_FOLLOW_PATH);
    drop(r);
    // The hyphen may stand for the blank.
    TC_Set_Text_Font("rotation=Follow-Path");
    EXPECT_EQ(show(), "rotation=follow path");
}

// A refused string must leave both the record and its text alone, so the test compares the pointer
// and the written form after each attempt.
TEST_F(TextFontTest, RefusedValuesChangeNothing)
{
    TC_Set_Text_Font("size=10 pixels, slant=5");
    // This reference is held through the whole loop. A replacement record therefore cannot be
    // placed at the same address, which is what makes the pointer comparison meaningful.
    const tt_text_font *before = held();
    const std::string shown = show();
    // The strings cover slants of 86 degrees either way, sizes that are zero, negative or without
    // a unit, unknown units, empty or missing values, an unclosed quote, and options that cannot
    // be negated. The last one shows that a string is taken whole or not at all: the valid "bold"
    // is lost along with the bad size.
    for (const char *text : {"slant=86", "slant=-86 degrees", "size=0 points", "size=-1 pixels", "size=12",
                             "size tolerance=-1 pixels", "name=", "name", "name=(arial,)", "renderer",
                             "preference", "rotation=abc", "rotation=12 o'clock", "rotation", "bold=maybe",
                             "greeking mode=sometimes", "size=3 furlongs", "size tolerance=5 parsecs",
                             "renderer=(smaller=bitmap)", "no name", "no size", "no line spacing", "bold, size=0 pt"}) {
        TC_Set_Text_Font(text);
        const tt_text_font *after = held();
        EXPECT_EQ(after, before) << text;
        drop(after);
        EXPECT_EQ(show(), shown) << text;
    }
    drop(before);
}

TEST_F(TextFontTest, SettingTheSameValuesMakesNoNewRecord)
{
    // The text gives a value to nearly every kind of field, names and groups included, because one
    // field left out of the comparison could hide a needless new record.
    const char *text = "name=(roman, 'Arial'), size=12 points, size tolerance=20%, no transforms, rotation=30, "
                       "width scale=0.5, line spacing=1.5, extra space=1 pixels, slant=10 degrees, greeking "
                       "limit=2 pixels, greeking mode=box, bold, no italic, renderer=(smaller=driver, cutoff=10 "
                       "pixels), preference=outline";
    TC_Set_Text_Font(text);
    const tt_text_font *first = held();
    TC_Set_Text_Font(text);
    const tt_text_font *second = held();
    EXPECT_EQ(first, second);
    drop(second);
    // Any one value that differs makes a new record.
    TC_Set_Text_Font("name=(roman, 'Arial'), width scale=0.75");
    const tt_text_font *third = held();
    // The first record is still referenced here, so the new one cannot have reused its address.
    EXPECT_NE(third, first);
    EXPECT_FLOAT_EQ(third->width_scale, 0.75f);
    EXPECT_FLOAT_EQ(third->line_spacing, 1.5f);
    drop(third);
    drop(first);
}

TEST_F(TextFontTest, NamesBecomeNamedFontsAndGenericFamilies)
{
    // Single quotes force a named font, so 'Typewriter' is stored as a name although the bare word
    // is a generic family. Double quotes do not have that effect: "system default" is still
    // recognised as the generic kind.
    TC_Set_Text_Font("name=(roman, 'Arial', Sans Serif, 'Typewriter', stroked, \"system default\")");
    const tt_text_font *r = held();
    ASSERT_NE(r, nullptr);
    const int32_t kinds[] = {FONT_NAME_ROMAN, FONT_NAME_NAMED, FONT_NAME_SANS_SERIF, FONT_NAME_NAMED,
                             FONT_NAME_STROKED, FONT_NAME_SYSTEM_DEFAULT};
    const tt_font_name *n = r->names;
    for (int32_t kind : kinds) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind, kind);
        n = n->next;
    }
    // Reaching null after six steps proves that the list has no extra entry at its end.
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(std::string(r->names->next->name.text), "Arial");
    EXPECT_EQ(r->names->kind == FONT_NAME_NAMED ? 1 : 0, 0);
    drop(r);

    TC_Set_Text_Font("name=(roman, 'Arial')");
    // Names are written back in backquotes whatever quotes were typed, while generic families stay
    // bare.
    EXPECT_EQ(show(), "name=(roman,`Arial`)");
    EXPECT_EQ(one("name"), "(roman,`Arial`)");
    TC_Set_Text_Font("name='Arial'");
    EXPECT_EQ(show(), "name=`Arial`");
    // A single name loses the parentheses in both reports. The one-option report also drops its
    // quotes, so the caller gets the plain font name.
    EXPECT_EQ(one("name"), "Arial");
}

TEST_F(TextFontTest, RendererAndPreferenceGroups)
{
    // Each case gives the text set, the full report and the one-option report. The input may use
    // synonyms that come back in one fixed spelling: rasters as bitmap, vectors as outline, and
    // driver as default, the last for preferences only.
    const struct {
        const char *text;
        const char *shown;
        const char *one;
    } cases[] = {
        {"renderer=truetype", "renderer=truetype", "truetype"},
        {"renderer=(smaller=driver, cutoff=10 pixels)", "renderer=(smaller=driver,cutoff=10 pixels)",
         "smaller=driver,cutoff=10 pixels"},
        {"renderer=(default, no cutoff)", "renderer=(default,no cutoff)", "default,no cutoff"},
        {"renderer=(smaller=defined, larger=driver)", "renderer=(smaller=defined,larger=driver)",
         "smaller=defined,larger=driver"},
        {"preference=(driver, no cutoff)", "preference=(default,no cutoff)", "default,no cutoff"},
        {"text preference=(smaller=rasters, larger=vectors, cutoff=0.5 sru)",
         "preference=(smaller=bitmap,larger=outline,cutoff=0.5 sru)", "smaller=bitmap,larger=outline,cutoff=0.5 sru"},
    };
    for (const auto &c : cases) {
        // Groups merge with what is already there, so without this a cutoff left by one case would
        // show up in the report of the next.
        TC_UnSet_Text_Font();
        TC_Set_Text_Font(c.text);
        EXPECT_EQ(show(), c.shown) << c.text;
        // The first letter is enough to choose the option to ask for, because only the renderer
        // cases begin with an r.
        EXPECT_EQ(one(c.text[0] == 'r' ? "renderer" : "text preference"), c.one) << c.text;
    }
    // A later group fills in only what it gives.
    TC_UnSet_Text_Font();
    TC_Set_Text_Font("renderer=(smaller=driver, cutoff=10 pixels)");
    // Only the larger side is given, so the smaller side and the cutoff must survive from the
    // previous call.
    TC_Set_Text_Font("renderer=(larger=truetype)");
    EXPECT_EQ(one("renderer"), "smaller=driver,larger=truetype,cutoff=10 pixels");
}

TEST_F(TextFontTest, OneOptionReports)
{
    TC_Set_Text_Font("size=12 points, size tolerance=50%, no bold, strikethrough, transforms=cpo, slant=-10, "
                     "greeking mode=lines, line spacing=1.25, width scale=2, extra space=0.5 wru, even spacing");
    // Option names are matched regardless of case, extra blanks, or a hyphen in place of a blank.
    // An option that is unset, unknown or never written back leaves the caller's buffer alone
    // instead of clearing it.
    const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"size", "12 points"},
        {"  Size   Tolerance ", "50 %"},
        {"bold", "off"},
        {"strike-through", "on"},
        {"STRIKE THROUGH", "on"},
        {"transforms", "character position only"},
        {"slant", "-10 degrees"},
        {"greeking mode", "lines"},
        {"line spacing", "1.25"},
        {"width scale", "2"},
        {"extra space", "0.5 wru"},
        {"italic", "untouched"},     // not set here
        {"colour", "untouched"},     // no such option
        {"even spacing", "untouched"},  // accepted, never written back
    };
    for (const auto &c : cases)
        EXPECT_EQ(one(c.name), c.value) << c.name;
    // The report follows the writer's own order and not that of the input: slant comes before
    // strikethrough and bold, though it was given after them. Only options present in the record
    // appear.
    EXPECT_EQ(show(), "size=12 points,size tolerance=50 %,transforms=character position only,width scale=2,"
                      "slant=-10 degrees,strikethrough,no bold,extra space=0.5 wru,greeking mode=lines,"
                      "line spacing=1.25");
}

// Both reports look at the segment's own record only. The root's defaults do not show through,
// even though they would give a net size tolerance or name.
TEST_F(TextFontTest, NothingIsWrittenWithoutALocalRecord)
{
    EXPECT_EQ(show(), "untouched");
    EXPECT_EQ(one("size"), "untouched");
    TC_Set_Text_Font("bold");
    EXPECT_EQ(show(), "bold");
    TC_UnSet_Text_Font();
    EXPECT_EQ(show(), "untouched");
}

// A rendition keeps the record it was folded from; a record built over it
// must leave it its names.
TEST_F(TextFontTest, ANewRecordCopiesTheOldNamesInsteadOfTakingThem)
{
    TC_Set_Text_Font("name=('Kept Face', typewriter), size=10 pixels");
    // The extra reference plays the part of a rendition: it keeps the old record alive after the
    // segment has moved on to a new one.
    const tt_text_font *old = held();
    ASSERT_NE(old->names, nullptr);
    TC_Set_Text_Font("size=12 points");
    const tt_text_font *now = held();
    ASSERT_NE(now, old);
    ASSERT_NE(old->names, nullptr);
    EXPECT_EQ(std::string(old->names->name.text), "Kept Face");
    ASSERT_NE(now->names, nullptr);
    // The lists must be equal in content but separate in memory, because each record frees its own
    // list when it goes.
    EXPECT_NE(now->names, old->names);
    EXPECT_TRUE(equal_font_name_lists(now->names, old->names));
    drop(now);
    drop(old);  // the old record is freed here with its own list
}

TEST_F(TextFontTest, EqualNameLists)
{
    tt_text_font_image a{}, b{};
    // The parser allocates the name list, and no record takes it over here, so the test itself
    // frees both lists at the end.
    ASSERT_TRUE(parse_text_font_text("name=(roman, 'X', 'Yz')", &a));
    ASSERT_TRUE(parse_text_font_text("name=(roman, 'X', 'Yz')", &b));
    EXPECT_TRUE(equal_font_name_lists(a.record.names, b.record.names));
    EXPECT_TRUE(equal_font_name_lists(nullptr, nullptr));
    EXPECT_FALSE(equal_font_name_lists(a.record.names, nullptr));
    // Comparing the full list with the tail of its twin puts three entries against two and starts
    // them on different kinds.
    EXPECT_FALSE(equal_font_name_lists(a.record.names, b.record.names->next));
    // Changing the third name from Yz to YZ in place shows that the comparison of names is
    // sensitive to case.
    b.record.names->next->next->name.text[1] = 'Z';
    EXPECT_FALSE(equal_font_name_lists(a.record.names, b.record.names));
    free_font_name_list(a.record.names);
    free_font_name_list(b.record.names);
}

TEST_F(TextFontTest, QSetGivesEverySegmentItsOwnNames)
{
    TC_Close_Segment();
    TC_Create_Segment("/a");
    TC_Create_Segment("/b");
    TC_QSet_Text_Font("/a,/b", "name=('Shared', roman), bold");
    for (const char *path : {"/a", "/b"}) {
        TC_Open_Segment(path);
        EXPECT_EQ(show(), "name=(`Shared`,roman),bold") << path;
        TC_Close_Segment();
    }
    const auto *a = reinterpret_cast<const tt_text_font *>(find_local_attribute(TYPE_TEXT_FONT, "/a"));
    const auto *b = reinterpret_cast<const tt_text_font *>(find_local_attribute(TYPE_TEXT_FONT, "/b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One call filled both segments, yet each record must have a list of its own, or freeing one
    // would leave the other dangling.
    EXPECT_NE(a->names, b->names);
    drop(a);
    drop(b);
    // The references were dropped first so that they do not keep the record of /a alive. The names
    // of /b are then read once that record's owner is gone.
    TC_Delete_Segment("/a");
    TC_Open_Segment("/b");
    EXPECT_EQ(one("name"), "(`Shared`,roman)");
}

TEST_F(TextFontTest, RootDefaultsAndTheNetMerge)
{
    TC_Set_Text_Font("size=12 points, bold, renderer=(smaller=driver)");
    // The net lookup folds the segment's record over what it inherits and returns a counted
    // record, which is dropped like a local one.
    const auto *net = reinterpret_cast<const tt_text_font *>(find_net_attribute(nullptr, TYPE_TEXT_FONT, nullptr));
    ASSERT_NE(net, nullptr);
    // From the root's defaults.
    ASSERT_NE(net->names, nullptr);
    EXPECT_EQ(net->names->kind, FONT_NAME_SANS_SERIF);
    EXPECT_EQ(net->names->next, nullptr);
    EXPECT_FLOAT_EQ(net->size_tolerance, 50.0f);
    EXPECT_EQ(net->size_tolerance_units, SIZE_UNIT_PERCENT);
    EXPECT_FLOAT_EQ(net->line_spacing, 1.25f);
    EXPECT_EQ(net->transforms, TEXT_FONT_TRANSFORMS_NONE);
    EXPECT_EQ(net->greeking_mode, GREEKING_MODE_LINES);
    EXPECT_FLOAT_EQ(net->width_scale, 1.0f);
    EXPECT_EQ(net->preferences[TEXT_FONT_SMALLER], TEXT_PREFER_DEFAULT);
    EXPECT_EQ(net->preferences[TEXT_FONT_LARGER], TEXT_PREFER_DEFAULT);
    EXPECT_EQ(net->renderers[TEXT_FONT_LARGER], TEXT_RENDERER_DEFAULT);
    EXPECT_EQ(net->renderer_cutoff_units, SIZE_UNIT_POINTS);
    // From the segment.
    EXPECT_FLOAT_EQ(net->size, 12.0f);
    EXPECT_EQ(net->size_units, SIZE_UNIT_POINTS);
    EXPECT_TRUE(net->mask & net->values & TEXT_FONT_BOLD);
    EXPECT_FALSE(net->values & TEXT_FONT_ITALIC);
    // Groups merge side by side: the smaller renderer comes from the segment, while the larger
    // one, checked above, still has the root's default.
    EXPECT_EQ(net->renderers[TEXT_FONT_SMALLER], TEXT_RENDERER_DRIVER);
    drop(net);

    // A name list of the segment replaces the inherited one.
    TC_Set_Text_Font("name='Own'");
    net = reinterpret_cast<const tt_text_font *>(find_net_attribute(nullptr, TYPE_TEXT_FONT, nullptr));
    ASSERT_NE(net->names, nullptr);
    EXPECT_EQ(net->names->kind, FONT_NAME_NAMED);
    // The list has one entry, so the inherited sans serif was replaced and not kept as a fallback
    // behind the segment's own name.
    EXPECT_EQ(net->names->next, nullptr);
    drop(net);
}

TEST_F(TextFontTest, EnvironmentStartUpSetsTheRoot)
{
    // SetUp has already opened a segment, and with it started the system. Another reset is needed
    // so that the root is set up again with the variable in place.
    TC_Reset_System();
    setenv("TOLVAR_TEXT_FONT", "size=9 pixels, italic", 1);
    TC_Open_Segment("/");
    // The variable is cleared as soon as the root is open, so that it cannot leak into the
    // start-up of later tests in this process.
    unsetenv("TOLVAR_TEXT_FONT");
    EXPECT_EQ(one("size"), "9 pixels");
    EXPECT_EQ(one("italic"), "on");
    // The variable gives no name, so the built-in default must still be there: the environment is
    // merged over the defaults and does not replace them.
    EXPECT_EQ(one("name"), "sans serif");
}

TEST_F(TextFontTest, CopiedSegmentsOwnTheirNames)
{
    TC_Set_Text_Font("name=('Copied', roman), size=2 sru");
    TC_Close_Segment();
    TC_Copy_Segment("/scene", "/copy");
    // The original goes before the copy is read, so a copy that merely pointed at the original's
    // name list would be caught here.
    TC_Delete_Segment("/scene");
    TC_Open_Segment("/copy");
    EXPECT_EQ(show(), "name=(`Copied`,roman),size=2 sru");
}

} // namespace
