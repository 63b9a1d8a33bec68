// The intermediate-mode interface: writable parts copied on write and
// never leaking into the rendition they were shared with, user options,
// matrices, line patterns, temporary records and their keys, clip regions,
// images, continuing the default drawing, key paths and the version text.
#include <cmath>
#include <string>
#include <vector>

#include "draw_context_fixture.h"
#include "update/drawn_text.h"
#include "attributes/line_styles.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "geometry/shell.h"
#include "runtime/errors.h"
#include "attributes/reconcile.h"
#include "draw/segment_walk.h"
#include "update/attribute_folding.h"
#include "draw/im_interface.h"

namespace {

// Passes the header's own version as the last argument, so these calls raise no version report.
// Objects and counts travel through the same few parameters, and the result comes back as a plain
// integer that each test casts to the type its code returns.
intptr_t im(tt_net_rendition *r, int32_t code, void *object = nullptr, int32_t count = 0, intptr_t extra = 0)
{
    return im_interface_dispatch(r, code, object, count, extra, IM_INTERFACE_VERSION);
}

// Packs the first character into the lowest byte: "abcd" becomes 0x64636261. Keys therefore
// compare by their last character first. The array reference of five admits only a four-character
// literal with its terminator.
constexpr int32_t tag(const char (&t)[5]) { return t[0] | t[1] << 8 | t[2] << 16 | t[3] << 24; }

// What one image call received. The two points are copied, but first_row is only an address into
// the caller's pixels, so it is good for comparing while that buffer lives.
struct image_call {
    tt_dc_point start, end;
    int32_t first_column;
    int32_t stride;
    const void *first_row;
};
std::vector<image_call> g_images;
// Stands in for the display's image action. It reads rows[0] without a check, so it relies on
// being called with at least one row.
void record_image(tt_net_rendition *, const tt_dc_point *start, const tt_dc_point *end, int32_t column, int32_t,
                  int32_t stride, const void *const *rows, const void *, const void *, const void *)
{
    g_images.push_back({*start, *end, column, stride, rows[0]});
}

struct tree_call {
    tt_segment *segment;
};
std::vector<tree_call> g_trees;
void record_tree(tt_net_rendition *, tt_segment *segment) { g_trees.push_back({segment}); }

// State sampled while the draw action runs. The dispatcher puts the item's link and the display's
// current item back before it returns, so a test could not see these values afterwards.
struct item_call {
    tt_object_header *item;
    tt_object_header *next_during_call;
    tt_object_header *current_item;
    bool geometry_slots_cleared;
    bool other_slot_kept;
};
std::vector<item_call> g_items;
void record_item(tt_net_rendition *r, tt_object_header *item)
{
    bool cleared = true;
    // These are the geometry callback points that must be empty while a single item is drawn. One
    // slot still filled makes the whole result false.
    for (int point : {20, 21, 22, 23, 27})
        cleared = cleared && r->callbacks->routines[point] == nullptr;
    // Slot 7 is the control: it lies outside the cleared group, so finding it filled shows that
    // the slots were cleared selectively and not by dropping the whole callback part.
    g_items.push_back({item, item->next, r->display->current_item, cleared, r->callbacks->routines[7] != nullptr});
}
// Gives callback slots a non-null address to hold; it does nothing if it is called.
void some_routine() {}

std::vector<std::string> g_reports;
// Keeps the first line of each warning and drops other severities, so unrelated messages do not
// disturb the comparison. The list is emptied by the test that uses it, not in SetUp.
void catch_report(int32_t, int32_t, int32_t severity, int32_t line_count, const char *const *lines, int32_t,
                  const char *const *)
{
    if (severity == SEVERITY_WARNING && line_count > 0)
        g_reports.emplace_back(lines[0]);
}

class ImInterfaceTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        // The base must run first, because it provides the display whose actions are replaced
        // below.
        DrawContextTest::SetUp();
        // The recorders write to globals that outlive a test, so they are emptied here; otherwise
        // the exact counts checked below would include calls from earlier tests.
        g_images.clear();
        g_trees.clear();
        g_items.clear();
        // With these three actions replaced, drawing codes end in the recorders above, and a test
        // can read exactly what the dispatcher handed on.
        display_->own_actions.draw_dc_image = record_image;
        display_->own_actions.draw_segment_tree = record_tree;
        display_->own_actions.draw_segment = record_item;
    }
    /* A clone the test owns, as a callback gets it from code 7. */
    tt_net_rendition *clone() { return reinterpret_cast<tt_net_rendition *>(im(context_, IM_CLONE)); }
};

TEST_F(ImInterfaceTest, UserOptionsAreFoundAfterTheyAreInsertedInTagOrder)
{
    EXPECT_EQ(im(context_, IM_USER_OPTION, nullptr, tag("abcd")), 0) << "absent";
    static char values[3][5] = {"zzzz", "abcd", "mmmm"};
    // The key is built by hand with the same byte order as tag(), which takes only arrays of five
    // and not a char pointer. The insertion order is deliberately unsorted: "zzzz" first, then one
    // key that belongs before it and one that belongs between the two.
    for (char *v : values)
        im(context_, IM_SET_USER_OPTION, v, v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24);
    EXPECT_EQ(im(context_, IM_USER_OPTION, nullptr, tag("abcd")), reinterpret_cast<intptr_t>(values[1]));
    EXPECT_EQ(im(context_, IM_USER_OPTION, nullptr, tag("zzzz")), reinterpret_cast<intptr_t>(values[0]));
    EXPECT_EQ(im(context_, IM_USER_OPTION, nullptr, tag("mmmm")), reinterpret_cast<intptr_t>(values[2]));
    // Looks at the stored pairs directly. As numbers the keys are 0x64636261, 0x6d6d6d6d and
    // 0x7a7a7a7a, so the order must be "abcd", "mmmm", "zzzz" whatever the order of insertion.
    const tt_user_options_rendition *part = context_->user_options;
    ASSERT_EQ(part->pair_count, 3);
    EXPECT_LT(part->pairs[0].key, part->pairs[1].key);
    EXPECT_LT(part->pairs[1].key, part->pairs[2].key);
}

TEST_F(ImInterfaceTest, ChangesToASharedPartLeaveTheParentAlone)
{
    // The option value is an opaque pointer-sized word, so small integers serve as values that are
    // easy to tell apart.
    im(context_, IM_SET_USER_OPTION, reinterpret_cast<void *>(intptr_t{1}), tag("keep"));
    im(context_, IM_ADD_CUTTING_PLANE, std::vector<float>{0, 0, 1, 0}.data());
    ASSERT_NE(context_->transform->cutting_planes, nullptr);
    tt_net_rendition *child = clone();
    // The clone starts out holding the very same part. Without this the checks below would pass
    // trivially, as there would be nothing shared to protect.
    ASSERT_EQ(child->user_options, context_->user_options);

    im(child, IM_SET_USER_OPTION, reinterpret_cast<void *>(intptr_t{2}), tag("keep"));
    EXPECT_EQ(im(context_, IM_USER_OPTION, nullptr, tag("keep")), 1) << "an existing tag is copied on write too";
    EXPECT_EQ(im(child, IM_USER_OPTION, nullptr, tag("keep")), 2);

    // Removing is a write as well: the child needs its own transform part first, or the parent
    // would lose both its planes and the flag that announces them.
    im(child, IM_REMOVE_CUTTING_PLANES);
    EXPECT_NE(context_->transform->cutting_planes, nullptr) << "the parent keeps its planes";
    EXPECT_NE(context_->transform->flags & TRANSFORM_CUTTING_PLANES, 0u);
    EXPECT_EQ(child->transform->cutting_planes, nullptr);

    tt_net_rendition *other = clone();
    // Gives this clone its own flags part by hand, so that the bits set below do not reach the
    // parent through the shared one.
    other->flags = clone_flags_rendition(other, other->flags);
    // The clone no longer points at the parent's flags part, so the reference it held there is
    // given up by hand. Leaving it out would keep the count one too high.
    --context_->flags->reference_count;
    other->flags->words[0] |= 0x600;
    // Flags and plane pointer are both noted before the call, because either one could leak into
    // the shared transform part separately.
    const uint32_t parent_flags = context_->transform->flags;
    tt_cutting_planes *parent_planes = context_->transform->cutting_planes;
    im(other, IM_WINDOW_PLANES);
    EXPECT_EQ(context_->transform->flags, parent_flags);
    EXPECT_EQ(context_->transform->cutting_planes, parent_planes);
    EXPECT_NE(other->transform->cutting_planes, parent_planes);
    im(other, IM_RELEASE);
    im(child, IM_RELEASE);
}

TEST_F(ImInterfaceTest, FaceMaterialsAreMadeWritableSideBySide)
{
    // The root's one material is shared by many parts: both sides get one
    // common copy, held by this part alone.
    tt_net_rendition *child = clone();
    tt_material_rendition *shared = context_->face->front;
    ASSERT_EQ(shared, context_->face->back);
    // A count of 1 asks for the back side, as the split case below shows by which pointer changes.
    auto *face = reinterpret_cast<tt_face_rendition *>(im(child, IM_FACE_PART, nullptr, 1));
    EXPECT_NE(face, context_->face);
    EXPECT_EQ(face->front, face->back);
    EXPECT_NE(face->back, shared);
    // Front and back of the new face each hold one reference to the common copy, which makes two
    // although only one part uses it.
    EXPECT_EQ(face->back->reference_count, 2u);
    EXPECT_EQ(context_->face->front, shared) << "the parent's face keeps its material";

    // Now held only by this part: the back is writable as it is, the front untouched.
    tt_material_rendition *own = face->front;
    // The second request must not copy again. A count of 2 alone does not mean the material is
    // shared with another part, since both references can come from this face.
    face = reinterpret_cast<tt_face_rendition *>(im(child, IM_FACE_PART, nullptr, 1));
    EXPECT_EQ(face->front, own);
    EXPECT_EQ(face->back, own);

    // Apart, only the side asked for is copied.
    tt_net_rendition *split = clone();
    // Same manual step as for the flags above: the clone gets its own face part, and the next line
    // gives up the reference it held on the parent's.
    split->face = clone_face_rendition(split, context_->face);
    --context_->face->reference_count;
    // The back's hold on the shared material is released before the pointer is overwritten, so
    // that front and back can then name different materials.
    release_material_rendition(split->face->back);
    split->face->back = clone_material_rendition(split, shared);
    // The extra reference makes the back look shared, which forces the dispatcher to copy it
    // instead of handing it out as it is.
    ++split->face->back->reference_count;  // shared elsewhere as well
    tt_material_rendition *back_before = split->face->back;
    face = reinterpret_cast<tt_face_rendition *>(im(split, IM_FACE_PART, nullptr, 1));
    EXPECT_EQ(face->front, shared) << "the front is not touched";
    EXPECT_NE(face->back, back_before);
    // Gives up the extra reference taken above. The saved pointer is needed because the face now
    // names the new copy.
    release_material_rendition(back_before);
    im(split, IM_RELEASE);
    im(child, IM_RELEASE);
}

TEST_F(ImInterfaceTest, LinePatternCodesNameThePredefinedStyles)
{
    tt_segment *root = find_one_segment("/");
    // The root segment's attributes are folded into the context first, so the clones below inherit
    // them.
    take(rendition_apply_attributes(context_, root->attributes, FOLD_WHOLE_LIST));
    struct pattern_case {
        int32_t code;
        const char *name;
    } cases[] = {{12, "-"}, {5, "-..."}, {-1, "-"}, {7, "center"}};
    for (const pattern_case &c : cases) {
        // A fresh clone for each case, so a style left by one code cannot satisfy the check for
        // the next.
        tt_net_rendition *child = clone();
        im(child, IM_LINE_PATTERN_CODE, nullptr, c.code);
        ASSERT_NE(child->line->style, nullptr) << c.code;
        // The name is compared by its stored length and not by a terminator.
        EXPECT_EQ(std::string(child->line->style->name.text, static_cast<size_t>(child->line->style->name.length)),
                  c.name)
            << c.code;
        EXPECT_NE(child->line, context_->line);
        im(child, IM_RELEASE);
    }
    tt_net_rendition *child = clone();
    tt_line_rendition *before = child->line;
    im(child, IM_LINE_PATTERN_NAME, const_cast<char *>("no such style"));
    // The pointer itself must be the same: an unknown name may not even cause a private copy of
    // the line part.
    EXPECT_EQ(child->line, before) << "an unknown name changes nothing";
    im(child, IM_RELEASE);
}

TEST_F(ImInterfaceTest, ModellingMatricesAreNormalisedOrRefused)
{
    // Element 15 is 2, so the whole matrix is divided by 2: the diagonal becomes 1 and the
    // translation 4, 6, 8 becomes 2, 3, 4.
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 6, 8, 2};
    im(context_, IM_SET_MODELLING_MATRIX, m);
    const float *e = context_->transform->modelling->elements;
    EXPECT_FLOAT_EQ(e[0], 1.0f);
    EXPECT_FLOAT_EQ(e[12], 2.0f);
    EXPECT_FLOAT_EQ(e[13], 3.0f);
    EXPECT_FLOAT_EQ(e[15], 1.0f);
    auto *inverse = reinterpret_cast<const float *>(im(context_, IM_MODELLING_INVERSE));
    ASSERT_NE(inverse, nullptr);
    // Dividing by the inverse's own element 15 keeps the check valid if the inverse carries a
    // common scale. Undoing a shift of 2 gives -2.
    EXPECT_NEAR(inverse[12] / inverse[15], -2.0f, 1e-5f);

    // The serial is the witness for a refused matrix: if either call below stored its matrix as a
    // change, the serial would differ.
    const int32_t serial = context_->transform->modelling->serial;
    float perspective[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    im(context_, IM_SET_MODELLING_MATRIX, perspective);
    float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    im(context_, IM_SET_MODELLING_MATRIX, flat);
    EXPECT_EQ(context_->transform->modelling->serial, serial) << "element 3 set, or element 15 zero: refused";
    EXPECT_FLOAT_EQ(context_->transform->modelling->elements[12], 2.0f);
}

TEST_F(ImInterfaceTest, ClipRegionsDropRepeatedPoints)
{
    // The three points differ only in z, so they count as one: repeats are judged by x and y, and
    // the stored z is 0.
    const float same[] = {1, 2, 9, 1, 2, 8, 1, 2, 7};
    auto *one = reinterpret_cast<tt_draw_clip_region *>(im(context_, IM_CLIP_REGION, const_cast<float *>(same), 3));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->point_count, 1);
    EXPECT_FLOAT_EQ(one->points[2], 0.0f);
    im(context_, IM_RELEASE_CLIP_REGION, one);

    // Six points in: (4, 0) comes twice in a row and the last point repeats the first, which
    // leaves the four corners of a 4 by 3 rectangle.
    const float square[] = {0, 0, 0, 4, 0, 0, 4, 0, 0, 4, 3, 0, 0, 3, 0, 0, 0, 0};
    auto *r = reinterpret_cast<tt_draw_clip_region *>(im(context_, IM_CLIP_REGION, const_cast<float *>(square), 6));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->point_count, 4) << "a repeated point and the closing point are dropped";
    // Slots 1 and 3 of the bounds hold the largest x and the largest y, here 4 and 3.
    EXPECT_FLOAT_EQ(r->bounds[1], 4.0f);
    EXPECT_FLOAT_EQ(r->bounds[3], 3.0f);
    im(context_, IM_RELEASE_CLIP_REGION, r);

    for (int32_t count : {0, -3})
        EXPECT_EQ(im(context_, IM_CLIP_REGION, const_cast<float *>(square), count), 0)
            << "no first point to read: " << count;
}

TEST_F(ImInterfaceTest, TemporaryGeometryTakesKeysAndGivesThemBack)
{
    const float points[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    std::vector<tt_object_header *> records{
        reinterpret_cast<tt_object_header *>(im(context_, IM_TEMPORARY_MARKER, const_cast<float *>(points))),
        reinterpret_cast<tt_object_header *>(im(context_, IM_TEMPORARY_POLYLINE, const_cast<float *>(points), 3)),
        reinterpret_cast<tt_object_header *>(im(context_, IM_TEMPORARY_POLYGON, const_cast<float *>(points), 3)),
        reinterpret_cast<tt_object_header *>(im(context_, IM_TEMPORARY_SHELL))};
    // In the same order as the records above; the loop pairs the two lists by index.
    const uint8_t types[] = {TYPE_MARKER, TYPE_POLYLINE, TYPE_POLYGON, TYPE_SHELL};
    std::vector<TC_Key> keys;
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_NE(records[i], nullptr) << i;
        EXPECT_EQ(records[i]->type, types[i]);
        EXPECT_EQ(records[i]->change_flags, IM_TEMPORARY_CHANGES);
        // No owner: a temporary record has a key that can be looked up but belongs to no segment.
        EXPECT_EQ(records[i]->owner, nullptr);
        EXPECT_EQ(find_internal_key_object(records[i]->internal_key), records[i]);
        // Keys are saved here because the records cannot be read once they are freed.
        keys.push_back(records[i]->internal_key);
    }
    EXPECT_EQ(reinterpret_cast<tt_polyline *>(records[1])->point_count, 3);
    // Coordinates are stored three to a point, so index 3 is the x of the second point.
    EXPECT_FLOAT_EQ(reinterpret_cast<tt_polyline *>(records[1])->points[3], 1.0f);
    for (size_t i = 0; i < records.size(); ++i) {
        im(context_, IM_FREE_TEMPORARY, records[i]);
        EXPECT_EQ(find_internal_key_object(keys[i]), nullptr) << "the key is given back: " << i;
    }
    // A database item is not a temporary record.
    TC_Open_Segment("/scene");
    const TC_Key line = TC_KInsert_Line(0, 0, 0, 1, 1, 1);
    TC_Close_Segment();
    tt_object_header *item = find_internal_key_object(line);
    // The call must leave the item alone. If it were freed like a temporary record, its key would
    // no longer lead to it and the segment would keep a dead link.
    im(context_, IM_FREE_TEMPORARY, item);
    EXPECT_EQ(find_internal_key_object(line), item);
}

TEST_F(ImInterfaceTest, CountsAndSizesAreCheckedBeforeCopying)
{
    const float points[] = {0, 0, 0};
    const int32_t words[] = {7, 8, 9};
    struct refused {
        const char *what;
        int32_t code;
        const void *object;
        int32_t count;
        intptr_t extra;
    } cases[] = {
        {"negative polyline", IM_TEMPORARY_POLYLINE, points, -1, 0},
        {"negative polygon", IM_TEMPORARY_POLYGON, points, -5, 0},
        {"huge polyline", IM_TEMPORARY_POLYLINE, points, 0x7FFFFFFF, 0},
        {"no element size", IM_COPY_ARRAY, words, 3, 0},
        {"no elements", IM_COPY_ARRAY, words, 0, 4},
        {"huge array", IM_COPY_ARRAY, words, 0x7FFFFFFF, 1 << 20},
        {"negative words", IM_COPY_WORDS, words, -3, 0},
        {"huge words", IM_COPY_WORDS, words, 0x7FFFFFFF, 0},
        {"empty pattern", IM_LINE_STYLE_8, words, 0, 0},
    };
    for (const refused &c : cases)
        EXPECT_EQ(im(context_, c.code, const_cast<void *>(c.object), c.count, c.extra), 0) << c.what;

    // Calls the dispatcher directly because for this code the last argument is a tag to store and
    // not a version. The count of -3 is split into 3 elements and a sign of 0; extra is the
    // element size of 4 bytes.
    auto *array = reinterpret_cast<tt_im_array *>(
        im_interface_dispatch(context_, IM_COPY_ARRAY, const_cast<int32_t *>(words), -3, 4, 77));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 3);
    EXPECT_EQ(array->sign, 0) << "a negative count";
    EXPECT_EQ(array->tag, 77);
    EXPECT_EQ(static_cast<int32_t *>(array->data)[2], 9);
    im(context_, IM_RELEASE_ARRAY, array);

    auto *copy = reinterpret_cast<int32_t *>(im(context_, IM_COPY_WORDS, const_cast<int32_t *>(words), 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[1], 8);
    // The block is a bare run of words, so the count is passed again when it is freed.
    im(context_, IM_FREE_WORDS, copy, 3);
}

TEST_F(ImInterfaceTest, ACountWhoseByteSizeWrapsToASmallNumberIsRefusedByEveryCode)
{
    // 0x40000001 elements of 4 bytes are 0x100000004 bytes: 4 in 32 bits,
    // and 12 for points of 12 bytes. A size taken in 32 bits would copy a
    // few bytes into a record that claims a billion elements.
    constexpr int32_t WRAPPING_COUNT = 0x40000001;
    // Large enough that a copy of the wrapped size, 12 bytes for points or 4 for words, stays
    // inside the source. A wrong size then shows as a non-zero result instead of a stray read.
    const float points[12] = {};
    const int32_t words[4] = {1, 2, 3, 4};
    struct wrapping {
        const char *what;
        int32_t code;
        const void *object;
        intptr_t element_size;
    } cases[] = {
        {"temporary polyline (12-byte points)", IM_TEMPORARY_POLYLINE, points, 0},
        {"temporary polygon (12-byte points)", IM_TEMPORARY_POLYGON, points, 0},
        {"counted array of 4-byte elements", IM_COPY_ARRAY, words, 4},
        {"word block", IM_COPY_WORDS, words, 0},
    };
    for (const wrapping &c : cases)
        EXPECT_EQ(im(context_, c.code, const_cast<void *>(c.object), WRAPPING_COUNT, c.element_size), 0) << c.what;
}

TEST_F(ImInterfaceTest, ImagesAreClippedToTheWindowAndEmptyOnesRefused)
{
    // The transform part is made writable before the window is set, as writing into a shared part
    // would change every rendition that holds it.
    take(modify_transform_rendition(context_));
    // Left, right, bottom and top, all inclusive: a window 100 pixels wide and 50 high.
    const int32_t window[4] = {0, 99, 0, 49};
    std::copy(window, window + 4, context_->transform->pixel_rectangle);
    std::vector<uint8_t> pixels(20 * 10 * 3);
    // The position is the top left pixel, with rows running downwards. The image covers x from -5
    // to 14 and y from 52 down to 43, at 3 bytes a pixel.
    tt_im_image image{{-5, 52, 0}, 20, 10, 0, 3, pixels.data()};
    im(context_, IM_DRAW_IMAGE, &image);
    ASSERT_EQ(g_images.size(), 1u);
    const image_call &c = g_images[0];
    EXPECT_FLOAT_EQ(c.start.x, 0.0f) << "left edge moved in";
    // The left cut is passed on as a first column, while the cut at the top moves the row pointer:
    // rows 52, 51 and 50 are skipped, 3 x 60 = 180 bytes.
    EXPECT_EQ(c.first_column, 5);
    EXPECT_FLOAT_EQ(c.start.y, 49.0f) << "top moved down";
    EXPECT_EQ(c.first_row, pixels.data() + 3 * 60) << "three rows above the window skipped";
    EXPECT_FLOAT_EQ(c.end.x, 14.0f);
    EXPECT_FLOAT_EQ(c.end.y, 43.0f);
    // One full image row, 20 pixels x 3 bytes. Clipping does not shorten the stride, or later rows
    // would be read from the wrong place.
    EXPECT_EQ(c.stride, 60);

    for (tt_im_image bad : {tt_im_image{{0, 10, 0}, 0, 10, 0, 3, pixels.data()},
                            tt_im_image{{0, 10, 0}, 10, -1, 0, 3, pixels.data()},
                            tt_im_image{{200, 10, 0}, 10, 10, 0, 3, pixels.data()}})
        im(context_, IM_DRAW_IMAGE, &bad);
    EXPECT_EQ(g_images.size(), 1u) << "no width, no height, or wholly outside: nothing drawn";
}

TEST_F(ImInterfaceTest, TheCursorOfAnEmptyLineStandsAtTheStart)
{
    // No characters at all, yet width_index asks for position 2. The index must not be used to
    // reach into the missing character array.
    tt_drawn_text layout{};
    layout.line_start[0] = 3;
    layout.line_start[1] = 4;
    layout.width_index = 2;
    auto *at = reinterpret_cast<const float *>(im(context_, IM_CURSOR_POSITION, &layout));
    // The answer is written into the layout's own scratch point, so it lives only as long as the
    // layout and a later query on it may overwrite it.
    ASSERT_EQ(at, layout.scratch_point);
    EXPECT_FLOAT_EQ(at[0], 3.0f);
    EXPECT_FLOAT_EQ(at[1], 4.0f);
    EXPECT_EQ(im(context_, IM_CURSOR_WIDTH, &layout), 0);
}

TEST_F(ImInterfaceTest, EvenSpacingAdvancesTheCursorBySpanShares)
{
    char16_t codes[] = {u'a', u'b', u'c', u'd', u'e'};
    take(modify_text_rendition(context_));
    context_->text->even_spacing = RENDITION_YES;
    tt_drawn_text layout{};
    layout.characters = codes;
    layout.count = 5;
    layout.advance[0] = 1.0f;
    layout.total_length = 8.0f;
    // Index 9 is brought back to 4, the last of five characters. From a start of 0 that is four
    // steps of 2 along the direction (1, 0), so x = 8.
    layout.width_index = 9;  // beyond the line: the last character
    auto *at = reinterpret_cast<const float *>(im(context_, IM_CURSOR_POSITION, &layout));
    ASSERT_NE(at, nullptr);
    EXPECT_NEAR(at[0], 8.0f, 1e-4f) << "four steps of 8 / (5 - 1)";
}

TEST_F(ImInterfaceTest, TheQueryCharactersSizeIsItsWidthThenItsRecordsHeight)
{
    char16_t codes[] = {u'a', u'b'};
    tt_drawn_character records[2] = {};
    records[0].height = 12.0f;
    records[1].height = 30.0f;
    tt_drawn_text layout{};
    layout.characters = codes;
    layout.count = 2;
    layout.largest_font_size = 30.0f;
    layout.width_index = 0;
    auto *size = reinterpret_cast<const float *>(im(context_, IM_CURSOR_WIDTH, &layout));
    ASSERT_NE(size, nullptr);
    // The width depends on the font, so only its sign is checked.
    EXPECT_GE(size[0], 0.0f);
    EXPECT_FLOAT_EQ(size[1], 30.0f) << "without records: the line's largest font size";
    layout.records = records;
    size = reinterpret_cast<const float *>(im(context_, IM_CURSOR_WIDTH, &layout));
    // The query index is 0, so the height comes from the first record, 12. Taking the second
    // record or the line's largest size would give 30.
    EXPECT_FLOAT_EQ(size[1], 12.0f);
}

TEST_F(ImInterfaceTest, TheScratchPointIsCarriedBackToTheTextAndThroughTheTransforms)
{
    take(modify_text_rendition(context_));
    // Mode 2 selects the path without transforms, and mode 1 below the one that applies them.
    context_->text->transforms_mode = 2;
    tt_drawn_text layout{};
    layout.scratch_point[0] = 7.0f;
    auto *at = reinterpret_cast<const float *>(im(context_, IM_TEXT_DEVICE_POSITION, &layout));
    ASSERT_EQ(at, layout.scratch_point);
    EXPECT_FLOAT_EQ(at[0], 7.0f) << "without transforms the point stays";

    context_->text->transforms_mode = 1;
    take(modify_transform_rendition(context_));
    context_->transform->projection_mode = 3;  // affine, depth 0
    layout.reference_start[0] = 5.0f;
    for (float &s : layout.inverse_scales)
        s = 0.5f;
    layout.scratch_point[0] = 9.0f;  // (9 - 5) x 0.5 = 2 in the text's own space
    layout.scratch_point[1] = 0.0f;
    at = reinterpret_cast<const float *>(im(context_, IM_TEXT_DEVICE_POSITION, &layout));
    ASSERT_NE(at, nullptr);
    // The y and z of the point are 0, so only the x column and the translation contribute: the
    // expected x is 2 x m[0] + m[12].
    const float *m = context_->transform->complete->elements;
    EXPECT_FLOAT_EQ(at[0], 2.0f * m[0] + m[12]);
    EXPECT_FLOAT_EQ(at[1], 2.0f * m[1] + m[13]);
}

TEST_F(ImInterfaceTest, SegmentTreesAreDrawnAgainFromInsideTheirCallback)
{
    tt_segment_info info{};
    info.segment = segment("/scene");
    im(context_, IM_DRAW_SEGMENT_TREE, &info);
    ASSERT_EQ(g_trees.size(), 1u);
    EXPECT_EQ(g_trees[0].segment, segment("/scene"));
    // The -1 must still stand when the call returns, since the second call below uses the same
    // info record.
    EXPECT_EQ(info.skip_callbacks, -1);
    im(context_, IM_DRAW_SEGMENT_TREE, &info);
    EXPECT_EQ(g_trees.size(), 2u) << "a second call behaves the same";

    // Selection and hit codes answer 0 here and must not start a drawing, so the tree count stays
    // at 2.
    for (int32_t code : {IM_SELECT_SEGMENT_TREE, IM_SELECT_ITEM, IM_RECORD_HIT, IM_RECORD_HIT_DETAILS})
        EXPECT_EQ(im(context_, code, &info), 0) << code;
    EXPECT_EQ(g_trees.size(), 2u);
}

/* With the standard walk in the slot, a "draw segment tree" routine that
 * calls back draws the segment's geometry once, and the walk's callback
 * stack is empty again afterwards. */
void calls_back_once(tt_net_rendition *r, tt_segment_info *info)
{
    // Counted before calling back: if the walk entered this routine again for the same segment, a
    // second entry would appear and the recursion would not end.
    g_trees.push_back({info->segment});
    im(r, IM_DRAW_SEGMENT_TREE, info);
}
TEST_F(ImInterfaceTest, TheWalkDrawsTheSegmentItsCallbackHandsBack)
{
    // Replaces the recorder set in SetUp by the real walk. The item recorder stays in place, so
    // the geometry the walk reaches is still captured.
    display_->own_actions.draw_segment_tree = default_draw_segment_tree;
    TC_Open_Segment("/scene");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    display_->change_word = 0x2;
    // The rendition returned by the modify call is the one to use and to free from here on; the
    // clone is handed over to it.
    tt_net_rendition *r = modify_callback_rendition(clone());
    // Slots hold a generic function pointer, so the routine is cast on the way in. Its parameters
    // must match what the walk passes for this callback point, as the compiler can no longer check
    // them.
    r->callbacks->routines[CALLBACK_DRAW_SEGMENT_TREE] = reinterpret_cast<void (*)()>(&calls_back_once);
    default_draw_segment_tree(r, segment("/scene"));
    ASSERT_EQ(g_trees.size(), 1u);
    EXPECT_EQ(g_trees[0].segment, segment("/scene"));
    ASSERT_EQ(g_items.size(), 1u);
    // The draw action is given the head of the segment's geometry list, not a single item picked
    // out of it.
    EXPECT_EQ(g_items[0].item, segment("/scene")->geometry);
    EXPECT_EQ(display_->tree_callbacks, nullptr);
    EXPECT_EQ(display_->in_tree_callback, 0);
    free_net_rendition(r);
}

TEST_F(ImInterfaceTest, OneItemIsDrawnWithoutItsGeometryCallbacks)
{
    take(modify_callback_rendition(context_));
    for (int point : {7, 20, 21, 22, 23, 27})
        context_->callbacks->routines[point] = some_routine;
    tt_marker first{}, second{};
    // A real successor is linked in, so the test can tell whether the item was cut off from its
    // list during the call and joined to it again afterwards.
    first.geometry.header.next = &second.geometry.header;
    tt_object_header *outer = reinterpret_cast<tt_object_header *>(&second);
    display_->current_item = outer;
    im(context_, IM_DRAW_ITEM, &first);
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ(g_items[0].item, &first.geometry.header);
    EXPECT_EQ(g_items[0].next_during_call, nullptr) << "a one-item contents list";
    EXPECT_EQ(g_items[0].current_item, &first.geometry.header);
    EXPECT_TRUE(g_items[0].geometry_slots_cleared);
    EXPECT_TRUE(g_items[0].other_slot_kept);
    EXPECT_EQ(first.geometry.header.next, &second.geometry.header) << "restored";
    EXPECT_EQ(display_->current_item, outer);
    // The slots seen empty during the call belonged to a rendition other than the caller's, which
    // still has them filled.
    EXPECT_EQ(context_->callbacks->routines[20], some_routine) << "the caller's rendition keeps its callbacks";
    // The outer item is a local of this test, so the display must not keep pointing at it once the
    // test ends.
    display_->current_item = nullptr;
}

TEST_F(ImInterfaceTest, KeyPathsRunFromTheInnermostSegmentOut)
{
    TC_Open_Segment("/scene/a/b");
    TC_Close_Segment();
    // Each link names the next segment outwards and the outermost has none. The keys come out in
    // that order, so index 0 is "/scene/a/b" and index 2 is "/scene".
    tt_segment_path top{nullptr, &segment("/scene")->header};
    tt_segment_path middle{&top, &segment("/scene/a")->header};
    tt_segment_path inner{&middle, &segment("/scene/a/b")->header};
    display_->segment_path = &inner;
    auto *path = reinterpret_cast<tt_key_path *>(im(context_, IM_KEY_PATH));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->count, 3);
    EXPECT_EQ(path->keys[0], segment("/scene/a/b")->header.key);
    EXPECT_EQ(path->keys[2], segment("/scene")->header.key);
    im(context_, IM_FREE_KEY_PATH, path);
    // The path links are locals too, so they are detached before they go out of scope.
    display_->segment_path = nullptr;
}

TEST_F(ImInterfaceTest, TheVersionTextIsReportedOncePerRun)
{
    char text[128];
    struct version_case {
        int32_t version;
        const char *text;
    } cases[] = {
        {0, "Header version 0.00, Library file version 15.02-1"},
        {1401005, "Header version 14.01-5, Library file version 15.02-1"},
        {1502000, "Header version 15.02, Library file version 15.02-1"},
        {-1110003, "Header version 11.10-3B, Library file version 15.02-1"},
    };
    for (const version_case &c : cases) {
        im_version_text(c.version, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.version;
    }
    g_reports.clear();
    TC_Define_Error_Handler(catch_report);
    // Version 0 does not match, yet the clone is still made. The second mismatching call adds no
    // further line, so the two calls yield a single report.
    auto *a = reinterpret_cast<tt_net_rendition *>(im_interface_dispatch(context_, IM_CLONE, nullptr, 0, 0, 0));
    auto *b = reinterpret_cast<tt_net_rendition *>(im_interface_dispatch(context_, IM_CLONE, nullptr, 0, 0, 0));
    im_interface_dispatch(context_, IM_USER_OPTION, nullptr, 0, 0, 7);  // a code that does not compare
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the handler installed for later tests.
    TC_UnDefine_Error_Handler(catch_report);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr) << "the call goes on";
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Header version 0.00, Library file version 15.02-1"}));
    im(a, IM_RELEASE);
    im(b, IM_RELEASE);
}

TEST_F(ImInterfaceTest, StripCopiesAreCountedAndHoldTheCallersVertexData)
{
    // One strip of four vertices: its length first, then the indices. The copy's vertex_indices[3]
    // is 3, so the length is not stored among the indices.
    const int32_t list[] = {4, 0, 1, 2, 3};
    tt_tristrip *set = new_tristrip_set(5, list, nullptr);
    float points[12] = {};
    set->points = points;
    auto *copy = reinterpret_cast<tt_tristrip *>(im(context_, IM_COPY_TRISTRIP, set));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->reference_count, 1);
    EXPECT_NE(copy->vertex_indices, set->vertex_indices);
    EXPECT_EQ(copy->vertex_indices[3], 3);
    // The indices are duplicated but the points are borrowed: the copy refers to the caller's
    // array, which must outlive it.
    EXPECT_EQ(copy->points, points);
    // A second holder. The first release then only lowers the count, so the copy can still be
    // read; the next one is the last.
    ++copy->reference_count;
    im(context_, IM_RELEASE_TRISTRIP, copy);
    EXPECT_EQ(copy->reference_count, 1);
    im(context_, IM_RELEASE_TRISTRIP, copy);
    EXPECT_EQ(im(context_, IM_COPY_TRISTRIP, nullptr), 0);
    // The points are a local array, so they are detached before the set is freed.
    set->points = nullptr;
    free_tristrip_set(set);
}

TEST_F(ImInterfaceTest, FrameBufferDepthFollowsTheColourModel)
{
    struct depth_case {
        const char *type;
        int32_t mode;
        int32_t colors;
        intptr_t depth;
    } cases[] = {
        {"frame buffer", 1, 0, 24}, {"frame buffer", 2, 0, 1},    {"frame buffer", 0, 256, 8},
        {"frame buffer", 0, 200, 8}, {"frame buffer", 0, 1, 1},   {"window", 1, 0, 0},
    };
    for (const depth_case &c : cases) {
        display_->device.display_type = c.type;
        display_->device.color_mode = c.mode;
        display_->device.color_count = c.colors;
        EXPECT_EQ(im(context_, IM_FRAME_BUFFER_DEPTH), c.depth) << c.type << " " << c.mode << " " << c.colors;
    }
    // A missing display type must be caught before the text is compared, and counts as no frame
    // buffer.
    display_->device.display_type = nullptr;
    EXPECT_EQ(im(context_, IM_FRAME_BUFFER_DEPTH), 0);
}

TEST_F(ImInterfaceTest, PatternStylesAndInterruptions)
{
    const uint8_t dashes[] = {4, 2, 1, 2};
    // Four lengths of one byte each; the extra argument of 1 asks for absolute lengths, which
    // shows as a flag on the style.
    auto *style = reinterpret_cast<tt_line_style *>(im(context_, IM_LINE_STYLE_8, const_cast<uint8_t *>(dashes), 4, 1));
    ASSERT_NE(style, nullptr);
    // The caller holds the one reference, so the release below is the last.
    EXPECT_EQ(style->reference_count.load(), 1);
    EXPECT_NE(style->flags & LINE_STYLE_ABSOLUTE_LENGTH, 0u);
    im(context_, IM_RELEASE_LINE_STYLE, style);

    EXPECT_EQ(display_->interruption.interrupted, 0);
    im(context_, IM_INTERRUPT);
    EXPECT_EQ(display_->interruption.interrupted, -1) << "the display's update is told to stop";
    EXPECT_EQ(im(context_, 99), 0) << "a code outside the list";
}

} // namespace
