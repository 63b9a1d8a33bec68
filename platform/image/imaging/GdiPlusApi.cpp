/*
 * GdiPlusApi.cpp - the loader of the imaging table: dlopen from the
 * program's folder, dlsym of every entry, start-up, and the count of loads
 * the tables hold.
 */
#include "platform/image/imaging/GdiPlusApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// Goes up once dlopen has succeeded and down beside each dlclose, so a Load that fails after
// opening the library leaves the count as it was.
std::atomic<int> g_loads{0};

// Guards library_name(). Both are built on first use, so SetLibraryName works even when called
// from another file's static initialiser.
std::mutex &name_mutex()
{
    static std::mutex m;
    return m;
}

std::string &library_name()
{
    static std::string name;
    return name;
}

// Answers the folder with its closing slash, so a file name can be appended directly:
// "/opt/app/bin/tool" gives "/opt/app/bin/". An unreadable link gives an empty string, which Load
// takes as failure.
std::string program_folder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero; the string is built from the returned length instead.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/* Stores the address of symbol into field; false when it is missing. */
template <typename Fn>
bool look_up(void *library, Fn &field, const char *symbol)
{
    void *address = dlsym(library, symbol);
    if (!address)
        return false;
    static_assert(sizeof(Fn) == sizeof(void *), "entries are plain function pointers");
    // The bytes are copied because standard C++ does not guarantee a cast from an object pointer
    // to a function pointer.
    std::memcpy(&field, &address, sizeof field);
    return true;
}

} // namespace

bool GdiPlusApi::Load()
{
    // A table that is already loaded gives up its handle first; otherwise the new handle would
    // overwrite it and the old load would never be closed.
    Unload();
    std::string file;
    {
        std::lock_guard<std::mutex> lock(name_mutex());
        // The name is copied under the lock, so dlopen below runs without holding it.
        file = library_name().empty() ? "libNevraImaging.so" : library_name();
    }
    const std::string folder = program_folder();
    // A name with a slash is refused, so "../other.so" cannot lead out of the program's folder.
    if (folder.empty() || file.find('/') != std::string::npos)
        return false;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    void *library = dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    module = library;
    ++g_loads;
    // The chain stops at the first missing symbol, leaving the later fields null; the failure
    // branch below then clears those already filled.
    bool all = look_up(library, GdiplusShutdown, "nevra_imaging_shutdown") &&
               look_up(library, GdiplusStartup, "nevra_imaging_startup") &&
               look_up(library, GdipGetImageWidth, "nevra_imaging_image_width") &&
               look_up(library, GdipGetImageHeight, "nevra_imaging_image_height") &&
               look_up(library, GdipGetImageHorizontalResolution, "nevra_imaging_image_dpi_x") &&
               look_up(library, GdipGetImageVerticalResolution, "nevra_imaging_image_dpi_y") &&
               look_up(library, GdipBitmapSetResolution, "nevra_imaging_set_resolution") &&
               look_up(library, GdipCreateBitmapFromFile, "nevra_imaging_bitmap_from_file") &&
               look_up(library, GdipCreateBitmapFromGdiDib, "nevra_imaging_bitmap_from_dib") &&
               look_up(library, GdipCreateBitmapFromScan0, "nevra_imaging_bitmap_from_scan0") &&
               look_up(library, GdipDisposeImage, "nevra_imaging_dispose_image") &&
               look_up(library, GdipCreateHBITMAPFromBitmap, "nevra_imaging_make_gdi_bitmap") &&
               look_up(library, GdipCreateBitmapFromResource, "nevra_imaging_bitmap_from_resource") &&
               look_up(library, GdipLoadImageFromFile, "nevra_imaging_load_image_from_file") &&
               look_up(library, GdipSaveImageToFile, "nevra_imaging_save_image_to_file") &&
               look_up(library, GdipGetImageEncodersSize, "nevra_imaging_encoders_size") &&
               look_up(library, GdipGetImageEncoders, "nevra_imaging_encoders") &&
               look_up(library, GdipBitmapLockBits, "nevra_imaging_lock_bits") &&
               look_up(library, GdipBitmapUnlockBits, "nevra_imaging_unlock_bits") &&
               look_up(library, GdipCreateSolidFill, "nevra_imaging_solid_fill") &&
               look_up(library, GdipCreateHatchBrush, "nevra_imaging_hatch_brush") &&
               look_up(library, GdipFillRectangle, "nevra_imaging_fill_rectangle") &&
               look_up(library, GdipDrawImage, "nevra_imaging_draw_image") &&
               look_up(library, GdipGetImageGraphicsContext, "nevra_imaging_image_graphics") &&
               look_up(library, GdipCloneBitmapAreaI, "nevra_imaging_clone_area") &&
               look_up(library, GdipDeleteGraphics, "nevra_imaging_delete_graphics");
    uintptr_t started = 0;
    // Start-up is called only when all the entries were found. The reset of the table keeps
    // startupInput, so the same table can try Load again.
    if (!all || GdiplusStartup(&started, &startupInput, nullptr) != kImagingOk) {
        // Nothing is left started: release the library and forget the entries.
        *this = GdiPlusApi{.startupInput = startupInput};
        dlclose(library);
        --g_loads;
        return false;
    }
    token = started;
    return true;
}

// Shut-down has to come before dlclose, since its code lies in the library being released.
void GdiPlusApi::Unload()
{
    if (!module)
        return;
    if (GdiplusShutdown)
        GdiplusShutdown(token);
    // The handle is saved first because the reset on the next line nulls module.
    void *library = module;
    *this = GdiPlusApi{.startupInput = startupInput};
    dlclose(library);
    --g_loads;
}

int GdiPlusApi::LoadCount() { return g_loads.load(); }

void GdiPlusApi::SetLibraryName(const std::string &file)
{
    std::lock_guard<std::mutex> lock(name_mutex());
    library_name() = file;
}
