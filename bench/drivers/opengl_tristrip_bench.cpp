// Benchmark of the OpenGL driver's triangle-strip action on Mesa's
// software rasteriser: the 1M-triangle bench shell of sphere_grid.h
// (make_sphere_grid(709): 1,002,528 triangles) inserted under a display
// drawing into an image target (output kind 4) of 1024 x 768 and drawn by
// TC_Update_Display, so that its strip sets reach draw_opengl_tristrip,
// against a minimal raw-GL program that draws the same triangles from one
// vertex buffer into a pbuffer of the same size, in the same run.
//
// Both rows time single frames and report the median frame rate of the
// frames run ("median_fps"), and the driver's row its ratio to the raw
// program's median ("median_ratio"). Red pixels show that each row drew
// the sphere. LP_NUM_THREADS, when set, is reported as a counter.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "bench/core/sphere_grid.h"
#include "database/geometry_records.h"
#include "opengl/opengl_internal.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"
#include "runtime/object.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"
#include "update/net_rendition.h"

namespace {

namespace pgl = platform::gl;

constexpr int32_t kWidth = 1024, kHeight = 768;

double raw_median_fps = 0.0;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void threads_counter(benchmark::State &state)
{
    if (const char *lp = std::getenv("LP_NUM_THREADS"))
        state.counters["LP_NUM_THREADS"] = std::atof(lp);
}

/* The triangle list in window pixels, three points a triangle (the raw
 * program's vertex buffer): the sphere seen from the front, filling the
 * window's height, as the display's camera shows it. */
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

double red_pixels()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    double n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        n += rgba[i] == 255 && rgba[i + 1] == 0 && rgba[i + 2] == 0 ? 1 : 0;
    return n;
}

/* ---- the shell through the driver ---- */

struct shell_target {
    std::string segment = "?driver/opengl/strip bench";
    tt_image *image = nullptr;
    bool ok = false;
};

shell_target &shell()
{
    static shell_target target = [] {
        shell_target t;
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (platform::ui::select_backend(platform::ui::Backend::Headless) != platform::Status::Ok)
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
        TC_Set_Heuristics("polygon handedness = left");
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

void BM_DriverTristripUpdate(benchmark::State &state)
{
    shell_target &t = shell();
    if (!t.ok) {
        state.SkipWithError("the OpenGL image target did not start");
        return;
    }
    // One frame before timing, as for the raw program.
    TC_Control_Update(t.segment.c_str(), "redraw everything");
    TC_Update_Display();
    std::vector<double> fps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TC_Control_Update(t.segment.c_str(), "redraw everything");
        TC_Update_Display();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fps.push_back(seconds > 0.0 ? 1.0 / seconds : 0.0);
    }
    const double m = median(fps);
    state.counters["median_fps"] = m;
    state.counters["frames"] = static_cast<double>(fps.size());
    state.counters["red_pixels"] = red_image_pixels(t.image);
    if (raw_median_fps > 0.0)
        state.counters["median_ratio"] = m / raw_median_fps;
    threads_counter(state);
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
        shell();  // the same process state: EGL up, the headless window layer chosen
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
    // One frame before timing: the first draw builds the driver's state.
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, vertices);
    glFinish();
    std::vector<double> fps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fps.push_back(seconds > 0.0 ? 1.0 / seconds : 0.0);
    }
    state.counters["red_pixels"] = red_pixels();
    raw_median_fps = median(fps);
    state.counters["median_fps"] = raw_median_fps;
    state.counters["frames"] = static_cast<double>(fps.size());
    state.counters["triangles"] = static_cast<double>(vertices / 3);
    threads_counter(state);
    pgl::make_current(platform::kNullHandle, platform::kNullHandle);
}

} // namespace

// The raw program first: the driver's row reports its ratio to it.
BENCHMARK(BM_RawGLTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_DriverTristripUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
