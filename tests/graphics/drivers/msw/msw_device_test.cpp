// The GDI driver's device side: output kinds chosen from the instance name
// and the handles handed in, the device information, the start and stop of
// each kind, the own window, the palette and the back buffer, on the
// headless desktop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "common/driver_window.h"
#include "msw/msw_internal.h"
#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "runtime/errors.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// One report as the error handler received it, with its text lines joined into a single string
// that the tests can search.
struct captured_report {
    int32_t category, number, severity;
    std::string text;
};
// The handler is a plain function without a context argument, so the reports collect in a global.
// SetUp empties it, and a test that opens several displays empties it again before each one it
// checks.
std::vector<captured_report> g_reports;

// The lines are joined without a separator, and the last two arguments are ignored. Text is
// copied, so a report stays readable after the handler returns.
void capture_reports(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines,
                     int32_t, const char *const *)
{
    captured_report report{category, number, severity, {}};
    for (int32_t i = 0; i < line_count; ++i)
        report.text += lines[i];
    g_reports.push_back(std::move(report));
}

// Copying the bytes allows any alignment of the offset. The caller has to make sure that four
// bytes follow it; the loop below checks for eight, enough for a type and a size.
uint32_t read32(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

/* The record types of an enhanced metafile, in order; empty when the bytes
 * are not a well-formed record chain. */
std::vector<uint32_t> emf_record_types(const std::vector<uint8_t> &bytes)
{
    // A record begins with its type and its size in bytes, and the size includes these eight. A
    // size below 8 is refused, since a size of 0 would keep the loop at the same place for ever.
    std::vector<uint32_t> types;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const uint32_t type = read32(bytes, at), size = read32(bytes, at + 4);
        if (size < 8 || size % 4 || at + size > bytes.size())
            return {};
        types.push_back(type);
        at += size;
    }
    // The chain must end exactly at the last byte: records of 108 and 20 bytes fit a file of 128.
    // With 1 to 7 bytes left over the loop stops early and the answer is empty.
    return at == bytes.size() ? types : std::vector<uint32_t>{};
}

// Record numbers of the enhanced metafile format. A polygon can be stored with 32-bit points or,
// as EMR_POLYGON16, with 16-bit ones, so the test that looks for a drawing accepts both.
constexpr uint32_t EMR_HEADER = 1, EMR_POLYGON = 3, EMR_POLYGON16 = 86, EMR_EOF = 14;

// Gives each test a headless desktop in true colour, an empty clipboard, a reset system and a
// private folder that serves as both working directory and home of the configuration. Tests can
// thus write profiles, metafiles and printed pages without meeting those of another test.
class MswDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::select_backend(ui::Backend::Headless);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        // The process number keeps test programs that run at the same time apart. Removing the
        // folder first clears what an earlier process with the same number may have left.
        folder_ = fs::temp_directory_path() / ("msw_device_test_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_dir_ = fs::current_path();
        // The metafile instances are named by a bare file name such as 'shot.emf', so their files
        // land in the working directory.
        fs::current_path(folder_);
        setenv("TOLVAR_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        empty_clipboard();
        TC_Reset_System();
        enter_routine("Msw_Device_Test");
        g_reports.clear();
        // The capturing handler is added and the default one taken away, so reports raised from
        // here on end up in g_reports.
        TC_Define_Error_Handler(capture_reports);
        TC_UnDefine_Error_Handler(default_error_handler);
    }
    void TearDown() override
    {
        // The reset comes first because stopping a display can still write a file or a page, which
        // needs the folder. The working directory is left before the folder is removed.
        TC_Reset_System();
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        empty_clipboard();
        fs::current_path(previous_dir_);
        unsetenv("TOLVAR_CONFIG_DIR");
        fs::remove_all(folder_);
    }

    static void empty_clipboard()
    {
        if (gdi::open_clipboard(platform::kNullHandle)) {
            gdi::empty_clipboard();
            gdi::close_clipboard();
        }
    }
    // Answers the null handle both when the clipboard cannot be opened and when it holds no
    // enhanced metafile.
    static platform::Handle clipboard_metafile()
    {
        platform::Handle found = platform::kNullHandle;
        if (gdi::open_clipboard(platform::kNullHandle)) {
            found = gdi::get_clipboard_data(gdi::kClipEnhMetafile);
            gdi::close_clipboard();
        }
        return found;
    }

    /* Opens "?driver/msw/<instance>" with the driver options and updates. */
    static tt_display *open_display(const std::string &instance, const char *options = nullptr)
    {
        // The options are set before the driver is looked for, so the device already starts with
        // them. The caller's options come second and add to the fixed one. The result is null when
        // no driver started; otherwise it can be used until the segment is deleted, which stops
        // the display.
        const std::string path = "?driver/msw/" + instance;
        TC_Open_Segment(path.c_str());
        TC_Set_Driver_Options("no update interrupts");
        if (options)
            TC_Set_Driver_Options(options);
        TC_Close_Segment();
        // The instance starts when it is first looked for; the update then
        // opens its device and draws.
        tt_driver *driver = find_started_driver(path.c_str());
        TC_Update_Display();
        return driver ? driver->display : nullptr;
    }

    fs::path folder_;
    fs::path previous_dir_;
};

TEST_F(MswDeviceTest, TheOutputKindFollowsTheInstanceNameExactly)
{
    struct row {
        const char *instance;
        int32_t kind;
        bool to_file;
    };
    // The names are compared with their case: 'Clipboard' and 'shot.EMF' miss the special
    // spellings and get an ordinary window. The output goes to a file just for the name ending in
    // .emf.
    const row rows[] = {
        {"clipboard", MSW_METAFILE, false},
        {"'Clipboard'", MSW_OWN_WINDOW, false},
        {"'shot.emf'", MSW_METAFILE, true},
        {"'shot.EMF'", MSW_OWN_WINDOW, false},
        {"window0", MSW_OWN_WINDOW, false},
    };
    for (const row &r : rows) {
        tt_display *display = open_display(r.instance);
        ASSERT_NE(display, nullptr) << r.instance;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr) << r.instance;
        EXPECT_EQ(msw->output_kind, r.kind) << r.instance;
        EXPECT_EQ(msw->metafile_to_file != 0, r.to_file) << r.instance;
        // A window must exist exactly when the kind is the own window, so a metafile display that
        // opened one would fail here as well.
        EXPECT_EQ(msw->window != 0, r.kind == MSW_OWN_WINDOW) << r.instance;
        if (r.kind == MSW_OWN_WINDOW) {
            EXPECT_EQ(ui::get_window_class(msw->window), "TolvarWClassMSW");
            EXPECT_TRUE(ui::is_window_visible(msw->window));
        }
        TC_Delete_Segment(("?driver/msw/" + std::string(r.instance)).c_str());
    }
}

TEST_F(MswDeviceTest, ClipboardRecordsAMetafileThatIsOnTheClipboardAfterStop)
{
    tt_display *display = open_display("clipboard");
    ASSERT_NE(display, nullptr);
    // Drawing alone must leave the clipboard empty. The metafile is handed over when the segment
    // is deleted, and that is why it is looked up again after the deletion.
    EXPECT_EQ(clipboard_metafile(), platform::kNullHandle);  // not before the display stops
    TC_Delete_Segment("?driver/msw/clipboard");
    const platform::Handle metafile = clipboard_metafile();
    ASSERT_NE(metafile, platform::kNullHandle);
    const std::vector<uint32_t> types = emf_record_types(gdi::enh_metafile_bytes(metafile));
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.front(), EMR_HEADER);
    EXPECT_EQ(types.back(), EMR_EOF);
    // The instance name must not be taken for a file name, as it is with 'shot.emf'.
    EXPECT_FALSE(fs::exists("clipboard"));
}

TEST_F(MswDeviceTest, AnEmfInstanceReportsALetterPageAndLeavesItsFileAndNoClipboard)
{
    tt_display *display = open_display("'shot.emf'");
    ASSERT_NE(display, nullptr);
    // 8.5 x 11 inches at the default 75 dots per inch.
    EXPECT_EQ(display->device.pixels[0], 637);
    EXPECT_EQ(display->device.pixels[1], 825);
    EXPECT_NEAR(display->device.physical_size[0], 21.59f, 0.005f);
    EXPECT_NEAR(display->device.physical_size[1], 27.94f, 0.005f);
    char text[64] = {};
    TC_Show_Device_Info("?driver/msw/'shot.emf'", "max pixels", text);
    EXPECT_STREQ(text, "637,825");
    // A five-sided polygon on the page (four corners in a rectangle would
    // be recorded as a rectangle), so that the file holds a drawing.
    TC_Open_Segment("?driver/msw/'shot.emf'");
    TC_Set_Color("faces=red, window=white");
    const float pentagon[15] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.7f, 0.2f, 0, 0, 0.7f, 0, -0.7f, 0.2f, 0};
    TC_Insert_Polygon(5, pentagon);
    TC_Close_Segment();
    TC_Update_Display();
    // Deleting the segment stops the display, and the file is examined after that. The record
    // chain then has to be complete, from the header to the end record.
    TC_Delete_Segment("?driver/msw/'shot.emf'");

    ASSERT_TRUE(fs::exists("shot.emf"));
    std::ifstream in("shot.emf", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint32_t> types = emf_record_types(bytes);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.front(), EMR_HEADER);
    EXPECT_EQ(types.back(), EMR_EOF);
    bool polygon = false;
    for (uint32_t type : types)
        polygon = polygon || type == EMR_POLYGON || type == EMR_POLYGON16;
    EXPECT_TRUE(polygon);
    // A metafile that goes to a file must not be put on the clipboard too.
    EXPECT_EQ(clipboard_metafile(), platform::kNullHandle);
}

TEST_F(MswDeviceTest, AHugeMetafilePageIsMeasuredWithoutPixels)
{
    // 2.5 m square at 1200 dots per inch: 118110 pixels a side, 41 GB as
    // a 24-bit bitmap.
    tt_display *display = open_display("'huge.emf'", "physical size=(250,250), hardcopy resolution=1200");
    ASSERT_NE(display, nullptr);
    // The expected value is worked out in float, in steps: 250 cm * 0.3937008 = 98.4252 inches,
    // times 1200 = 118110.24, cut to 118110.
    EXPECT_EQ(display->device.pixels[0], static_cast<int32_t>(250.0f * 0.3937008f * 1200.0f));
    EXPECT_NEAR(display->device.physical_size[0], 250.0f, 0.01f);
    TC_Delete_Segment("?driver/msw/'huge.emf'");
    EXPECT_TRUE(fs::exists("huge.emf"));
}

TEST_F(MswDeviceTest, AnApplicationDcAloneNeverMakesOrTouchesAWindow)
{
    const platform::Handle memory = gdi::create_memory_dc(platform::kNullHandle);
    ASSERT_NE(memory, platform::kNullHandle);
    char options[64];
    // The handle travels through the option text as a decimal number, so the driver gets it back
    // as a plain number and has to find out what it names.
    std::snprintf(options, sizeof options, "use window id 2=%u", memory);
    tt_display *display = open_display("app", options);
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    EXPECT_EQ(msw->output_kind, MSW_APPLICATION_HARD_COPY);
    EXPECT_EQ(msw->drawing_dc, memory);
    EXPECT_EQ(msw->window, platform::kNullHandle);
    // The display's general window field holds the DC here, while the driver's own window field
    // stays null. Code that needs a real window has to look at the latter.
    EXPECT_EQ(display->window, memory);  // create_window answers the DC
    // The window class must not even be registered, neither in the system record nor on the
    // desktop, as this kind of output has no use for it.
    EXPECT_EQ(system_specific_record()->class_registered[WINDOW_CLASS_MSW], 0);
    ui::WindowClass cls;
    EXPECT_EQ(ui::get_class_info("TolvarWClassMSW", cls), platform::Status::NotFound);
    TC_Delete_Segment("?driver/msw/app");
    // Stopping the display must not delete a DC it was given. The test still owns it and deletes
    // it on the next line.
    EXPECT_EQ(gdi::object_type(memory), gdi::ObjectKind::MemoryDC);  // the application's DC stays
    gdi::delete_dc(memory);
}

TEST_F(MswDeviceTest, HandedInHandlesThatNameNothingAreReportedAndNotUsed)
{
    // A window handle given as the DC, and numbers that name nothing.
    const platform::Handle window = [] {
        ui::WindowClass cls;
        cls.name = "MswDeviceTestWindow";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "MswDeviceTestWindow";
        params.width = 200;
        params.height = 100;
        return ui::create_window(params);
    }();
    ASSERT_NE(window, platform::kNullHandle);
    struct row {
        std::string options;
        int32_t kind;
    };
    char dc_is_window[64], window_is_dc[64];
    std::snprintf(dc_is_window, sizeof dc_is_window, "use window id 2=%u", window);
    const platform::Handle memory = gdi::create_memory_dc(platform::kNullHandle);
    std::snprintf(window_is_dc, sizeof window_is_dc, "use window id=%u", memory);
    // Two rows swap the types, a window passed as the DC and a DC passed as the window, and two
    // pass numbers that name nothing. The output kind still follows the option that was used; the
    // handle alone is dropped.
    const row rows[] = {
        {dc_is_window, MSW_APPLICATION_HARD_COPY},
        {"use window id 2=12345", MSW_APPLICATION_HARD_COPY},
        {window_is_dc, MSW_APPLICATION_WINDOW},
        {"use window id=777", MSW_APPLICATION_WINDOW},
    };
    int n = 0;
    for (const row &r : rows) {
        // Emptied before the display opens, so a report from the previous row cannot satisfy this
        // one.
        g_reports.clear();
        const std::string instance = "bad" + std::to_string(n++);
        tt_display *display = open_display(instance, r.options.c_str());
        ASSERT_NE(display, nullptr) << r.options;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr);
        EXPECT_EQ(msw->output_kind, r.kind) << r.options;
        EXPECT_EQ(msw->drawing_dc, platform::kNullHandle) << r.options;
        EXPECT_EQ(msw->window, platform::kNullHandle) << r.options;
        bool reported = false;
        for (const captured_report &report : g_reports)
            reported = reported || report.text.find("names no") != std::string::npos;
        EXPECT_TRUE(reported) << r.options;
        TC_Delete_Segment(("?driver/msw/" + instance).c_str());
    }
    // The DC read from "output format" is checked the same way.
    g_reports.clear();
    char both[128];
    // Both ids are valid here, but the number in "output format" names the window. The DC must
    // come out null, so the good DC from "use window id 2" does not step in for the refused one.
    std::snprintf(both, sizeof both, "use window id=%u, use window id 2=%u, debug=0x40000, output format=0x%x", window,
                  memory, window);
    tt_display *display = open_display("format", both);
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    EXPECT_EQ(msw->output_kind, MSW_APPLICATION_HARD_COPY);
    EXPECT_EQ(msw->drawing_dc, platform::kNullHandle);
    EXPECT_FALSE(g_reports.empty());
    TC_Delete_Segment("?driver/msw/format");
    gdi::delete_dc(memory);
    ui::destroy_window(window);
}

TEST_F(MswDeviceTest, ALongTitleIsCutAt79CharactersAtCreation)
{
    const std::string title(100, 't');
    tt_display *display = open_display("titled", ("title='" + title + "'").c_str());
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_NE(msw->window, platform::kNullHandle);
    // The cut at 79 applies to the title the window is created with. A title that reaches an open
    // window may be longer, up to 255 characters, as ANewTitleAndSubscreenReachTheOpenWindow
    // shows.
    EXPECT_EQ(ui::get_window_text(msw->window), std::string(79, 't'));
}

TEST_F(MswDeviceTest, TheColorMapWritesOnlyEntriesOfThePalette)
{
    // The mode is set before the display opens, because a logical palette exists just for a
    // palette device. TearDown puts true colour back.
    gdi::set_display_mode(gdi::DisplayMode::Palette8);
    tt_display *display = open_display("mapped");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_NE(msw->logical_palette, nullptr);
    const int32_t n = msw->palette_entry_count;
    ASSERT_GT(n, 0);
    // Opening the display may have set the flag already. Clearing it makes the later check speak
    // for this one call.
    msw->palette_changed = 0;
    // The entry's colour comes as the device's intensities, 0 to 255.
    display->own_actions.set_color_map_entry(display, 255.0f, 127.0f, 0.0f, n - 1);
    // The entry n - 1 is the last valid one. The intensities are stored as they come, 127.0 as
    // 127, without being scaled from a range of 0 to 1.
    EXPECT_EQ(msw->logical_palette[n - 1], (gdi::PaletteEntry{255, 127, 0, 0}));
    EXPECT_NE(msw->palette_entry_changed[n - 1], 0);
    EXPECT_NE(msw->palette_changed, 0);
    // Beyond the palette nothing is written (the pool block after it is
    // the sanitizer's to guard).
    msw->palette_changed = 0;
    // The indices are the first one past the end, its neighbour, one far beyond and a negative
    // one. An index checked against the upper limit alone would let -1 through.
    for (int32_t index : {n, n + 1, 4096, -1})
        display->own_actions.set_color_map_entry(display, 0.0f, 255.0f, 0.0f, index);
    EXPECT_EQ(msw->palette_changed, 0);
}

TEST_F(MswDeviceTest, TheBackBufferGrowsWithAClientAreaLargerThanTheDesktop)
{
    tt_display *display = open_display("buffered", "double-buffering, no border, no control area");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_TRUE(msw->double_buffering);
    const platform::Rect desktop = ui::desktop_rect();
    // The buffer starts at the size of the desktop and not of the window, so ordinary resizing
    // needs no new bitmap. It has to grow when the client area is larger than that.
    EXPECT_EQ(msw->back_size[0], desktop.width());
    EXPECT_EQ(msw->back_size[1], desktop.height());
    const int32_t width = desktop.width() + 300, height = desktop.height() + 200;
    ASSERT_EQ(ui::move_window(msw->window, 0, 0, width, height, true), platform::Status::Ok);
    platform::Rect client;
    ui::get_client_rect(msw->window, client);
    // The rest of the test means nothing unless the client area really is wider than the desktop,
    // so this stops it otherwise.
    ASSERT_GT(client.width(), desktop.width());
    msw_grow_back_buffer(display, msw, client.width(), client.height());
    EXPECT_GE(msw->back_size[0], client.width());
    EXPECT_GE(msw->back_size[1], client.height());
    // Drawing at the far corner lands in the buffer.
    gdi::set_pixel(msw->back_dc, client.width() - 1, client.height() - 1, platform::make_colorref(0, 0, 255));
    EXPECT_EQ(gdi::get_pixel(msw->back_dc, client.width() - 1, client.height() - 1),
              platform::make_colorref(0, 0, 255));
    // An area within the buffer keeps it.
    const platform::Handle bitmap = msw->back_bitmap;
    // A smaller request must not shrink or replace the buffer; an unchanged bitmap handle shows
    // that nothing was made anew.
    msw_grow_back_buffer(display, msw, 10, 10);
    EXPECT_EQ(msw->back_bitmap, bitmap);
}

TEST_F(MswDeviceTest, ThePrinterStartsItsDocumentAtTheFirstPictureAndEndsAPagePerPicture)
{
    const fs::path pages = folder_ / "pages";
    fs::create_directories(pages);
    // The default printer is an entry of name, driver and port. Its name selects the section
    // "printer Test Printer", which sets the folder for the pages and the page size of 200 by 300.
    ASSERT_EQ(platform::config::set_profile_string("windows", "device", "Test Printer,testdrv,LPT1:"),
              platform::Status::Ok);
    ASSERT_EQ(platform::config::set_profile_string("printer Test Printer", "folder", pages.string()),
              platform::Status::Ok);
    ASSERT_EQ(platform::config::set_profile_string("printer Test Printer", "width", "200"), platform::Status::Ok);
    ASSERT_EQ(platform::config::set_profile_string("printer Test Printer", "height", "300"), platform::Status::Ok);
    tt_display *display = open_display("printer");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    EXPECT_EQ(msw->output_kind, MSW_PRINTER);
    ASSERT_NE(msw->drawing_dc, platform::kNullHandle);
    EXPECT_EQ(display->device.pixels[0], 200);
    EXPECT_EQ(display->device.pixels[1], 300);
    EXPECT_EQ(display->geometry.pixel_size[0], 200);
    EXPECT_EQ(display->geometry.pixel_size[1], 300);
    auto page_count = [&] {
        int count = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(pages))
            ++count;
        return count;
    };
    // The update in open_display may already have printed, so the pages are counted from here and
    // not from zero.
    const int before = page_count();
    // Two more pictures, each one page.
    for (int i = 0; i < 2; ++i) {
        // Begin and end form a pair around one picture. The document starts once and stays open
        // between the pages, as document_started shows after the loop.
        msw_printer_begin_picture(msw);
        gdi::rectangle(msw->drawing_dc, 10, 10, 50, 50);
        msw_printer_end_page(msw);
    }
    EXPECT_EQ(page_count(), before + 2);
    EXPECT_NE(msw->document_started, 0);
    // A page drawn but not ended is written when the display stops, which
    // deletes the printer DC and so ends the job.
    msw_printer_begin_picture(msw);
    gdi::rectangle(msw->drawing_dc, 10, 10, 50, 50);
    // The handle is copied because the driver data must not be read once the segment is deleted.
    const platform::Handle dc = msw->drawing_dc;
    TC_Delete_Segment("?driver/msw/printer");
    EXPECT_EQ(page_count(), before + 3);
    EXPECT_EQ(gdi::object_type(dc), gdi::ObjectKind::None);
}

TEST_F(MswDeviceTest, NoConfiguredPrinterGoesOnWithoutADc)
{
    // SetUp gives each test an empty configuration folder, so no default printer is found. The
    // display must still start and take an update with a null DC.
    tt_display *display = open_display("printer");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    EXPECT_EQ(msw->output_kind, MSW_PRINTER);
    EXPECT_EQ(msw->drawing_dc, platform::kNullHandle);
    TC_Delete_Segment("?driver/msw/printer");
}

TEST_F(MswDeviceTest, ScreenDisplaysShareTheCachesWithTheSystemLimits)
{
    tt_display *display = open_display("window0");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    tt_msw_cache_set *shared = msw_shared_caches();
    // A screen display holds pointers into one shared set, so all windows draw from the same pens
    // and a change of the limit reaches each of them. The metafile display further down points at
    // the caches inside its own data, with limits of its own.
    EXPECT_EQ(msw->pen_cache, &shared->pens);
    EXPECT_EQ(msw->pen_limit, &shared->pen_limit);
    EXPECT_EQ(*msw->pen_limit, system_specific_record()->max_pens);
    EXPECT_EQ(*msw->brush_limit, system_specific_record()->max_brushes);
    EXPECT_EQ(*msw->font_limit, system_specific_record()->max_fonts);
    // The font table is the exception: it belongs to the display even when the caches are shared.
    EXPECT_EQ(msw->fonts.table, &display->fonts);
    tt_display *metafile = open_display("clipboard");
    ASSERT_NE(metafile, nullptr);
    tt_msw_data *own = msw_data(metafile);
    EXPECT_EQ(own->pen_cache, &own->per_device.pens);
    EXPECT_EQ(*own->pen_limit, 2339);
    EXPECT_EQ(*own->brush_limit, 2046);
}

TEST_F(MswDeviceTest, OutsideTheNtFamilyEveryCacheHoldsAtMostEight)
{
    // This has to be set after the reset in SetUp and before a display opens, since the driver
    // takes the platform over and chooses its limits at that point. The two instances cover the
    // shared caches and those of a single device.
    system_specific_record()->platform = PLATFORM_OTHER;
    for (const char *instance : {"window0", "clipboard"}) {
        tt_display *display = open_display(instance);
        ASSERT_NE(display, nullptr) << instance;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr);
        EXPECT_EQ(msw->platform, PLATFORM_OTHER);
        EXPECT_EQ(*msw->pen_limit, 8) << instance;
        EXPECT_EQ(*msw->brush_limit, 8) << instance;
        EXPECT_EQ(*msw->font_limit, 8) << instance;
    }
}

TEST(MswSharedRoutines, LocationEventsAreWindowCoordinatesClampedToTheWindow)
{
    TC_Reset_System();
    enter_routine("Msw_Shared_Routines");
    // The routine is tried on a bare display and driver without a window, as it needs just the
    // pixel size and a place to store the event.
    tt_display display{};
    tt_driver driver{};
    display.driver = &driver;
    display.geometry.pixel_size[0] = 641;
    display.geometry.pixel_size[1] = 481;
    struct row {
        int32_t buttons, x, y;
        float wx, wy;
        int32_t kind;
    };
    // A size of 641 by 481 makes 640 and 480 the last pixels. The right edge gives 640 / 640 *
    // 2.0001 - 1 = 1.0001, which is clamped to exactly 1. Pixel 700 also ends at 1 and -5 at -1.
    // Row 0 maps to -1, so y is not turned over.
    const row rows[] = {
        {0, 0, 0, -1.0f, -1.0f, LOCATION_MOTION},
        {1, 640, 480, 1.0f, 1.0f, LOCATION_STILL_DOWN},
        {0, 320, 240, 320.0f / 640.0f * 2.0001f - 1.0f, 240.0f / 480.0f * 2.0001f - 1.0f, LOCATION_MOTION},
        {0x100, 700, -5, 1.0f, -1.0f, LOCATION_MOTION},
    };
    for (const row &r : rows) {
        record_location_event(&display, r.buttons, r.x, r.y);
        EXPECT_FLOAT_EQ(driver.locater_x, r.wx) << r.x;
        EXPECT_FLOAT_EQ(driver.locater_y, r.wy) << r.y;
        EXPECT_EQ(driver.locater_kind, r.kind) << r.x;
    }
    TC_Reset_System();
}

} // namespace

namespace {

TEST_F(MswDeviceTest, TheColorModeFollowsTheDisplayMode)
{
    struct row {
        gdi::DisplayMode mode;
        int32_t color_mode;
        bool palette;
        bool dib_sections;
        bool mapped_header;  // 8-bit DIB header: mapped modes and the small colour cube
    };
    // True colour and 16 colours share the colour mode 1 but differ in the rest: the latter has no
    // DIB sections and needs the 8-bit header. The colour mode alone therefore does not tell how
    // bitmaps are made.
    const row rows[] = {
        {gdi::DisplayMode::TrueColor, 1, false, true, false},
        {gdi::DisplayMode::Palette8, 0, true, true, true},
        {gdi::DisplayMode::Grey8, 2, false, true, true},
        {gdi::DisplayMode::Colors16, 1, false, false, true},
    };
    int n = 0;
    for (const row &r : rows) {
        // The mode is read while a display starts, so it is changed first, and each row opens a
        // new instance.
        gdi::set_display_mode(r.mode);
        const std::string instance = "mode" + std::to_string(n++);
        tt_display *display = open_display(instance);
        ASSERT_NE(display, nullptr) << instance;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr) << instance;
        EXPECT_EQ(display->device.color_mode, r.color_mode) << instance;
        EXPECT_EQ(msw->color_mode, r.color_mode) << instance;
        EXPECT_EQ(msw->palette != 0, r.palette) << instance;
        EXPECT_EQ(msw->dib_sections_allowed != 0, r.dib_sections) << instance;
        EXPECT_STREQ(display->device.driver_type, "MSWindows");
        EXPECT_EQ(msw->dib_header != nullptr, r.mapped_header) << instance;
        // The locked pattern bitmap exists in the same modes as the mapped header, so both are
        // tested against one column.
        EXPECT_EQ(msw->pattern.locked != nullptr, r.mapped_header) << instance;
        TC_Delete_Segment(("?driver/msw/" + instance).c_str());
    }
}

TEST_F(MswDeviceTest, TheOwnWindowIsPlacedFromTheSubscreenWithItsFrame)
{
    struct row {
        const char *options;
        uint32_t style;
    };
    const row rows[] = {
        {"subscreen=(-0.5,0.5,-0.5,0.5), subscreen resizing, control area", ui::kStyleOverlappedWindow},
        {"subscreen=(-0.5,0.5,-0.5,0.5), subscreen resizing, no control area, border",
         ui::kStylePopup | ui::kStyleDialogFrame},
        {"subscreen=(-0.5,0.5,-0.5,0.5), no subscreen resizing, control area, border", ui::kStyleOverlapped},
    };
    int n = 0;
    for (const row &r : rows) {
        const std::string instance = "placed" + std::to_string(n++);
        tt_display *display = open_display(instance, r.options);
        ASSERT_NE(display, nullptr) << r.options;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr);
        ASSERT_NE(msw->window, platform::kNullHandle) << r.options;
        // The window is already shown, so the visible bit is masked out before the style is
        // compared.
        EXPECT_EQ(ui::get_window_style(msw->window) & ~uint32_t(ui::kStyleVisible), r.style) << r.options;
        platform::Rect outer, client;
        ui::get_window_rect(msw->window, outer);
        ui::get_client_rect(msw->window, client);
        // Half the desktop each way, the frame inside it.
        const platform::Rect desktop = ui::desktop_rect();
        EXPECT_NEAR(outer.width(), desktop.width() / 2, 2) << r.options;
        EXPECT_NEAR(outer.height(), desktop.height() / 2, 2) << r.options;
        EXPECT_LE(client.width(), outer.width()) << r.options;
        // current_size holds the last pixel's index and not a count: a window 500 pixels wide has
        // 499 there.
        EXPECT_EQ(outer.width(), msw->current_size[0] + 1) << r.options;
        EXPECT_EQ(outer.height(), msw->current_size[1] + 1) << r.options;
        // The control area's system menu carries the about item.
        const std::vector<ui::MenuItem> menu = ui::get_system_menu(msw->window);
        // The about item is looked for at the end of the menu, and the menu may be empty when
        // there is no control area.
        const bool about = !menu.empty() && menu.back().command == 104 && menu.back().text == "&About...";
        // The row's own text says what to expect: the item must be there exactly when the options
        // lack "no control area".
        EXPECT_EQ(about, std::string(r.options).find("no control area") == std::string::npos) << r.options;
        const platform::Handle window = msw->window;
        TC_Delete_Segment(("?driver/msw/" + instance).c_str());
        EXPECT_FALSE(ui::is_window(window)) << r.options;
    }
}

TEST_F(MswDeviceTest, AResizedWindowRewritesTheSubscreenOfItsSegment)
{
    tt_display *display = open_display("resized", "subscreen=(-0.5,0.5,-0.5,0.5)");
    ASSERT_NE(display, nullptr);
    const int32_t width = display->geometry.pixel_size[0], height = display->geometry.pixel_size[1];
    ASSERT_GT(width, 10);
    // The same size again: no new option.
    subscreen_resized(display, width - 1, height - 1);
    char options[1024] = {};
    TC_Open_Segment("?driver/msw/resized");
    TC_Show_Driver_Options(options);
    TC_Close_Segment();
    EXPECT_NE(std::string(options).find("subscreen=(-0.5"), std::string::npos) << options;
    // Wider by half the window: the right edge moves out by a quarter of
    // the screen's span, the left edge stays.
    subscreen_resized(display, width + width / 2 - 1, height - 1);
    TC_Open_Segment("?driver/msw/resized");
    TC_Show_Driver_Options(options);
    TC_Close_Segment();
    float s[4] = {};
    const char *at = std::strstr(options, "subscreen=(");
    ASSERT_NE(at, nullptr) << options;
    ASSERT_EQ(std::sscanf(at, "subscreen=(%f,%f,%f,%f)", &s[0], &s[1], &s[2], &s[3]), 4) << options;
    EXPECT_NEAR(s[0], -0.5f, 0.01f);
    EXPECT_NEAR(s[1], 1.0f, 0.01f);
    EXPECT_NEAR(s[2], -0.5f, 0.01f);
    EXPECT_NEAR(s[3], 0.5f, 0.01f);
}

} // namespace

#include "msw/msw_option_texts.h"

namespace {

TEST(MswOptionTexts, TheOutputFormatNumberIsOneWholeNumber)
{
    // Text that is not one whole number of 32 bits gives 0, as does a null pointer. The row
    // 4294967296 shows that a large value is not held at the maximum, and 0xfffffffff that it is
    // not cut to its low 32 bits, which would give 0xFFFFFFFF.
    const std::pair<const char *, uint32_t> rows[] = {
        {"0x1f", 0x1F},       {"0X1F", 0x1F},    {"31", 31},        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0},    {"0x100000000", 0}, {"0x", 0},         {"", 0},
        {"12abc", 0},         {"-5", 0},          {" 7", 0},         {"0xfffffffff", 0},
    };
    for (const auto &[text, value] : rows)
        EXPECT_EQ(msw_output_format_number(text), value) << text;
    EXPECT_EQ(msw_output_format_number(nullptr), 0u);
}

TEST(MswOptionTexts, ThePrinterEntryHasThreeFields)
{
    std::string f[3];
    // The first two commas divide the entry and blanks around a field are dropped. The third field
    // takes all the rest, further commas included.
    ASSERT_TRUE(msw_split_printer_entry(" Test Printer , testdrv,LPT1:,more", f));
    EXPECT_EQ(f[0], "Test Printer");
    EXPECT_EQ(f[1], "testdrv");
    EXPECT_EQ(f[2], "LPT1:,more");
    // An entry fails when it has fewer than two commas or when a field is empty. "a,b, " belongs
    // here because its last field is empty once the blank is dropped.
    for (const char *bad : {"", "a,b", "a,,c", ",b,c", "a,b, ", "abc"})
        EXPECT_FALSE(msw_split_printer_entry(bad, f)) << bad;
}

} // namespace

namespace {

TEST_F(MswDeviceTest, ANewTitleAndSubscreenReachTheOpenWindow)
{
    tt_display *display =
        open_display("moved", "title='first', subscreen=(-0.5,0,-0.5,0), subscreen moving, no border, no control area");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    // The handle is kept so that the test can tell a window that was changed from one that was
    // closed and opened again.
    const platform::Handle window = msw->window;
    ASSERT_NE(window, platform::kNullHandle);
    EXPECT_EQ(ui::get_window_text(window), "first");
    platform::Rect before;
    ui::get_window_rect(window, before);

    const std::string long_title(300, 'u');
    TC_Open_Segment("?driver/msw/moved");
    TC_Set_Driver_Options(("title='" + long_title + "'").c_str());
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(msw_data(display)->window, window);  // the same window, retitled
    // A later title is cut at 255 characters, while the one given at creation is cut at 79.
    EXPECT_EQ(ui::get_window_text(window), std::string(255, 'u'));

    TC_Open_Segment("?driver/msw/moved");
    TC_Set_Driver_Options("subscreen=(0,0.5,0,0.5)");
    TC_Close_Segment();
    TC_Update_Display();
    ASSERT_EQ(msw_data(display)->window, window);
    platform::Rect after;
    ui::get_window_rect(window, after);
    const platform::Rect desktop = ui::desktop_rect();
    // A quarter of the screen to the right and a quarter up.
    EXPECT_NEAR(after.left - before.left, desktop.width() / 4, 2);
    // Subscreen y grows upwards and window rows grow downwards, so a move up makes top smaller and
    // the difference is taken the other way round than for left.
    EXPECT_NEAR(before.top - after.top, desktop.height() / 4, 2);
    EXPECT_EQ(after.width(), before.width());
    EXPECT_EQ(after.height(), before.height());
}

/* The subscreen of a display's segment, or false when it has none. */
bool segment_subscreen(const char *path, float s[4])
{
    char options[1024] = {};
    TC_Open_Segment(path);
    TC_Show_Driver_Options(options);
    TC_Close_Segment();
    const char *at = std::strstr(options, "subscreen=(");
    // All four numbers must be read for the answer to be true. After false the array may be partly
    // filled, so callers check the result first.
    return at && std::sscanf(at, "subscreen=(%f,%f,%f,%f)", &s[0], &s[1], &s[2], &s[3]) == 4;
}

/* A window the user widened is found wider by the next update, at its
 * start, while the update has its picture open: the update draws at the
 * new size, the segment's subscreen follows once the update is over, and
 * a later update that folds the driver options again keeps the window as
 * the user left it. */
TEST_F(MswDeviceTest, AWindowWidenedBeforeAnUpdateKeepsItsNewSizeAndSubscreen)
{
    const char *path = "?driver/msw/widened";
    // Stretching lets the window take any shape (without it the driver
    // keeps the window's first aspect ratio).
    tt_display *display = open_display(
        "widened", "subscreen=(-0.5,0.5,-0.5,0.5), subscreen moving, subscreen resizing, subscreen stretching");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    const platform::Handle window = msw->window;
    ASSERT_NE(window, platform::kNullHandle);
    platform::Rect outer, client;
    ui::get_window_rect(window, outer);
    ui::get_client_rect(window, client);
    // The frame keeps its thickness, so 100 pixels more on the outside are 100 more inside.
    const int32_t wider = client.width() + 100;

    // The window is resized through the desktop, as a user would do it, and not through the
    // driver. The driver learns of it in the update that follows.
    ASSERT_EQ(ui::set_window_pos(window, outer.left, outer.top, outer.width() + 100, outer.height(), ui::kPosNoZOrder),
              platform::Status::Ok);
    TC_Update_Display();
    EXPECT_EQ(display->geometry.pixel_size[0], wider) << "drawn at the new size";
    float s[4] = {};
    ASSERT_TRUE(segment_subscreen(path, s));
    // A hundred pixels more of the desktop's width move the right edge.
    const platform::Rect desktop = ui::desktop_rect();
    // The desktop's width spans 2 subscreen units, from -1 to 1. On a desktop 1000 pixels wide,
    // 100 pixels would be 0.2.
    const float step = 100.0f * 2.0f / static_cast<float>(desktop.width());
    EXPECT_NEAR(s[0], -0.5f, 0.01f);
    EXPECT_NEAR(s[1], 0.5f + step, 0.01f);
    EXPECT_NEAR(s[2], -0.5f, 0.01f);
    EXPECT_NEAR(s[3], 0.5f, 0.01f);

    // An attribute of the display's segment changes: the next update folds
    // the driver options again and finds the window where it is.
    TC_Open_Segment(path);
    // The colour itself does not matter. It makes the driver options fold again, and an old
    // subscreen still stored in the segment would pull the window back to its first width.
    TC_Set_Color("window=red");
    TC_Close_Segment();
    TC_Update_Display();
    platform::Rect again, client_again;
    ui::get_window_rect(window, again);
    ui::get_client_rect(window, client_again);
    EXPECT_EQ(again.width(), outer.width() + 100);
    EXPECT_EQ(client_again.width(), wider);
    EXPECT_EQ(display->geometry.pixel_size[0], wider);
}

} // namespace

namespace {

TEST_F(MswDeviceTest, TheLandscapeOptionTurnsThePrinterPageExceptFromTheEnvironment)
{
    const fs::path pages = folder_ / "pages";
    fs::create_directories(pages);
    namespace config = platform::config;
    ASSERT_EQ(config::set_profile_string("windows", "device", "Test Printer,testdrv,LPT1:"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "folder", pages.string()), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "width", "200"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "height", "300"), platform::Status::Ok);
    struct row {
        const char *options;
        int32_t width, height;
    };
    // Landscape swaps the page's two sides, 200 by 300 becoming 300 by 200. With the value
    // "environment" the page keeps the size the printer is set up with.
    const row rows[] = {
        {"no landscape orientation", 200, 300},
        {"landscape orientation", 300, 200},
        {"landscape orientation=environment", 200, 300},
    };
    for (const row &r : rows) {
        tt_display *display = open_display("printer", r.options);
        ASSERT_NE(display, nullptr) << r.options;
        EXPECT_EQ(display->device.pixels[0], r.width) << r.options;
        EXPECT_EQ(display->device.pixels[1], r.height) << r.options;
        // The rows share one instance name, so each display must be gone before the next opens
        // with other options.
        TC_Delete_Segment("?driver/msw/printer");
    }
}

} // namespace

namespace {

/* The pixel of a window's client surface at (x, y), top row first, as
 * 0xRRGGBB. */
uint32_t client_pixel(platform::Handle window, int32_t x, int32_t y)
{
    // The surface is asked for with 4 bytes a pixel. A missing surface or a point outside it gives
    // 0xFFFFFFFF, which cannot be mistaken for a colour because real results have an empty top
    // byte.
    std::shared_ptr<ui::Surface> surface = ui::client_surface(window, 4);
    if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height)
        return 0xFFFFFFFFu;
    // Rows are stepped by the stride, which may be larger than 4 times the width. The bytes lie in
    // the order blue, green, red, so the next line takes red from px[2].
    const uint8_t *px = surface->pixels.data() + static_cast<size_t>(y) * surface->stride + 4 * x;
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

TEST_F(MswDeviceTest, AnUpdateGrowsTheBackBufferToAWindowLargerThanTheDesktop)
{
    tt_display *display = open_display("large", "double-buffering, no border, no control area");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_TRUE(msw->double_buffering);
    const platform::Rect desktop = ui::desktop_rect();
    // This time the buffer is not grown by a direct call. The update itself has to notice that the
    // client area has outgrown it.
    ASSERT_EQ(ui::move_window(msw->window, 0, 0, desktop.width() + 300, desktop.height() + 200, true),
              platform::Status::Ok);
    platform::Rect client;
    ui::get_client_rect(msw->window, client);
    TC_Open_Segment("?driver/msw/large");
    // Without its frame the window is plain green, so a pixel close to the picture's edge must be
    // green as well.
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=green");
    TC_Close_Segment();
    TC_Update_Display();
    // The same driver data shows that the display was not started anew, so the buffer grew in
    // place and msw may still be read.
    ASSERT_EQ(msw_data(display), msw);
    EXPECT_GE(msw->back_size[0], client.width());
    EXPECT_GE(msw->back_size[1], client.height());
    // The picture keeps the display's size in pixels, at the bottom left
    // of the client area; its top rows reach the window through the
    // buffer.
    const int32_t height = display->geometry.pixel_size[1];
    ASSERT_GT(client.height(), desktop.height());
    // The picture sits at the bottom, so its first row is the client height less its own height.
    // With 900 rows and a picture of 700, the pixel is read in row 205, five rows inside.
    EXPECT_EQ(client_pixel(msw->window, 5, client.height() - height + 5), 0x00FF00u);
}

TEST_F(MswDeviceTest, EveryPictureOfThePrinterIsOnePageAndStoppingEndsTheJob)
{
    const fs::path pages = folder_ / "pages";
    fs::create_directories(pages);
    namespace config = platform::config;
    ASSERT_EQ(config::set_profile_string("windows", "device", "Test Printer,testdrv,LPT1:"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "folder", pages.string()), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "width", "200"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "height", "300"), platform::Status::Ok);
    auto page_count = [&] {
        int count = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(pages))
            ++count;
        return count;
    };
    // The polygon is inserted before the display opens, so the update in open_display prints it as
    // the first page.
    TC_Open_Segment("?driver/msw/printer");
    TC_Set_Color("faces=red");
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    tt_display *display = open_display("printer");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_NE(msw->drawing_dc, platform::kNullHandle);
    EXPECT_NE(msw->document_started, 0);
    // The folder is new and this is the first display, so the count is exact: one page now and one
    // more after the colour changes.
    EXPECT_EQ(page_count(), 1);
    TC_Open_Segment("?driver/msw/printer");
    TC_Set_Color("faces=blue");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(page_count(), 2);
    const platform::Handle dc = msw->drawing_dc;
    TC_Delete_Segment("?driver/msw/printer");
    EXPECT_EQ(gdi::object_type(dc), gdi::ObjectKind::None);  // deleted, which ended the job
    // The pages hold the pictures: red, then blue, in the page's middle.
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(pages))
        files.push_back(entry.path().string());
    // A directory is listed in no fixed order. Sorting by name brings the pages into the order in
    // which they were printed, which the red and blue checks rely on.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    platform::image::Image first, second;
    ASSERT_EQ(platform::image::load_file(files[0], first), platform::Status::Ok);
    ASSERT_EQ(platform::image::load_file(files[1], second), platform::Status::Ok);
    // The offset of the middle pixel in an array of 4 bytes a pixel: for 200 by 300 it is (150 *
    // 200 + 100) * 4 = 120400. Red is at that offset and blue two bytes on. Both pages have the
    // same size, so one offset serves for both.
    const size_t middle = (static_cast<size_t>(first.height / 2) * first.width + first.width / 2) * 4;
    EXPECT_EQ(first.rgba[middle], 255);
    EXPECT_EQ(first.rgba[middle + 2], 0);
    EXPECT_EQ(second.rgba[middle], 0);
    EXPECT_EQ(second.rgba[middle + 2], 255);
}

} // namespace
