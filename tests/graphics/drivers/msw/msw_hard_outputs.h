// The GDI driver's hard outputs in its tests: a test that sends a scene to
// enhanced metafile files, the clipboard and the configured printer runs
// in a folder of its own (the metafiles and the printer's page PNGs go
// there) with a settings folder of its own; the metafile's records are
// read back by type.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace mswtest {

constexpr uint32_t EMR_HEADER = 1, EMR_POLYGON = 3, EMR_EOF = 14, EMR_POLYGON16 = 86;

/* The record types of an enhanced metafile in order; empty when the bytes
 * are not a whole chain of records. */
inline std::vector<uint32_t> emf_record_types(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> types;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 8 || size % 4 || at + size > bytes.size())
            return {};
        types.push_back(type);
        at += size;
    }
    return at == bytes.size() ? types : std::vector<uint32_t>{};
}

/* The bytes of a file; empty when it cannot be read. */
inline std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* Whether a chain of records is a whole metafile holding a polygon. */
inline bool holds_polygon(const std::vector<uint32_t> &types)
{
    if (types.size() < 2 || types.front() != EMR_HEADER || types.back() != EMR_EOF)
        return false;
    for (uint32_t type : types)
        if (type == EMR_POLYGON || type == EMR_POLYGON16)
            return true;
    return false;
}

/* A test of the hard outputs: the headless backend, a reset system, an
 * empty clipboard, and a folder of its own as the current folder (with
 * "pages" for the printer) and as the settings folder. */
class MswHardOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        platform::ui::select_backend(platform::ui::Backend::Headless);
        folder_ = fs::temp_directory_path() / ("msw_hard_outputs_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "pages");
        previous_ = fs::current_path();
        fs::current_path(folder_);
        setenv("TOLVAR_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        empty_clipboard();
        TC_Reset_System();
    }
    void TearDown() override
    {
        TC_Reset_System();
        empty_clipboard();
        std::filesystem::current_path(previous_);
        unsetenv("TOLVAR_CONFIG_DIR");
        std::filesystem::remove_all(folder_);
    }
    static void empty_clipboard()
    {
        namespace gdi = platform::gdi;
        if (gdi::open_clipboard(platform::kNullHandle)) {
            gdi::empty_clipboard();
            gdi::close_clipboard();
        }
    }

    /* Makes "Test Printer" the configured printer, printing pages of
     * width x height pixels into the test's "pages" folder. */
    void configure_printer(int32_t width, int32_t height)
    {
        namespace config = platform::config;
        ASSERT_EQ(config::set_profile_string("windows", "device", "Test Printer,testdrv,LPT1:"), platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Test Printer", "folder", (folder_ / "pages").string()),
                  platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Test Printer", "width", std::to_string(width).c_str()),
                  platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Test Printer", "height", std::to_string(height).c_str()),
                  platform::Status::Ok);
    }

    /* Draws the scene at `scene` once into each output (driver segments
     * with a white window and no update interrupts; `more` sets anything
     * else in each, the segment open), then stops them. */
    static void draw_to(const std::vector<const char *> &outputs, const char *scene,
                        const std::function<void()> &more = {})
    {
        for (const char *output : outputs) {
            TC_Open_Segment(output);
            TC_Set_Driver_Options("no update interrupts");
            TC_Set_Color("window=white");
            if (more)
                more();
            TC_Include_Segment(scene);
            TC_Close_Segment();
            // An instance starts when it is first looked for.
            EXPECT_NE(find_started_driver(output), nullptr) << output;
        }
        TC_Update_Display();
        for (const char *output : outputs)
            TC_Delete_Segment(output);
        TC_Update_Display();
    }

    /* The one page printed; fails the test when there is not exactly
     * one or it cannot be read. */
    void printed_page(platform::image::Image &page)
    {
        std::vector<std::filesystem::path> pages;
        for (const auto &entry : std::filesystem::directory_iterator(folder_ / "pages"))
            pages.push_back(entry.path());
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(platform::image::load_file(pages[0].string(), page), platform::Status::Ok);
        page_path_ = pages[0];
    }

    std::filesystem::path folder_, previous_, page_path_;
};

} // namespace mswtest
