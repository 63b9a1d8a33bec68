// Tests of colour-kind tags and of regrouping a strip chain by face
// attributes.
#include <set>
#include <vector>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell_prepare.h"
#include "geometry/strip_regroup.h"
#include "runtime/memory_pool.h"
#include "strip_fixture.h"

namespace {

class StripRegroupTest : public StripTest {
protected:
    // Points zigzag between y = 0 and y = 1: (0,0), (0,1), (1,0), (1,1) and so on. Taken in order
    // as one strip they form a flat ribbon of n - 2 triangles.
    std::vector<float> row(int n)
    {
        std::vector<float> p;
        for (int i = 0; i < n; ++i)
            p.insert(p.end(), {static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f});
        return p;
    }
    // Reads each strip back as its plain vertex list. The sign that marks a fan is dropped, so a
    // fan and a strip with the same vertices look alike here.
    static std::vector<std::vector<int32_t>> strips_of(const tt_tristrip *set)
    {
        std::vector<std::vector<int32_t>> out;
        for (int32_t s = 0, at = 0; s < set->strip_count; ++s) {
            int32_t n = set->lengths[s] < 0 ? -set->lengths[s] : set->lengths[s];
            out.emplace_back(set->vertex_indices + at, set->vertex_indices + at + n);
            at += n;
        }
        return out;
    }
};

TEST_F(StripRegroupTest, StripIsCutWhereAFaceDiffers)
{
    // Strip (6, a..f): triangles of faces 0, 1, 2, 3; face 1 differs.
    tt_shell *s = strip_shell(row(6), {6, 0, 1, 2, 3, 4, 5}, {0, 1, 2, 3});
    color_faces(s, {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}});
    regroup_tristrips_by_face_attributes(s, REGROUP_ALL_TRIANGLES);
    ASSERT_EQ(chain_length(s->strip_chain), 2);
    // Sets are gathered without regard to order, so the test does not depend on where regrouping
    // puts each one in the chain.
    std::set<std::vector<std::vector<int32_t>>> sets;
    for (const tt_tristrip *set = s->strip_chain; set; set = set->next) {
        EXPECT_EQ(set->kind, 2);
        EXPECT_EQ(set->reference_count, 1);
        sets.insert(strips_of(set));
        // Comparing the blue part is enough: it is 1 for face 1 and 0 for the three red faces.
        for (const StripTriangle &t : set_triangles(set))
            EXPECT_EQ(set->color[2], s->face.colors[3 * t.face + 2]);
    }
    // The red set holds the first triangle and the run from the third on;
    // the single odd triangle (b, c, d) keeps its turn as (c, b, d).
    std::set<std::vector<std::vector<int32_t>>> want = {{{0, 1, 2}, {2, 3, 4, 5}}, {{2, 1, 3}}};
    // The run (2, 3, 4, 5) starts at an even place of the old strip, so its triangles keep their
    // turn without a swap. Triangle 1 stood at an odd place and has to be written as (2, 1, 3).
    EXPECT_EQ(sets, want);
}

TEST_F(StripRegroupTest, RegroupingClearsTheChangeMarksAndCountsTheChangedFaces)
{
    tt_shell *s = strip_shell(row(4), {4, 0, 1, 2, 3}, {0, 1});
    color_faces(s, {{1, 0, 0}, {1, 0, 0}});
    // Only one of the two faces is marked as changed, yet that must be enough to mark the set that
    // holds both.
    s->face.flags[1] |= FACE_CHANGED;
    s->shell_flags |= SHELL_FACES_REGROUP;
    regroup_tristrips_by_face_attributes(s, REGROUP_ALL_TRIANGLES);
    EXPECT_EQ(s->face.flags[0] & FACE_CHANGED, 0u);
    EXPECT_EQ(s->face.flags[1] & FACE_CHANGED, 0u);
    EXPECT_EQ(s->shell_flags & SHELL_FACES_REGROUP, 0u);
    // Both faces are red, so regrouping leaves them in one set.
    ASSERT_EQ(chain_length(s->strip_chain), 1);
    EXPECT_EQ(s->strip_chain->change_flags, STRIP_SET_FACES_CHANGED);
    EXPECT_EQ(s->strip_prepared & STRIPS_FACE_COLORS, STRIPS_FACE_COLORS);
}

TEST_F(StripRegroupTest, DifferentColourIndicesGiveTwoSets)
{
    tt_shell *s = strip_shell(row(4), {4, 0, 1, 2, 3}, {0, 1});
    // The per-face arrays have to be prepared before flags and indices are written into them. The
    // index count is then set by hand to match.
    shell_face_attributes_prepare(s, FACE_INDEX);
    s->face.flags[0] |= FACE_INDEX;
    s->face.flags[1] |= FACE_INDEX;
    s->face.indices[0] = 3;
    s->face.indices[1] = 5;
    s->face.index_count = 2;
    regroup_tristrips_by_face_attributes(s, REGROUP_ALL_TRIANGLES);
    ASSERT_EQ(chain_length(s->strip_chain), 2);
    std::set<float> indices;
    for (const tt_tristrip *set = s->strip_chain; set; set = set->next) {
        indices.insert(set->color_index);
        ASSERT_EQ(set->strip_count, 1);
        // Each set holds one strip of three entries, and its only triangle keeps its face number
        // at the last one, entry 2.
        EXPECT_EQ(set->color_index, s->face.indices[set->face_numbers[2]]);
    }
    EXPECT_EQ(indices, (std::set<float>{3, 5}));
}

TEST_F(StripRegroupTest, PlainSetsMergeAndSetsOfTheirOwnStay)
{
    tt_shell *s = strip_shell(row(6), {3, 0, 1, 2, 3, 2, 3, 4});
    std::vector<int32_t> more = {3, 3, 4, 5};
    tt_tristrip *second = new_tristrip_set(static_cast<int32_t>(more.size()), more.data(), nullptr);
    tt_tristrip *own = new_tristrip_set(static_cast<int32_t>(more.size()), more.data(), nullptr);
    // A set with a change counter of its own must not be merged, even though its strip is the same
    // as that of the second set.
    own->change_flags = 1;
    s->strip_chain->next = second;
    second->next = own;
    regroup_tristrips_by_face_attributes(s, REGROUP_PLAIN_SETS);
    ASSERT_EQ(chain_length(s->strip_chain), 2);
    int merged = 0, kept = 0;
    // The two strips of the first set and the one of the second make the merged set of three; the
    // set kept apart is known by its address.
    for (const tt_tristrip *set = s->strip_chain; set; set = set->next) {
        if (set == own)
            ++kept;
        else if (set->strip_count == 3 && set->kind == 2)
            ++merged;
    }
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(kept, 1);
}

TEST_F(StripRegroupTest, TagsFollowTheVertexColours)
{
    tt_shell *s = strip_shell(row(4), {4, 0, 1, 2, 3});
    shell_vertex_attributes_prepare(s, VERTEX_FACE_COLOR | VERTEX_FACE_INDEX, 0);
    struct Case {
        const char *name;
        std::vector<int32_t> bits;   // per vertex
        uint16_t tags;
    } cases[] = {
        {"every vertex a value", {VERTEX_FACE_COLOR, VERTEX_FACE_COLOR, VERTEX_FACE_COLOR, VERTEX_FACE_COLOR},
         STRIP_TAG_VALUE},
        {"every vertex an index", {VERTEX_FACE_INDEX, VERTEX_FACE_INDEX, VERTEX_FACE_INDEX, VERTEX_FACE_INDEX},
         STRIP_TAG_INDEX},
        {"some", {VERTEX_FACE_COLOR, 0, VERTEX_FACE_INDEX, 0}, STRIP_TAGS},
    };
    for (const Case &c : cases) {
        int32_t values = 0, indices = 0;
        for (int v = 0; v < 4; ++v) {
            s->vertex.flags[v] = c.bits[v];
            values += (c.bits[v] & VERTEX_FACE_COLOR) != 0;
            indices += (c.bits[v] & VERTEX_FACE_INDEX) != 0;
        }
        // Writing the flags directly leaves the counts alone, so they are brought in line with the
        // bits by hand.
        s->vertex.face_color_count = values;
        s->vertex.face_index_count = indices;
        // Cleared so that the prepared bits checked below come from this case and not from the one
        // before.
        s->strip_prepared = 0;
        tag_strips_by_vertex_attributes(s);
        EXPECT_EQ(s->strip_chain->strip_flags & STRIP_TAGS, c.tags) << c.name;
        EXPECT_EQ(s->strip_prepared, c.tags) << c.name;
    }
    // Faces of a strips-only shell take the tags of the vertices of their
    // triangles.
    tag_faces_by_vertex_colors(s);
    // The vertices still carry the last case: value, none, index, none. Face 0 uses vertices 0, 1,
    // 2 and takes all three tags; face 1 uses 1, 2, 3 and meets no value.
    EXPECT_EQ(s->face.flags[0] & FACE_TAGS, FACE_TAG_VALUE | FACE_TAG_NONE | FACE_TAG_INDEX);
    EXPECT_EQ(s->face.flags[1] & FACE_TAGS, FACE_TAG_INDEX | FACE_TAG_NONE);
}

TEST_F(StripRegroupTest, PreparingAShellGivenByStripsRegroupsItsFaces)
{
    tt_shell *s = strip_shell(row(4), {4, 0, 1, 2, 3}, {0, 1});
    color_faces(s, {{1, 0, 0}, {0, 1, 0}});
    // With no bit marked as prepared, the call below has to do the work itself.
    s->strip_prepared = 0;
    shell_prepare_for_drawing(s, STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX, false);
    // Only tags are asked for, but the red and the green face still have to end up in separate
    // sets.
    EXPECT_EQ(chain_length(s->strip_chain), 2);
    EXPECT_EQ(s->strip_prepared & (STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX),
              STRIPS_TAG_NONE | STRIPS_TAG_VALUE | STRIPS_TAG_INDEX);
}

} // namespace
