/*
 * Tests of a view's file output that draws: the image output (style 1),
 * which renders the scene off screen through the view's own driver into
 * an image and hands the image to the handler.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"

namespace {

/* An image writer that keeps the pixels it is handed. */
class CapturingImageHandler : public HOutputHandler {
public:
    // Keeps the bare pointer without copying the text, so the string must outlive the handler. The
    // tests pass literals, or null for a handler that states no preference.
    explicit CapturingImageHandler(char const *hsra) : m_hsra(hsra) {}
    void RegisterOutputHandlerTypes() override {}
    char const *GetOutputTypesString() override { return "capture"; }
    int GetOutputStyle() override { return 1; }
    char const *GetOutputDefaultHSRA() override { return m_hsra; }

    // Everything a test wants to know is copied into the members during this call, because the
    // image and the display beside it are gone once the output has finished.
    HFileOutputResult FileOutputFromImageKey(char const *, TC_Key image, HOutputHandlerOptions *) override
    {
        char format[64] = {};
        int32_t w = 0, h = 0;
        // The size has to be asked for first, since the pixel buffer for the second query is
        // allocated from it.
        TC_Show_Image_Size(image, nullptr, nullptr, nullptr, format, &w, &h);
        this->format = format;
        width = w;
        height = h;
        // Three bytes per pixel fit the "rgb" format that the drawing test checks; an 80 by 60
        // image takes 14400 bytes.
        pixels.assign(size_t(w) * size_t(h) * 3, 0);
        TC_Show_Image(image, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pixels.data());
        // The image lives in its own driver segment while the handler runs.
        char path[1024] = {};
        TC_Show_Owner_By_Key(image, path);
        owner = path;
        // And the display drawing into it beside it, with its settings.
        char display[1024] = {};
        // The wildcard finds the display without knowing its number. If several segments matched,
        // the option strings would hold those of the last one; if none did, they would stay empty.
        TC_Begin_Segment_Search("/driver/opengl/hbaseview_*");
        while (TC_Find_Segment(display)) {
            std::vector<char> text(8192, '\0');
            TC_Open_Segment(display);
            TC_Show_Rendering_Options(text.data());
            rendering_options = text.data();
            TC_Show_Driver_Options(text.data());
            driver_options = text.data();
            TC_Close_Segment();
        }
        TC_End_Segment_Search();
        return OutputOK;
    }

    /* (r, g, b) of pixel (x, y), rows from the top. */
    uint32_t at(int x, int y) const
    {
        // Rows follow each other without padding. In an 80 pixel wide image (40, 30) starts at
        // byte (30 * 80 + 40) * 3 = 7320. There is no range check, so x and y must lie inside the
        // image.
        size_t const i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
    }

    // Leaves a picture in the working directory for a person to look at. The result of the write
    // is not checked, so a failed save does not fail a test.
    void save_png(std::string const &name) const
    {
        platform::image::Image img;
        img.width = uint32_t(width);
        img.height = uint32_t(height);
        // Each RGB triple gains an opaque alpha byte, because the image type stores four channels.
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            img.rgba.insert(img.rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    char const *m_hsra;
    std::string format, owner, rendering_options, driver_options;
    // Both stay 0 until an image is delivered, which makes a handler that was never called
    // recognisable.
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The name buffer is merely a place for the search to write to; a pattern without matches gives 0.
int count_segments(char const *pattern)
{
    int count = 0;
    char name[1024];
    TC_Begin_Segment_Search(pattern);
    while (TC_Find_Segment(name))
        ++count;
    TC_End_Segment_Search();
    return count;
}

class ViewImageOutputTest : public ::testing::Test {
protected:
    // The order matters: the system is reset and the headless backend chosen before any view
    // exists, and the model comes first because the view takes a pointer to it.
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        model_ = std::make_unique<HBaseModel>();
        model_->Init();
        // A red square in the middle of the model, unlit.
        TC_Open_Segment_By_Key(model_->GetModelKey());
        TC_Set_Color("faces = red");
        // Without lighting the faces keep exactly the colour set above, so the tests can compare
        // whole pixel values. Edges are off so that no outline in another colour gets in.
        TC_Set_Visibility("lights = off, edges = off");
        float const square[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        TC_Insert_Polygon(4, square);
        TC_Close_Segment();
        view_ = std::make_unique<HBaseView>(model_.get(), nullptr, "opengl", "offscreen");
        view_->Init();
        view_->SetWindowColor(HPoint(0, 0, 1));
        // The field is 4 by 4 around the origin and the square 2 by 2, so the square covers the
        // middle half in each direction and leaves the corners to the window colour.
        view_->SetCamera(HPoint(0, 0, -5), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 4, "orthographic");
    }

    // The view goes before the model it points to, and both go before the reset that clears the
    // segment tree they work on.
    void TearDown() override
    {
        view_.reset();
        model_.reset();
        TC_Reset_System();
    }

    // The two Dpi fields carry the wanted image size in pixels here: passing 80 and 60 yields an
    // image of 80 by 60.
    HFileOutputResult output(CapturingImageHandler &handler, int width, int height)
    {
        HOutputHandlerOptions options;
        options.m_Image_Dpi_Width = width;
        options.m_Image_Dpi_Height = height;
        return view_->FileOutput("picture.capture", &handler, &options);
    }

    std::unique_ptr<HBaseModel> model_;
    std::unique_ptr<HBaseView> view_;
};

bool has(std::string const &text, char const *word)
{
    return text.find(word) != std::string::npos;
}

TEST_F(ViewImageOutputTest, TheScenesSquareIsDrawnIntoTheImage)
{
    // Drawn with the handler's own algorithm, whichever it prefers.
    struct {
        // The first text is the handler's preference, the second names the saved picture and the
        // failure messages, and the third is what the display's rendering options read back. The
        // software z-buffer reads back as no algorithm.
        char const *hsra, *name, *written;
    } const cases[] = {{"hardware z-buffer", "view_image_output_hzb", "algorithm=hardware z buffer"},
                       {"szb", "view_image_output_szb", "no hidden surface removal algorithm"}};
    for (auto const &c : cases) {
        CapturingImageHandler handler(c.hsra);
        ASSERT_EQ(output(handler, 80, 60), OutputOK) << c.name;
        handler.save_png(c.name);
        EXPECT_EQ(handler.format, "rgb") << c.name;
        ASSERT_EQ(handler.width, 80);
        ASSERT_EQ(handler.height, 60);
        EXPECT_NE(handler.owner.find("/driver/null/hbaseview_"), std::string::npos) << handler.owner;
        EXPECT_TRUE(has(handler.rendering_options, c.written)) << handler.rendering_options;
        EXPECT_TRUE(has(handler.driver_options, "isolated")) << handler.driver_options;
        // The square spans the middle half of the 4 x 4 field: red there,
        // the window's blue at the corners.
        for (auto [x, y] : {std::pair{40, 30}, {30, 20}, {50, 40}}) {
            // These points lie at most 10 pixels from the centre on either axis. One model unit is
            // at least 15 pixels here (60 / 4), so they fall well inside the square.
            uint32_t const p = handler.at(x, y);
            EXPECT_EQ(p, 0xFF0000u) << c.name << " at " << x << ", " << y << std::hex << ": " << p;
        }
        // Besides the four corners, (5, 30) lies 35 pixels left of the centre, beyond the square's
        // half width of at most 80 / 4 = 20 pixels.
        for (auto [x, y] : {std::pair{0, 0}, {79, 0}, {0, 59}, {79, 59}, {5, 30}}) {
            uint32_t const p = handler.at(x, y);
            EXPECT_EQ(p, 0x0000FFu) << c.name << " at " << x << ", " << y << std::hex << ": " << p;
        }
    }
    // Both off-screen segments go again.
    EXPECT_EQ(count_segments("/driver/null/hbaseview_*"), 0);
    EXPECT_EQ(count_segments("/driver/opengl/hbaseview_*"), 0);
}

TEST_F(ViewImageOutputTest, AModelWrittenThroughItsViewByExtensionGetsThePicture)
{
    CapturingImageHandler handler("hardware z-buffer");
    // The name registered matches the extension of the file name below, which is how the model's
    // write finds this handler.
    HDB::GetHIOManager()->RegisterOutputHandler("capture", &handler);
    EXPECT_EQ(model_->Write("picture.capture", view_.get(), 40, 30), OutputOK);
    // The handler lives on this test's stack, so its entry is replaced by null before the
    // assertions, which could leave the test early.
    HDB::GetHIOManager()->RegisterOutputHandler("capture", nullptr);
    ASSERT_EQ(handler.width, 40);
    ASSERT_EQ(handler.height, 30);
    EXPECT_EQ(handler.at(20, 15), 0xFF0000u);
    EXPECT_EQ(handler.at(0, 0), 0x0000FFu);
}

TEST_F(ViewImageOutputTest, HiddenSurfaceChoiceOfTheOffScreenDisplay)
{
    // No preference: the software z-buffer; hidden-line render modes: the
    // hidden-line algorithm with the view's options.
    CapturingImageHandler handler(nullptr);
    ASSERT_EQ(output(handler, 16, 12), OutputOK);
    EXPECT_TRUE(has(handler.rendering_options, "technology=software frame buffer")) << handler.rendering_options;
    CapturingImageHandler preferring("hardware z-buffer");
    // Render mode 4 is hidden line. It has to win over the handler's own wish for a hardware
    // z-buffer.
    view_->SetRenderMode(4);
    ASSERT_EQ(output(preferring, 16, 12), OutputOK);
    EXPECT_TRUE(has(preferring.rendering_options, "algorithm=hidden line")) << preferring.rendering_options;
    EXPECT_TRUE(has(preferring.rendering_options, "face displacement=5")) << preferring.rendering_options;
}

TEST_F(ViewImageOutputTest, AnImageWithoutASizeIsRefusedBeforeAnythingIsMade)
{
    struct {
        // Zero and negative sizes are tried on either side. The last case has two positive sides
        // whose product, 2 to the 40th pixels, does not fit into 32 bits.
        int width, height;
    } const cases[] = {{80, 0}, {0, 60}, {0, 0}, {-4, 60}, {80, -1}, {1 << 20, 1 << 20}};
    for (auto const &c : cases) {
        CapturingImageHandler handler("hardware z-buffer");
        EXPECT_EQ(output(handler, c.width, c.height), OutputBadOptions) << c.width << " x " << c.height;
        // The buffer is filled nowhere but in the image callback, so an empty one shows that the
        // handler was not given an image.
        EXPECT_TRUE(handler.pixels.empty());
        EXPECT_EQ(count_segments("/driver/null/*"), 0);
        EXPECT_EQ(count_segments("/driver/opengl/hbaseview_*"), 0);
    }
}

} // namespace
