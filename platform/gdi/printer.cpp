/*
 * printer.cpp - printer DCs: the default printer from the profile, page
 * surfaces of the configured size, resolution and colour count, and each
 * finished page written as a PNG file through platform/image.
 *
 * A printer "device,driver,port" is configured in the profile section
 * "printer <device>" with the keys "width" and "height" (page pixels,
 * portrait; default 850 x 1100), "resolution" (dots per inch, default 100),
 * "colors" (2 for a monochrome printer, default 16777216) and "folder" (the
 * output folder; required). A page holds at most as many pixels as the
 * image writer takes (platform/image's kMaxPixels); a larger configured page
 * is refused when the DC is made. Pages go to "<device>-page-<n>.png" in that
 * folder with the first n that names no file yet; an existing file is never
 * overwritten, and the device name is reduced to a safe file-name stem so
 * that nothing is written outside the folder.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/base/named_files.h"
#include "platform/config/config.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/image/image.h"

namespace platform::gdi {

using namespace detail;

namespace {

constexpr int32_t kMaxPageSide = 16384;

/* A number of the printer's section: fallback when absent, false when it
 * is not a number in lo..hi. */
bool profile_int(const std::string &section, const char *key, int32_t fallback, int32_t lo, int32_t hi, int32_t &out)
{
    std::string v = config::get_profile_string(section, key, "");
    if (v.empty()) {
        out = fallback;
        return true;
    }
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno != 0 || !end || *end != 0 || n < lo || n > hi)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

std::string safe_stem(std::string_view device)
{
    std::string s;
    for (char c : device)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (s.empty())
        s = "printer";
    return s.substr(0, 64);
}

void clear_page(Bitmap &b)
{
    // White: all bits set in both formats.
    std::fill(b.bits.begin(), b.bits.end(), 0xFF);
}

bool write_page(Dc &dc)
{
    auto page = get_as<Bitmap>(dc.bitmap, ObjectKind::Bitmap);
    if (!page || !dc.job)
        return false;
    Target t = target_of_bitmap(page);
    image::Image img;
    img.width = static_cast<uint32_t>(page->width);
    img.height = static_cast<uint32_t>(page->height);
    img.dpi_x = img.dpi_y = dc.dpi;
    img.rgba.resize(size_t(img.width) * img.height * 4);
    for (int32_t y = 0; y < page->height; ++y)
        for (int32_t x = 0; x < page->width; ++x) {
            ColorRef c = color_of_raw(t, t.get(x, y));
            uint8_t *p = &img.rgba[(size_t(y) * img.width + x) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    std::vector<uint8_t> png;
    if (image::encode(img, image::Format::Png, png) != Status::Ok)
        return false;
    for (uint32_t n = dc.job->pages_written + 1; n < 1000000; ++n) {
        std::string path = dc.job->folder + "/" + dc.job->stem + "-page-" + std::to_string(n) + ".png";
        // A new file only: nothing at the name is written through, not
        // even a link to nothing.
        int fd = files::create_new_file(path, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // never overwrite an earlier page or another job's file
            return false;
        }
        size_t done = 0;
        bool written = true;
        while (written && done < png.size()) {
            ssize_t w = ::write(fd, png.data() + done, png.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            written = w > 0;
            if (written)
                done += static_cast<size_t>(w);
        }
        if (::close(fd) != 0)
            written = false;
        if (!written) {
            // Only the file this call made goes: its name was free.
            files::remove_file(path);
            return false;
        }
        dc.job->pages_written = n;
        clear_page(*page);
        dc.dirty = Rect{};
        return true;
    }
    return false;
}

} // namespace

namespace detail {

bool printer_end_page(Dc &dc)
{
    if (!dc.job || dc.job->ended)
        return false;
    return write_page(dc);
}

void printer_end_job(Dc &dc)
{
    if (!dc.job || dc.job->ended)
        return;
    // A page drawn on but never ended is still printed.
    if (!dc.dirty.empty())
        write_page(dc);
    dc.job->ended = true;
}

} // namespace detail

std::string default_printer_entry()
{
    return config::get_profile_string("windows", "device", "");
}

Handle create_printer_dc(std::string_view driver, std::string_view device, std::string_view port,
                         const DeviceMode *mode)
{
    if (device.empty() || device.size() > 255)
        return fail(kErrorInvalidParameter, kNullHandle);
    // Only the configured printer exists: the default printer's entry names it.
    std::string entry = default_printer_entry();
    std::string want = std::string(device) + "," + std::string(driver) + "," + std::string(port);
    if (entry.empty() || entry != want)
        return fail(kErrorInvalidParameter, kNullHandle);
    std::string section = "printer " + std::string(device);
    std::string folder = config::get_profile_string(section, "folder", "");
    if (folder.empty())
        return fail(kErrorInvalidParameter, kNullHandle);
    int32_t w, h, dpi, colors;
    if (!profile_int(section, "width", 850, 1, kMaxPageSide, w) ||
        !profile_int(section, "height", 1100, 1, kMaxPageSide, h) ||
        !profile_int(section, "resolution", 100, 1, 4800, dpi) ||
        !profile_int(section, "colors", 16777216, 2, 16777216, colors))
        return fail(kErrorInvalidParameter, kNullHandle);
    if (mode && (mode->fields & kDeviceModeOrientation) && mode->orientation == 2)
        std::swap(w, h);
    // Every page ends as a PNG file, so a page the image writer would refuse
    // is refused here, before anything is drawn on it: otherwise each
    // end_page of the job would fail and no page would ever be written.
    if (image::check_dimensions(uint64_t(w), uint64_t(h)) != Status::Ok)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto page = std::make_shared<Bitmap>();
    page->width = w;
    page->height = h;
    page->format = colors <= 2 ? PixelFormat::Mono1 : PixelFormat::Bgrx32;
    uint64_t bits = colors <= 2 ? 1 : 32;
    uint64_t stride = ((uint64_t(w) * bits + 31) / 32) * 4;
    if (stride * uint64_t(h) > kMaxBitmapBytes)
        return fail(kErrorNotEnoughMemory, kNullHandle);
    page->stride = static_cast<int32_t>(stride);
    page->bits.assign(static_cast<size_t>(stride * uint64_t(h)), 0xFF);
    if (page->format == PixelFormat::Mono1)
        page->table = {0x000000, 0xFFFFFF};
    page->stock = true; // belongs to the DC
    Handle bmp = objects().insert(page);
    auto dc = std::make_shared<Dc>(ObjectKind::DC);
    dc->type = DcType::Printer;
    dc->st.pen = stock_object(Stock::BlackPen);
    dc->st.brush = stock_object(Stock::WhiteBrush);
    dc->st.font = stock_object(Stock::SystemFont);
    dc->st.palette = stock_object(Stock::DefaultPalette);
    dc->bitmap = bmp;
    dc->own_bitmap = bmp;
    dc->printer_device = true;
    dc->page_width = w;
    dc->page_height = h;
    dc->dpi = dpi;
    dc->colors = colors;
    dc->job = std::make_unique<PrintJob>();
    dc->job->folder = folder;
    dc->job->stem = safe_stem(device);
    Handle hdc = objects().insert(dc);
    dc->self = hdc;
    return hdc;
}

int start_doc(Handle dc_handle, std::string_view)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Printer)
        return fail(kErrorInvalidHandle, -1);
    dc->job->ended = false;
    return 1;
}

int start_page(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Printer || dc->job->ended)
        return fail(kErrorInvalidHandle, -1);
    return 1;
}

int end_page(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Printer)
        return fail(kErrorInvalidHandle, -1);
    return printer_end_page(*dc) ? 1 : -1;
}

int end_doc(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc || dc->type != DcType::Printer)
        return fail(kErrorInvalidHandle, -1);
    printer_end_job(*dc);
    return 1;
}

} // namespace platform::gdi
