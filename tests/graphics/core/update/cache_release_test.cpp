// Tests of the draw side's releases: deferred items (payloads by kind,
// chains, shared blocks, strip items), a segment's driver cache record
// (the detach slot) and a display's per-update caches.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "attributes/text_font.h"
#include "database/detach.h"
#include "database/segments.h"
#include "draw/octree.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/glyph_cache.h"
#include "update/cache_release.h"
#include "update/deferred_items.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

class CacheReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Cache_Release_Test");
        display_ = std::make_unique<tt_display>();
        saved_release_hooks_ = *draw_release_hooks();
    }
    void TearDown() override
    {
        // The slots the units filled at start-up, for the tests after.
        set_draw_release_hooks(&saved_release_hooks_);
        display_.reset();
        TC_Reset_System();
    }

    tt_display *display() { return display_.get(); }

    tt_draw_release_hooks saved_release_hooks_{};

    /* Free small slots less large blocks in use: one more per freed record. */
    static int64_t records_free()
    {
        tt_pool_statistics s = pool_statistics(&_TOLVAR->memory_pool);
        return static_cast<int64_t>(s.free_slots) - s.large_blocks;
    }

    tt_deferred_item *new_item(uint8_t kind, int32_t points, tt_net_rendition *rendition)
    {
        auto *item = static_cast<tt_deferred_item *>(pool_alloc_zeroed(sizeof(tt_deferred_item)));
        item->kind = kind;
        item->reference_count = 1;
        item->point_count = points;
        item->points = pool_array<float>(static_cast<size_t>(points) * 3);
        item->rendition = rendition;
        if (rendition)
            ++rendition->reference_count;
        return item;
    }

    std::unique_ptr<tt_display> display_;
};

TEST_F(CacheReleaseTest, EachKindFreesItsPayloadAndNothingElse)
{
    tt_net_rendition *r = new_display_rendition(display());

    // Kind 1: points, a vertex block with its 12-byte values and both
    // further arrays (four arrays and two records in all).
    tt_deferred_item *vertices = new_item(DEFERRED_VERTICES, 4, r);
    auto *block = static_cast<tt_deferred_vertex_block *>(pool_alloc_zeroed(sizeof(tt_deferred_vertex_block)));
    block->flags = VERTEX_BLOCK_POINTS;
    block->second_flags = VERTEX_BLOCK_SECOND_FRAMES | VERTEX_BLOCK_ENTRIES;
    block->values = pool_alloc(12 * 4);
    block->second = pool_alloc(48 * 4);
    block->entries = pool_alloc(12 * 4);
    vertices->payload = block;

    // Kind 4: one word per point in a one-word holder.
    tt_deferred_item *words = new_item(DEFERRED_POINT_WORDS, 3, r);
    auto *holder = static_cast<tt_deferred_point_words *>(pool_alloc_zeroed(sizeof(tt_deferred_point_words)));
    holder->entries = pool_array<int32_t>(3);
    words->payload = holder;

    // Kind 9: a 16-bit text of 5 characters.
    tt_deferred_item *text = new_item(DEFERRED_TEXT, 0, r);
    auto *run = static_cast<tt_deferred_text *>(pool_alloc_zeroed(sizeof(tt_deferred_text)));
    run->length = 5;
    run->text = static_cast<char16_t *>(pool_alloc(5 * 2 + 2));
    text->payload = run;

    EXPECT_EQ(r->reference_count, 4u);
    const int64_t made = records_free();
    free_deferred_item(vertices);
    free_deferred_item(words);
    free_deferred_item(text);
    // vertices: item, points, block, 3 arrays; words: item, points,
    // holder, entries; text: item, record, text (no points).
    EXPECT_EQ(records_free(), made + 6 + 4 + 3);
    EXPECT_EQ(r->reference_count, 1u) << "each item gave its rendition back";
    free_net_rendition(r);
}

TEST_F(CacheReleaseTest, AnImageRecordGoesWithItsLastItemAndFreesItsOwnRows)
{
    tt_deferred_item *first = new_item(DEFERRED_IMAGE, 0, nullptr);
    tt_deferred_item *second = new_item(DEFERRED_IMAGE, 0, nullptr);
    auto *image = static_cast<tt_deferred_image *>(pool_alloc_zeroed(sizeof(tt_deferred_image)));
    image->reference_count = 2;
    image->row_size = 16;
    // Rows 2.0 to 4.5: the integer part of the range is 2, so 3 rows.
    image->rows = pool_array<uint8_t *>(3);
    for (int i = 0; i < 3; ++i)
        image->rows[i] = static_cast<uint8_t *>(pool_alloc(16));
    first->payload = second->payload = image;
    first->range[0] = second->range[0] = 2.0f;
    first->range[1] = second->range[1] = 4.5f;

    int64_t before = records_free();
    free_deferred_item(first);
    EXPECT_EQ(records_free(), before + 1) << "only the item: the image has another holder";
    EXPECT_EQ(image->reference_count, 1u);
    before = records_free();
    free_deferred_item(second);
    EXPECT_EQ(records_free(), before + 1 + 1 + 1 + 3) << "item, image record, row table and three rows";
}

TEST_F(CacheReleaseTest, AGlyphEntryIsReleasedThroughItsSlot)
{
    static int released = 0;
    released = 0;
    tt_draw_release_hooks hooks{};
    hooks.free_glyph_cache_entry = [](void *) { ++released; };
    set_draw_release_hooks(&hooks);
    tt_deferred_item *item = new_item(DEFERRED_GLYPH, 0, nullptr);
    auto *glyph = static_cast<tt_deferred_glyph *>(pool_alloc_zeroed(sizeof(tt_deferred_glyph)));
    glyph->reference_count = 1;
    int entry = 0;
    glyph->cache_entry = &entry;
    item->payload = glyph;
    free_deferred_item(item);
    EXPECT_EQ(released, 1);
}

TEST_F(CacheReleaseTest, ADeferredRasterGlyphGivesItsCopyOfTheCacheEntryBack)
{
    // The renderer's record behind a glyph lives on the heap and goes with
    // its last glyph: a copy that is never released keeps it, which the
    // leak checker reports at exit.
    static int sources_freed = 0;
    sources_freed = 0;
    auto *source = new tt_glyph_source{1, [](tt_glyph_source *s) {
                                           ++sources_freed;
                                           delete s;
                                       }};
    // A cached raster glyph of 8 x 2 bits with its run form.
    auto *glyph = static_cast<tt_cached_glyph *>(pool_alloc_zeroed(sizeof(tt_cached_glyph)));
    glyph->width = 8;
    glyph->height = 2;
    glyph->bytes_per_row = 1;
    glyph->format = GLYPH_FORMAT_BITS;
    glyph->bitmap = static_cast<uint8_t *>(pool_alloc(2));
    glyph->bitmap[0] = 0xF0;
    glyph->bitmap[1] = 0x0F;
    glyph->source = source;
    encode_glyph_runs(glyph);
    ASSERT_NE(glyph->runs, nullptr);

    // The deferred item holds a copy of the entry; the cache lets go of its
    // own glyph first, as a font unloaded before the deferred pass does.
    tt_deferred_item *item = new_item(DEFERRED_GLYPH, 0, nullptr);
    auto *deferred = static_cast<tt_deferred_glyph *>(pool_alloc_zeroed(sizeof(tt_deferred_glyph)));
    deferred->reference_count = 1;
    deferred->cache_entry = copy_glyph_cache_entry(glyph);
    item->payload = deferred;
    free_glyph_cache_entry(glyph);
    EXPECT_EQ(sources_freed, 0) << "the copy still holds the source";

    const int64_t before = records_free();
    free_deferred_item(item);
    EXPECT_EQ(sources_freed, 1);
    EXPECT_EQ(records_free(), before + 1 + 1 + 3) << "item, glyph record, and the entry with its bitmap and runs";
}

TEST_F(CacheReleaseTest, AnItemOfASharedBlockIsNeverFreedByItself)
{
    tt_net_rendition *r = new_display_rendition(display());
    // Two items made together in one block on a display's list.
    const uint32_t size = sizeof(tt_deferred_block) + 2 * sizeof(tt_deferred_item);
    auto *block = static_cast<tt_deferred_block *>(pool_alloc_zeroed(size));
    block->size = size;
    block->reference_count = 2;
    tt_deferred_block *list = nullptr;
    block->back = &list;
    list = block;
    auto *items = reinterpret_cast<tt_deferred_item *>(block + 1);
    for (int i = 0; i < 2; ++i) {
        items[i].kind = DEFERRED_PLAIN_POINTS;
        items[i].reference_count = 1;
        items[i].block = block;
        items[i].rendition = r;
        ++r->reference_count;
    }

    int64_t before = records_free();
    free_deferred_item(&items[0]);
    EXPECT_EQ(records_free(), before) << "the item's memory belongs to the block";
    EXPECT_EQ(block->reference_count, 1u);
    EXPECT_EQ(list, block);
    EXPECT_EQ(r->reference_count, 2u) << "the rendition is given back all the same";

    free_deferred_item(&items[1]);
    EXPECT_EQ(records_free(), before + 1) << "the last item frees the block";
    EXPECT_EQ(list, nullptr) << "and unlinks it from the display's list";
    EXPECT_EQ(r->reference_count, 1u);
    free_net_rendition(r);
}

TEST_F(CacheReleaseTest, AChainIsReleasedFromItsHoldersAndEmbeddedHoldersStay)
{
    // Holder -> item a -> (next) item b; a second holder embedded in a
    // record of the caller holds item c.
    tt_deferred_item *a = new_item(DEFERRED_PLAIN_POINTS, 1, nullptr);
    tt_deferred_item *b = new_item(DEFERRED_POINT_RUN, 2, nullptr);
    tt_deferred_item *c = new_item(DEFERRED_MARKERS, 0, nullptr);
    a->next = b;
    auto *first = static_cast<tt_deferred_holder *>(pool_alloc_zeroed(sizeof(tt_deferred_holder)));
    first->item = a;
    tt_deferred_holder embedded{};
    embedded.item = c;
    embedded.flags = HOLDER_EMBEDDED;
    first->next = &embedded;

    const int64_t before = records_free();
    free_deferred_item_chain(first);
    // a (item, points), b (item, points), c (item; kind 7 owns no
    // points), the first holder.
    EXPECT_EQ(records_free(), before + 2 + 2 + 1 + 1);
}

TEST_F(CacheReleaseTest, AStripItemDropsItsSetAndTheSharedRecordOfTheLastOtherHolder)
{
    tt_net_rendition *r = new_display_rendition(display());
    const int32_t list[] = {3, 0, 1, 2};
    tt_tristrip *set = new_tristrip_set(4, list, nullptr);
    set->reference_count = 3;  // the item and two other holders
    // Counted database objects: text font records that set nothing.
    tt_object_header *shared = new_object(sizeof(tt_text_font), TYPE_TEXT_FONT, nullptr);
    set->shared = shared;

    auto make = [&] {
        tt_deferred_item *item = new_item(DEFERRED_STRIPS, 0, r);
        item->second_rendition = r;
        ++r->reference_count;
        item->strips = set;
        item->arrays[0] = {pool_alloc(24), 24};
        item->arrays[3] = {pool_alloc(8), 8};
        return item;
    };
    tt_deferred_holder holder{};
    holder.flags = HOLDER_EMBEDDED;
    holder.item = make();
    free_deferred_item_chain(&holder);
    EXPECT_EQ(set->reference_count, 2);
    EXPECT_EQ(set->shared, shared) << "two holders left: the shared record stays";
    EXPECT_EQ(r->reference_count, 1u) << "both renditions given back";

    holder.item = make();
    free_deferred_item_chain(&holder);
    EXPECT_EQ(set->reference_count, 1);
    EXPECT_EQ(set->shared, nullptr) << "the one holder left rebuilds its shared data";

    // A set that owns its shared data keeps it.
    set->reference_count = 2;
    set->strip_flags |= STRIP_OWNS_SHARED_DATA;
    tt_object_header *kept = new_object(sizeof(tt_text_font), TYPE_TEXT_FONT, nullptr);
    set->shared = kept;
    holder.item = make();
    free_deferred_item_chain(&holder);
    EXPECT_EQ(set->shared, kept);
    set->strip_flags &= static_cast<uint16_t>(~STRIP_OWNS_SHARED_DATA);

    holder.item = make();
    free_deferred_item_chain(&holder);  // the last holder frees the set
    free_net_rendition(r);
}

TEST_F(CacheReleaseTest, TheDetachSlotFreesASegmentsCacheRecord)
{
    EXPECT_EQ(core_hooks.detach.free_driver_cache_record, free_driver_cache_record) << "installed at start-up";

    static std::vector<intptr_t> calls;
    calls.clear();

    tt_segment *segment = as_segment(find_object_by_key(nullptr, TC_KCreate_Segment("/cached")));
    ASSERT_NE(segment, nullptr);

    tt_net_rendition *r = new_display_rendition(display());
    tt_driver_cache *cache = new_driver_cache();
    cache->rendition = clone_net_rendition(r);
    cache->octree = new_octree(64, 0, false);
    cache->callback = static_cast<tt_driver_cache_callback *>(pool_alloc_zeroed(sizeof(tt_driver_cache_callback)));
    cache->callback->routine = [](tt_net_rendition *, intptr_t data) { calls.push_back(data); };
    cache->callback->data = 77;
    cache->shared = new_pixel_block(4, 8);
    ++cache->shared->reference_count;  // another holder
    tt_pixel_block *shared = cache->shared;
    segment->driver_cache = cache;

    TC_Delete_Segment("/cached");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 77);
    EXPECT_EQ(shared->reference_count, 1u);
    EXPECT_EQ(r->options->reference_count, 1u) << "the cached rendition was released";
    release_pixel_block(shared);
    free_net_rendition(r);
}

TEST_F(CacheReleaseTest, ADisplaysCachesAreFreedUnlessShared)
{
    tt_display_caches *caches = &display()->caches;
    tt_object_header *shell = new_object(sizeof(tt_text_font), TYPE_TEXT_FONT, nullptr);
    add_reference(shell);  // the node's count
    auto node = [](tt_object_header *item) {
        auto *n = static_cast<tt_display_cache_node *>(pool_alloc_zeroed(sizeof(tt_display_cache_node)));
        n->item = item;
        return n;
    };
    caches->shells = node(shell);
    caches->lights = node(shell);  // light nodes hold no count
    caches->scratch[1] = pool_alloc(100);
    caches->scratch_size[1] = 100;

    caches->shared = -1;
    free_display_caches(display());
    EXPECT_NE(caches->shells, nullptr) << "another display's caches are left alone";

    caches->shared = 0;
    free_display_caches(display());
    EXPECT_EQ(caches->shells, nullptr);
    EXPECT_EQ(caches->lights, nullptr);
    EXPECT_EQ(caches->scratch[1], nullptr);
    EXPECT_EQ(caches->scratch_size[1], 0);
    EXPECT_EQ(shell->reference_count, 1) << "one count dropped, by the shell node only";
    release_reference(shell);
}

} // namespace

namespace {

TEST(TextPrefixTest, MatchesTheStartOfTheRecordsText)
{
    char text[] = "driver/opengl";
    const tt_counted_text record{text, 13};
    struct prefix_case {
        const char *string;
        bool expected;
    };
    for (prefix_case c : {prefix_case{"driver", true}, prefix_case{"driver/opengl", true},
                          prefix_case{"driver/opengl/", false}, prefix_case{"Driver", false},
                          prefix_case{"river", false}, prefix_case{"", false}}) {
        EXPECT_EQ(text_has_prefix(&record, c.string), c.expected) << c.string;
    }
    const tt_counted_text empty{nullptr, 0};
    EXPECT_FALSE(text_has_prefix(&empty, "d"));
    EXPECT_FALSE(text_has_prefix(&record, nullptr));
}

} // namespace
