// Display lists of edge and marker sets on the own window (kind 1, the only
// kind here that keeps lists): the first draw compiles the set's list and
// calls it, later draws only call it, a new change serial compiles it
// again, and the picture read back equals the one drawn without lists.
#include "opengl_picture_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/glyph_definitions.h"
#include "geometry/draw_sets.h"
#include "gl_call_recorder.h"
#include "opengl/opengl_display_list_cache.h"
#include "opengl/opengl_polyedges.h"
#include "opengl/opengl_vertex_markers.h"
#include "update/display_lists.h"
#include "update/net_rendition.h"

namespace gltest {
namespace {

// The fixture calls the display's action table directly instead of updating a scene: open() starts
// an update and a picture by hand on a rendition with red edges and markers, and TearDown ends
// both. A test calls open() first, passes its set and a drawing lambda to three_draws, then turns
// lists off and compares the bytes of a direct draw with the listed ones. The display, its GL data
// and the rendition are shared through members, and glrec records the GL calls made between start
// and stop.
class OpenGLEdgeMarkerListsTest : public OpenGLHeadlessTest {
protected:
    void SetUp() override
    {
        OpenGLHeadlessTest::SetUp();
        // The glyph is a fixture member, not an allocation, so the high count keeps releases of it
        // from bringing the count down to zero.
        glyph_.reference_count = 1000;  // held by the test
        glyph_.name.text = dot_;
        // The length counts the three characters of "[*]" without the terminating zero that dot_
        // also holds.
        glyph_.name.length = 3;
    }
    void TearDown() override
    {
        glrec::stop();
        // The rendition stays null when open() gives up at the window start; no update or picture
        // was begun then, so there is nothing to finish.
        if (rendition_) {
            // The glyph pointer is cleared first so that freeing the rendition cannot reach the
            // fixture's own glyph_.
            if (rendition_->vertex)
                rendition_->vertex->glyph = nullptr;
            // The picture is finished before the update that encloses it, and the rendition is
            // freed last because finish_picture still takes it.
            display_->own_actions.finish_picture(rendition_, 1);
            display_->own_actions.finish_update(display_);
            free_net_rendition(rendition_);
        }
        OpenGLHeadlessTest::TearDown();
    }

    /* The own window started, a picture open, red edges and markers, lists
     * on and the polygon handedness set. */
    void open()
    {
        TC_Open_Segment(kPath);
        TC_Set_Driver_Options("no border, no update interrupts");
        TC_Set_Color("window=white");
        TC_Set_Window_Frame("off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        TC_Close_Segment();
        ASSERT_NO_FATAL_FAILURE(start_own_window_with_lists(kPath, display_, gl_));
        display_->own_actions.start_update(display_);
        rendition_ = new_display_rendition(display_);
        tt_camera *camera = display_->root_rendition ? display_->root_rendition->transform->camera : nullptr;
        rendition_ = modify_transform_rendition(rendition_);
        if (camera && rendition_->transform->camera != camera) {
            // The camera is shared with the root rendition, not copied: a reference is added for
            // the new holder, and the old camera's is given back before its pointer is
            // overwritten.
            add_reference(&camera->header);
            if (rendition_->transform->camera)
                release_reference(&rendition_->transform->camera->header);
            rendition_->transform->camera = camera;
        }
        const int32_t *extent = display_->root_rendition->transform->pixel_rectangle;
        std::copy(extent, extent + 4, rendition_->transform->pixel_rectangle);
        rendition_->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
        // Each part edited in open() takes a fresh serial after its fields are set, which marks it
        // as changed. A new edit here should do the same.
        rendition_->transform->serial = next_rendition_serial(display_);
        rendition_ = modify_extent_rendition(rendition_);
        std::copy(display_->root_rendition->extent->pixel_extents, display_->root_rendition->extent->pixel_extents + 4,
                  rendition_->extent->pixel_extents);
        rendition_->extent->serial = next_rendition_serial(display_);
        rendition_ = modify_edge_rendition(rendition_);
        rendition_->edge->color = kDeviceRed;
        rendition_->edge->pixel_weight = 1;
        rendition_->edge->serial = next_rendition_serial(display_);
        rendition_ = modify_vertex_rendition(rendition_);
        rendition_->vertex->glyph = &glyph_;
        rendition_->vertex->size = 3.0f;
        rendition_->vertex->color = kDeviceRed;
        rendition_->vertex->serial = next_rendition_serial(display_);
        // Lists are switched on before init_picture, so the picture begins with the option already
        // in the rendition.
        lists(true);
        display_->own_actions.init_picture(rendition_);
    }

    // May be called while the picture is open: the tests turn lists off this way between two
    // draws, and the new serial marks the options as changed.
    void lists(bool on)
    {
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->display_lists = on ? 1 : 0;
        rendition_->options->serial = next_rendition_serial(display_);
    }

    /* White, then `draw`, then the picture's bytes. */
    template <typename Draw>
    std::vector<uint8_t> picture(Draw &&draw)
    {
        // The clear needs its own scissor state and colour; saving and restoring the attributes
        // lets `draw` start from the GL state it would have had without the clear.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // glClear respects the scissor box, so with the test left on, red from the previous draw
        // could survive outside it.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        draw();
        // The window rectangle is set on a clone, so the read-back leaves rendition_ as it was for
        // the next draw.
        tt_net_rendition *whole = modify_window_rendition(clone_net_rendition(rendition_));
        std::copy(rendition_->transform->pixel_rectangle, rendition_->transform->pixel_rectangle + 4,
                  whole->window->pixel_rectangle);
        const int32_t *r = whole->window->pixel_rectangle;
        // The bounds are inclusive, ordered low x, high x, low y, high y: {0, 99, 0, 49} gives 100
        // by 50 pixels and a buffer of 15000 bytes.
        const int32_t w = r[1] - r[0] + 1, h = r[3] - r[2] + 1;
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        const int32_t read = read_opengl_pixels(whole, w, h, rgb.data());
        free_net_rendition(whole);
        // A fatal assertion cannot be used in a function that returns a value, so a failed read is
        // recorded and the buffer is still returned.
        EXPECT_NE(read, 0);
        return rgb;
    }

    // Counts nearly pure red pixels: (255, 0, 0) counts, while white (255, 255, 255) fails on
    // green and blue.
    static int32_t red(const std::vector<uint8_t> &rgb)
    {
        int32_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += rgb[i] > 200 && rgb[i + 1] < 60 && rgb[i + 2] < 60 ? 1 : 0;
        return n;
    }

    /* Draws the set three times with lists: compiled once, then called;
     * a new change serial compiles it again. Answers the picture. */
    template <typename Set, typename Draw>
    std::vector<uint8_t> three_draws(Set &set, Draw &&draw)
    {
        glrec::start();
        std::vector<uint8_t> first = picture(draw);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 1);
        EXPECT_EQ(glrec::count("glCallList"), 1);
        const tt_opengl_list_node *node = opengl_find_list_node(set.display_lists, display_);
        EXPECT_NE(node, nullptr);
        // Without a node the name falls back to OPENGL_NO_LIST, so the next expectation fails
        // instead of a null pointer being read.
        const uint32_t name = node ? opengl_list_name(node) : OPENGL_NO_LIST;
        EXPECT_NE(name, OPENGL_NO_LIST);

        glrec::start();
        std::vector<uint8_t> second = picture(draw);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 0);
        // Matching the name as well as the call shows that the second draw reuses the very list
        // found after the first.
        EXPECT_EQ(glrec::count("glCallList " + std::to_string(name)), 1);
        EXPECT_EQ(glrec::count("glVertex3fv"), 0);
        EXPECT_EQ(second, first);

        // Only the serial changes, not the points, so the recompilation counted below is due to
        // the serial alone.
        ++set.change_serial;
        glrec::start();
        picture(draw);
        glrec::stop();
        EXPECT_EQ(glrec::count("glNewList"), 1);
        return first;
    }

    static constexpr const char *kPath = "?driver/opengl/edge_lists";
    char dot_[4] = "[*]";
    tt_glyph glyph_{};
    tt_display *display_ = nullptr;
    tt_opengl_data *gl_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

TEST_F(OpenGLEdgeMarkerListsTest, AnEdgeSetIsCompiledOnceCalledAfterAndDrawsTheSamePicture)
{
    open();
    std::vector<float> points = {-0.8f, 0.5f, 0, 0, 0.5f, 0, 0.8f, 0.5f, 0, -0.8f, -0.5f, 0, 0.8f, -0.5f, 0};
    // The lengths split the five indices into runs 0-1-2 and 3-4: one horizontal line at y = 0.5
    // and another at y = -0.5.
    std::vector<int32_t> lengths = {3, 2}, indices = {0, 1, 2, 3, 4};
    tt_polyedge set{};
    set.run_count = 2;
    set.point_count = 5;
    set.lengths = lengths.data();
    set.vertex_indices = indices.data();
    set.points = points.data();
    set.vertex_count = 5;
    set.reference_count = 1;
    // The set is captured by reference, so the serial raised in three_draws is seen by the next
    // draw.
    auto draw = [&] { display_->own_actions.draw_3d_polyedge(rendition_, &set); };
    const std::vector<uint8_t> listed = three_draws(set, draw);
    EXPECT_GT(red(listed), 100);

    lists(false);
    glrec::start();
    const std::vector<uint8_t> direct = picture(draw);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), 0);
    EXPECT_EQ(direct, listed);
    // The set lives on the stack, so its list chain is released here, while the display still
    // exists.
    release_display_list_chain(&set.display_lists, nullptr);
}

TEST_F(OpenGLEdgeMarkerListsTest, AMarkerSetIsCompiledOnceCalledAfterAndDrawsTheSamePicture)
{
    open();
    std::vector<float> points = {-0.5f, 0.0f, 0, 0.0f, 0.0f, 0, 0.5f, 0.0f, 0};
    tt_polymarker set{};
    set.points = points.data();
    set.point_count = 3;
    set.vertex_count = 3;
    set.reference_count = 1;
    auto draw = [&] { display_->own_actions.draw_3d_polymarker(rendition_, &set); };
    const std::vector<uint8_t> listed = three_draws(set, draw);
    // Three markers must leave more than 12 red pixels, an average above four each, so an empty
    // picture cannot pass the comparison below.
    EXPECT_GT(red(listed), 3 * 4);

    lists(false);
    glrec::start();
    const std::vector<uint8_t> direct = picture(draw);
    glrec::stop();
    EXPECT_EQ(glrec::count("glCallList"), 0);
    EXPECT_EQ(direct, listed);
    release_display_list_chain(&set.display_lists, nullptr);
}

} // namespace
} // namespace gltest
