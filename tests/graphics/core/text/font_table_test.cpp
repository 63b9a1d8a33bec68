// The font table of a display: registration rules, the name chains with
// their generic names, category lists, size variants and the per-name
// settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/definitions.h"
#include "runtime/world.h"
#include "update/font_table.h"
#include "tolvar.h"

namespace {

// Each test gets a reset system and an empty table, drives the registration functions on that
// table, and reads the result back through lookups by name or by walking the table's linked lists.
// The helpers flatten those lists into vectors, so that one comparison checks both membership and
// order.
class FontTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Font_Test");
    }
    void TearDown() override
    {
        // Linked families hold references on system records, so the table gives them back before
        // the reset clears the system.
        release_display_font_table(&table_);
        TC_Reset_System();
    }

    // A lookup yields the header shared by families and single fonts, so the kind is checked
    // before the cast. The name of a single font gives nullptr here, never a wrongly typed
    // pointer.
    tt_font_family *family(const char *name)
    {
        tt_font_entry *e = lookup_font_entry(name, &table_);
        return e && e->entry_kind == FONT_ENTRY_FAMILY ? reinterpret_cast<tt_font_family *>(e) : nullptr;
    }
    tt_display_font *named_font(const char *name)
    {
        tt_font_entry *e = lookup_font_entry(name, &table_);
        return e && e->entry_kind == FONT_ENTRY_FONT ? reinterpret_cast<tt_display_font *>(e) : nullptr;
    }
    // Sizes come out in link order. A null family gives an empty vector, so a missing family shows
    // up as a failed comparison instead of a crash.
    static std::vector<float> sizes(const tt_font_family *f)
    {
        std::vector<float> out;
        for (const tt_display_font *v = f ? f->variants : nullptr; v; v = v->next_variant)
            out.push_back(v->character_size);
        return out;
    }
    // Follows next_in_category, a link separate from next_variant, which lets one record stand in
    // its family's list and in a category list at once. The category indexes the array unchecked,
    // so pass only the FONT_CATEGORY constants.
    std::vector<float> category_sizes(int32_t category) const
    {
        std::vector<float> out;
        for (const tt_display_font *v = table_.categories[category]; v; v = v->next_in_category)
            out.push_back(v->character_size);
        return out;
    }

    // Value-initialised, so the family list and the category lists start out null; the nullptr
    // expectations in the tests rely on that.
    tt_display_fonts table_{};
};

TEST_F(FontTableTest, RegistrationsThatBreakTheRulesChangeNothing)
{
    struct refused {
        const char *own;
        const char *family;
        float size, body;
    };
    const refused cases[] = {
        {"Own", "Fam", 0.0f, 1.5f},      // the scalable base has no name of its own
        {nullptr, "Fam", 12.0f, 10.0f},  // character size above the body size
        {nullptr, "Fam", -2.0f, 5.0f},   // below -1
        {nullptr, "Fam", -1.0f, -1.0f},  // an unsettled size needs an own name
        {"Own", "Fam", -1.0f, 12.0f},    // ... and body size -1
        {nullptr, nullptr, 10.0f, 12.0f},
        {"", "", 10.0f, 12.0f},
    };
    // All rows share one table. A row that was wrongly accepted would leave a family behind and
    // make the rows after it fail as well, so the first failure reported is the one to look at.
    for (const refused &c : cases) {
        register_font(c.own, c.family, &table_, ENCODING_LATIN1, c.size, c.body);
        EXPECT_EQ(table_.families, nullptr) << c.size << " / " << c.body;
        // Names are entered in chains apart from the family list, so the own name is looked up
        // too; this catches a registration that was only half undone.
        EXPECT_EQ(lookup_font_entry("Own", &table_), nullptr);
    }
}

// Within a family a settled size may occur once. Neither another body size (15 against 14) nor an
// own name makes a second 12 acceptable.
TEST_F(FontTableTest, ASecondVariantOfOneSizeIsRefused)
{
    register_font(nullptr, "Courier", &table_, ENCODING_LATIN1, 12.0f, 14.0f);
    register_font(nullptr, "Courier", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font(nullptr, "Courier", &table_, ENCODING_LATIN1, 12.0f, 15.0f);
    register_font("Courier Bold 12", "Courier", &table_, ENCODING_LATIN1, 12.0f, 15.0f);
    // Registered as 12 then 10, listed as 10 then 12: variants are kept in ascending size, not in
    // order of arrival.
    EXPECT_EQ(sizes(family("courier")), (std::vector<float>{10.0f, 12.0f}));
    EXPECT_EQ(lookup_font_entry("Courier Bold 12", &table_), nullptr);
    EXPECT_EQ(family("Courier")->variants->next_variant->body_size, 14.0f);  // the first one stays
}

// Generic names are refused as a family, as an own name, and as an own name without a family. The
// second call drops the whole registration, so not even the harmless family "Arial" comes into
// being.
TEST_F(FontTableTest, GenericNamesAreNeverRegisteredNorFound)
{
    register_font(nullptr, "Sans Serif", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font("Sans Serif", "Arial", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font("Stroked", nullptr, &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    EXPECT_EQ(lookup_font_entry("SANS SERIF", &table_), nullptr);
    EXPECT_EQ(lookup_font_entry("sans serif", &table_), nullptr);
    EXPECT_EQ(lookup_font_entry("STROKED", &table_), nullptr);
    EXPECT_EQ(table_.families, nullptr);

    // A generic name reports an empty counted name; any other its length.
    tt_counted_text counted{};
    // Receives the address of the link at which the search ended, so that a new entry can be
    // hooked in there without walking the chain again.
    tt_font_entry **position = nullptr;
    EXPECT_EQ(find_font_entry(&counted, "Typewriter", &table_, &position), nullptr);
    // Both searches return nullptr; only the counted length separates a reserved generic name (0)
    // from one that is merely unknown (11 for "Typewriters").
    EXPECT_EQ(counted.length, 0);
    EXPECT_EQ(find_font_entry(&counted, "Typewriters", &table_, &position), nullptr);
    EXPECT_EQ(counted.length, 11);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(*position, nullptr);  // the empty link where an entry would go
}

TEST_F(FontTableTest, NamesAreFoundWithoutRegardToCaseAcrossOneChain)
{
    // "ab" and "ba" share a chain (same byte sum).
    register_font(nullptr, "ab", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font(nullptr, "BA", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    ASSERT_EQ(font_name_chain("ab", 2), font_name_chain("ba", 2));
    ASSERT_NE(family("AB"), nullptr);
    ASSERT_NE(family("ba"), nullptr);
    // Sharing a chain must not mean sharing an entry: the search has to compare the whole name
    // after picking the chain.
    EXPECT_NE(family("AB"), family("ba"));
    // Empty and null names are valid arguments and find nothing. "abc" begins with the registered
    // "ab", so a match on the leading part alone must not count.
    EXPECT_EQ(lookup_font_entry("", &table_), nullptr);
    EXPECT_EQ(lookup_font_entry(nullptr, &table_), nullptr);
    EXPECT_EQ(lookup_font_entry("abc", &table_), nullptr);
}

TEST_F(FontTableTest, OwnNamesAndScalableFamilies)
{
    register_font("Arial Bold", "Arial", &table_, ENCODING_LATIN1, 14.0f, 16.0f);
    ASSERT_NE(named_font("ARIAL BOLD"), nullptr);
    EXPECT_EQ(named_font("Arial Bold")->family, family("Arial"));
    EXPECT_EQ(family("Arial")->has_unnamed_variant, 0);
    // An own name equal to a new family's name is dropped; once the family
    // exists, the name is taken and the registration refused.
    register_font("TIMES", "Times", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    EXPECT_EQ(family("Times")->has_unnamed_variant, -1);
    // An unnamed variant carries a name of length 0. "TIMES" was dropped because it equals the
    // family name in another case, and the variant counts as unnamed.
    EXPECT_EQ(family("Times")->variants->entry.name.length, 0);
    register_font("ARIAL", "Arial", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    // Still 0, so the refused call added no variant. The next call passes no own name and does add
    // the 10 that heads the list checked below.
    EXPECT_EQ(family("Arial")->has_unnamed_variant, 0);
    register_font(nullptr, "Arial", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    // An own name that already exists is refused, also as a family.
    register_font("Arial Bold", "Other", &table_, ENCODING_LATIN1, 8.0f, 9.0f);
    // The taken own name is detected before the family is made; otherwise an empty "Other" would
    // be left in the table.
    EXPECT_EQ(family("Other"), nullptr);
    register_font(nullptr, "Arial Bold", &table_, ENCODING_LATIN1, 8.0f, 9.0f);
    EXPECT_EQ(sizes(family("Arial")), (std::vector<float>{10.0f, 14.0f}));

    // A scalable family takes no further variants.
    register_font(nullptr, "Dorudad", &table_, ENCODING_UNICODE, 0.0f, 1.5f);
    ASSERT_NE(family("Dorudad"), nullptr);
    // A first variant of size 0 is what makes a family scalable; its body size of 1.5 is then a
    // ratio to the character size.
    EXPECT_NE(family("Dorudad")->scalable, 0);
    register_font(nullptr, "Dorudad", &table_, ENCODING_UNICODE, 10.0f, 15.0f);
    EXPECT_EQ(sizes(family("Dorudad")), (std::vector<float>{0.0f}));
    // Nor does an existing family take a scalable base.
    register_font(nullptr, "Arial", &table_, ENCODING_LATIN1, 0.0f, 1.5f);
    EXPECT_EQ(family("Arial")->scalable, 0);
}

// With size and body at -1 the size cannot tell variants apart, so the own name does. That is why
// two variants of -1 may coexist here while two of size 12 may not.
TEST_F(FontTableTest, AnUnsettledFontStandsAloneInItsFamily)
{
    register_font("GDI Face", "GDI Family", &table_, ENCODING_LATIN1, -1.0f, -1.0f);
    ASSERT_NE(named_font("gdi face"), nullptr);
    // The family's first variant is unsettled: no unnamed variant joins it.
    register_font(nullptr, "GDI Family", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    EXPECT_EQ(sizes(family("GDI Family")), (std::vector<float>{-1.0f}));
    // Other named faces do, unsettled or of a settled size.
    register_font("GDI Face 2", "GDI Family", &table_, ENCODING_LATIN1, -1.0f, -1.0f);
    register_font("GDI Face 12", "GDI Family", &table_, ENCODING_LATIN1, 12.0f, 14.0f);
    EXPECT_EQ(sizes(family("GDI Family")), (std::vector<float>{-1.0f, -1.0f, 12.0f}));
    EXPECT_EQ(family("GDI Family")->variants, named_font("GDI Face"));  // the older first

    // Once a family has an unnamed variant, no unsettled one joins it.
    register_font(nullptr, "Plain", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font("Plain Face", "Plain", &table_, ENCODING_LATIN1, -1.0f, -1.0f);
    EXPECT_EQ(sizes(family("Plain")), (std::vector<float>{10.0f}));
}

TEST_F(FontTableTest, CategoryListsKeepSizeOrderAndRefuseRepeats)
{
    // Registered out of order on purpose, so that the ascending result cannot come from the order
    // of the calls.
    for (float size : {14.0f, 10.0f, 12.0f})
        register_font(nullptr, "Helv", &table_, ENCODING_LATIN1, size, size + 2);
    register_font(nullptr, "Swiss", &table_, ENCODING_LATIN1, 12.0f, 13.0f);
    register_font(nullptr, "Swiss", &table_, ENCODING_LATIN1, 11.0f, 13.0f);
    // Adding a family name offers each of its variants to the category. The result -1 says that
    // category and name were accepted, not that a font was added: "Swiss" returns it with one
    // variant left out, and "Helv" below with nothing added.
    EXPECT_EQ(add_font_name_to_category(FONT_CATEGORY_SANS_SERIF, &table_, "Helv"), -1);
    EXPECT_EQ(add_font_name_to_category(FONT_CATEGORY_SANS_SERIF, &table_, "Swiss"), -1);
    // Swiss 12 repeats a size and encoding already listed; Swiss 11 joins.
    EXPECT_EQ(category_sizes(FONT_CATEGORY_SANS_SERIF), (std::vector<float>{10.0f, 11.0f, 12.0f, 14.0f}));
    // Swiss is ordered 11, 12, so this is the skipped 12. Its category stays 0, the mark of a font
    // in no category.
    EXPECT_EQ(family("Swiss")->variants->next_variant->category, 0);
    EXPECT_EQ(family("Helv")->variants->category, FONT_CATEGORY_SANS_SERIF);

    // A font is in one category at most.
    EXPECT_EQ(add_font_name_to_category(FONT_CATEGORY_ROMAN, &table_, "Helv"), -1);
    EXPECT_EQ(table_.categories[FONT_CATEGORY_ROMAN], nullptr);

    EXPECT_EQ(add_font_name_to_category(7, &table_, "Helv"), 0);
    EXPECT_EQ(add_font_name_to_category(FONT_CATEGORY_ROMAN, &table_, "Nothing"), 0);
}

// Three scalable bases all have size 0, so the encoding decides their order. "Latin" is added
// second but comes first, and "Uni2" falls out because it repeats both size and encoding of "Uni".
TEST_F(FontTableTest, ScalableCategoryFontsAreOrderedByEncodingOnePerEncoding)
{
    register_font(nullptr, "Uni", &table_, ENCODING_UNICODE, 0.0f, 1.5f);
    register_font(nullptr, "Latin", &table_, ENCODING_LATIN1, 0.0f, 1.5f);
    register_font(nullptr, "Uni2", &table_, ENCODING_UNICODE, 0.0f, 1.5f);
    for (const char *name : {"Uni", "Latin", "Uni2"})
        add_font_name_to_category(FONT_CATEGORY_STROKED, &table_, name);
    const tt_display_font *first = table_.categories[FONT_CATEGORY_STROKED];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->family, family("Latin"));
    ASSERT_NE(first->next_in_category, nullptr);
    EXPECT_EQ(first->next_in_category->family, family("Uni"));
    EXPECT_EQ(first->next_in_category->next_in_category, nullptr);
}

TEST_F(FontTableTest, SizeVariantsOfAScalableFontJoinItsFamilyAndCategory)
{
    // The settings and the category go onto the base before any size variant is made, since a
    // variant takes them over from the base at that moment.
    register_font(nullptr, "Dorudad", &table_, ENCODING_UNICODE, 0.0f, 1.5f);
    set_font_capabilities("Dorudad", FONT_CAPABILITIES_FULL, &table_);
    set_font_renderer_name("Dorudad", "dorudad.ttf", &table_, 3);
    add_font_name_to_category(FONT_CATEGORY_STROKED, &table_, "Dorudad");
    tt_display_font *base = family("Dorudad")->variants;

    // The larger size is made first to show insertion by size in both lists. The body sizes follow
    // the base's ratio: 20 * 1.5 = 30 and 10 * 1.5 = 15.
    tt_display_font *v20 = make_font_size_variant(base, &table_, 20.0f, 30.0f);
    tt_display_font *v10 = make_font_size_variant(base, &table_, 10.0f, 15.0f);
    EXPECT_EQ(sizes(family("Dorudad")), (std::vector<float>{0.0f, 10.0f, 20.0f}));
    EXPECT_EQ(category_sizes(FONT_CATEGORY_STROKED), (std::vector<float>{0.0f, 10.0f, 20.0f}));
    for (tt_display_font *v : {v10, v20}) {
        EXPECT_EQ(v->base_font, base);
        EXPECT_EQ(v->capabilities, FONT_CAPABILITIES_FULL);
        EXPECT_EQ(v->renderer_value, 3);
        EXPECT_EQ(v->renderer_name.length, 0);  // the name is not copied
        EXPECT_EQ(v->category, FONT_CATEGORY_STROKED);
        EXPECT_EQ(v->current_size, v->character_size);
        EXPECT_EQ(v->scale, 1.0f);
        EXPECT_EQ(v->draw_scale, 1.0f);
    }
    // The stored length counts the terminating null: 11 characters plus 1 gives 12.
    EXPECT_EQ(base->renderer_name.length, static_cast<int32_t>(std::strlen("dorudad.ttf")) + 1);
    EXPECT_STREQ(base->renderer_name.text, "dorudad.ttf");

    EXPECT_EQ(set_font_capabilities("Missing", 1, &table_), 0);
    EXPECT_EQ(set_font_renderer_name("Missing", "x", &table_, 0), 0);
}

TEST_F(FontTableTest, LinkingADefinitionHoldsOneReference)
{
    tt_object_header *record = *find_font_name("Dorudad", 7);  // defined at start-up
    ASSERT_NE(record, nullptr);
    auto *definition = reinterpret_cast<tt_font *>(record);
    // Start-up may already hold references, so the test compares with this count instead of a
    // fixed number.
    const int32_t held = record->reference_count;

    EXPECT_EQ(link_defined_font("Dorudad", definition, &table_), 0);  // not registered yet
    register_font(nullptr, "Dorudad", &table_, ENCODING_UNICODE, 0.0f, 1.5f);
    register_font("Dorudad Own", "Family", &table_, ENCODING_UNICODE, 10.0f, 15.0f);
    EXPECT_EQ(link_defined_font("Dorudad Own", definition, &table_), 0);  // a font, not a family
    EXPECT_EQ(link_defined_font("Dorudad", definition, &table_), -1);
    // Exactly one more also proves that the two refused calls above took no reference.
    EXPECT_EQ(record->reference_count, held + 1);
    EXPECT_EQ(family("Dorudad")->renderer_kind, FONT_RENDERER_DEFINED);
    EXPECT_EQ(family("Dorudad")->defined_font, definition);

    // Linking again replaces the reference rather than adding one.
    EXPECT_EQ(link_defined_font("Dorudad", definition, &table_), -1);
    EXPECT_EQ(record->reference_count, held + 1);
    // TearDown releases the same table again, so a release has to leave it in a state that can be
    // released once more.
    release_display_font_table(&table_);
    EXPECT_EQ(record->reference_count, held);
}

// "Kept" has size 11 and so sits between the 10 and the 12 of "Gone" in the category list.
// Releasing "Gone" must unlink a record on either side of it, besides removing two names from the
// chains and the family from its list.
TEST_F(FontTableTest, ReleasingAFamilyUnlinksItEverywhere)
{
    register_font(nullptr, "Gone", &table_, ENCODING_LATIN1, 10.0f, 12.0f);
    register_font("Gone Bold", "Gone", &table_, ENCODING_LATIN1, 12.0f, 14.0f);
    register_font(nullptr, "Kept", &table_, ENCODING_LATIN1, 11.0f, 12.0f);
    add_font_name_to_category(FONT_CATEGORY_ROMAN, &table_, "Gone");
    add_font_name_to_category(FONT_CATEGORY_ROMAN, &table_, "Kept");
    release_font_family(&table_, family("Gone"));
    EXPECT_EQ(lookup_font_entry("Gone", &table_), nullptr);
    EXPECT_EQ(lookup_font_entry("Gone Bold", &table_), nullptr);
    EXPECT_EQ(table_.families, family("Kept"));
    EXPECT_EQ(table_.families->next_family, nullptr);
    EXPECT_EQ(category_sizes(FONT_CATEGORY_ROMAN), (std::vector<float>{11.0f}));
}

} // namespace
