// Attribute locks: the "attribute lock" grammar, merging with an old
// record's locks, normalisation and writing locks back.
#include <gtest/gtest.h>

#include <string>

#include "attributes/attribute_words.h"
#include "attributes/locks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Parses attribute lock strings into mask and value words and checks the bits, then formats such
// words back into text. A mask bit says that the string named an item and the value bit says
// whether it is locked, so "no camera" sets the first without the second. Word 0 holds attribute
// types, word 1 colour targets, the words from 2 on the components of each target, and word 19
// visibility kinds. Tests of merging pass an earlier result as the old record.
struct parsed {
    uint32_t group_mask = 0, group_value = 0;
    tt_attribute_locks locks{};
};

class AttributeLocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Locks_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    static parsed parse(const char *text, const parsed *old = nullptr)
    {
        // A failed parse is reported without stopping the test, which then goes on with whatever
        // the words hold. Of the old record, its locks and group value are passed on, but not its
        // group mask.
        parsed p;
        EXPECT_TRUE(parse_attribute_lock_string(text, &p.group_mask, &p.group_value, &p.locks,
                                                old ? &old->locks : nullptr, old ? old->group_value : 0))
            << text;
        return p;
    }

    static std::string text_of(const parsed &p, bool one_option = false)
    {
        std::string out;
        format_attribute_locks(&out, one_option, p.locks.masks, p.locks.values);
        return out;
    }

    // Both bits are needed: a mask bit alone means the item was named and left unlocked.
    static uint32_t locked(const parsed &p, int word) { return p.locks.masks[word] & p.locks.values[word]; }
};

constexpr uint32_t ALL = 0xffffffffu;
constexpr int FRONT_COMPONENTS = 2;  // word of target bit 0
constexpr int BACK_COMPONENTS = 3;   // word of target bit 1

TEST_F(AttributeLocksTest, LockAloneLocksEveryTypeButWindowAndMetafile)
{
    parsed p = parse("attribute lock");
    EXPECT_EQ(p.group_mask & RO_GROUP_ATTRIBUTE_LOCK, RO_GROUP_ATTRIBUTE_LOCK);
    EXPECT_EQ(p.group_value & RO_GROUP_ATTRIBUTE_LOCK, RO_GROUP_ATTRIBUTE_LOCK);
    // The two clear bits, 8 and 23, are those of the window and metafile types, as the next check
    // confirms.
    EXPECT_EQ(locked(p, 0), 0xff7ffeffu);
    EXPECT_EQ(locked(p, 0) & (attribute_type_bit(TYPE_WINDOW) | attribute_type_bit(TYPE_METAFILE)), 0u);
    EXPECT_EQ(locked(p, 0) & attribute_type_bit(TYPE_CALLBACK), attribute_type_bit(TYPE_CALLBACK));
    for (int w = 1; w < 20; ++w)
        EXPECT_EQ(locked(p, w), ALL) << "word " << w;
    EXPECT_EQ(p.locks.masks[20] | p.locks.values[20], 0u);
}

TEST_F(AttributeLocksTest, SingleTypesLockTheirBit)
{
    const struct {
        const char *text;
        uint32_t bits;
    } cases[] = {
        {"attribute lock=(line weight)", 0x100000},
        {"attribute lock=(driver option)", 0x2000},
        {"attribute lock=(modelling matrices, styles)", 0x1000001},
        {"attribute lock=heuristics", 0x40000},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.text);
        EXPECT_EQ(locked(p, 0), c.bits) << c.text;
        // The mask equals the same bits, so naming one type says nothing about the others.
        EXPECT_EQ(p.locks.masks[0], c.bits) << c.text;
    }
}

TEST_F(AttributeLocksTest, OffOverOldLocksLeavesTheGroupNamedAndOff)
{
    parsed old = parse("attribute lock=(line weight, color)");
    parsed p = parse("attribute lock=off", &old);
    EXPECT_EQ(p.group_mask & RO_GROUP_ATTRIBUTE_LOCK, RO_GROUP_ATTRIBUTE_LOCK);
    EXPECT_EQ(p.group_value & RO_GROUP_ATTRIBUTE_LOCK, 0u);
    // Turning locks off names every type that a plain lock would cover, not just the two locked
    // before, and clears their values. The colour targets in word 1 are cleared as well.
    EXPECT_EQ(p.locks.masks[0], 0xff7ffeffu);
    EXPECT_EQ(p.locks.values[0], 0u);
    EXPECT_EQ(p.locks.values[1], 0u);
}

TEST_F(AttributeLocksTest, TargetWithComponentsOffStaysLockedWithNoComponent)
{
    parsed p = parse("attribute lock=(color=(front=(off)))");
    EXPECT_EQ(locked(p, 0), attribute_type_bit(TYPE_COLOR));
    EXPECT_EQ(locked(p, 1), COLOR_FRONT);
    // Zero values under a full mask record that every component was explicitly turned off, which
    // differs from components never mentioned.
    EXPECT_EQ(p.locks.values[FRONT_COMPONENTS], 0u);
    EXPECT_EQ(p.locks.masks[FRONT_COMPONENTS], ALL);
}

TEST_F(AttributeLocksTest, NewTargetMergesWithTheOldOne)
{
    parsed old = parse("attribute lock=(color=(back))");
    parsed p = parse("attribute lock=(color=(front))", &old);
    // Back comes from the old record and front from the new string. Neither lists components, so
    // both component words are full.
    EXPECT_EQ(locked(p, 1), COLOR_FRONT | COLOR_BACK);
    EXPECT_EQ(locked(p, FRONT_COMPONENTS), ALL);
    EXPECT_EQ(locked(p, BACK_COMPONENTS), ALL);
}

TEST_F(AttributeLocksTest, ComponentListsLockNamedComponentsOnly)
{
    parsed p = parse("attribute lock=(color=(face=(diffuse, no specular)))");
    // "face" stands for both sides, so front and back are locked together.
    EXPECT_EQ(locked(p, 1), COLOR_FRONT | COLOR_BACK);
    EXPECT_EQ(locked(p, FRONT_COMPONENTS), COMPONENT_DIFFUSE);
    EXPECT_EQ(p.locks.masks[FRONT_COMPONENTS], COMPONENT_DIFFUSE | COMPONENT_SPECULAR);
}

TEST_F(AttributeLocksTest, EverythingLocksTypesButNoTargetOrKind)
{
    parsed p = parse("attribute lock=(everything)");
    EXPECT_EQ(locked(p, 0), 0xff7ffeffu);
    // Here "everything" differs from a bare "attribute lock", which also fills words 1 to 19.
    EXPECT_EQ(locked(p, 1), 0u);
    EXPECT_EQ(locked(p, 19), 0u);
}

TEST_F(AttributeLocksTest, VisibilityKinds)
{
    parsed p = parse("attribute lock=(visibility=(edges, no faces))");
    EXPECT_EQ(locked(p, 0), attribute_type_bit(TYPE_VISIBILITY));
    // "edges" covers seven bits, bit 1 and bits 16 to 21. "no faces" adds bit 0 to the mask alone,
    // giving 0x3f0003 there.
    EXPECT_EQ(locked(p, 19), 0x3f0002u);
    EXPECT_EQ(p.locks.masks[19], 0x3f0003u);
}

TEST_F(AttributeLocksTest, BadStringsParseToNothing)
{
    // Starting from 7 rather than 0 shows that a refused string leaves the caller's group mask as
    // it was.
    uint32_t mask = 7, value = 7;
    tt_attribute_locks locks{};
    for (const char *text : {"attribute lock=(colour)", "attribute lock=(color=(front=(shiny)))",
                             "attribute lock=(visibility=(sideways))", "lock=(", "no attribute lock=on"})
        EXPECT_FALSE(parse_attribute_lock_string(text, &mask, &value, &locks, nullptr, 0)) << text;
    EXPECT_EQ(mask, 7u);
}

TEST_F(AttributeLocksTest, WritingBack)
{
    // The text follows the formatter's own order, not that of the input, and has no space after
    // commas.
    EXPECT_EQ(text_of(parse("attribute lock=(line weight, no camera)")), "no camera,line weight");
    EXPECT_EQ(text_of(parse("attribute lock=(color)")), "color");
    EXPECT_EQ(text_of(parse("attribute lock=(color=(front=diffuse))")), "color=front=diffuse");
    // Faces and edges together have a combined name, polygon. Front and edge do not, so they are
    // written as a list in parentheses.
    EXPECT_EQ(text_of(parse("attribute lock=(color=(faces, edges))")), "color=polygon");
    EXPECT_EQ(text_of(parse("attribute lock=(color=(front, edges))")), "color=(front,edge)");
    EXPECT_EQ(text_of(parse("attribute lock=(visibility)")), "visibility");
    EXPECT_EQ(text_of(parse("attribute lock=(visibility=(markers, no text))")), "visibility=(marker,no text)");
    // With one_option set, the names are dropped and each item leaves just its state: off for
    // camera, on for line weight.
    EXPECT_EQ(text_of(parse("attribute lock=(line weight, no camera)"), true), "off,on");
    EXPECT_EQ(text_of(parsed{}), "");
}

} // namespace
