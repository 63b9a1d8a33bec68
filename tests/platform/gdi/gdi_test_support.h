// Shared fixture of the GDI layer tests: the headless desktop in true
// colour, and a white 32 x 32 memory bitmap with helpers to read it.
#pragma once

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"

namespace gditest {

using namespace platform;
using namespace platform::gdi;

// Gives a test a memory DC holding a 32 x 32 bitmap painted white, and takes it all down
// afterwards. Tests draw through dc_ and judge the result by reading pixels back, singly or with
// count(). A colour keeps red in its low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr ColorRef kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000;

class MemoryCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
        set_display_mode(DisplayMode::TrueColor);
        dc_ = create_memory_dc(kNullHandle);
        ASSERT_NE(dc_, kNullHandle);
        screen_ = get_dc(kNullHandle);
        bmp_ = create_compatible_bitmap(screen_, 32, 32);
        ASSERT_NE(bmp_, kNullHandle);
        old_bmp_ = select_object(dc_, bmp_);
        clear(kWhite);
    }

    void TearDown() override
    {
        // Putting the old bitmap back first means bmp_ is no longer selected into dc_ when it is
        // deleted.
        select_object(dc_, old_bmp_);
        delete_object(bmp_);
        delete_dc(dc_);
        release_dc(kNullHandle, screen_);
    }

    void clear(ColorRef c)
    {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                set_pixel(dc_, x, y, c);
    }

    int count(ColorRef c) const
    {
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                n += get_pixel(dc_, x, y) == c;
        return n;
    }

    Handle dc_ = kNullHandle, screen_ = kNullHandle, bmp_ = kNullHandle, old_bmp_ = kNullHandle;
};

} // namespace gditest
