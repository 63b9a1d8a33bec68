/*
 * Reads pictures back from the OpenGL driver and sets up the scenes, textures and cutting planes
 * that its tests draw. For whole updates a reader is hooked in front of a display's finish
 * function: it copies the picture into the shared g_picture and then calls the function it
 * replaced. The hook has to be installed once the display exists and before the update whose
 * picture is wanted. The other helpers either act on the currently open segment, which the caller
 * closes, or change an image display's rendition directly.
 */
#include "opengl_picture_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "update/cutting_planes.h"
#include "geometry/image.h"
#include "opengl/opengl_internal.h"
#include "runtime/memory_pool.h"
#include "update/driver_lookup.h"
#include "update/net_rendition.h"

namespace gltest {

rgb_picture g_picture;

namespace {

// The driver's own function, saved by read_each_picture() before the reader takes its place. There
// is one slot for all displays.
void (*g_finish_picture)(tt_net_rendition *, int32_t) = nullptr;

void reading_finish_picture(tt_net_rendition *rendition, int32_t flags)
{
    // Read first, so that nothing the driver does on finishing can change what g_picture holds.
    read_whole_picture(rendition, g_picture);
    g_finish_picture(rendition, flags);
}

} // namespace

bool read_whole_picture(tt_net_rendition *rendition, rgb_picture &picture)
{
    // Emptied before anything can fail, so every false return leaves no old pixels behind.
    picture.rgb.clear();
    if (!rendition || !rendition->transform)
        return false;
    // read_pixels copies the window part's rectangle: a clone whose window
    // part covers the whole picture.
    tt_net_rendition *whole = modify_window_rendition(clone_net_rendition(rendition));
    // Only the clone's window part gets the larger rectangle; the rendition being drawn keeps its
    // own.
    std::copy(rendition->transform->pixel_rectangle, rendition->transform->pixel_rectangle + 4,
              whole->window->pixel_rectangle);
    const int32_t *e = whole->window->pixel_rectangle;
    // The rectangle is left, right, bottom, top with both ends included: 0 to 63 is 64 pixels.
    picture.width = e[1] - e[0] + 1;
    picture.height = e[3] - e[2] + 1;
    if (picture.width > 0 && picture.height > 0) {
        // The cast comes first so that the product is worked out in size_t and not in 32 bits.
        picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
        if (!read_opengl_pixels(whole, picture.width, picture.height, picture.rgb.data()))
            picture.rgb.clear();
    }
    free_net_rendition(whole);
    return !picture.rgb.empty();
}

void read_each_picture(tt_display *display)
{
    // With the reader already in place nothing is done: saving it as the function to call next
    // would make it call itself without end.
    if (!g_finish_picture || display->own_actions.finish_picture != reading_finish_picture) {
        g_finish_picture = display->own_actions.finish_picture;
        display->own_actions.finish_picture = reading_finish_picture;
    }
}

void OpenGLOwnWindowTest::open_face_window(const char *path, const char *colours)
{
    TC_Open_Segment(path);
    TC_Set_Driver_Options("no border, no update interrupts, subscreen=(-0.3, 0.3, -0.3, 0.3)");
    TC_Set_Color(colours);
    TC_Set_Visibility("faces=on, edges=off, markers=off, lines=off");
    TC_Set_Heuristics("polygon handedness=left");
    TC_Set_Window_Frame("off");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
}

tt_texture *OpenGLTextureImageTest::kept_texture(int32_t width, int32_t height, const uint8_t *rgba)
{
    tt_texture *t = copy_texture_definition(nullptr);
    t->image = new_image_record(width, height, IMAGE_RGBA, rgba);
    // From here on the fixture holds the definition, and TearDown() releases it.
    textures_.push_back(t);
    return t;
}

tt_texture *OpenGLTextureImageTest::one_colour_texture(uint8_t r, uint8_t g, uint8_t b, int32_t side)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return kept_texture(side, side, pixels.data());
}

void OpenGLTextureImageTest::diffuse_texture(tt_material &m, tt_texture *t)
{
    tt_color_spec_item *item = new_color_spec_item(t);
    // Linked to the old head before the head is replaced, so textures already on the material stay
    // behind the new one. The flag goes with the list and is set each time.
    item->next = m.diffuse_textures;
    m.diffuse_textures = item;
    m.flags |= MATERIAL_DIFFUSE_TEXTURE;
}

void OpenGLTextureImageTest::textured_faces(image_display &d)
{
    // Each part is passed through its modify function before it is written to, and the rendition
    // that comes back replaces the display's.
    d.rendition = modify_options_rendition(d.rendition);
    d.rendition->options->option_flags[2] |= INTERPOLATE_TEXTURE_FACES;
    d.rendition = modify_face_rendition(d.rendition);
    const float white[3] = {1, 1, 1};
    std::memcpy(d.rendition->face->front->material.diffuse, white, sizeof white);
}

tt_image *open_picking_display(const char *display, int32_t side)
{
    std::vector<uint8_t> white(static_cast<size_t>(side) * side * 4, 255);
    // The image has to exist before the driver segment is set up, because the driver options name
    // it by its key.
    TC_Open_Segment("/opengl test images");
    const TC_Key image_key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", side, side, white.data());
    TC_Close_Segment();
    auto *image = reinterpret_cast<tt_image *>(find_object_by_key_of_type(image_key, TYPE_IMAGE, TYPE_IMAGE));
    // Only an EXPECT: the segment is still opened, so the caller can close it, and null is
    // answered.
    EXPECT_NE(image, nullptr);
    TC_Open_Segment(display);
    char options[160];
    std::snprintf(options, sizeof options,
                  "use window id = %d, debug = 1048576, no border, no update interrupts, "
                  "selection proximity = 0.1",
                  static_cast<int>(image_key));
    TC_Set_Driver_Options(options);
    TC_Set_Window_Frame("off");
    return image;
}

std::vector<TC_Key> picked_items(const char *display, double x, double y)
{
    std::vector<TC_Key> items;
    if (TC_Compute_Selection(display, "", "v", x, y) <= 0)
        return items;
    // The computed selection already stands on its first item, so that is shown before the next
    // one is asked for.
    do {
        TC_Key item = -1;
        int32_t o1, o2, o3;
        TC_Show_Selection_Element(&item, &o1, &o2, &o3);
        items.push_back(item);
    } while (TC_Find_Related_Selection());
    return items;
}

void two_colour_scene()
{
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=blue, faces=red");
    TC_Set_Visibility("edges=off, lines=off, markers=off");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    // Reaches to 2 where the camera ends at 1, so the only edge in the picture is the one at y =
    // 0.
    const float upper_half[] = {-2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, -2.0f, 2.0f, 0.0f};
    TC_Insert_Polygon(4, upper_half);
}

void cut_by(image_display &d, const std::vector<std::array<float, 4>> &planes)
{
    tt_cutting_planes *record = new_cutting_planes(d.display);
    auto *section = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
    // Points at the link to fill next, so the planes keep the order of the vector. The nodes are
    // zeroed, which ends the list after the last one.
    tt_plane_node **tail = &section->planes;
    for (const std::array<float, 4> &plane : planes) {
        auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
        std::memcpy(node->plane, plane.data(), sizeof node->plane);
        std::memcpy(node->transformed, plane.data(), sizeof node->transformed);
        *tail = node;
        tail = &node->next;
        ++section->plane_count;
    }
    record->sections = section;
    // Needs the complete section, so it comes after the loop and after the section is hung on the
    // record.
    build_cutting_plane_sets(record);
    d.rendition = modify_transform_rendition(d.rendition);
    // The record held so far is released before its pointer is overwritten.
    release_cutting_planes(d.rendition->transform->cutting_planes);
    d.rendition->transform->cutting_planes = record;
    d.rendition->transform->flags |= TRANSFORM_CUTTING_PLANES;
    // A new serial marks the transform part as changed.
    d.rendition->transform->serial = next_rendition_serial(d.display);
}

void start_display(const char *path, tt_display *&display, tt_opengl_data *&gl)
{
    // Cleared first, so that after a failed assertion the caller finds null and not a stale
    // pointer.
    display = nullptr;
    gl = nullptr;
    tt_driver *driver = find_started_driver(path);
    TC_Update_Display();
    ASSERT_NE(driver, nullptr);
    display = driver->display;
    ASSERT_NE(display, nullptr);
    gl = opengl_data(display);
    ASSERT_NE(gl, nullptr);
}

void start_own_window_with_lists(const char *path, tt_display *&display, tt_opengl_data *&gl)
{
    // An assertion in a called function ends only that function. Without this wrapper the lines
    // below would go on to use a null gl.
    ASSERT_NO_FATAL_FAILURE(start_display(path, display, gl));
    ASSERT_EQ(gl->output_kind, OPENGL_NO_WINDOW);
    ASSERT_TRUE(gl->caps.display_lists);
}

} // namespace gltest
