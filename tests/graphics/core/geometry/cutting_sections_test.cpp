// Tests of the cutting-section entries: what is refused, what is stored as
// given, the subtree counters, and the shows of live, empty and deleted
// sections.
#include <algorithm>
#include <vector>

#include "database/geometry_records.h"
#include "geometry/cutting_sections.h"
#include "geometry_fixture.h"

namespace {

// Tests here work on one open segment: they insert sections, then read the result back from the
// geometry list, the counter fields and the show calls.
class CuttingSectionsTest : public GeometryTest {
protected:
    // The list mixes geometry types, so the type is tested before the cast. The cast relies on the
    // object header lying at the very start of the section struct.
    static std::vector<tt_cutting_section *> sections_of(const tt_segment *s)
    {
        std::vector<tt_cutting_section *> out;
        for (tt_object_header *g = s->geometry; g; g = g->next)
            if (g->type == TYPE_CUTTING_PLANE)
                out.push_back(reinterpret_cast<tt_cutting_section *>(g));
        return out;
    }
};

TEST_F(CuttingSectionsTest, SinglePlanesAreStoredAsGivenOrRefused)
{
    // The parent is opened first so that the owner read further down is a real segment with its
    // own counter.
    TC_Open_Segment("/model");
    tt_segment *s = open_clean("/model/part");
    // A plane with normal (0, 0, 0) is refused whatever its fourth value, and leaves the list, the
    // counter and the changed flag untouched.
    TC_Insert_Cutting_Plane(0, 0, 0, 5);
    EXPECT_TRUE(sections_of(s).empty());
    EXPECT_EQ(s->cutting_plane_count, 0);
    EXPECT_EQ(_TOLVAR->cutting_planes_changed, 0);

    TC_Insert_Cutting_Plane(0, 0, 2, -4);
    auto made = sections_of(s);
    ASSERT_EQ(made.size(), 1u);
    int32_t count = -7;
    float planes[8];
    // The buffer has room for two planes, so a 99 surviving in the fifth float shows that one
    // plane writes exactly four.
    std::fill(planes, planes + 8, 99.0f);
    TC_Show_Cutting_Section(made[0]->geometry.header.internal_key, &count, planes);
    EXPECT_EQ(count, 1);
    // Not normalised.
    EXPECT_EQ(std::vector<float>(planes, planes + 4), (std::vector<float>{0, 0, 2, -4}));
    EXPECT_EQ(planes[4], 99.0f);
    // The counters of the segment and of what lies above it rise.
    EXPECT_EQ(s->cutting_plane_count, 1);
    EXPECT_EQ(as_segment(s->header.owner)->cutting_plane_count, 1);
    EXPECT_EQ(_TOLVAR->cutting_planes_changed, -1);
    EXPECT_TRUE(s->header.change_flags & CHANGED_CUT_GEOMETRY);
}

TEST_F(CuttingSectionsTest, SectionsAreRefusedWhole)
{
    // The middle plane is (0, 0, 0, 1), while the first and third are usable. An empty list
    // afterwards shows that good planes are not kept from a bad section.
    const float three[12] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    const float one[4] = {1, 0, 0, 0};
    struct Case {
        const char *name;
        int32_t count;
        const float *planes;
    };
    // Where the count exceeds the limit, the array still holds just four floats, so the count has
    // to be refused before any plane is read.
    const Case cases[] = {
        {"second of three planes without a normal", 3, three},
        {"negative count", -1, one},
        {"large negative count", -100000, one},
        {"planes missing", 2, nullptr},
        {"count above the limit", CUTTING_SECTION_PLANE_LIMIT + 1, one},
    };
    tt_segment *s = open_clean("/refused");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(check_cutting_planes(c.count, c.planes));
        EXPECT_EQ(TC_KInsert_Cutting_Section(c.count, c.planes), -1);
    }
    EXPECT_TRUE(sections_of(s).empty());
    EXPECT_EQ(s->cutting_plane_count, 0);
}

TEST_F(CuttingSectionsTest, ShowsOfSectionsWithAndWithoutPlanes)
{
    open_clean("/shows");
    const float two[8] = {1, 2, 3, 4, -5, 0, 0, 6};
    TC_Key key = TC_KInsert_Cutting_Section(2, two);
    // A refusal returns -1, so a real key lies below it.
    ASSERT_LT(key, -1);
    // Null planes are accepted with a count of zero, unlike the count of two refused above.
    TC_Key empty = TC_KInsert_Cutting_Section(0, nullptr);
    ASSERT_LT(empty, -1);

    int32_t count = -7;
    TC_Show_Cutting_Section_Count(key, &count);
    EXPECT_EQ(count, 2);
    std::vector<float> out(8, 0.0f);
    // Either output may be null, and the other is still written.
    TC_Show_Cutting_Section(key, nullptr, out.data());
    EXPECT_EQ(out, std::vector<float>(two, two + 8));
    TC_Show_Cutting_Section(key, &count, nullptr);
    EXPECT_EQ(count, 2);

    count = -7;
    TC_Show_Cutting_Section_Count(empty, &count);
    EXPECT_EQ(count, 0);
    float untouched = 42.0f;
    TC_Show_Cutting_Section(empty, &count, &untouched);
    EXPECT_EQ(untouched, 42.0f);

    // A deleted section, a key of another type and a key naming nothing
    // write nothing.
    TC_Key polyline = TC_KInsert_Polyline(2, two);
    TC_Delete_By_Key(key);
    for (TC_Key k : {key, polyline, TC_Key(-1), TC_Key(12345)}) {
        // Both outputs are reset for each key, so a write made for one key cannot show up as a
        // failure of the next.
        count = -7;
        out.assign(8, 0.5f);
        TC_Show_Cutting_Section(k, &count, out.data());
        TC_Show_Cutting_Section_Count(k, &count);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(out, std::vector<float>(8, 0.5f));
    }
}

TEST_F(CuttingSectionsTest, DeletingASectionLowersTheCounters)
{
    TC_Open_Segment("/a");
    tt_segment *s = open_clean("/a/b");
    const float plane[4] = {0, 1, 0, 0};
    TC_Key first = TC_KInsert_Cutting_Section(1, plane);
    // The same plane is inserted twice on purpose: duplicates are separate sections, each counted,
    // so deleting one leaves 1 here and in the parent.
    TC_KInsert_Cutting_Section(1, plane);
    EXPECT_EQ(s->cutting_plane_count, 2);
    TC_Delete_By_Key(first);
    EXPECT_EQ(s->cutting_plane_count, 1);
    EXPECT_EQ(as_segment(s->header.owner)->cutting_plane_count, 1);
}

} // namespace
