// Benchmark of the OpenGL driver's triangles on Mesa's software
// rasteriser: the 1M-triangle bench shell of sphere_grid.h (709 x 709
// points, 1,002,528 triangles) drawn through the driver into an image
// target (output kind 4) of 1024 x 768, against a minimal raw-GL program
// that draws the same triangles from one vertex buffer into a pbuffer of
// the same size, in the same run.
//
// The shell reaches the driver through its device-coordinate triangle
// action: the shell's points are carried into window pixels once (an
// orthographic view of the sphere filling the window's height), and each
// frame hands the whole triangle list to draw_dc_polytriangle in one call,
// which is where the standard shell drawing delivers its triangles. A
// frame is: start of an update and of a picture, the window rectangle
// cleared, the triangles drawn, glFinish. The raw frame is glClear,
// glDrawArrays from the vertex buffer, glFinish. Neither reads the picture
// back.
//
// A third row draws the shell the way a program does: inserted under a
// second display and drawn by TC_Update_Display (the segment walk, the
// standard shell drawing and its software strip path, the driver's
// triangles, and the read-back of the picture into the image). It is
// skipped, saying so, when the shell does not reach the driver.
//
// Counters: frames/s of each and, on the driver's rows, the ratio of their
// frames/s to the raw program's (1.0: as fast as the floor); the red pixels
// of the picture show that each row really drew the sphere.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/core/sphere_grid.h"
#include "database/geometry_records.h"
#include "runtime/object.h"
#include "opengl/opengl_internal.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "update/net_rendition.h"
#include "attributes/driver.h"

namespace {

namespace pgl = platform::gl;

constexpr int32_t kWidth = 1024, kHeight = 768;

/* The triangle list in window pixels, three points a triangle. */
const std::vector<tt_dc_point> &triangles()
{
    static const std::vector<tt_dc_point> points = [] {
        const bench_shell shell = make_sphere_grid(709);
        std::vector<tt_dc_point> out;
        out.reserve(3 * static_cast<size_t>(shell.triangle_count));
        const float scale = 0.48f * kHeight, cx = 0.5f * kWidth, cy = 0.5f * kHeight;
        for (size_t f = 0; f + 3 < shell.faces.size(); f += 4)
            for (int k = 1; k <= 3; ++k) {
                const float *p = &shell.points[3 * static_cast<size_t>(shell.faces[f + k])];
                out.push_back(tt_dc_point{cx + scale * p[0], cy + scale * p[1], 0.0f});
            }
        return out;
    }();
    return points;
}

double raw_frames_per_second = 0.0;

/* Pixels of the current read buffer that are red: the picture really holds
 * the sphere. */
double red_pixels()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    double n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        n += rgba[i] == 255 && rgba[i + 1] == 0 && rgba[i + 2] == 0 ? 1 : 0;
    return n;
}

/* ---- the driver ---- */

struct driver_target {
    tt_display *display = nullptr;
    tt_net_rendition *rendition = nullptr;   // red faces
    tt_net_rendition *background = nullptr;  // white faces: the window rectangle
    bool ok = false;
};

driver_target &driver()
{
    static driver_target target = [] {
        driver_target t;
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (platform::ui::select_backend(platform::ui::Backend::Headless) != platform::Status::Ok)
            return t;
        std::vector<uint8_t> white(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/bench images");
        const TC_Key key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        TC_Open_Segment("?driver/opengl/bench");
        char text[160];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no update interrupts",
                      static_cast<int>(key));
        TC_Set_Driver_Options(text);
        TC_Close_Segment();
        tt_driver *started = find_started_driver("?driver/opengl/bench");
        TC_Update_Display();
        if (!started || !started->display || !opengl_data(started->display))
            return t;
        t.display = started->display;
        auto rendition = [&](uint32_t colour) {
            tt_net_rendition *r = new_display_rendition(t.display);
            r = modify_transform_rendition(r);
            r->transform->pixel_rectangle[0] = 0;
            r->transform->pixel_rectangle[1] = kWidth - 1;
            r->transform->pixel_rectangle[2] = 0;
            r->transform->pixel_rectangle[3] = kHeight - 1;
            r->transform->serial = next_rendition_serial(t.display);
            r = modify_face_rendition(r);
            r->face->front_color = colour;
            r->face->pattern = 0;
            r->face->serial = next_rendition_serial(t.display);
            return r;
        };
        t.rendition = rendition(0xFFFF0000u);
        t.background = rendition(0xFFFFFFFFu);
        t.ok = true;
        return t;
    }();
    return target;
}

void BM_DriverTriangles(benchmark::State &state)
{
    driver_target &t = driver();
    if (!t.ok) {
        state.SkipWithError("the OpenGL image target did not start");
        return;
    }
    const std::vector<tt_dc_point> &points = triangles();
    const int32_t count = -static_cast<int32_t>(points.size());
    const tt_driver_actions &actions = t.display->own_actions;
    for (auto _ : state) {
        actions.start_update(t.display);
        actions.init_picture(t.rendition);
        actions.fill_window_rectangle(t.background, 0, kWidth - 1, 0, kHeight - 1);
        actions.draw_dc_polytriangle(t.rendition, count, points.data());
        glFinish();
        actions.finish_update(t.display);
    }
    actions.start_update(t.display);
    state.counters["red_pixels"] = red_pixels();
    actions.finish_update(t.display);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(points.size() / 3);
    if (raw_frames_per_second > 0.0)
        state.counters["ratio_to_raw"] = benchmark::Counter(
            static_cast<double>(state.iterations()) / raw_frames_per_second, benchmark::Counter::kIsRate);
}

/* ---- the shell through an update ---- */

struct shell_target {
    std::string segment = "?driver/opengl/bench shell";
    tt_image *image = nullptr;
    bool ok = false;
};

shell_target &shell()
{
    static shell_target target = [] {
        shell_target t;
        if (!driver().ok)
            return t;
        std::vector<uint8_t> white(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/bench images");
        const TC_Key key = TC_KInsert_Image(0.0, 0.0, 0.0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        TC_Open_Segment(t.segment.c_str());
        char text[160];
        std::snprintf(text, sizeof text, "use window id = %d, debug = 1048576, no border, no update interrupts",
                      static_cast<int>(key));
        TC_Set_Driver_Options(text);
        TC_Set_Color("faces = red, window = white");
        TC_Set_Visibility("faces = on, edges = off, lines = off, markers = off");
        TC_Set_Window_Frame("off");
        const bench_shell mesh = make_sphere_grid(709);
        TC_Insert_Shell(mesh.point_count, mesh.points.data(), static_cast<int32_t>(mesh.faces.size()),
                        mesh.faces.data());
        TC_Close_Segment();
        TC_Update_Display();
        t.image = reinterpret_cast<tt_image *>(find_object_by_key_of_type(key, TYPE_IMAGE, TYPE_IMAGE));
        t.ok = t.image != nullptr;
        return t;
    }();
    return target;
}

double red_image_pixels(const tt_image *image)
{
    double n = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t *p = image->rows[y] + 4 * x;
            n += p[0] == 255 && p[1] == 0 && p[2] == 0 ? 1 : 0;
        }
    return n;
}

/* The bench shell inserted under the display and drawn by a full update
 * (walk, the standard shell drawing, the driver's triangles, the picture
 * read back into the image). Skipped when the shell does not reach the
 * device, as in a build without the software strip path. */
void BM_DriverShellUpdate(benchmark::State &state)
{
    shell_target &t = shell();
    if (!t.ok) {
        state.SkipWithError("the OpenGL image target did not start");
        return;
    }
    TC_Control_Update(t.segment.c_str(), "redraw everything");
    TC_Update_Display();
    const double red = red_image_pixels(t.image);
    if (red == 0) {
        state.SkipWithError("the shell does not reach the driver in this build (no software strip path)");
        return;
    }
    for (auto _ : state) {
        TC_Control_Update(t.segment.c_str(), "redraw everything");
        TC_Update_Display();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["red_pixels"] = red;
    if (raw_frames_per_second > 0.0)
        state.counters["ratio_to_raw"] = benchmark::Counter(
            static_cast<double>(state.iterations()) / raw_frames_per_second, benchmark::Counter::kIsRate);
}

/* ---- the raw program ---- */

struct raw_target {
    platform::Handle pbuffer = platform::kNullHandle;
    platform::Handle context = platform::kNullHandle;
    GLuint buffer = 0;
    bool ok = false;
};

raw_target &raw()
{
    static raw_target target = [] {
        raw_target t;
        driver();  // the same process state: EGL up, the headless window layer chosen
        pgl::FormatRequest request;
        request.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDrawToPbuffer;
        request.double_buffer_dont_care = true;
        request.alpha_bits = 8;
        request.depth_bits = 24;
        const int format = pgl::choose_format(request);
        t.pbuffer = format ? pgl::create_pbuffer(format, kWidth, kHeight) : platform::kNullHandle;
        t.context = t.pbuffer ? pgl::create_context(t.pbuffer) : platform::kNullHandle;
        if (!t.context || pgl::make_current(t.pbuffer, t.context) != platform::Status::Ok)
            return t;
        auto gen = reinterpret_cast<PFNGLGENBUFFERSPROC>(pgl::get_proc_address("glGenBuffers"));
        auto bind = reinterpret_cast<PFNGLBINDBUFFERPROC>(pgl::get_proc_address("glBindBuffer"));
        auto data = reinterpret_cast<PFNGLBUFFERDATAPROC>(pgl::get_proc_address("glBufferData"));
        if (!gen || !bind || !data)
            return t;
        const std::vector<tt_dc_point> &points = triangles();
        gen(1, &t.buffer);
        bind(GL_ARRAY_BUFFER, t.buffer);
        data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(tt_dc_point)), points.data(),
             GL_STATIC_DRAW);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.5f, 0.5f, 0.0f);  // pixel centres, as the driver draws them
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glColor3ub(255, 0, 0);
        t.ok = true;
        return t;
    }();
    return target;
}

void BM_RawGLTriangles(benchmark::State &state)
{
    raw_target &t = raw();
    if (!t.ok) {
        state.SkipWithError("no pbuffer context with vertex buffers");
        return;
    }
    pgl::make_current(t.pbuffer, t.context);
    const auto vertices = static_cast<GLsizei>(triangles().size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
        glFinish();
    }
    state.counters["red_pixels"] = red_pixels();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raw_frames_per_second = seconds > 0.0 ? static_cast<double>(state.iterations()) / seconds : 0.0;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(vertices / 3);
    pgl::make_current(platform::kNullHandle, platform::kNullHandle);
}

} // namespace

// The raw program first: the driver's row reports its ratio to it.
BENCHMARK(BM_RawGLTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DriverTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DriverShellUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
