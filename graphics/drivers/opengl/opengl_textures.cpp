/*
 * opengl_textures.cpp - GL textures of texture definitions, the display's
 * cache list and the driver's own small textures.
 */
#include "opengl/opengl_textures.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/driver.h"
#include "attributes/material.h"
#include "attributes/matrices.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "geometry/image.h"
#include "opengl/opengl_dc_textured.h"
#include "opengl/opengl_images.h"
#include "opengl/opengl_internal.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/driver_images.h"
#include "update/net_rendition.h"

#ifndef GL_CLAMP_TO_EDGE
// Defined here only when gl.h lacks them, since some platforms ship a header that stops at OpenGL
// 1.1; the values are the registered GL enumerants.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MIRRORED_REPEAT_ARB
#define GL_MIRRORED_REPEAT_ARB 0x8370
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

// Hook that free_entry calls first, while the entry is still linked and its GL names still exist.
// It may stay null, in which case nothing is called.
void (*opengl_release_entry_vertex_buffers)(tt_opengl_data *gl, tt_opengl_cache_entry *entry) = nullptr;

namespace {

using active_texture_fn = void (*)(GLenum);

// Switches the active texture unit only when it differs from the one remembered in gl, so other
// code that switches units must keep active_texture_unit in step. Without the entry point nothing
// happens, and every texture call lands on the single unit GL has. Binds, texture parameters and
// the texture matrix all act on the active unit, which is why callers run this first.
void make_unit_active(tt_opengl_data *gl, int32_t unit)
{
    if (!gl->caps.active_texture || gl->active_texture_unit == unit)
        return;
    reinterpret_cast<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0 + unit);
    gl->active_texture_unit = unit;
}

// Two values mean "no texture": 0, which GL reserves, and OPENGL_UNKNOWN, the marker for state not
// yet known.
bool valid_name(uint32_t name)
{
    return name != 0 && name != OPENGL_UNKNOWN;
}

void delete_texture(uint32_t name)
{
    if (!valid_name(name))
        return;
    const GLuint texture = name;
    glDeleteTextures(1, &texture);
}

// Either switch is enough: the one in the rendition's options or the display-wide one. A null
// rendition answers false.
bool grey_wanted(const tt_net_rendition *rendition)
{
    const bool option = rendition && rendition->options &&
                        (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_FORCE_GRAYSCALE);
    const tt_display *display = rendition ? rendition->display : nullptr;
    return option || (display && display->options.force_black_and_white);
}

/* The definition asks for its alpha to be kept: the modulate switch
 * without the decal switch. */
bool keeps_alpha(const tt_texture *texture)
{
    return (texture->values & TEXTURE_VALUE_MODULATE) && !(texture->values & TEXTURE_VALUE_DECAL);
}

// True when the image can be used with its values unchanged: no channel mapping is set and the
// value scale is exactly 0 to 1.
bool identity_mapping(const tt_texture *texture)
{
    return !(texture->options & TEXTURE_CHANNEL_MAPPINGS) && texture->value_scale[0] == 0.0f &&
           texture->value_scale[1] == 1.0f;
}

// Gathers into one bit mask what prepare_device_image has to do to the source image, from the
// texture's settings, its usage and what GL lacks. Several bits have a counterpart in
// set_texture_unit_parameters, so the two must change together.
uint32_t device_image_request(const tt_opengl_data *gl, const tt_net_rendition *rendition, const tt_texture *texture,
                              int32_t usage)
{
    uint32_t request = 0x82;
    // Clamped tiling on GL 1.0 and 1.1 has only GL_CLAMP, which blends the border colour in at the
    // edges, so the image gets a border of its own.
    if (gl->caps.version_1_0_or_1_1 && texture->tiling == 1)
        request |= DEVICE_IMAGE_BORDER;
    if (grey_wanted(rendition) && usage != OPENGL_USE_BUMP)
        request |= DEVICE_IMAGE_GREY;
    // Without the mirrored-repeat extension the mirroring is put into the image itself;
    // set_texture_unit_parameters then repeats that image and halves the coordinates to match.
    if (texture->tiling == 2 && !gl->caps.mirrored_repeat)
        request |= DEVICE_IMAGE_MIRRORED;
    // The environment usage needs an alpha channel because opengl_load_texture writes the
    // material's opacity into it.
    if (usage == OPENGL_USE_ENVIRONMENT || keeps_alpha(texture))
        request |= DEVICE_IMAGE_KEEP_ALPHA;
    if (texture->decimation == 3)
        request |= DEVICE_IMAGE_MIPMAPS_3;
    if (texture->decimation == 7)
        request |= DEVICE_IMAGE_MIPMAPS_7;
    if (!identity_mapping(texture))
        request |= 0x40;
    const tt_image *source = texture->image;
    // Only for images drawn directly: a side that is not a power of two, or is under 4 texels,
    // asks for padding. A 100 x 64 image is padded, a 128 x 64 one is not.
    if (usage == OPENGL_USE_IMAGE && source &&
        (!(source->image_flags & IMAGE_POWER_OF_TWO) || source->width < 4 || source->height < 4))
        request |= DEVICE_IMAGE_PAD;
    return request;
}

// Longest side allowed for a device image. It is 512 unless GL's own limit is smaller, or the
// texture explicitly turns down-sampling off. With a GL limit of 4096 the answer is 512, or 4096
// with down-sampling off; with a GL limit of 256 it is 256 either way. An unknown limit (0 or
// less) gives 512.
int32_t size_limit(const tt_opengl_data *gl, const tt_texture *texture)
{
    int32_t limit = 512;
    const int32_t largest = gl->largest_texture_size;
    if (largest > 0 && (largest < limit || (texture->options & TEXTURE_DOWN_SAMPLE &&
                                            (texture->values & TEXTURE_VALUE_NO_DOWN_SAMPLE))))
        limit = largest;
    return limit;
}

// Detaches the prepared image so that the next load makes a new one. The texture's pointer and the
// device-image flag are cleared before the reference is given up, because the image may be gone
// afterwards.
void drop_device_image(tt_texture *texture)
{
    if (!texture->device_image)
        return;
    tt_image *image = texture->device_image;
    texture->device_image = nullptr;
    image->image_flags &= ~IMAGE_DEVICE_IMAGE;
    release_reference(&image->geometry.header);
}

// Finds this driver's live record in the image's usage chain. The chain can hold records of
// several drivers, told apart by key, and records marked deleted are passed over. Null means the
// driver has not used the image yet.
tt_display_list *usage_record(tt_image *image, tt_driver *driver)
{
    const TC_Key key = driver ? reinterpret_cast<tt_object_header *>(driver)->internal_key : 0;
    for (tt_object_header *o = image->usage; o; o = o->next)
        if (o->type == TYPE_DISPLAY_LIST && reinterpret_cast<tt_display_list *>(o)->driver_key == key &&
            !(o->flags & OBJECT_DELETED))
            return reinterpret_cast<tt_display_list *>(o);
    return nullptr;
}

// Sends the image to GL under the given name, on the given unit. It leaves that name bound without
// noting it in gl->bound_texture; the caller does that.
void upload(tt_opengl_data *gl, tt_net_rendition *rendition, tt_texture *texture, tt_image *image, uint32_t name,
            int32_t unit)
{
    make_unit_active(gl, unit);
    glBindTexture(GL_TEXTURE_2D, name);
    // With a border, the image's width and height already include the border texels, as
    // glTexImage2D expects.
    const GLint border = (image->image_flags & IMAGE_BORDER) ? 1 : 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The internal format 4 is the old component count, meaning RGBA. The pixels come from the
    // single block or, failing that, from the first row, which relies on the rows lying one after
    // another in memory.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, image->width, image->height, border, GL_RGBA, GL_UNSIGNED_BYTE,
                 image->pixels ? image->pixels : (image->rows ? image->rows[0] : nullptr));
    // Decimation 7 also asks for the strongest anisotropic filtering GL offers; the amount is
    // queried because it differs between implementations.
    if (texture->decimation == 7 && gl->caps.anisotropic_filter) {
        GLfloat most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
    if (texture->decimation == 3 || texture->decimation == 7) {
        tt_image *source = image;
        // gluBuild2DMipmaps has no way to take a border, so a bordered image is prepared again
        // without one and the levels are built from that copy.
        if (image->image_flags & IMAGE_BORDER) {
            const uint32_t request = (device_image_request(gl, rendition, texture, OPENGL_USE_DIFFUSE) &
                                      ~DEVICE_IMAGE_BORDER) |
                                     DEVICE_IMAGE_OWN_MIPMAPS;
            prepare_device_image(size_limit(gl, texture), rendition, texture, request, size_limit(gl, texture));
            if (texture->device_image)
                source = texture->device_image;
            glBindTexture(GL_TEXTURE_2D, name);
        }
        if (source->pixels || source->rows) {
            // Builds the whole chain, level 0 included, so this replaces the image sent above. It
            // also rescales sides that are not powers of two.
            gluBuild2DMipmaps(GL_TEXTURE_2D, 4, source->width, source->height, GL_RGBA, GL_UNSIGNED_BYTE,
                              source->pixels ? source->pixels : source->rows[0]);
        }
    }
}

} // namespace

/* ---- the cache list ---- */

tt_opengl_cache_entry *new_opengl_cache_entry(tt_opengl_data *gl, int32_t kind, tt_display_list *owner)
{
    // Puts a zeroed entry at the head of the display's cache list and ties it both ways to its
    // owner record, so that either can be reached from the other. The owner may be null.
    auto *entry = static_cast<tt_opengl_cache_entry *>(pool_alloc_zeroed(sizeof(tt_opengl_cache_entry)));
    entry->kind = kind;
    entry->owner = owner;
    auto **head = reinterpret_cast<tt_opengl_cache_entry **>(&gl->cache_list);
    entry->next = *head;
    // The back field holds the address of whichever pointer leads to the entry, either the list
    // head or the previous entry's next. free_entry can thus unlink an entry without treating the
    // first one specially.
    if (entry->next)
        entry->next->back = &entry->next;
    entry->back = head;
    *head = entry;
    if (owner)
        owner->handle = entry;
    return entry;
}

namespace {

// Releases what the entry holds in GL, takes its size off the world's memory counts and frees it.
// It also clears the owner's handle, so the owner must still exist at this point. The GL context
// has to be current for the deletions to take effect.
void free_entry(tt_opengl_data *gl, tt_opengl_cache_entry *entry)
{
    if (opengl_release_entry_vertex_buffers)
        opengl_release_entry_vertex_buffers(gl, entry);
    if (entry->owner)
        entry->owner->handle = nullptr;
    if (entry->back)
        *entry->back = entry->next;
    if (entry->next)
        entry->next->back = entry->back;
    tt_world *world = _TOLVAR;
    switch (entry->kind) {
    case OPENGL_CACHE_TEXTURE:
        delete_texture(entry->texture);
        if (entry->levels) {
            for (int32_t i = 0; i < OPENGL_TRANSMISSION_LEVELS; ++i)
                delete_texture(entry->levels[i]);
            // The pool is told the block's size on freeing, so this must be the same expression as
            // in the allocation in opengl_load_texture.
            pool_free(sizeof(uint32_t) * OPENGL_TRANSMISSION_LEVELS, entry->levels);
        }
        if (world)
            world->texture_memory -= entry->size;
        break;
    case OPENGL_CACHE_LIST:
        if (entry->display_list != OPENGL_UNKNOWN && entry->display_list != 0)
            glDeleteLists(entry->display_list, 1);
        if (world)
            world->display_list_memory -= entry->size;
        break;
    case OPENGL_CACHE_SHARED_LIST:
        if (tt_opengl_shared_list *shared = entry->shared) {
            // Several entries can share one list; the GL list and its record go only with the last
            // user. At a count of 2 this merely drops it to 1, and the next release deletes.
            if (shared->use_count-- == 1) {
                if (shared->list != 0 && shared->list != OPENGL_UNKNOWN)
                    glDeleteLists(shared->list, 1);
                // A record may have been allocated larger than the plain struct; record_size then
                // gives the real size, and 0 or less means the plain one.
                pool_free(shared->record_size > 0 ? static_cast<size_t>(shared->record_size) : sizeof *shared,
                          shared);
            }
        }
        if (world)
            world->display_list_memory -= entry->size;
        break;
    default:
        break;
    }
    pool_free(sizeof *entry, entry);
}

} // namespace

void opengl_free_display_list(tt_display *display, void *cache_entry)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !cache_entry)
        return;
    free_entry(gl, static_cast<tt_opengl_cache_entry *>(cache_entry));
}

// Freeing an entry moves the list head on to the next one, since the first entry's back field
// points at the head; the loop therefore ends when the list is empty.
void opengl_free_cache_list(tt_opengl_data *gl)
{
    if (!gl)
        return;
    while (gl->cache_list)
        free_entry(gl, static_cast<tt_opengl_cache_entry *>(gl->cache_list));
}

/* ---- loading ---- */

uint32_t opengl_load_texture(tt_opengl_data *gl, tt_net_rendition *rendition, tt_texture *texture, int32_t usage,
                             int32_t unit)
{
    // Returns the GL name for the texture in the given usage, uploading only when the cache has
    // none. The path is: prepared device image, the driver's usage record on it, the cache entry
    // behind that record, then the name. 0 means there is nothing to draw with.
    if (!gl || !texture || !texture->image)
        return 0;
    const bool grey = grey_wanted(rendition);
    // A prepared image is reused unless it does not suit this call: no kept alpha for an
    // environment map, colour where grey is now wanted, or the bump usage, which prepares its
    // image afresh on each load.
    if (tt_image *image = texture->device_image) {
        if ((usage == OPENGL_USE_ENVIRONMENT && !(image->image_flags & IMAGE_KEEP_ALPHA)) ||
            usage == OPENGL_USE_BUMP || (grey && !(image->image_flags & IMAGE_GREY)))
            drop_device_image(texture);
    }
    tt_driver *driver = gl->display ? gl->display->driver : nullptr;
    const int32_t limit = size_limit(gl, texture);
    uint32_t request = device_image_request(gl, rendition, texture, usage);
    tt_image *image = nullptr;
    tt_display_list *record = nullptr;
    tt_opengl_cache_entry *entry = nullptr;
    bool is_new = false;
    // Runs at most twice. The first round may meet an image whose pixels are gone although GL has
    // no texture of it yet; that image is dropped and prepared again, and a second failure returns
    // 0.
    for (int32_t attempt = 0;; ++attempt) {
        if (!texture->device_image)
            prepare_device_image(limit, rendition, texture, request, limit);
        image = texture->device_image;
        if (!image || !driver)
            return 0;
        record = usage_record(image, driver);
        if (!record) {
            record = new_display_list(driver, nullptr, sizeof(tt_display_list), &image->usage);
            is_new = true;
        }
        entry = static_cast<tt_opengl_cache_entry *>(record->handle);
        if (!entry) {
            entry = new_opengl_cache_entry(gl, OPENGL_CACHE_TEXTURE, record);
            is_new = true;
        }
        if (!is_new || image->pixels || (image->rows && !(image->image_flags & IMAGE_PIXELS_RELEASED)))
            break;
        // No pixels to upload from: a copy with its pixels is made again.
        free_entry(gl, entry);
        // Must follow free_entry, which still writes to the record's handle.
        release_display_list(record);
        drop_device_image(texture);
        if (attempt > 0)
            return 0;
        request &= ~DEVICE_IMAGE_PIXELLESS;
    }
    if (is_new) {
        GLuint name = 0;
        glGenTextures(1, &name);
        entry->texture = name;
        // Four bytes a texel, so 256 x 256 counts 262144. free_entry subtracts this stored value,
        // which keeps the world's total balanced.
        entry->size = int64_t{image->width} * image->height * 4;
        if (_TOLVAR)
            _TOLVAR->texture_memory += entry->size;
    }

    // Remembered so that loading does not disturb the binding in force; it is put back after the
    // upload.
    const uint32_t before = gl->bound_texture;
    uint32_t answer = entry->texture;
    if (usage == OPENGL_USE_DIFFUSE || usage == OPENGL_USE_IMAGE) {
        if (keeps_alpha(texture))
            fill_image_alpha(image, 255);
    }
    if (usage == OPENGL_USE_ENVIRONMENT) {
        // The map is laid over the surface with the material's opacity:
        // fully over an opaque material, less as more light gets through.
        float x = 1.0f;
        if (rendition && rendition->face && rendition->face->front)
            x = rendition->face->front->material.opacity;
        x = std::clamp(x, 0.0f, 1.0f);
        const auto alpha = static_cast<uint8_t>(x * 255.0f);
        // Opacity is cut into eleven steps, each with its own GL texture, made when first needed.
        // Opacity 0.5 gives alpha 127 and level 5; 0.55 gives alpha 140 but also level 5, so
        // whichever comes first sets the alpha that both use.
        const int32_t level = std::clamp(static_cast<int32_t>(x * 10.0f), 0, 10);
        if (!entry->levels)
            entry->levels = static_cast<uint32_t *>(
                pool_alloc_zeroed(sizeof(uint32_t) * OPENGL_TRANSMISSION_LEVELS));
        if (entry->levels[level] != 0 && !is_new)
            return entry->levels[level];
        GLuint name = 0;
        glGenTextures(1, &name);
        entry->levels[level] = name;
        fill_image_alpha(image, alpha);
        answer = name;
    } else if (!is_new) {
        return answer;
    }
    upload(gl, rendition, texture, image, answer, unit);
    gl->bound_texture = answer;
    // Runs only after the upload, which reads the image's pixels.
    release_device_image_copies(texture, rendition);
    // The new texture stays bound only if no valid one was bound before. Callers should go by the
    // returned name, not by what is bound.
    if (valid_name(before) && before != answer) {
        glBindTexture(GL_TEXTURE_2D, before);
        gl->bound_texture = before;
    }
    return answer;
}

/* ---- unit parameters ---- */

void set_texture_unit_parameters(int32_t unit, tt_opengl_data *gl, tt_net_rendition *rendition,
                                 const tt_texture *texture, uint32_t flags, int32_t usage, uint32_t name)
{
    if (unit < 0 || unit >= OPENGL_TEXTURE_UNITS)
        return;
    // Wrap modes belong to the texture object in GL, so after a change of texture the remembered
    // values say nothing about the new one. Marking them unknown forces them to be sent again
    // below.
    if (name != gl->bound_texture) {
        make_unit_active(gl, unit);
        gl->bound_texture = name;
        gl->wrap_s[unit] = gl->wrap_t[unit] = OPENGL_UNKNOWN;
        gl->texture_env_mode[unit] = gl->texture_gen_mode[unit] = OPENGL_UNKNOWN;
        gl->perspective_hint[unit] = OPENGL_UNKNOWN;
        glBindTexture(GL_TEXTURE_2D, name);
    }
    const bool nicest = rendition && rendition->options &&
                        (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_PERSPECTIVE_CORRECTION);
    const uint32_t hint = nicest ? GL_NICEST : GL_FASTEST;
    if (gl->perspective_hint[unit] != hint) {
        make_unit_active(gl, unit);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, hint);
        gl->perspective_hint[unit] = hint;
    }
    uint32_t wrap = GL_REPEAT;
    GLint magnify = GL_LINEAR, minify = GL_LINEAR;
    // Environment maps skip the texture's tiling and filter settings and keep plain repeat and
    // linear filtering.
    if (usage != OPENGL_USE_ENVIRONMENT && texture) {
        // GL_CLAMP_TO_EDGE came with OpenGL 1.2; older versions use GL_CLAMP together with the
        // bordered image asked for in device_image_request.
        if (texture->tiling == 1)
            wrap = gl->caps.version_1_0_or_1_1 ? GL_CLAMP : GL_CLAMP_TO_EDGE;
        else if (texture->tiling == 2)
            wrap = gl->caps.mirrored_repeat ? GL_MIRRORED_REPEAT_ARB : GL_REPEAT;
        const bool smooth = texture->interpolation != 0;
        // Must name the same decimation values for which upload builds levels. A mipmap filter on
        // a texture without its levels makes it incomplete, and GL then draws as if texturing were
        // off.
        const bool mipmaps = texture->decimation == 3 || texture->decimation == 7;
        magnify = smooth ? GL_LINEAR : GL_NEAREST;
        minify = mipmaps ? (smooth ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                         : (smooth ? GL_LINEAR : GL_NEAREST);
    }
    make_unit_active(gl, unit);
    if (gl->wrap_s[unit] != wrap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
        gl->wrap_s[unit] = wrap;
    }
    if (gl->wrap_t[unit] != wrap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
        gl->wrap_t[unit] = wrap;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnify);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
    if (gl->texture_gen_enabled[unit] != 0) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        gl->texture_gen_enabled[unit] = 0;
    }

    // Texture matrix: t runs top-down in the images.
    glMatrixMode(GL_TEXTURE);
    // A negative determinant means the transform mirrors. For environment maps s is then turned
    // round as well, to 1 - s.
    const bool mirrored_transform = texture && texture->transform && usage == OPENGL_USE_ENVIRONMENT &&
                                    determinant_3x3(texture->transform->elements) < 0.0f;
    // Matrices are column by column, so this one gives t' = 1 - t: 0.25 becomes 0.75. It is loaded
    // first and the others are multiplied onto it, so GL applies it last, after the scale, the
    // segment's matrix and the texture's transform.
    GLfloat flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    if (mirrored_transform) {
        flip[0] = -1.0f;
        flip[12] = 1.0f;
    }
    glLoadMatrixf(flip);
    // Flag 8 leaves the flip alone in the matrix, without any transform or scale.
    if (!(flags & 8) && texture) {
        if (texture->transform)
            glMultMatrixf(texture->transform->elements);
        // The texture matrix of the segment, when it is not the identity.
        const tt_matrix *segment = rendition && rendition->options ? attribute_matrix(rendition->options->texture_matrix)
                                                                   : nullptr;
        if (segment && segment->flags != 0)
            glMultMatrixf(segment->elements);
        // The prepared image holds the picture and its mirror image in each direction, so one
        // picture is half the texture and the coordinates are halved.
        if (texture->tiling == 2 && !gl->caps.mirrored_repeat)
            glScalef(0.5f, 0.5f, 1.0f);
    }
    glMatrixMode(GL_MODELVIEW);
}

/* ---- the driver's own textures ---- */

uint32_t bind_plain_colour_texture(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    if (!valid_name(gl->plain_colour_texture)) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0)
            return 0;
        gl->plain_colour_texture = name;
    }
    make_unit_active(gl, 1);
    glBindTexture(GL_TEXTURE_2D, gl->plain_colour_texture);
    // These parameters are about to change behind the remembered state, so it is marked unknown.
    gl->wrap_s[1] = gl->wrap_t[1] = OPENGL_UNKNOWN;
    gl->texture_env_mode[1] = gl->texture_gen_mode[1] = OPENGL_UNKNOWN;
    gl->perspective_hint[1] = OPENGL_UNKNOWN;
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    if (rendition && rendition->face && rendition->face->front)
        std::memcpy(diffuse, rendition->face->front->material.diffuse, sizeof diffuse);
    uint8_t texel[4];
    // The factor 255.99 lets truncation reach 255 at exactly 1.0 without overflowing the byte; 0.5
    // gives 127.
    for (int32_t c = 0; c < 3; ++c)
        texel[c] = static_cast<uint8_t>(std::clamp(diffuse[c], 0.0f, 1.0f) * 255.99f);
    texel[3] = 255;
    uint8_t pixels[16];
    for (int32_t i = 0; i < 4; ++i)
        std::memcpy(pixels + 4 * i, texel, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    gl->texture_gen_enabled[1] = 0;
    return gl->plain_colour_texture;
}

// Smallest power of two, from 64 up, that holds at least four texels per map entry, capped at
// 65536. 16 entries need 64 and get 64; 17 need 68 and get 128; 40 need 160 and get 256.
int32_t interpolation_texture_width(int32_t entries)
{
    int32_t n = 64;
    if (4 * int64_t{entries} > 64) {
        n = 128;
        while (n < 4 * entries && n < (1 << 16))
            n *= 2;
    }
    return n;
}

// Binds the colour map as a one-row texture on unit 0, so that colour indices serve as texture
// coordinates and GL looks up or blends the colours. Returns the texture's width, or 0 without a
// usable map, in which case no GL state has been touched.
int32_t opengl_set_interpolation_texture(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    const tt_color_map_rendition *map =
        rendition && rendition->window ? rendition->window->color_map : nullptr;
    if (!gl || !map || map->entry_count <= 0 || !map->entries)
        return 0;
    const int32_t n = interpolation_texture_width(map->entry_count);
    make_unit_active(gl, 0);
    const bool fresh = !valid_name(gl->interpolation_texture);
    if (fresh) {
        GLuint name = 0;
        glGenTextures(1, &name);
        gl->interpolation_texture = name;
    }
    glBindTexture(GL_TEXTURE_2D, gl->interpolation_texture);
    gl->bound_texture = gl->interpolation_texture;
    // The texels are sent again only when the serial shows a different colour map from the one
    // last uploaded.
    if (fresh || gl->interpolation_colour_map != map->serial) {
        const bool grey = grey_wanted(rendition);
        auto *texels = static_cast<uint8_t *>(pool_alloc(static_cast<size_t>(n) * 4));
        for (int32_t i = 0; i < n; ++i) {
            // The map is repeated until the row is full: with 40 entries and 256 texels, texel 45
            // holds entry 5. Entries are packed with red in bits 16 to 23, green in 8 to 15 and
            // blue in 0 to 7.
            const uint32_t c = map->entries[i % map->entry_count];
            float red = static_cast<uint8_t>(c >> 16) / 255.0f, green = static_cast<uint8_t>(c >> 8) / 255.0f,
                  blue = static_cast<uint8_t>(c) / 255.0f;
            // The weights add up to 1, so white stays white.
            if (grey)
                red = green = blue = 0.3125f * red + 0.5f * green + 0.1875f * blue;
            texels[4 * i] = static_cast<uint8_t>(red * 255.99f);
            texels[4 * i + 1] = static_cast<uint8_t>(green * 255.99f);
            texels[4 * i + 2] = static_cast<uint8_t>(blue * 255.99f);
            texels[4 * i + 3] = 255;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, n, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        pool_free(static_cast<size_t>(n) * 4, texels);
        gl->interpolation_colour_map = map->serial;
    }
    // With lights the looked-up colour is multiplied by the lit surface colour; without them it
    // replaces that colour.
    const bool lit = rendition->face && rendition->face->lights && rendition->face->lights->entries;
    const uint32_t mode = lit ? GL_MODULATE : GL_DECAL;
    if (gl->texture_env_mode[0] != mode) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
        gl->texture_env_mode[0] = mode;
    }
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gl->perspective_hint[0] = GL_NICEST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->wrap_s[0] = gl->wrap_t[0] = GL_REPEAT;
    // Linear filtering blends neighbouring map entries; nearest gives each index its exact entry,
    // in flat bands.
    const bool smooth = rendition->options && (rendition->options->option_flags[2] & INTERPOLATE_INDEX_FACES);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    gl->texture_gen_enabled[0] = 0;
    glMatrixMode(GL_TEXTURE);
    // Index i to the centre of texel i (entry i of the map).
    const GLfloat scale[16] = {1.0f / n, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f / n, 0, 0, 1};
    glLoadMatrixf(scale);
    glMatrixMode(GL_MODELVIEW);
    if (gl->texture_2d_enabled[0] != 1) {
        glEnable(GL_TEXTURE_2D);
        gl->texture_2d_enabled[0] = 1;
    }
    return n;
}

namespace {

// Adapter for the driver's function table, which passes the texture as an untyped pointer and
// takes the GL name as a signed integer.
int32_t load_texture_state(tt_opengl_data *gl, tt_net_rendition *rendition, void *texture, int32_t usage,
                           int32_t unit)
{
    return static_cast<int32_t>(
        opengl_load_texture(gl, rendition, static_cast<tt_texture *>(texture), usage, unit));
}

} // namespace

// Fills the table through which other parts of the driver reach these loaders; it has to run
// before the first call through either pointer.
void install_opengl_texture_functions(tt_opengl_data *gl)
{
    gl->functions.load_texture = load_texture_state;
    gl->functions.set_interpolation_texture = opengl_set_interpolation_texture;
}

void opengl_install_texture_actions(tt_driver_actions *actions)
{
    actions->free_display_list = opengl_free_display_list;
    actions->draw_dc_textured_polytriangle = opengl_draw_dc_textured_polytriangle;
    actions->draw_dc_true_color_image = opengl_draw_dc_true_color_image;
    actions->draw_3d_image = opengl_draw_3d_image;
}
