// Tests of the net rendition: building a display's root, cloning with
// serials, copy-on-write modifiers (root, part and material rules), part
// clones and releasing exactly what reaches a count of 0.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "database/containers.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Checks the sharing rules of net renditions: a root points to counted part records, cloning
// shares them, a modify function returns a root whose part may be written, and freeing returns to
// the pool what no one holds any more. A test builds a root on the fixture's display, takes it
// through these steps and compares pointers, counts, serials and pool totals. A modify function
// can return a different root, so its result replaces the caller's pointer. Several tests set
// reference counts by hand to stand for other holders, and put them right before freeing.
class NetRenditionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Net_Rendition_Test");
        // Made after the reset, and so taken down before the reset in TearDown.
        display_ = std::make_unique<tt_display>();
    }
    void TearDown() override
    {
        display_.reset();
        TC_Reset_System();
    }

    tt_display *display() { return display_.get(); }

    /* Free small slots plus large blocks in use: each freed record raises
     * the first or lowers the second by one. */
    static int64_t records_free()
    {
        tt_pool_statistics s = pool_statistics(&_TOLVAR->memory_pool);
        // Converted to a signed type first, because the result falls below zero when large blocks
        // outnumber the free slots.
        return static_cast<int64_t>(s.free_slots) - s.large_blocks;
    }

    std::unique_ptr<tt_display> display_;
};

/* The 21 slots of a root, in record order. */
std::vector<const void *> slots(const tt_net_rendition *r)
{
    // As untyped pointers, parts of different types fit into one vector, and comparing two vectors
    // compares addresses, so equal lists mean the very same records and not merely equal contents.
    return {r->flags,  r->callbacks, r->cut_face,     r->cut_edge, r->window,  r->edge,    r->face,
            r->geometry, r->glyphs,  r->line,         r->line_styles, r->marker, r->options, r->text,
            r->textures, r->transform, r->user_options, r->vertex,  r->effects, r->extent,  r->spare};
}

TEST_F(NetRenditionTest, ANewRootSharesOneRecordPerFamilyWithTheDesignedCounts)
{
    tt_net_rendition *r = new_display_rendition(display());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->display, display());
    EXPECT_EQ(r->reference_count, 1u);

    EXPECT_EQ(r->line, r->edge);
    EXPECT_EQ(r->line, r->cut_edge);
    // Line, edge and cut edge are three slots of the root on one record, and each slot counts.
    EXPECT_EQ(r->line->reference_count, 3u);
    EXPECT_EQ(r->face, r->cut_face);
    EXPECT_EQ(r->face->reference_count, 2u);
    EXPECT_EQ(r->marker, r->vertex);
    EXPECT_EQ(r->marker->reference_count, 2u);

    // One material behind face front and back, line, text and marker.
    tt_material_rendition *m = r->face->front;
    EXPECT_EQ(r->face->back, m);
    EXPECT_EQ(r->line->material, m);
    EXPECT_EQ(r->text->material, m);
    EXPECT_EQ(r->marker->material, m);
    // Counted per record that refers to it, not per slot of the root: the line record adds one
    // although it fills three slots, and the face record adds two for front and back.
    EXPECT_EQ(m->reference_count, 5u);
    EXPECT_FLOAT_EQ(m->material.opacity, 1.0f);

    // One identity matrix referenced by all four slots of the transform.
    tt_transform_rendition *t = r->transform;
    EXPECT_EQ(t->complete, t->modelling);
    EXPECT_EQ(t->complete, t->matrices[0]);
    EXPECT_EQ(t->complete, t->matrices[1]);
    // The four references all come from this one transform record, so an unshared matrix has a
    // count of 4, not 1.
    EXPECT_EQ(t->complete->reference_count, 4);
    EXPECT_EQ(t->complete->flags, 0);
    EXPECT_FLOAT_EQ(t->complete->elements[0], 1.0f);
    EXPECT_FLOAT_EQ(t->complete->elements[1], 0.0f);
    EXPECT_EQ(t->projection_mode, 3);
    EXPECT_FLOAT_EQ(t->depth_range[0], 0.0f);
    EXPECT_FLOAT_EQ(t->depth_range[1], 1.0f);
    // Both rectangles start as -1 to 1 in each direction, the same range as the extents checked
    // below.
    for (const int32_t *rect : {t->pixel_rectangle, t->unframed_rectangle}) {
        EXPECT_EQ(rect[0], -1);
        EXPECT_EQ(rect[1], 1);
        EXPECT_EQ(rect[2], -1);
        EXPECT_EQ(rect[3], 1);
    }
    EXPECT_FLOAT_EQ(r->geometry->image_tint[0], 1.0f);
    EXPECT_FLOAT_EQ(r->geometry->image_tint[2], 1.0f);
    EXPECT_FLOAT_EQ(r->extent->pixel_aspect, 1.0f);
    EXPECT_FLOAT_EQ(r->extent->extents[0], -1.0f);
    EXPECT_FLOAT_EQ(r->extent->visible_extents[3], 1.0f);
    EXPECT_EQ(r->extent->visible_pixel_extents[1], 1);
    EXPECT_EQ(r->window->color_map->reference_count, 1u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, EveryRecordOfANewRootTakesItsOwnSerial)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Records that fill several slots are listed once, so edge, cut edge, cut face and vertex are
    // left out. What remains is the root, 17 parts, the color map, the material and the matrix: 21
    // records.
    std::set<int32_t> serials{r->serial, r->flags->serial, r->callbacks->serial, r->window->serial,
                              r->window->color_map->serial, r->line->serial, r->face->serial,
                              r->face->front->serial, r->marker->serial, r->text->serial, r->spare->serial,
                              r->geometry->serial, r->glyphs->serial, r->line_styles->serial,
                              r->options->serial, r->textures->serial, r->transform->serial,
                              r->transform->complete->serial, r->user_options->serial, r->effects->serial,
                              r->extent->serial};
    // A set drops duplicates, so a size below 21 would mean that two records have the same serial.
    EXPECT_EQ(serials.size(), 21u) << "no two records share a serial";
    // The set is sorted, so if its first serial is positive, all are.
    EXPECT_GT(*serials.begin(), 0);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, TwoClonesOfOneRootHaveDifferentSerialsAndShareEveryPart)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Both clones are taken from the same root, so distinct serials show that a clone draws a new
    // one and does not derive it from the original.
    tt_net_rendition *a = clone_net_rendition(r);
    tt_net_rendition *b = clone_net_rendition(r);
    EXPECT_NE(a->serial, b->serial);
    EXPECT_NE(a->serial, r->serial);
    EXPECT_GT(b->serial, a->serial) << "serials on one display increase";
    EXPECT_EQ(a->reference_count, 1u);
    EXPECT_EQ(r->reference_count, 1u) << "the given root is unchanged";
    EXPECT_EQ(slots(a), slots(r)) << "cloning a root never copies a part";
    EXPECT_EQ(r->line->reference_count, 9u) << "three slots in each of three roots";
    EXPECT_EQ(r->options->reference_count, 3u);
    // Freeing a clone gives back three counts on the line record, so two clones take it from 9 to
    // 3.
    free_net_rendition(a);
    free_net_rendition(b);
    EXPECT_EQ(r->line->reference_count, 3u);
    EXPECT_EQ(r->options->reference_count, 1u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, ModifyingAnUnsharedPartOfAnUnsharedRootChangesNothing)
{
    tt_net_rendition *r = new_display_rendition(display());
    r = modify_options_rendition(r);  // options: count 1 from the start
    tt_options_rendition *options = r->options;
    const int32_t serial = options->serial;
    // Root and part both have a count of 1, so there is no one to protect: the same root, part and
    // serial come back.
    tt_net_rendition *same = modify_options_rendition(r);
    EXPECT_EQ(same, r);
    EXPECT_EQ(same->options, options);
    EXPECT_EQ(options->reference_count, 1u);
    EXPECT_EQ(options->serial, serial) << "a part keeps its serial while modified in place";
    EXPECT_EQ(r->reference_count, 1u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, ModifyingASharedRootGivesACloneWithItsOwnPart)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Set by hand to make the root look shared; this alone must force a clone, although the
    // options part itself has a single reference.
    r->reference_count = 2;  // a second holder
    tt_options_rendition *old = r->options;
    tt_net_rendition *w = modify_options_rendition(r);
    ASSERT_NE(w, r);
    EXPECT_EQ(w->reference_count, 1u);
    // The modifier does not use up the caller's reference to r, so r must still be freed
    // separately.
    EXPECT_EQ(r->reference_count, 2u) << "the given root loses nothing";
    EXPECT_NE(w->options, old);
    // Cloning the root raised this count to 2, and giving the clone its own options part brought
    // it back to 1.
    EXPECT_EQ(old->reference_count, 1u) << "held by the old root alone";
    EXPECT_EQ(w->options->reference_count, 1u);
    EXPECT_GT(w->options->serial, old->serial);
    EXPECT_EQ(w->line, r->line) << "other parts stay shared";
    free_net_rendition(w);
    // Takes back the invented holder, so that the free below really is the last one.
    r->reference_count = 1;
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, ModifyingTheFlagsPartTakesAFreshSerial)
{
    tt_net_rendition *r = new_display_rendition(display());
    r->flags->words[0] = 0x12;
    r->flags->words[1] = 0x34;
    tt_net_rendition *c = clone_net_rendition(r);
    // Still the serial of the part that c shares with r, since cloning a root copies no parts.
    const int32_t old_serial = c->flags->serial;
    c = modify_flags_rendition(c);
    EXPECT_NE(c->flags, r->flags);
    EXPECT_GT(c->flags->serial, old_serial);
    // The copy starts with the contents of the shared part; the modifier only makes it writable
    // and changes none of its words.
    EXPECT_EQ(c->flags->words[0], 0x12u);
    EXPECT_EQ(c->flags->words[1], 0x34u);
    free_net_rendition(c);
    free_net_rendition(r);
}

/* Face part with front and back one material of the given count: whether
 * modify_face_rendition writes it in place, and the counts after. */
struct face_material_case {
    uint32_t count;
    bool in_place;
    // When the material is cloned, front and back both move to the new record and the old one
    // loses two: 3 leaves 1 and 5 leaves 3. Not read when in_place is true.
    uint32_t old_count_after;
};

// Adds a table row as parameter to the same fixture, so every row runs with a fresh system and
// display.
class FaceMaterialTest : public NetRenditionTest, public ::testing::WithParamInterface<face_material_case> {};

TEST_P(FaceMaterialTest, OneMaterialInBothSlotsIsClonedOnlyWhenSomeoneElseHoldsIt)
{
    const face_material_case c = GetParam();
    tt_net_rendition *r = new_display_rendition(display());
    // In a new root the face part also fills the cut face slot and its material has five
    // references, so both are cloned here. The new material is left with exactly two, one each for
    // front and back.
    r = modify_face_rendition(r);  // the face part and its material become this root's own
    tt_face_rendition *face = r->face;
    ASSERT_EQ(face->front, face->back);
    ASSERT_EQ(face->front->reference_count, 2u);
    tt_material_rendition *m = face->front;
    // Two of the count belong to front and back, so 2 means no outside holder, 3 means one and 5
    // means three.
    m->reference_count = c.count;  // holders outside this part
    tt_net_rendition *w = modify_face_rendition(r);
    EXPECT_EQ(w, r);
    EXPECT_EQ(w->face, face);
    // Front and back must move to the clone together; cloning them one by one would turn a single
    // material into two.
    EXPECT_EQ(face->front, face->back) << "front and back stay one record";
    if (c.in_place) {
        EXPECT_EQ(face->front, m);
        EXPECT_EQ(m->reference_count, c.count);
    } else {
        EXPECT_NE(face->front, m);
        EXPECT_EQ(face->front->reference_count, 2u);
        EXPECT_EQ(m->reference_count, c.old_count_after);
    }
    // The invented holders go: the record in place returns to this part's
    // two counts, a replaced one is freed here.
    if (c.in_place)
        m->reference_count = 2;
    else
        free_material_rendition(m);
    free_net_rendition(r);
}

// 2 is the highest count that allows writing in place, 3 the lowest that forces a clone, and 5
// shows that the old record always loses just two.
INSTANTIATE_TEST_SUITE_P(FaceMaterialCounts, FaceMaterialTest,
                         ::testing::Values(face_material_case{2, true, 2}, face_material_case{3, false, 1},
                                           face_material_case{5, false, 3}));

TEST_F(NetRenditionTest, DifferentFrontAndBackMaterialsAreEachClonedWhenShared)
{
    tt_net_rendition *r = new_display_rendition(display());
    r = modify_face_rendition(r);
    tt_face_rendition *face = r->face;
    // Give the face a back material of its own that another part shares.
    tt_material_rendition *back = clone_material_rendition(r, face->front);
    // The back slot gives up its reference to the common material before it is pointed elsewhere,
    // which leaves the front with a count of 1.
    --face->back->reference_count;
    face->back = back;
    back->reference_count = 2;  // shared
    tt_material_rendition *front = face->front;
    ASSERT_EQ(front->reference_count, 1u);
    // With two different materials, each is judged by its own count: the front has 1 and stays,
    // the back has 2 and is replaced.
    r = modify_face_rendition(r);
    EXPECT_EQ(face->front, front) << "an unshared front is written in place";
    EXPECT_NE(face->back, back);
    // The face's reference has gone to the new back material; the one left is the invented
    // holder's, released below.
    EXPECT_EQ(back->reference_count, 1u);
    EXPECT_EQ(face->back->reference_count, 1u);
    free_material_rendition(back);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, LineModifierMakesTheMaterialWritableAndCutEdgeKeepsItShared)
{
    tt_net_rendition *r = new_display_rendition(display());
    tt_material_rendition *m = r->line->material;
    r = modify_line_rendition(r);
    EXPECT_NE(r->line, r->edge);
    // The line slot moved to a record of its own, so of the three references the edge and cut edge
    // ones remain.
    EXPECT_EQ(r->edge->reference_count, 2u);
    EXPECT_NE(r->line->material, m);
    EXPECT_EQ(r->line->material->reference_count, 1u);
    // The new line part first raised the material from 5 to 6, and replacing that part's material
    // lowered it to 5 again.
    EXPECT_EQ(m->reference_count, 5u) << "the clone's share of the material moved to the new record";

    r = modify_cut_edge_rendition(r);
    EXPECT_NE(r->cut_edge, r->edge);
    EXPECT_EQ(r->cut_edge->material, m) << "the cut-edge modifier leaves the material shared";
    // The new cut edge part refers to the same material as the record it came from, which adds one
    // to the 5 above.
    EXPECT_EQ(m->reference_count, 6u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, AClonedLinePartNeverCarriesItsCachedDerivedParts)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Gives the line slot a record of its own first, so the cached parts set below are not seen
    // through the edge and cut edge slots.
    r = modify_line_rendition(r);
    tt_line_rendition *line = r->line;
    // The caches are filled by hand with real clones, so that a copy which took over the pointers
    // would be noticed.
    line->cached_face = clone_face_rendition(r, r->face);
    line->cached_lines[0] = clone_line_rendition(r, r->edge);
    line->cached_lines[1] = clone_line_rendition(r, r->edge);
    line->color = 0x00FF00u;

    tt_line_rendition *copy = clone_line_rendition(r, line);
    EXPECT_EQ(copy->cached_face, nullptr);
    EXPECT_EQ(copy->cached_lines[0], nullptr);
    EXPECT_EQ(copy->cached_lines[1], nullptr);
    EXPECT_EQ(copy->color, 0x00FF00u);
    EXPECT_EQ(copy->material, line->material);
    // The copy shares the material and counts it, unlike the cached parts, which it leaves out
    // altogether.
    EXPECT_EQ(line->material->reference_count, 2u);
    EXPECT_EQ(line->cached_face->reference_count, 1u) << "the original keeps its own";
    free_line_rendition(copy);
    EXPECT_EQ(line->material->reference_count, 1u);

    // Through a modifier on a shared root as well.
    tt_net_rendition *c = clone_net_rendition(r);
    // The line part is shared by r and c at this point, so the modifier has to clone it, and c's
    // copy must come without the caches.
    c = modify_line_rendition(c);
    EXPECT_EQ(c->line->cached_face, nullptr);
    EXPECT_EQ(c->line->cached_lines[0], nullptr);
    free_net_rendition(c);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, ReleasingARenditionWhosePartsAreAllSharedFreesOnlyTheRoot)
{
    tt_net_rendition *r = new_display_rendition(display());
    tt_net_rendition *c = clone_net_rendition(r);
    // Taken after the clone exists, so that only the free below lies between the two readings.
    const int64_t before = records_free();
    const int32_t root_class = pool_size_class(sizeof(tt_net_rendition));
    const int32_t root_slots = pool_free_slot_count(&_TOLVAR->memory_pool, root_class);
    free_net_rendition(c);
    EXPECT_EQ(records_free(), before + 1);
    // The total shows that one record was freed; the free slot count of the root's size class
    // shows that it was one of the root's size.
    EXPECT_EQ(pool_free_slot_count(&_TOLVAR->memory_pool, root_class), root_slots + 1);
    // Six references while both roots existed, three again now; the face record likewise went from
    // 4 to 2.
    EXPECT_EQ(r->line->reference_count, 3u);
    EXPECT_EQ(r->face->reference_count, 2u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, ReleasingTheLastHolderFreesExactlyThePartsThatReachZero)
{
    tt_net_rendition *r = new_display_rendition(display());
    tt_net_rendition *c = clone_net_rendition(r);
    c = modify_line_rendition(c);  // a line part and a material of c's own
    // Kept to check the shared record after c is gone. It is referenced five times here: three
    // slots of r, and the edge and cut edge of c.
    tt_line_rendition *shared_edge = r->edge;

    // Holding r: c's root, line part and material go; the rest stays.
    int64_t before = records_free();
    free_net_rendition(c);
    // The other parts that c referred to are still held by r, so just their counts go down.
    EXPECT_EQ(records_free(), before + 3);
    EXPECT_EQ(shared_edge->reference_count, 3u);
    EXPECT_EQ(r->face->front->reference_count, 5u);

    // The last holder: the 21 records a display's root is made of, and
    // the text font attribute its text part counts.
    before = records_free();
    free_net_rendition(r);
    // Slots that share a record free it once: the root, 17 parts, color map, material and matrix
    // make 21, and the font attribute is one more.
    EXPECT_EQ(records_free(), before + 22);
}

TEST_F(NetRenditionTest, PartClonesShareOrCopyWhatTheyHold)
{
    tt_net_rendition *r = new_display_rendition(display());
    // The part is made writable before it is changed, the order that every user of a root has to
    // keep.
    r = modify_window_rendition(r);
    tt_window_rendition *window = r->window;
    // The word count and the array belong together: two words are announced, so two are allocated.
    window->condition_words = 2;
    window->conditions = pool_array<uint32_t>(2);
    window->conditions[1] = 0x80u;
    tt_window_rendition *copy = clone_window_rendition(r, window);
    EXPECT_NE(copy->conditions, window->conditions) << "condition bits are copied";
    EXPECT_EQ(copy->conditions[1], 0x80u);
    EXPECT_EQ(copy->color_map, window->color_map);
    // Condition bits belong to one window part, whereas the color map is a counted record and the
    // copy simply adds a reference.
    EXPECT_EQ(window->color_map->reference_count, 2u);
    free_window_rendition(copy);
    EXPECT_EQ(window->color_map->reference_count, 1u);

    tt_transform_rendition *t = clone_transform_rendition(r, r->transform);
    EXPECT_EQ(t->modelling, r->transform->modelling);
    // The clone copies the four matrix pointers, not the matrix, so its count goes from 4 to 8 and
    // back to 4 when the clone is freed.
    EXPECT_EQ(t->modelling->reference_count, 8) << "four references from each part";
    free_transform_rendition(t);
    EXPECT_EQ(r->transform->modelling->reference_count, 4);

    r = modify_user_options_rendition(r);
    r->user_options->pair_count = 1;
    r->user_options->pairs = pool_array<tt_user_option_pair>(1);
    r->user_options->pairs[0] = {7, 42};
    tt_user_options_rendition *u = clone_user_options_rendition(r, r->user_options);
    // Asserted, because with a shared array the checks and frees below would work on one list
    // twice.
    ASSERT_NE(u->pairs, r->user_options->pairs);
    EXPECT_EQ(u->pairs[0].value, 42);
    free_pair_list_part(u);
    free_net_rendition(r);
}

TEST_F(NetRenditionTest, CuttingPlanesCloneCopiesEverySetAndPlane)
{
    tt_net_rendition *r = new_display_rendition(display());
    tt_cutting_planes *planes = new_cutting_planes(display());
    auto *set = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
    // Each node is put at the head of the list, so the second plane, with the value 2, comes first
    // and the one with the value 1 follows.
    for (int i = 0; i < 2; ++i) {
        auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
        node->plane[3] = static_cast<float>(i + 1);
        node->serial = i;
        node->next = set->planes;
        set->planes = node;
        ++set->plane_count;
    }
    planes->sets = set;
    // Set by hand to match the list just built: one set holding two planes.
    planes->largest_set = 2;
    planes->plane_counter = 2;

    tt_cutting_planes *copy = clone_cutting_planes(r, planes);
    EXPECT_EQ(copy->reference_count, 1u);
    EXPECT_GT(copy->serial, planes->serial);
    EXPECT_EQ(copy->largest_set, 2);
    EXPECT_EQ(copy->plane_counter, 2);
    ASSERT_NE(copy->sets, nullptr);
    EXPECT_NE(copy->sets, planes->sets);
    EXPECT_EQ(copy->sets->plane_count, 2);
    // The nodes must be new as well as the set, since both records are released separately at the
    // end.
    ASSERT_NE(copy->sets->planes, set->planes);
    EXPECT_FLOAT_EQ(copy->sets->planes->plane[3], 2.0f) << "planes keep their order";
    EXPECT_FLOAT_EQ(copy->sets->planes->next->plane[3], 1.0f);
    EXPECT_EQ(copy->sections, nullptr);

    // Held by a transform part, the record goes with its last holder.
    r = modify_transform_rendition(r);
    // The count of 1 that the clone came with passes to the transform part, so it is not raised
    // here and the copy is not released separately.
    r->transform->cutting_planes = copy;
    release_cutting_planes(planes);
    free_net_rendition(r);
}

} // namespace
