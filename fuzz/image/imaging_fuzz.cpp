// Fuzz target: bytes through the imaging library the add-in loads by name,
// as the stamp list uses it: a bitmap made from the bytes, cloned whole as
// 32-bit ARGB, its pixels locked for reading and writing and unlocked, and
// a GDI bitmap made of it. Every step must either succeed or answer a
// failure status; what a success hands out must hold its declared size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "platform/image/imaging/imaging.h"
#include "platform/ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool headless = platform::ui::select_backend(platform::ui::Backend::Headless) == platform::Status::Ok;
    (void)headless;
    uintptr_t token = 0;
    ImagingStartupInput input;
    if (nevra_imaging_startup(&token, &input, nullptr) != kImagingOk)
        std::abort();
    ImagingImage *img = nullptr;
    if (nevra_imaging_bitmap_from_memory(data, size, &img) == kImagingOk) {
        uint32_t w = 0, h = 0;
        if (nevra_imaging_image_width(img, &w) != kImagingOk || nevra_imaging_image_height(img, &h) != kImagingOk ||
            w == 0 || h == 0)
            std::abort();
        ImagingImage *clone = nullptr;
        if (nevra_imaging_clone_area(0, 0, int32_t(w), int32_t(h), kImagingFormat32bppArgb, img, &clone) != kImagingOk)
            std::abort();
        ImagingBitmapData bits;
        if (nevra_imaging_lock_bits(clone, nullptr, kImagingLockRead | kImagingLockWrite, kImagingFormat32bppArgb,
                                    &bits) != kImagingOk ||
            bits.width != w || bits.height != h || bits.stride != int32_t(w * 4))
            std::abort();
        // Touch the first and the last pixel of the locked rows.
        auto *p = static_cast<uint8_t *>(bits.scan0);
        p[0] ^= 1;
        p[size_t(bits.stride) * (h - 1) + (w - 1) * 4 + 3] ^= 1;
        if (nevra_imaging_unlock_bits(clone, &bits) != kImagingOk)
            std::abort();
        // A GDI bitmap of a reasonable picture (the big ones cost time, not
        // coverage); one wider or taller than a GDI bitmap may be is refused.
        if (uint64_t(w) * h <= (uint64_t(1) << 20)) {
            platform::Handle hbm = platform::kNullHandle;
            const bool fits = w <= uint32_t(platform::gdi::kMaxBitmapSide) && h <= uint32_t(platform::gdi::kMaxBitmapSide);
            ImagingStatus made = nevra_imaging_make_gdi_bitmap(clone, &hbm, 0xFFFFFFFF);
            if (fits ? made != kImagingOk : (made != kImagingInvalidParameter || hbm != platform::kNullHandle))
                std::abort();
            platform::gdi::delete_object(hbm);
        }
        nevra_imaging_dispose_image(clone);
        nevra_imaging_dispose_image(img);
    } else if (img != nullptr) {
        std::abort();
    }
    nevra_imaging_shutdown(token);
    return 0;
}
