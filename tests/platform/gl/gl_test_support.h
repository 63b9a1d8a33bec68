// Shared helpers of the OpenGL binding tests: a fixture that starts the
// binding on the headless window layer, and small drawing and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "platform/gl/gl.h"
#include "platform/ui/ui.h"

namespace gltest {

using namespace platform;
using namespace platform::gl;

/* The first format that has every flag in want and none in refuse. */
inline int find_format(uint32_t want, uint32_t refuse = 0)
{
    for (int i = 1; i <= format_count(); ++i) {
        FormatDescriptor d;
        if (describe_format(i, d) != Status::Ok)
            continue;
        if ((d.flags & want) == want && (d.flags & refuse) == 0)
            return i;
    }
    return 0;
}

/* Clears to clear_rgb and draws a fixed-function triangle of tri_rgb over
 * the lower-left half of a width by height viewport (corners (0,0), (w,0),
 * (0,h)). */
inline void draw_test_scene(int width, int height, const float clear_rgb[3], const float tri_rgb[3])
{
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(clear_rgb[0], clear_rgb[1], clear_rgb[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(tri_rgb[0], tri_rgb[1], tri_rgb[2]);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(static_cast<float>(width), 0);
    glVertex2f(0, static_cast<float>(height));
    glEnd();
    glFinish();
}

/* Reads one pixel of the current framebuffer as RGB bytes. */
inline std::vector<int> pixel_at(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

class GlHeadless : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
    }

    void SetUp() override
    {
        Status s = initialize();
        // On CI the environment has Mesa; a binding that cannot start is a
        // failure, never a skip.
        ASSERT_EQ(s, Status::Ok) << "the OpenGL binding cannot start: " << last_error();
    }

    void TearDown() override
    {
        make_current(kNullHandle, kNullHandle);
        for (Handle c : contexts_)
            delete_context(c);
        for (Handle d : drawables_)
            destroy_drawable(d);
    }

    Handle track_drawable(Handle d)
    {
        if (d)
            drawables_.push_back(d);
        return d;
    }
    Handle track_context(Handle c)
    {
        if (c)
            contexts_.push_back(c);
        return c;
    }

    /* A pbuffer with a current context, or fails the test. */
    Handle current_pbuffer(int width, int height, int format = 0)
    {
        if (format == 0)
            format = find_format(kFormatDrawToPbuffer);
        Handle pb = track_drawable(create_pbuffer(format, width, height));
        EXPECT_NE(pb, kNullHandle);
        Handle ctx = track_context(create_context(pb));
        EXPECT_NE(ctx, kNullHandle);
        EXPECT_EQ(make_current(pb, ctx), Status::Ok);
        return pb;
    }

    std::vector<Handle> drawables_, contexts_;
};

} // namespace gltest
