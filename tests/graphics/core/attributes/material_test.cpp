// The material grammar: channel words, the fit of values, the diffuse
// texture list, merging, comparison and writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/color_expressions.h"
#include "attributes/color_targets.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Feeds short material texts to the parser and checks the flags, texts, numbers and texture list
// left in a record, then how records merge, compare, copy and print. A test parses into a local
// record, reads or changes it and releases it at the end, since the record holds its texture list.
// Printing runs the other way and shows which words a text can do without. The last test needs no
// record: it maps colour target words to bit masks.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Material_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // The record is zeroed without being released, so one that already holds a parsed material
    // must go through release_material before it is passed here again.
    static bool parse(const std::string &text, tt_material *m)
    {
        *m = tt_material{};
        return parse_material_spec(text.data(), static_cast<int32_t>(text.size()), m) != 0;
    }

    static std::string text(const tt_counted_text &t)
    {
        return t.length ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
    }

    static std::string format(const tt_material &m, uint32_t filter = 0, bool parenthesise = false)
    {
        char buffer[512];
        // The result is measured by the returned end pointer. A null return becomes a marker
        // string, so a failed write shows up as a readable mismatch.
        char *end = format_material(buffer, buffer + sizeof buffer, &m, filter, parenthesise);
        return end ? std::string(buffer, static_cast<size_t>(end - buffer)) : std::string("<null>");
    }
};

TEST_F(MaterialTest, ABareValueNamesTheDiffuseChannel)
{
    tt_material m;
    ASSERT_TRUE(parse("red", &m));
    // Red sets the texture flag too, although no texture list is made, so that flag alone does not
    // prove that diffuse_textures can be followed.
    EXPECT_EQ(m.flags, MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE);
    EXPECT_EQ(m.general_words, MATERIAL_DIFFUSE);
    EXPECT_EQ(text(m.diffuse_text), "red");
    EXPECT_EQ(m.diffuse_textures, nullptr);
    EXPECT_NEAR(m.diffuse[1], 0.5f, 1e-6f);
    release_material(&m);
}

TEST_F(MaterialTest, ValuesThatDoNotFitTheirChannelFail)
{
    for (const char *bad : {"bump=red", "gloss=red", "environment=red", "diffuse texture=red", "index=200",
                            "gloss=0", "red,", "diffuse="}) {
        tt_material m;
        EXPECT_FALSE(parse(bad, &m)) << bad;
        // A failed parse leaves nothing behind, even after a good start: "red" alone would set
        // flags, yet "red," ends with 0. With no list left, nothing is released here.
        EXPECT_EQ(m.flags, 0u) << bad;
        EXPECT_EQ(m.diffuse_textures, nullptr) << bad;
    }
}

TEST_F(MaterialTest, AnUndefinedTextureNameBecomesAPlaceholderInTheList)
{
    tt_material m;
    ASSERT_TRUE(parse("diffuse=brick", &m));
    EXPECT_EQ(m.flags, MATERIAL_DIFFUSE_TEXTURE);
    ASSERT_NE(m.diffuse_textures, nullptr);
    EXPECT_EQ(m.diffuse_textures->next, nullptr);
    ASSERT_NE(m.diffuse_textures->definition, nullptr);
    EXPECT_EQ(text(m.diffuse_textures->definition->name), "brick");
    EXPECT_TRUE(m.diffuse_textures->definition->options & TEXTURE_PLACEHOLDER);
    EXPECT_TRUE(m.diffuse_textures->flags & SPEC_ITEM_LAST);
    release_material(&m);
}

TEST_F(MaterialTest, OnlyTheFirstListValueSetsTheDiffuseColour)
{
    tt_material m;
    // Red takes position 0 as the colour and gets no list entry, so the list starts with wood at 1
    // and goes on with stone at 2. Positions count the values in the text, not the entries in the
    // list.
    ASSERT_TRUE(parse("diffuse=(red, wood, stone)", &m));
    EXPECT_TRUE(m.flags & MATERIAL_DIFFUSE);
    EXPECT_EQ(text(m.diffuse_text), "red");
    const tt_color_spec_item *a = m.diffuse_textures;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next, nullptr);
    EXPECT_EQ(a->position, 1);
    EXPECT_EQ(text(a->name), "wood");
    EXPECT_EQ(a->next->position, 2);
    EXPECT_EQ(text(a->next->name), "stone");
    EXPECT_EQ(a->next->next, nullptr);
    EXPECT_FALSE(a->flags & SPEC_ITEM_LAST);
    EXPECT_TRUE(a->next->flags & SPEC_ITEM_LAST);
    release_material(&m);
}

TEST_F(MaterialTest, ChainedWordsAndMovedGroups)
{
    tt_material m;
    // Both channel words take the one value that ends the chain; channel_texts[0] is the specular
    // text.
    ASSERT_TRUE(parse("diffuse=specular=red", &m));
    EXPECT_TRUE(m.flags & MATERIAL_DIFFUSE);
    EXPECT_TRUE(m.flags & MATERIAL_SPECULAR);
    EXPECT_EQ(text(m.channel_texts[0]), "red");
    release_material(&m);

    // The group in parentheses is read as a channel of its own, not as a second diffuse value, and
    // capitals are accepted.
    ASSERT_TRUE(parse("Red (Gloss=5)", &m));
    EXPECT_TRUE(m.flags & MATERIAL_GLOSS);
    EXPECT_FLOAT_EQ(m.gloss, 5.0f);
    EXPECT_TRUE(m.flags & MATERIAL_DIFFUSE);
    release_material(&m);

    ASSERT_TRUE(parse("transmission=gray", &m));
    EXPECT_FLOAT_EQ(m.opacity, 0.5f);
    release_material(&m);
}

TEST_F(MaterialTest, AStarKeepsTheOlderListEntry)
{
    tt_material older, newer;
    ASSERT_TRUE(parse("diffuse texture=(oak, pine, elm)", &older));
    ASSERT_TRUE(parse("diffuse texture=(*, wood)", &newer));
    // Entries are matched by position: the star at 0 keeps oak, wood at 1 replaces pine, and elm
    // at 2 is dropped.
    tt_color_spec_item *merged = merge_color_spec_items(older.diffuse_textures, newer.diffuse_textures);
    ASSERT_NE(merged, nullptr);
    ASSERT_NE(merged->next, nullptr);
    EXPECT_EQ(text(merged->definition->name), "oak");
    EXPECT_EQ(text(merged->next->definition->name), "wood");
    EXPECT_EQ(merged->next->next, nullptr);  // the newer list ended at two entries
    // The merged list is freed on its own, and both materials still release theirs, so the merge
    // must not take over entries from either input.
    free_color_spec_items(merged);
    release_material(&older);
    release_material(&newer);
}

TEST_F(MaterialTest, MergeKeepsChannelsTheNewerMaterialDoesNotGive)
{
    tt_material older, newer;
    ASSERT_TRUE(parse("diffuse=red, specular=white", &older));
    ASSERT_TRUE(parse("diffuse=green", &newer));
    tt_counted_text older_text{}, newer_text{};
    // The result is written into the older material. The newer one is left usable, which the
    // comparison below and its own release rely on.
    EXPECT_TRUE(merge_material(&older, &older_text, &newer, &newer_text));
    EXPECT_EQ(text(older.diffuse_text), "green");
    EXPECT_TRUE(older.flags & MATERIAL_SPECULAR);
    EXPECT_EQ(text(older.channel_texts[0]), "white");
    EXPECT_FALSE(materials_equal(&older, &newer));
    tt_material copy;
    // The copy goes into a record that was never initialised, and it is released separately from
    // its source.
    copy_material(&copy, &older);
    EXPECT_TRUE(materials_equal(&copy, &older));
    release_material(&copy);
    release_material(&older);
    release_material(&newer);
}

TEST_F(MaterialTest, WritingFollowsTheChannelOrder)
{
    // A lone diffuse channel loses its word, while "diffuse texture" is kept. In the list case the
    // star holds position 0, so wood and stone stay at 1 and 2.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"specular=white, diffuse=red", "diffuse=red,specular=white"},
        {"red", "red"},
        {"diffuse=brick", "brick"},
        {"diffuse texture=(oak, pine)", "diffuse texture=(oak,pine)"},
        {"diffuse=(red, wood, stone)", "(*,wood,stone)"},
        // A bare colour after another item still sets the diffuse colour.
        {"gloss=5, red", "diffuse=red,gloss=5"},
        {"specular=white, red", "diffuse=red,specular=white"},
    };
    for (const Case &c : cases) {
        tt_material m;
        ASSERT_TRUE(parse(c.in, &m)) << c.in;
        EXPECT_EQ(format(m), c.out) << c.in;
        release_material(&m);
    }
    tt_material m;
    ASSERT_TRUE(parse("diffuse=red, specular=white", &m));
    EXPECT_EQ(format(m, 0, true), "(diffuse=red,specular=white)");
    // The filter leaves one channel, and its word is dropped even though it is not diffuse, so the
    // caller has to know which channel was asked for.
    EXPECT_EQ(format(m, MATERIAL_SPECULAR), "white");
    char tiny[4];
    // The full text takes 26 characters and the buffer holds 4: the writer returns null, not a cut
    // text.
    EXPECT_EQ(format_material(tiny, tiny + sizeof tiny, &m, 0, false), nullptr);
    release_material(&m);
}

TEST(ColorTargetWordTest, WordsAndTheirMasks)
{
    // Masks combine single bits: "face" is front 0x1 plus back 0x2, and "markers" is 0x80 plus the
    // vertex bit 0x200, which "markers only" leaves out. Trailing blanks are accepted; leading
    // blanks and capitals are not.
    struct Case {
        const char *word;
        uint32_t mask;
    } cases[] = {
        {"front", 0x1}, {"back", 0x2}, {"face", 0x3}, {"faces  ", 0x3}, {"face contrast", 0x4},
        {"polygon contrast", 0x4}, {"edges", 0x8}, {"edge contrast", 0x10}, {"polylines", 0x20},
        {"line contrast", 0x40}, {"marker only", 0x80}, {"markers only", 0x80}, {"markers", 0x280},
        {"markers contrast", 0x100}, {"vertices", 0x200}, {"vertex contrast", 0x400}, {"text", 0x800},
        {"text contrast", 0x1000}, {"windows", 0x2000}, {"window contrast", 0x4000}, {"cut edges", 0x8000},
        {"cut faces", 0x10000}, {"cut geometry", 0x18000}, {"lights", 0x20000}, {"lighting", 0x20000},
        {"ambient lights", 0x40000}, {"ambient", 0x40000},
        // Left to the caller, or no target at all.
        {"polygon", 0}, {"geometry", 0}, {"everything", 0}, {"texts", 0}, {"vertexs", 0}, {"Faces", 0},
        {" faces", 0}, {"face x", 0}, {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(match_color_target_word(c.word, c.word + std::strlen(c.word)), c.mask) << "'" << c.word << "'";
}

} // namespace
