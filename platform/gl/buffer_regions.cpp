/*
 * buffer_regions.cpp - buffer regions: a rectangle of the colour buffer
 * and, when asked for, of the depth buffer of the current context's
 * drawable, kept in memory of this layer and drawn back at a position.
 *
 * The window systems that offer such regions keep them in the card; here
 * they are read with glReadPixels and drawn with glDrawPixels at a window
 * position, every GL state touched pushed and popped around the call.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

using namespace detail;

namespace {

struct Region {
    // The kRegion bits given at creation. They decide which of the two vectors a save fills; a
    // vector left empty is skipped on restore.
    uint32_t kinds = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> colour;  // RGBA, bottom row first
    std::vector<float> depth;
};

std::mutex g_region_mutex;
// Guarded by g_region_mutex, as is g_next_region. Handles only count up, so a deleted one is not
// handed out again.
std::map<Handle, Region> g_regions;
Handle g_next_region = 1;
std::atomic<bool> g_regions_hidden{false};

using window_pos_fn = void (*)(GLint, GLint);

// glWindowPos2i sets the raster position directly in window pixels, untouched by the matrices, and
// the position is valid even outside the window.
window_pos_fn window_pos()
{
    return reinterpret_cast<window_pos_fn>(eglGetProcAddress("glWindowPos2i"));
}

bool current_context_present()
{
    return current_pair().context != kNullHandle;
}

} // namespace

bool detail::buffer_regions_offered()
{
    return !g_regions_hidden.load();
}

// The flag is stored inverted and read only on creation, so hiding the feature leaves existing
// regions usable.
void set_test_buffer_regions(bool offered)
{
    g_regions_hidden.store(!offered);
}

Handle create_buffer_region(uint32_t kinds)
{
    if (!buffer_regions_offered() || !current_context_present() ||
        !(kinds & (kRegionFrontColor | kRegionBackColor | kRegionDepth)))
        return kNullHandle;
    std::lock_guard<std::mutex> lock(g_region_mutex);
    const Handle handle = g_next_region++;
    g_regions[handle].kinds = kinds;
    return handle;
}

// Needs the region's drawable to be current on the calling thread, since the pixels come from
// whatever is current. A second save replaces the size and pixels of the first.
Status save_buffer_region(Handle region, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Status::InvalidArgument;
    if (!current_context_present())
        return Status::Failed;
    // Held through the reads, so no other thread can delete the region while GL writes into its
    // vectors.
    std::lock_guard<std::mutex> lock(g_region_mutex);
    auto found = g_regions.find(region);
    if (found == g_regions.end())
        return Status::InvalidHandle;
    Region &r = found->second;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    r.width = width;
    r.height = height;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The pixel mode group holds the read buffer chosen below; the pack settings are client state
    // and need the push above.
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    if (r.kinds & (kRegionFrontColor | kRegionBackColor)) {
        r.colour.resize(pixels * 4);
        // A region created with both colour bits is read from the back buffer.
        glReadBuffer((r.kinds & kRegionBackColor) ? GL_BACK : GL_FRONT);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, r.colour.data());
    }
    if (r.kinds & kRegionDepth) {
        r.depth.resize(pixels);
        glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, r.depth.data());
    }
    glPopAttrib();
    glPopClientAttrib();
    return Status::Ok;
}

Status restore_buffer_region(Handle region, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t source_x, int32_t source_y)
{
    if (!current_context_present())
        return Status::Failed;
    window_pos_fn position = window_pos();
    if (!position)
        return Status::Unsupported;
    std::lock_guard<std::mutex> lock(g_region_mutex);
    auto found = g_regions.find(region);
    if (found == g_regions.end())
        return Status::InvalidHandle;
    const Region &r = found->second;
    // Only what was saved is drawn.
    if (source_x < 0 || source_y < 0 || width <= 0 || height <= 0 || source_x + width > r.width ||
        source_y + height > r.height)
        return Status::InvalidArgument;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are stepped by the saved width, not the drawn one. With a saved width of 100, source_x
    // 10 and source_y 5, drawing starts at pixel 5 * 100 + 10 = 510. source_y counts from the
    // bottom row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, r.width);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, source_y);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, source_x);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glPixelZoom(1.0f, 1.0f);
    position(x, y);
    if (!r.colour.empty()) {
        // Pixels drawn as colour carry the raster position's depth. With the depth test off that
        // depth is neither compared nor written.
        glDisable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, r.colour.data());
    }
    if (!r.depth.empty()) {
        // Pixels drawn as depth carry the current raster colour, so colour writes are masked to
        // keep the picture just drawn.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        // GL writes depth only while the depth test is enabled, so it is turned on with GL_ALWAYS,
        // which lets each saved value through.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDrawPixels(width, height, GL_DEPTH_COMPONENT, GL_FLOAT, r.depth.data());
    }
    glPopAttrib();
    glPopClientAttrib();
    return Status::Ok;
}

Status delete_buffer_region(Handle region)
{
    std::lock_guard<std::mutex> lock(g_region_mutex);
    // erase returns the number of entries removed, so a second delete of the same handle gives
    // InvalidHandle. No context is needed, as the pixels are in ordinary memory.
    return g_regions.erase(region) ? Status::Ok : Status::InvalidHandle;
}

size_t buffer_region_count()
{
    std::lock_guard<std::mutex> lock(g_region_mutex);
    return g_regions.size();
}

} // namespace platform::gl
