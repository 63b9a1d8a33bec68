// The OpenGL driver's texture cache in a 64 x 64 image target: opacity
// levels of transmission textures, bordered uploads on an old context, the
// colour-index interpolation texture, freeing through request 36, and the
// world's 64-bit texture and display-list totals.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "attributes/matrices.h"
#include "attributes/textures.h"
#include "geometry/image.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_textures.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display_lists.h"

namespace gltest {
namespace {

// The tests load textures or make cache entries directly through the driver's functions. They
// judge the result by the returned GL name, the cache entry found with entry_of, the GL calls
// logged between glrec::start and glrec::stop, and the world's memory totals. Whatever a test
// hangs into the rendition from its own stack has to be taken out again before finish.
class OpenGLTexturesTest : public OpenGLTextureImageTest {
protected:
    image_display &start()
    {
        image_display &d = open(64, 64);
        d.begin();
        return d;
    }

    /* A definition of an 8 x 8 opaque checker image. */
    tt_texture *texture(uint8_t tiling = 0)
    {
        std::vector<uint8_t> pixels(8 * 8 * 4);
        for (int32_t i = 0; i < 64; ++i) {
            // Row plus column decides the square: i = 1 is odd and gives red, i = 9 (row 1, column
            // 1) is even and gives blue. Alpha is 255 throughout, so any lower alpha after an
            // upload comes from the material's opacity.
            const uint8_t v = ((i / 8 + i % 8) & 1) ? 255 : 0;
            pixels[4 * i] = v;
            pixels[4 * i + 1] = 0;
            pixels[4 * i + 2] = 255 - v;
            pixels[4 * i + 3] = 255;
        }
        tt_texture *t = kept_texture(8, 8, pixels.data());
        t->tiling = tiling;
        return t;
    }

    /* The front material's opacity x: it lets 1 - x through. */
    static void opacity(image_display &d, float x)
    {
        tt_material &m = d.rendition->face->front->material;
        m.opacity = x;
        // The transmission colour is kept in step with the opacity: 0.35 lets 0.65 through in all
        // three channels.
        float *t = m.channel_colors[2];
        t[0] = t[1] = t[2] = 1.0f - x;
    }

    static tt_opengl_cache_entry *entry_of(image_display &d, tt_texture *t)
    {
        // A texture that has not been loaded yet has no device image, and so no entry.
        if (!t->device_image)
            return nullptr;
        for (tt_object_header *o = t->device_image->usage; o; o = o->next) {
            auto *record = reinterpret_cast<tt_display_list *>(o);
            // The usage list can hold other kinds of objects, so the type is tested before the
            // record is read as a display list. The driver must match too, because only then is
            // the handle known to be one of this driver's cache entries.
            if (o->type == TYPE_DISPLAY_LIST && display_list_driver(record) == d.display->driver)
                return static_cast<tt_opengl_cache_entry *>(record->handle);
        }
        return nullptr;
    }
};

TEST_F(OpenGLTexturesTest, TransmissionTexturesShareOpacityLevels)
{
    image_display &d = start();
    tt_texture *t = texture();
    // The level is ten times the opacity, rounded down: 0.35 and 0.37 both give 3, 0.95 gives 9,
    // and only full opacity reaches 10. Rounding to nearest would put the first two at 4.
    struct {
        float opacity;
        int32_t level;
    } const cases[] = {{0.35f, 3}, {0.37f, 3}, {0.95f, 9}, {1.0f, 10}};
    std::vector<uint32_t> names;
    for (const auto &c : cases) {
        opacity(d, c.opacity);
        const uint32_t name = opengl_load_texture(d.gl, d.rendition, t, OPENGL_USE_ENVIRONMENT, 0);
        EXPECT_NE(name, 0u) << c.opacity;
        tt_opengl_cache_entry *entry = entry_of(d, t);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->levels, nullptr);
        EXPECT_EQ(entry->levels[c.level], name) << c.opacity;
        names.push_back(name);
    }
    EXPECT_EQ(names[0], names[1]);   // 0.35 and 0.37 share level 3
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[2], names[3]);
    // Each level's alpha follows its opacity: level 10 was filled last, opaque.
    EXPECT_EQ(t->device_image->last_alpha, 255);
    d.finish();
}

TEST_F(OpenGLTexturesTest, TheLoadTextureSlotPassesItsUsageOn)
{
    image_display &d = start();
    tt_texture *t = texture();
    opacity(d, 0.35f);
    // This takes the way through the driver's function table instead of calling the loader
    // directly. If the usage were lost on the way, the entry would have no levels array; with it,
    // opacity 0.35 ends in level 3 as in the direct test.
    const auto name = static_cast<uint32_t>(d.gl->functions.load_texture(d.gl, d.rendition, t,
                                                                         OPENGL_USE_ENVIRONMENT, 0));
    ASSERT_NE(name, 0u);
    tt_opengl_cache_entry *entry = entry_of(d, t);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->levels, nullptr);  // an environment texture has opacity levels
    EXPECT_EQ(entry->levels[3], name);
    d.finish();
}

TEST_F(OpenGLTexturesTest, ClampedTextureOnOldContextHasBorderAndClamp)
{
    image_display &d = start();
    // The capabilities are overridden to make the driver take its path for old contexts, whatever
    // context the test runs on. Clamping to the edge came with OpenGL 1.2, so before that a border
    // of texels has to stand in for it.
    d.gl->caps.version_1_0_or_1_1 = 1;
    d.gl->caps.version_1_2_or_later = 0;
    tt_texture *t = texture(1);
    glrec::start();
    const uint32_t name = opengl_load_texture(d.gl, d.rendition, t, OPENGL_USE_DIFFUSE, 0);
    set_texture_unit_parameters(0, d.gl, d.rendition, t, 0, OPENGL_USE_DIFFUSE, name);
    glrec::stop();
    ASSERT_NE(name, 0u);
    ASSERT_NE(t->device_image, nullptr);
    EXPECT_TRUE(t->device_image->image_flags & IMAGE_BORDER);
    // The border adds one texel on both sides, so 8 becomes 8 + 2 = 10 in width and height. The
    // text is compared only as a prefix, which leaves out the pixel address at the end.
    const auto uploads = glrec::matching("glTexImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    // Level 0, 4 components, the 8 x 8 picture with a one-texel border.
    EXPECT_EQ(uploads[0].rfind("glTexImage2D 3553 0 4 10 10 1 6408 5121", 0), 0u) << uploads[0];
    EXPECT_EQ(glrec::count("glTexParameteri 3553 10242 10496"), 1);  // wrap S GL_CLAMP
    EXPECT_EQ(glrec::count("glTexParameteri 3553 10243 10496"), 1);  // wrap T GL_CLAMP

    // A second load finds the texture: no upload.
    glrec::start();
    // The upload above was logged too, so the zero expected below relies on the recorder starting
    // with an empty log. The same name must come back from the cache.
    EXPECT_EQ(opengl_load_texture(d.gl, d.rendition, t, OPENGL_USE_DIFFUSE, 0), name);
    glrec::stop();
    EXPECT_EQ(glrec::count("glTexImage2D"), 0);
    d.finish();
}

TEST_F(OpenGLTexturesTest, TheSegmentsTextureMatrixFollowsTheDefinitionsInTheTextureMatrix)
{
    image_display &d = start();
    tt_texture *t = texture();
    const uint32_t name = opengl_load_texture(d.gl, d.rendition, t, OPENGL_USE_DIFFUSE, 0);
    ASSERT_NE(name, 0u);
    // The segment's texture matrix: s and t doubled, then moved by (0.25, 0.5).
    tt_matrix_attribute segment{};
    segment.header.type = TYPE_TEXTURE_MATRIX;
    segment.matrix.reference_count = 1;
    const float elements[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
    std::copy(elements, elements + 16, segment.matrix.elements);
    segment.matrix.scale = 0.0f;
    segment.matrix.flags = MATRIX_SCALE | MATRIX_TRANSLATION;
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->texture_matrix = &segment.header;
    // The matrices are in row-vector form: a vertex's (s, t) goes through
    // the segment's matrix, then (without flag 8) the top-down flip of the
    // rows: (2 s + 0.25, 1 - (2 t + 0.5)).
    struct expected_case {
        uint32_t flags;
        float s, t;  // where (0.1, 0.2) lands
    };
    // For (0.1, 0.2) without flags, s is 0.2 + 0.25 = 0.45 and t is 1 - (0.4 + 0.5) = 0.1. With
    // flag 8 the segment's matrix is left out but the flip stays, so the point lands at (0.1, 1 -
    // 0.2) = (0.1, 0.8).
    const expected_case cases[] = {{0, 2 * 0.1f + 0.25f, 1 - (2 * 0.2f + 0.5f)}, {8, 0.1f, 0.8f}};
    for (const expected_case &c : cases) {
        SCOPED_TRACE(c.flags);
        set_texture_unit_parameters(0, d.gl, d.rendition, t, c.flags, OPENGL_USE_DIFFUSE, name);
        GLfloat m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // GL returns the matrix by columns, so the translation is in elements 12 and 13, and s
        // gathers elements 0, 4 and 12.
        const float s = m[0] * 0.1f + m[4] * 0.2f + m[12], tt = m[1] * 0.1f + m[5] * 0.2f + m[13];
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(tt, c.t, 1e-5f);
    }
    // The attribute lives on this function's stack, so it is unhooked before the picture ends and
    // the options can be released.
    d.rendition->options->texture_matrix = nullptr;
    d.finish();
}

// The expected widths are the smallest power of two that gives four texels an entry, but at least
// 64: 16 entries fill 64 exactly, 17 need 68 and so take 128, and 33 need 132 and take 256.
TEST_F(OpenGLTexturesTest, InterpolationTextureWidthFollowsColourMap)
{
    struct {
        int32_t entries, width;
    } const cases[] = {{1, 64}, {16, 64}, {17, 128}, {20, 128}, {33, 256}};
    for (const auto &c : cases)
        EXPECT_EQ(interpolation_texture_width(c.entries), c.width) << c.entries;

    image_display &d = start();
    std::vector<uint32_t> entries(20, 0xFF00FF00u);
    tt_color_map_rendition map{};
    map.serial = 777;
    map.entries = entries.data();
    map.entry_count = 20;
    // The window's own map is put aside and restored before finish, because the replacement and
    // its entries are local to this test.
    tt_color_map_rendition *kept = d.rendition->window->color_map;
    d.rendition->window->color_map = &map;
    glrec::start();
    EXPECT_EQ(opengl_set_interpolation_texture(d.gl, d.rendition), 128);
    EXPECT_EQ(glrec::count("glTexImage2D 3553 0 4 128 1 0"), 1);
    // The same map again: nothing uploaded.
    EXPECT_EQ(opengl_set_interpolation_texture(d.gl, d.rendition), 128);
    EXPECT_EQ(glrec::count("glTexImage2D"), 1);
    entries.resize(16);
    map.entries = entries.data();
    map.entry_count = 16;
    // The map keeps its address while its contents change, so the new serial is what marks it as a
    // different map. With the old serial the driver could take the cached texture for current.
    map.serial = 778;
    EXPECT_EQ(opengl_set_interpolation_texture(d.gl, d.rendition), 64);
    EXPECT_EQ(glrec::count("glTexImage2D 3553 0 4 64 1 0"), 1);
    glrec::stop();
    d.rendition->window->color_map = kept;
    d.finish();
}

TEST_F(OpenGLTexturesTest, RequestThirtySixDeletesTheTextureOnce)
{
    image_display &d = start();
    tt_texture *t = texture();
    // The total belongs to the whole world, so the test measures the difference: 8 * 8 texels of 4
    // bytes, 256 in all.
    const int64_t before = _TOLVAR->texture_memory;
    const uint32_t name = opengl_load_texture(d.gl, d.rendition, t, OPENGL_USE_DIFFUSE, 0);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(_TOLVAR->texture_memory - before, int64_t{8} * 8 * 4);
    tt_opengl_cache_entry *entry = entry_of(d, t);
    ASSERT_NE(entry, nullptr);
    tt_display_list *record = entry->owner;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(d.gl->cache_list, entry);
    // Without this extra reference the record would be gone after the release, and its handle
    // could not be examined below. The matching release_reference at the end lets it go.
    add_reference(&record->head.header);  // kept to look at after the release
    glrec::start();
    release_display_list(record);
    glrec::stop();
    EXPECT_EQ(glrec::count("glDeleteTextures 1 " + std::to_string(name)), 1);
    EXPECT_EQ(record->handle, nullptr);
    EXPECT_EQ(d.gl->cache_list, nullptr);
    EXPECT_EQ(_TOLVAR->texture_memory, before);
    release_reference(&record->head.header);
    d.finish();
}

TEST_F(OpenGLTexturesTest, SharedListUsedTwiceOnlyLosesOneUse)
{
    image_display &d = start();
    // The record comes from the pool because freeing its last user also frees the record, so it
    // cannot be a local variable.
    auto *shared = static_cast<tt_opengl_shared_list *>(pool_alloc_zeroed(sizeof(tt_opengl_shared_list)));
    shared->list = glGenLists(1);
    shared->use_count = 2;
    tt_opengl_cache_entry *a = new_opengl_cache_entry(d.gl, OPENGL_CACHE_SHARED_LIST, nullptr);
    tt_opengl_cache_entry *b = new_opengl_cache_entry(d.gl, OPENGL_CACHE_SHARED_LIST, nullptr);
    a->shared = b->shared = shared;
    opengl_free_display_list(d.display, a);
    EXPECT_EQ(shared->use_count, 1);
    EXPECT_EQ(glIsList(shared->list), GL_TRUE);
    EXPECT_EQ(d.gl->cache_list, b);
    // The back field holds the address of the pointer that leads to an entry. With the other entry
    // gone that must be the list head itself, otherwise the next unlinking would write to the
    // wrong place.
    EXPECT_EQ(b->back, reinterpret_cast<tt_opengl_cache_entry **>(&d.gl->cache_list));
    // The name is copied first, because the shared record no longer exists after the next call.
    const GLuint list = shared->list;
    opengl_free_display_list(d.display, b);  // the last use: list and record go
    EXPECT_EQ(glIsList(list), GL_FALSE);
    EXPECT_EQ(d.gl->cache_list, nullptr);
    d.finish();
}

TEST_F(OpenGLTexturesTest, TotalsPastFourGigabytesStayExact)
{
    image_display &d = start();
    tt_world *world = _TOLVAR;
    world->video_memory_limit = NO_VIDEO_MEMORY_LIMIT;
    // Cut to 32 bits this total would be just 100, and the reservation of 1000 would seem to fit.
    // A refused reservation must also leave the total as it was.
    world->display_list_memory = (int64_t{1} << 32) + 100;
    // Past 2^32 the total is far over the limit: no further list fits.
    EXPECT_FALSE(reserve_display_list_memory(world, 1000));
    EXPECT_EQ(world->display_list_memory, (int64_t{1} << 32) + 100);

    // A kind-2 entry of 5 GB counted and freed leaves the total exact.
    world->display_list_memory = 0;
    world->video_memory_limit = 1000;
    // The limit itself may be reached but not passed: 600 fits, 401 more would make 1001 and is
    // refused without being counted, and 400 more makes exactly 1000.
    EXPECT_TRUE(reserve_display_list_memory(world, 600));
    EXPECT_FALSE(reserve_display_list_memory(world, 401));
    EXPECT_TRUE(reserve_display_list_memory(world, 400));
    world->display_list_memory += int64_t{5} << 30;
    tt_opengl_cache_entry *entry = new_opengl_cache_entry(d.gl, OPENGL_CACHE_LIST, nullptr);
    // There is no GL list behind this entry; only its size matters here. Held in 32 bits, 5 GB
    // would shrink to 1 GB, and the totals would be wrong after the entries are freed.
    entry->display_list = 0;
    entry->size = int64_t{5} << 30;
    world->texture_memory += int64_t{5} << 30;
    tt_opengl_cache_entry *texture = new_opengl_cache_entry(d.gl, OPENGL_CACHE_TEXTURE, nullptr);
    texture->size = int64_t{5} << 30;
    opengl_free_display_list(d.display, entry);
    opengl_free_display_list(d.display, texture);
    // What remains are the two reservations, 600 + 400. The texture total returns to 0 because
    // this test loads no texture and only adds the size by hand.
    EXPECT_EQ(world->display_list_memory, 1000);
    EXPECT_EQ(world->texture_memory, 0);
    d.finish();
}

} // namespace
} // namespace gltest
