/*
 * HBaseViewFiles.cpp - reading and writing a view's model through a file
 * handler, inserting TSF stream data held in memory into the model, and
 * the progress bar of a stream read.
 *
 * An image output (style 1) draws the scene off screen: the image lives in
 * a segment below the null driver, and a second display of the view's own
 * driver type, isolated from every-display updates, takes that image as
 * its target ("use window id" = the image's key with the driver's image
 * bit in "debug"). Both segments go again whatever the handler answers.
 */
#include <clocale>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

namespace {

/* printf in the "C" numeric locale, whatever the process's locale; the
 * thread's locale is put back afterwards. */
std::string format_c(char const *format, ...)
{
    static locale_t const c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t const before = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    char out[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    if (c_locale)
        uselocale(before);
    return out;
}

/* The image driver's bit of the "debug" driver option: with it a display
 * takes "use window id" for the key of the image it draws into. */
constexpr unsigned kImageTargetDebugBit = 0x100000;

/* The largest image an output draws: 2^26 pixels (192 MiB of "rgb"). */
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

int open_segment_count()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

/* Closes segments until `count` are open. */
void close_down_to(int count)
{
    for (int open = open_segment_count(); open > count; --open)
        TC_Close_Segment();
}

/* The items inside the parentheses of `name`(...) in an options text;
 * empty when the text has no such group. */
std::string option_group(std::string const &text, char const *name)
{
    size_t at = text.find(name);
    if (at == std::string::npos)
        return {};
    at += std::strlen(name);
    if (at >= text.size() || text[at] != '(')
        return {};
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return text.substr(at + 1, i - at - 1);
    }
    return {};
}

} // namespace

HFileInputResult HBaseView::FileInput(char const *file, HInputHandler *handler, HInputHandlerOptions *options)
{
    if (!handler)
        return InputNotHandled;
    if (!file)
        return InputBadFileName;
    HInputHandlerOptions defaults;
    if (!options)
        options = &defaults;
    options->m_pHBaseView = this;
    TC_Key model = GetModelKey();
    switch (handler->GetInputStyle()) {
    case 0:
        return handler->FileInputByKey(file, model, options);
    case 1: {
        TC_Key image = -1;
        return handler->FileInputToImageKey(file, &image, model, options);
    }
    default:
        return InputNotHandled;
    }
}

std::string HBaseView::output_hidden_surface_text(HOutputHandler *handler, char const *fallback)
{
    if (m_render_mode == 4 || m_render_mode == 6) {
        // The core answers a single option group as its bare values, which
        // the option grammar cannot read back; the view segment's own
        // options text names each item, so the group is taken from there.
        std::vector<char> value(16384, '\0');
        if (open_view_segment()) {
            TC_Show_Rendering_Options(value.data());
            TC_Close_Segment();
        }
        std::string const options = option_group(value.data(), "hidden line removal options=");
        if (options.empty())
            return "hsra = hidden line";
        return "hsra = hidden line, hidden line removal options = (" + options + ")";
    }
    if (char const *preferred = handler->GetOutputDefaultHSRA())
        return std::string("hsra = ") + preferred;
    return fallback;
}

HFileOutputResult HBaseView::image_output(char const *file, HOutputHandler *handler, HOutputHandlerOptions *options)
{
    int const width = options->m_Image_Dpi_Width, height = options->m_Image_Dpi_Height;
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return OutputBadOptions;
    std::string const hsra = output_hidden_surface_text(handler, "hsra = szb, technology = software frame buffer");

    // The image, cleared, in a segment of the null driver.
    std::vector<unsigned char> buffer;
    try {
        buffer.assign(size_t(width) * size_t(height) * 3, 0);
    } catch (std::bad_alloc const &) {
        return OutputFail;
    }
    char image_segment[128];
    std::snprintf(image_segment, sizeof image_segment, "?driver/null/hbaseview_%p", static_cast<void *>(this));
    TC_Open_Segment(image_segment);
    TC_Key const image = TC_KInsert_Image(0, 0, 0, "rgb", width, height, buffer.data());
    TC_Close_Segment();
    // The image holds its own copy: the cleared pixels are not kept through
    // the drawing.
    std::vector<unsigned char>().swap(buffer);

    // A display of the view's own driver type drawing into that image.
    char driver_segment[128];
    std::snprintf(driver_segment, sizeof driver_segment, "?driver/%s/hbaseview_%p",
                  m_driver_type ? m_driver_type : "opengl", static_cast<void *>(this));
    TC_Open_Segment(driver_segment);
    TC_Set_Window_Frame("off");
    TC_Set_Rendering_Options(hsra.c_str());
    char text[256];
    std::snprintf(text, sizeof text, "use window id = %s%p, subscreen = (-1, 1, -1, 1)",
                  HUtility::extra_pointer_format(), reinterpret_cast<void *>(static_cast<intptr_t>(image)));
    TC_Set_Driver_Options(text);
    TC_Set_Driver_Options("isolated, no gamma correction");
    std::snprintf(text, sizeof text, "debug = %u", kImageTargetDebugBit);
    TC_Set_Driver_Options(text);
    HPoint const &t = m_window_color_top, &b = m_window_color_bottom;
    TC_Set_Color(format_c("windows=(r=%f g=%f b=%f), window contrast = (r=%f g=%f b=%f)", t.x, t.y, t.z, b.x, b.y,
                          b.z)
                     .c_str());
    TC_Set_Window_Pattern("Down");
    if (m_scene_key != -1)
        TC_Include_Segment_By_Key(m_scene_key);
    TC_Close_Segment();

    TC_Update_One_Display(driver_segment);
    HFileOutputResult const result = handler->FileOutputFromImageKey(file, image, options);

    TC_Delete_Segment(driver_segment);
    TC_Delete_Segment(image_segment);
    return result;
}

HFileOutputResult HBaseView::FileOutput(char const *file, HOutputHandler *handler, HOutputHandlerOptions *options)
{
    if (!handler)
        return OutputNotHandled;
    if (!file)
        return OutputBadFileName;
    HOutputHandlerOptions defaults;
    if (!options)
        options = &defaults;
    options->m_pHBaseView = this;
    TC_Key model = GetModelKey();

    switch (handler->GetOutputStyle()) {
    case 0: {
        HCamera camera;
        if (!options->m_pCamera) {
            GetCamera(&camera);
            options->m_pCamera = &camera;
        }
        if (options->m_Key == -1)
            options->m_Key = model;
        HFileOutputResult result = handler->FileOutputByKey(file, options->m_Key, options);
        if (options->m_pCamera == &camera)
            options->m_pCamera = nullptr;
        return result;
    }
    case 1:
        return image_output(file, handler, options);
    case 2: {
        std::string const hsra = output_hidden_surface_text(handler, "hsra = painters");
        float colours[6] = {m_window_color_top.x,    m_window_color_top.y,    m_window_color_top.z,
                            m_window_color_bottom.x, m_window_color_bottom.y, m_window_color_bottom.z};
        char const *const saved_hsra = options->m_pHSRAOptions;
        float *const saved_colours = options->m_pWindowColor;
        options->m_pHSRAOptions = hsra.c_str();
        options->m_pWindowColor = colours;
        HFileOutputResult result = handler->FileOutputByKey(file, m_scene_key, options);
        // The texts lived here only: the caller's options keep theirs.
        options->m_pHSRAOptions = saved_hsra;
        options->m_pWindowColor = saved_colours;
        return result;
    }
    case 3: {
        HOutputHandler *stream = HDB::GetHIOManager()->GetOutputHandler("tsf");
        if (!stream)
            return OutputNotHandled;
        HFileOutputResult result = handler->FileOutputByKey(file, model, options);
        if (result != OutputOK)
            return result;
        std::string companion(file);
        size_t dot = companion.rfind('.');
        companion = (dot == std::string::npos ? std::string() : companion.substr(0, dot)) + ".tsf";
        return stream->FileOutputByKey(companion.c_str(), model, options);
    }
    default:
        return OutputNotHandled;
    }
}

void HBaseView::InsertTSFData(char const *segment, char const *data, unsigned int size, bool)
{
    HStreamFileToolkit *toolkit = m_pModel ? m_pModel->GetStreamFileTK() : nullptr;
    TC_Key const model = GetModelKey();
    // A model without a toolkit has nothing to read the bytes with.
    if (!toolkit || model == -1 || (!data && size > 0))
        return;
    int const open_before = open_segment_count();
    TC_Open_Segment_By_Key(model);
    if (segment && std::strcmp(segment, "nosegment") != 0)
        TC_Open_Segment(segment);
    while (size > 0) {
        int const block = size > unsigned(INT_MAX) ? INT_MAX : int(size);
        if (toolkit->ParseBuffer(data, block, TK_Normal) == TK_Error)
            break;
        data += block;
        size -= unsigned(block);
    }
    close_down_to(open_before);
}

bool HBaseView::StreamProgressCallback(unsigned long so_far, unsigned long expected, void *data)
{
    auto *view = static_cast<HBaseView *>(data);
    if (!view || view->m_static_geometry_key == -1)
        return true;
    TC_Open_Segment_By_Key(view->m_static_geometry_key);
    TC_Open_Segment("progress");
    TC_Open_Segment("outerbar");
    HUtility::InsertRectangle(".", -0.95f, -0.97f, 0.95f, -0.9f, 0.0f, false);
    TC_Set_Visibility("lines = on");
    TC_Close_Segment();

    TC_Set_Visibility("lights = off, edges = off, markers = off, lines = off");
    TC_Set_Rendering_Options("color interpolation = on, color index interpolation = on");
    // Nothing expected draws an empty bar; more than expected a full one.
    double f = expected == 0 ? 0.0 : double(so_far) / double(expected);
    if (f > 1.0)
        f = 1.0;
    float const fraction = float(f);
    TC_Key const bar = HUtility::InsertRectangle(".", -0.95f, -0.97f, 1.9f * fraction - 0.95f, -0.9f, -fraction, true);
    struct {
        int vertex;
        char const *colour;
    } const corners[] = {{0, "dark blue"}, {3, "light blue"}, {2, "light blue"}, {1, "dark blue"}};
    TC_Open_Geometry(bar);
    for (auto const &c : corners) {
        TC_Open_Vertex(c.vertex);
        TC_Set_Color(c.colour);
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
    TC_Close_Segment();  // progress
    TC_Close_Segment();  // static geometry
    return true;
}

void HBaseView::FlushProgressBar()
{
    if (m_static_geometry_key != -1) {
        TC_Open_Segment_By_Key(m_static_geometry_key);
        if (HUtility::SegmentExists("progress"))
            TC_Delete_Segment("progress");
        TC_Close_Segment();
    }
    Update();
}
