// The depths a read keeps by key: every key recorded is found with the
// depth it was last given, whatever pattern the keys follow (in a row as a
// read makes them, internal keys with their high bits, user keys far
// apart or sharing their low bits, negative ones), across the table's
// growth; -1 is never recorded and a key never given is never found.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/stream/binding/key_depths.h"

namespace {

struct KeyPattern {
    const char *name;
    std::vector<ID_Key> keys;
    std::vector<ID_Key> absent;  // keys of the same kind never recorded
};

std::vector<KeyPattern> patterns()
{
    std::vector<KeyPattern> list;
    KeyPattern row{"in a row", {}, {}};
    for (ID_Key k = 1; k <= 5000; ++k)
        row.keys.push_back(k);
    row.absent = {0, 5001, 7000, -2};
    list.push_back(row);

    KeyPattern internal{"internal keys", {}, {}};
    for (uint32_t i = 0; i < 5000; ++i)
        internal.keys.push_back(static_cast<ID_Key>(0x80000000u | (3u << 24) | (i * 3)));
    internal.absent = {static_cast<ID_Key>(0x80000000u | (3u << 24) | 1u),
                       static_cast<ID_Key>(0x80000000u | (4u << 24) | 3u)};
    list.push_back(internal);

    KeyPattern spaced{"sharing their low bits", {}, {}};
    for (ID_Key k = 0; k < 3000; ++k)
        spaced.keys.push_back(k * 1024);
    spaced.absent = {1, 1023, 1025, 3000 * 1024};
    list.push_back(spaced);

    KeyPattern sixteen{"one group of sixteen and more", {}, {}};
    for (ID_Key k = 0; k < 16; ++k)
        sixteen.keys.push_back(0x1230 + k);
    for (ID_Key k = 0; k < 16; ++k)
        sixteen.keys.push_back(0x1230 + (k << 20));
    sixteen.absent = {0x1240, 0x122F};
    list.push_back(sixteen);

    KeyPattern negative{"negative", {}, {}};
    for (ID_Key k = 2; k < 2000; ++k)
        negative.keys.push_back(-k * 7);
    negative.absent = {-1, -8, 7};
    list.push_back(negative);
    return list;
}

TEST(KeyDepths, EveryKeyKeepsItsLastDepthAcrossGrowth)
{
    for (const KeyPattern &p : patterns()) {
        Key_Depths depths;
        std::map<ID_Key, int> expected;
        int depth = 0;
        for (ID_Key key : p.keys) {
            depths.set(key, depth % 97);
            expected[key] = depth % 97;
            ++depth;
        }
        // Every other key is given a new depth.
        for (size_t i = 0; i < p.keys.size(); i += 2) {
            depths.set(p.keys[i], 1000 + static_cast<int>(i));
            expected[p.keys[i]] = 1000 + static_cast<int>(i);
        }
        EXPECT_EQ(depths.size(), expected.size()) << p.name;
        for (const auto &[key, want] : expected) {
            const int *found = depths.find(key);
            ASSERT_NE(found, nullptr) << p.name << ": " << key;
            EXPECT_EQ(*found, want) << p.name << ": " << key;
        }
        for (ID_Key key : p.absent)
            EXPECT_EQ(depths.find(key), nullptr) << p.name << ": " << key;
        depths.set(-1, 5);
        EXPECT_EQ(depths.find(-1), nullptr) << p.name;
        EXPECT_EQ(depths.size(), expected.size()) << p.name;
        depths.clear();
        EXPECT_EQ(depths.size(), 0u) << p.name;
        EXPECT_EQ(depths.find(p.keys.front()), nullptr) << p.name;
    }
}

} // namespace
