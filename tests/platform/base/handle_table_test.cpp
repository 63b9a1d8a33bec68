// Handle tables: stale handles never reach a reused slot's new object.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"

using namespace platform;

TEST(HandleTable, StaleHandleAnswersNull)
{
    HandleTable<int> table;
    Handle a = table.insert(std::make_shared<int>(1));
    ASSERT_NE(a, kNullHandle);
    EXPECT_EQ(*table.get(a), 1);
    EXPECT_TRUE(table.remove(a));
    // Removing twice is harmless and reports false.
    EXPECT_FALSE(table.remove(a));
    Handle b = table.insert(std::make_shared<int>(2));
    EXPECT_NE(a, b) << "a reused slot gets a new generation";
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_EQ(*table.get(b), 2);
    EXPECT_EQ(table.size(), 1u);
}

TEST(HandleTable, ForeignValuesAreRejected)
{
    HandleTable<int> table;
    table.insert(std::make_shared<int>(7));
    // The two values with the top bit set lie outside what insert hands out, as the next test
    // shows; 12345 was not issued by this table.
    for (Handle h : {kNullHandle, Handle(0x80000001u), Handle(0xFFFFFFFFu), Handle(12345)})
        EXPECT_EQ(table.get(h), nullptr) << h;
}

TEST(HandleTable, HandlesFitInPositive32BitFields)
{
    HandleTable<int> table;
    for (int i = 0; i < 5000; ++i) {
        Handle h = table.insert(std::make_shared<int>(i));
        // From 0x80000000 on, a handle kept in a signed 32-bit field would turn negative.
        ASSERT_LT(h, 0x80000000u);
        // Freeing every odd one makes later inserts reuse slots, so the limit is also checked with
        // raised generations; 2500 of 5000 remain.
        if (i % 2)
            table.remove(h);
    }
    EXPECT_EQ(table.size(), 2500u);
}

TEST(HandleTable, TablesOfDisjointRangesNeverShareAHandle)
{
    HandleTable<int> windows{kWindowSlots}, objects{kGdiSlots};
    std::vector<Handle> w, o;
    for (int i = 0; i < 100; ++i) {
        w.push_back(windows.insert(std::make_shared<int>(i)));
        o.push_back(objects.insert(std::make_shared<int>(i)));
    }
    for (Handle h : w) {
        EXPECT_EQ(objects.get(h), nullptr);
        EXPECT_NE(windows.get(h), nullptr);
    }
    for (Handle h : o) {
        EXPECT_EQ(windows.get(h), nullptr);
        ASSERT_NE(objects.get(h), nullptr);
        // Emptying the range lets the insert below show that its slots come back.
        EXPECT_TRUE(objects.remove(h));
    }
    Handle again = objects.insert(std::make_shared<int>(5));
    EXPECT_EQ(*objects.get(again), 5) << "freed slots of a range are reused";
    EXPECT_EQ(objects.size(), 1u);
    // Two slots only: the third insert must answer the null handle and not take a slot outside the
    // range.
    HandleTable<int> tiny{SlotRange{7, 2}};
    EXPECT_NE(tiny.insert(std::make_shared<int>(1)), kNullHandle);
    EXPECT_NE(tiny.insert(std::make_shared<int>(2)), kNullHandle);
    EXPECT_EQ(tiny.insert(std::make_shared<int>(3)), kNullHandle) << "the range is full";
}

TEST(Rect, IntersectionUnionAndOverlap)
{
    // No corner of either lies inside the other, so a corner test would miss the overlap. The
    // intersection takes the larger left and top (4, 0) and the smaller right and bottom (6, 2).
    Rect a{0, 0, 10, 2}, b{4, -5, 6, 5};
    EXPECT_TRUE(rect_overlaps(a, b)) << "cross-shaped overlap";
    EXPECT_EQ(rect_intersect(a, b), (Rect{4, 0, 6, 2}));
    EXPECT_EQ(rect_union(a, b), (Rect{0, -5, 10, 5}));
    EXPECT_FALSE(rect_overlaps(Rect{0, 0, 10, 10}, Rect{10, 0, 20, 10})) << "right edge is exclusive";
    EXPECT_EQ(rect_union(Rect{}, a), a);
    // Red is in the lowest byte: 0x40 + (0x80 << 8) + (0xFF << 16).
    EXPECT_EQ(make_colorref(0x40, 0x80, 0xFF), 0x00FF8040u);
}
