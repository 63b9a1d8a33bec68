/*
 * view_overlay.cpp - the overlay buttons drawn over a view (see
 * view_overlay.h).
 *
 * Each button is drawn as one opaque RGB image: its plate with the picture
 * composed onto it (alpha blended, at half strength when disabled) and, for
 * a pressed button, a rim. One image per button keeps the plate's pixels
 * exact: no lighting, shading or rasterisation of faces comes between the
 * colours chosen here and the window.
 */
#include "platform/nevraview/view_overlay.h"

#include <algorithm>
#include <cstring>

#include "graphics/manager/EDbImage.h"
#include "platform/nevraview/documents.h"

namespace nevraview {
namespace {

constexpr char kSegmentName[] = "overlay buttons";

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kPlate{0xD8, 0xD8, 0xD8};
constexpr Rgb kHoverPlate{0xFF, 0xFF, 0xFF};
constexpr Rgb kPressedPlate{0x99, 0xC2, 0xF0};
constexpr Rgb kRim{0x20, 0x40, 0x80};

// Gives null for a picture without pixels or with an empty side, so the layout and the drawing
// need only a null test.
EDbImage *shown_picture(EDocUI_Cmd *button, bool hovered)
{
    EDbImage *image = button->GetShownImage(hovered);
    return image && image->GetData() && image->GetWidth() > 0 && image->GetHeight() > 0 ? image : nullptr;
}

/* The picture's size, or kEmptySize square without one. */
void picture_size(EDbImage const *image, int32_t &w, int32_t &h)
{
    w = image ? image->GetWidth() : ViewOverlay::kEmptySize;
    h = image ? image->GetHeight() : ViewOverlay::kEmptySize;
}

// Mixes one colour channel, rounding to nearest by adding 127 before the division. Alpha must lie
// in 0 to 255, or the unsigned subtraction wraps. Black over 216 at alpha 127 gives (0 + 216 * 128
// + 127) / 255 = 108.
uint8_t blend(uint8_t over, uint8_t under, unsigned alpha)
{
    return static_cast<uint8_t>((over * alpha + under * (255u - alpha) + 127u) / 255u);
}

/* Whether key names a live segment (quietly: a key of nothing answers
 * false rather than an error). */
bool is_segment(TC_Key key)
{
    if (key == -1)
        return false;
    char type[64] = "";
    TC_Show_Key_Type(key, type);
    return std::strcmp(type, "segment") == 0;
}

} // namespace

ViewOverlay::ViewOverlay(EDocument *document) : mDocument(document) {}

// The key is checked first because the segment may never have been made, or may already have gone
// together with the view's segments.
ViewOverlay::~ViewOverlay()
{
    if (is_segment(mSegment))
        TC_Delete_By_Key(mSegment);
}

// Places the plates from right to left, each one starting from the left edge of the one before.
// With width 800 and two 16 pixel pictures, the first plate spans 770 to 792 and the second 744 to
// 766, both from 8 to 30 down.
std::vector<ViewOverlay::Shown> ViewOverlay::Layout(int32_t width) const
{
    std::vector<Shown> shown;
    EDocUI_Cmd_Mgr *commands = mDocument ? mDocument->UI()->CmdMgr() : nullptr;
    if (!commands)
        return shown;
    int32_t right = width - kMargin;
    for (int32_t id : commands->Ids()) {
        auto *button = dynamic_cast<EDocUI_Cmd *>(commands->GetCommand(id));
        if (!button)
            continue;
        // Hover and pressed states count only for an enabled button, so a disabled one keeps its
        // plain plate whatever its command reports.
        bool const enabled = button->IsEnabled();
        EDbImage *image = shown_picture(button, enabled && mHover == id);
        int32_t w = 0, h = 0;
        picture_size(image, w, h);
        platform::Rect plate{right - w - 2 * kPad, kMargin, right, kMargin + h + 2 * kPad};
        shown.push_back({id, plate, enabled, enabled && button->IsSelected(), image});
        right = plate.left - kGap;
    }
    return shown;
}

bool ViewOverlay::Refresh(int32_t width, int32_t height)
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!view || view->GetViewKey() == -1 || width <= 0 || height <= 0)
        return false;
    std::vector<Shown> buttons = Layout(width);
    // The hovered number is compared separately because Shown does not hold it, and a hover may
    // change just the plate's colour. mDrawn forces the first drawing even when there are no
    // buttons.
    if (mDrawn && buttons == mShown && width == mWidth && height == mHeight && mHover == mDrawnHover)
        return false;
    Draw(buttons, width, height);
    // The layout is kept only once it has been drawn, so ButtonAt and ButtonRect answer for the
    // plates in the segment and not for a newer state.
    mShown = std::move(buttons);
    mWidth = width;
    mHeight = height;
    mDrawnHover = mHover;
    mDrawn = true;
    return true;
}

// Relies on Refresh having checked the view, its key and a size above zero; the divisions by width
// and height below need the last.
void ViewOverlay::Draw(std::vector<Shown> const &buttons, int32_t width, int32_t height)
{
    TolvarView *view = mDocument->GetView();
    TC_Open_Segment_By_Key(view->GetViewKey());
    // The segment is made while the view's segment is open, which puts it below that one. Its
    // attributes are set only here, and it is made again if it was deleted along with its parent.
    if (!is_segment(mSegment)) {
        mSegment = TC_KOpen_Segment(kSegmentName);
        TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        TC_Set_Heuristics("no hidden surfaces");
        TC_Set_Rendering_Options("depth range = (0, 0.001)");
        TC_Set_Selectability("everything = off");
        TC_Set_Visibility("images = on, cutting planes = off, lights = off");
        TC_Close_Segment();
    }
    TC_Close_Segment();

    TC_Open_Segment_By_Key(mSegment);
    // Removes only the old images; the camera and the other attributes set at creation stay.
    TC_Flush_Contents(".", "geometry");
    std::vector<uint8_t> pixels;
    for (Shown const &b : buttons) {
        int32_t const w = b.plate.width(), h = b.plate.height();
        // Pressed outranks hovered, so a pressed button keeps its blue plate under the pointer.
        Rgb const plate = b.selected ? kPressedPlate : (b.enabled && b.id == mHover) ? kHoverPlate : kPlate;
        // Three bytes a pixel, rows packed without padding from the top: a 22 by 22 plate takes
        // 1452 bytes, and pixel (1, 2) starts at byte 135.
        pixels.assign(static_cast<size_t>(w) * h * 3, 0);
        auto const *image = static_cast<EDbImage const *>(b.image);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t *out = &pixels[(static_cast<size_t>(y) * w + x) * 3];
                Rgb c = plate;
                // Shifts plate pixels to picture pixels; the border of kPad pixels falls outside
                // the picture and keeps the plate's colour.
                int32_t const px = x - kPad, py = y - kPad;
                if (image && px >= 0 && py >= 0 && px < image->GetWidth() && py < image->GetHeight()) {
                    EColor const p = image->GetPixel(px, py);
                    // The clamp keeps alpha in the range blend needs. Halving comes after it, so
                    // an opaque pixel of a disabled button gets 127.
                    unsigned alpha = static_cast<unsigned>(std::clamp(p.GetAlpha(), 0, 255));
                    if (!b.enabled)
                        alpha /= 2;
                    c = {blend(static_cast<uint8_t>(p.GetRed()), plate.r, alpha),
                         blend(static_cast<uint8_t>(p.GetGreen()), plate.g, alpha),
                         blend(static_cast<uint8_t>(p.GetBlue()), plate.b, alpha)};
                }
                // Applied after the picture is blended, so the one pixel rim is never covered by
                // it.
                if (b.selected && (x == 0 || y == 0 || x == w - 1 || y == h - 1))
                    c = kRim;
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
            }
        }
        // The image is centred on its point: the middle of the plate, in
        // window units (-1 .. 1 across, y up).
        double const cx = 2.0 * (b.plate.left + w / 2.0) / width - 1.0;
        // Pixel rows count downwards but window units upwards, hence the subtraction. A plate from
        // 8 to 30 in a window 600 high has its middle at 19, giving 1 - 38 / 600, about 0.937.
        double const cy = 1.0 - 2.0 * (b.plate.top + h / 2.0) / height;
        TC_Insert_Image(cx, cy, 0.0, "RGB", w, h, pixels.data());
    }
    TC_Close_Segment();
}

// Plates are kGap apart and do not overlap, so the first hit is the only one.
int32_t ViewOverlay::ButtonAt(int32_t x, int32_t y) const
{
    for (Shown const &b : mShown) {
        if (b.plate.contains(x, y))
            return b.id;
    }
    return 0;
}

// Asks the command manager instead of the drawn layout, so a button disabled since the last
// Refresh is refused at once.
bool ViewOverlay::IsClickable(int32_t id) const
{
    EDocUI_Cmd_Mgr *commands = mDocument ? mDocument->UI()->CmdMgr() : nullptr;
    auto *button = commands ? dynamic_cast<EDocUI_Cmd *>(commands->GetCommand(id)) : nullptr;
    return button && button->IsEnabled();
}

// Leaves out untouched when it answers false.
bool ViewOverlay::ButtonRect(int32_t id, platform::Rect &out) const
{
    for (Shown const &b : mShown) {
        if (b.id == id) {
            out = b.plate;
            return true;
        }
    }
    return false;
}

} // namespace nevraview
