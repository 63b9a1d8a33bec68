// The selectability attribute: grammar, builder merging and text form.
#include <gtest/gtest.h>

#include <string>

#include "attributes/selectability.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Every test starts with "/pick" open, so the set and show calls act on that segment. TearDown
// resets the system whether or not the test closed it.
class SelectabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/pick");
    }
    void TearDown() override { TC_Reset_System(); }

    // The buffer starts with a marker text, so a show call that wrote nothing would be seen in the
    // result.
    static std::string shown()
    {
        char buffer[256] = "untouched";
        TC_Show_Selectability(buffer);
        return buffer;
    }
    // Parses a text and formats the resulting masks without setting an attribute, so grammar and
    // text form are tested apart from merging. A refused text gives "<refused>", which the table
    // can list like any other outcome.
    static std::string round_trip(const char *text)
    {
        enter_routine("Selectability_Test");
        tt_selectability_masks m{};
        if (!parse_selectability(text, &m))
            return "<refused>";
        char out[256];
        format_selectability(m, out);
        return out;
    }
    // The live record on "/pick", or null if there is none. Tests compare its address to tell a
    // kept record from a replaced one.
    static const tt_selectability *record()
    {
        for (tt_object_header *a = find_one_segment("/pick")->attributes; a; a = a->next)
            if (a->type == TYPE_SELECTABILITY && !(a->flags & OBJECT_DELETED))
                return reinterpret_cast<const tt_selectability *>(a);
        return nullptr;
    }
};

TEST_F(SelectabilityTest, TextsAndTheirShownForms)
{
    // Shown forms are normalized, not echoed: "vertices" alone becomes "vertices=on", and
    // "polygons=v, no lights" becomes "polygons=on,lights=off".
    struct row {
        const char *text;
        const char *shown;
    } rows[] = {
        {"v", "windows=on"},
        {"vertices", "vertices=on"},
        {"o!", "windows=O"},  // the window bit is never kept in the "!" mask
        {"markers=on!", "markers=on!"},
        {"text=!", "text=on!"},
        {"lines=ov", "lines=vO"},
        {"lines=onv", "<refused>"},
        {"lines=of", "<refused>"},
        {"lines=x", "<refused>"},
        {"faces=off", "faces=off"},
        {"on", "everything=on"},
        {"off", "everything=off"},
        {"everything=^*", "everything=^*"},
        {"everything=off, windows=v", "windows=on,geometry=off"},
        {"polygons=v, no lights", "polygons=on,lights=off"},
        {"edges=v^, faces=off", "edges=v^,faces=off"},
        {"markers=v, vertices=^", "markers only=on,vertices=^"},
        {"images, text, string cursors=*", "images=on,text=on,string cursors=*"},
        {"bananas", "<refused>"},
    };
    for (const row &r : rows)
        EXPECT_EQ(round_trip(r.text), r.shown) << r.text;
}

TEST_F(SelectabilityTest, SettingMergesWithTheOldRecord)
{
    TC_Set_Selectability("edges=v^");
    // Naming just the faces must leave the edge setting from the first call in place.
    TC_Set_Selectability("faces=off");
    EXPECT_EQ(shown(), "edges=v^,faces=off");
    const tt_selectability *first = record();
    TC_Set_Selectability("faces=off");  // the parsed masks differ from the merged record
    TC_Set_Selectability("edges=v^, faces=off");
    // Taken after the merge has settled, because the calls before it may have replaced the record.
    // From here on the address must stay the same.
    const tt_selectability *merged = record();
    TC_Set_Selectability("edges=v^, faces=off");  // the same text twice: no change
    EXPECT_EQ(record(), merged);
    EXPECT_NE(first, nullptr);
    // The text cannot be parsed, so nothing of it may reach the record, neither a new address nor
    // a changed text.
    TC_Set_Selectability("lines=onv");  // refused: unchanged
    EXPECT_EQ(record(), merged);
    EXPECT_EQ(shown(), "edges=v^,faces=off") << "the shown text stays as it was";
}

TEST_F(SelectabilityTest, ContainsMarks)
{
    tt_segment *s = find_one_segment("/pick");
    TC_Set_Selectability("everything=off");
    // The mask picks out the two selectability marks, since the word may hold other marks too.
    EXPECT_EQ(s->contains & (CONTAINS_SELECTABLE_GEOMETRY | CONTAINS_SELECTABLE_WINDOWS), 0u);
    TC_Set_Selectability("windows=v");
    // Equality under the mask also proves that the geometry mark is still off.
    EXPECT_EQ(s->contains & (CONTAINS_SELECTABLE_GEOMETRY | CONTAINS_SELECTABLE_WINDOWS), CONTAINS_SELECTABLE_WINDOWS);
    TC_Set_Selectability("faces=^");
    EXPECT_TRUE(s->contains & CONTAINS_SELECTABLE_GEOMETRY);
    // The mark is set on the parent as well, so the root tells that something below it can be
    // selected.
    EXPECT_TRUE(_TOLVAR->root->contains & CONTAINS_SELECTABLE_GEOMETRY);
}

TEST_F(SelectabilityTest, GeometryMarkClimbsToTheRoot)
{
    static_assert(CONTAINS_SELECTABLE_GEOMETRY == 0x80000, "the mark of selectable geometry");
    // Closes the segment that SetUp opened, so the deeper path is the one open when the attribute
    // is set.
    TC_Close_Segment();
    TC_Open_Segment("/pick/deeper/deepest");
    TC_Set_Selectability("geometry=v");
    TC_Close_Segment();
    // The attribute is set on the deepest segment alone; both segments between it and the root
    // must carry the mark as well.
    for (const char *path : {"/pick/deeper/deepest", "/pick/deeper", "/pick", "/"})
        EXPECT_TRUE(find_one_segment(path)->contains & CONTAINS_SELECTABLE_GEOMETRY) << path;
}

} // namespace
