// Toolbars from a toolbar resource (images, texts, check and enable
// states, rows, item rectangles, clicks, tooltips asked of the parent),
// tooltips of tool windows, image lists with masks and overlays, and the
// bitmaps and icons of a resource module.
#include "tests/platform/ui/controls/controls_test_support.h"

using namespace ctltest;

namespace {

/* An encoded PNG of w x h pixels, each from colour(x, y) (0x00BBGGRR;
 * alpha 255). */
std::vector<uint8_t> png(int w, int h, const std::function<ColorRef(int, int)> &colour)
{
    // A ColorRef keeps red in its low byte while the image wants red first, so each pixel is taken
    // apart channel by channel: 0x0000FF becomes the bytes 255, 0, 0, 255.
    image::Image img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    // Four bytes a pixel; the cast comes first so that the whole product is computed as size_t.
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ColorRef c = colour(x, y);
            uint8_t *p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    std::vector<uint8_t> out;
    image::encode(img, image::Format::Png, out);
    return out;
}

// The strip's background is painted in this colour and the same value is passed when the strip is
// loaded, which is what makes those pixels transparent. Its three channels are equal, so it reads
// the same in either byte order.
constexpr ColorRef kMask = 0xC0C0C0;

// Registers toolbar 467 and bitmap 470 anew for each test. The bitmap is not tied to the toolbar:
// a test that wants pictures loads it as an image list and sets that on the control.
class ToolbarTest : public ControlsTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since the resources below are added to its
        // module.
        ControlsTest::SetUp();
        // A 0 stands for a separator and uses up neither an image nor a text. The entries
        // therefore sit at indices 0 to 5, while 33129, 33130, 33131 and 33134 take images 0, 1, 2
        // and 3.
        ASSERT_EQ(resource_add_toolbar(module_, 467, ToolbarTemplate{24, 24, {33129, 0, 33130, 33131, 0, 33134}}),
                  Status::Ok);
        // Four 24 x 24 images: red, green, blue, black squares of 16 pixels
        // on the mask colour.
        std::vector<uint8_t> strip = png(96, 24, [](int x, int y) -> ColorRef {
            const ColorRef colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
            // k is the image and lx the column inside it: x = 58 gives k = 2 and lx = 10, a blue
            // pixel when y is between 4 and 19.
            int k = x / 24, lx = x % 24;
            return (lx >= 4 && lx < 20 && y >= 4 && y < 20) ? colours[k] : kMask;
        });
        ASSERT_EQ(resource_add_bitmap(module_, 470, strip.data(), strip.size()), Status::Ok);
    }

    // Makes the toolbar that most tests start from, filled from resource 467; texts is handed on
    // to the loader to choose whether the buttons get text.
    Handle toolbar(bool texts)
    {
        // The mask leaves the low 16 bits of the style, 0x094C.
        Handle t = make("ToolbarWindow32", 0x5600094C & 0xFFFF, 0, 0, 300, 40, 0xE800);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a Handle does not allow.
        EXPECT_TRUE(load_toolbar_buttons(t, module_, 467, texts));
        return t;
    }
};

TEST_F(ToolbarTest, ButtonsComeFromTheResourceWithSeparatorsImagesAndSizes)
{
    Handle t = toolbar(false);
    // The count takes in the two separators beside the four buttons.
    EXPECT_EQ(send_message(t, kToolbarButtonCount, 0, 0), 6);
    EXPECT_EQ(send_message(t, kToolbarGetButtonSize, 0, 0), pack_point(31, 31)) << "7 larger than the images";
    ToolbarButton b;
    // Buttons are fetched by index, not by command, so 1 is the first separator.
    send_message(t, kToolbarGetButton, 1, reinterpret_cast<intptr_t>(&b));
    EXPECT_TRUE(b.style & kToolSeparator);
    send_message(t, kToolbarGetButton, 3, reinterpret_cast<intptr_t>(&b));
    EXPECT_EQ(b.command, 33131u);
    EXPECT_EQ(b.image, 2) << "the next image after 33129 and 33130";
    Rect r0, r1, r2;
    send_message(t, kToolbarGetItemRect, 0, reinterpret_cast<intptr_t>(&r0));
    send_message(t, kToolbarGetItemRect, 1, reinterpret_cast<intptr_t>(&r1));
    send_message(t, kToolbarGetItemRect, 2, reinterpret_cast<intptr_t>(&r2));
    // Items stand edge to edge: a 31-pixel button, a separator up to 31 + 8 = 39, then the next
    // button up to 39 + 31 = 70.
    EXPECT_EQ(r0, (Rect{0, 0, 31, 31}));
    EXPECT_EQ(r1, (Rect{31, 0, 39, 31})) << "an 8-pixel separator";
    EXPECT_EQ(r2, (Rect{39, 0, 70, 31}));
    // A load that fails must leave the buttons already there untouched, hence the second count.
    EXPECT_FALSE(load_toolbar_buttons(t, module_, 999, false)) << "no such toolbar";
    EXPECT_EQ(send_message(t, kToolbarButtonCount, 0, 0), 6);
}

TEST_F(ToolbarTest, StatesClicksAndTexts)
{
    Handle t = toolbar(true);
    // Each string ends in a zero, and the literal's own terminator adds the empty string that
    // closes the list.
    const char texts[] = "Reset\0Play\0Stop\0Loop\0";
    // The answer is the index of the first string added, 0 on a toolbar that had none.
    EXPECT_EQ(send_message(t, kToolbarAddString, 0, reinterpret_cast<intptr_t>(texts)), 0);
    std::string text;
    // Texts are handed to the buttons in order with separators passed over, so the third string
    // belongs to the third command, 33131, although that button has index 3.
    send_message(t, kToolbarGetButtonText, 33131, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "Stop");
    Rect r;
    send_message(t, kToolbarGetItemRect, 0, reinterpret_cast<intptr_t>(&r));
    EXPECT_GT(r.height(), 31) << "a line of text below the images";
    EXPECT_EQ(send_message(t, kToolbarIsButtonEnabled, 33129, 0), 1);
    // State messages name a button by its command, whereas the rectangle messages here take an
    // index.
    send_message(t, kToolbarEnableButton, 33129, 0);
    send_message(t, kToolbarCheckButton, 33134, 1);
    EXPECT_EQ(send_message(t, kToolbarIsButtonEnabled, 33129, 0), 0);
    EXPECT_EQ(send_message(t, kToolbarIsButtonChecked, 33134, 0), 1);
    // An unknown command answers -1, which keeps it apart from 0 for a button that is not checked.
    EXPECT_EQ(send_message(t, kToolbarIsButtonChecked, 4242, 0), -1);
    click(t, Point{r.left + 5, r.top + 5});
    // Nothing was cleared before this, so it also shows that loading, adding texts and changing
    // states sent the parent nothing.
    EXPECT_TRUE(heard().empty()) << "a disabled button sends nothing";
    Rect play;
    // Index 2 is 33130, since index 1 is a separator.
    send_message(t, kToolbarGetItemRect, 2, reinterpret_cast<intptr_t>(&play));
    click(t, Point{play.left + 5, play.top + 5});
    ASSERT_EQ(heard().size(), 1u);
    // A click reaches the parent as one command message with the button's command in wparam and
    // the toolbar's handle in lparam.
    EXPECT_EQ(heard()[0].message, uint32_t(kMsgCommand));
    EXPECT_EQ(command_id(heard()[0].wparam), 33130u);
    EXPECT_EQ(Handle(heard()[0].lparam), t);
}

TEST_F(ToolbarTest, RowsShareTheButtonsOut)
{
    // At 34 pixels the window is wide enough for one 31-pixel button but not for two, which need
    // 62.
    Handle t = make(kClassToolbar, kToolbarFlat, 0, 0, 34, 96, 0xE800);
    ASSERT_EQ(resource_add_toolbar(module_, 463, ToolbarTemplate{24, 24, {33006, 33008, 33017}}), Status::Ok);
    ASSERT_TRUE(load_toolbar_buttons(t, module_, 463, false));
    Rect bounds;
    // The toolbar writes the rectangle that holds all its rows into bounds: one button wide and 3
    // x 31 = 93 high.
    send_message(t, kToolbarSetRows, 3, reinterpret_cast<intptr_t>(&bounds));
    EXPECT_EQ(send_message(t, kToolbarGetRows, 0, 0), 3);
    EXPECT_EQ(bounds, (Rect{0, 0, 31, 93}));
    Rect third;
    send_message(t, kToolbarGetItemRect, 2, reinterpret_cast<intptr_t>(&third));
    // With one button to a row, the third starts at 2 x 31 = 62.
    EXPECT_EQ(third, (Rect{0, 62, 31, 93}));
}

TEST_F(ToolbarTest, ImagesAreDrawnThroughTheMaskAndTooltipsAskTheParent)
{
    Handle t = toolbar(false);
    // The strip is cut into images 24 pixels wide, so its 96 pixels give four.
    Handle list = image_list_load_bitmap(module_, 470, 24, 0, kMask);
    ASSERT_NE(list, kNullHandle);
    EXPECT_EQ(image_list_count(list), 4);
    ColorRef c;
    bool opaque;
    // The point (10, 10) lies inside the square, which covers 4 to 19 both ways, and (1, 1) below
    // lies in the margin of mask colour.
    ASSERT_TRUE(image_list_pixel(list, 1, 10, 10, &c, &opaque));
    EXPECT_EQ(c, 0x00FF00u);
    EXPECT_TRUE(opaque);
    ASSERT_TRUE(image_list_pixel(list, 1, 1, 1, &c, &opaque));
    EXPECT_FALSE(opaque) << "the mask colour is transparent";
    // Setting a list answers the one it replaces. The hot list answers 0 as well, even though the
    // normal list has just been set, so the two are kept apart.
    EXPECT_EQ(send_message(t, kToolbarSetImageList, 0, list), 0);
    EXPECT_EQ(send_message(t, kToolbarSetHotImageList, 0, list), 0);
    image::Image img = save_window_png(parent_, "toolbar");
    // Button 0 (image 0, red) and button 2 (image 1, green), the images
    // centred in their 31-pixel buttons: 3 pixels in, then 4 to the square.
    EXPECT_EQ(pixel_of(img, 3 + 10, 3 + 10), 0x0000FFu);
    // Button 2 starts at 39 because of the separator, which makes this the point (52, 13).
    EXPECT_EQ(pixel_of(img, 39 + 3 + 10, 3 + 10), 0x00FF00u);
    EXPECT_EQ(pixel_of(img, 3 + 1, 3 + 1), system_color(kColorButtonFace)) << "masked pixels show the face";
    // Resting on the third button asks the parent for 33130's tip.
    Handle tip = Handle(send_message(t, kToolbarGetTooltips, 0, 0));
    ASSERT_NE(tip, kNullHandle);
    // Earlier messages are dropped so that the check below sees what the hover alone causes.
    heard().clear();
    inject_mouse_move(t, Point{39 + 5, 5});
    drain();
    EXPECT_EQ(codes(), std::vector<int32_t>{kNotifyTooltipGetText});
    std::string shown;
    // The answer is 1 while a tip is showing and 0 when none is; the text goes into the string
    // passed along.
    EXPECT_EQ(send_message(tip, kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown)), 1);
    EXPECT_EQ(shown, "tip 33130");
    // The button is pressed and not released, so it is the press itself that must hide the tip.
    inject_mouse_button(t, MouseButton::Left, true, Point{39 + 5, 5});
    drain();
    EXPECT_EQ(send_message(tip, kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown)), 0) << "a press hides it";
    image_list_destroy(list);
}

/* True when every pixel of the box is a grey (its three channels within 2
 * of each other), and at least two greys differ: a picture shown faded,
 * not an empty button. */
bool greyed_picture(const image::Image &img, Rect box)
{
    // The first pixel serves as the reference: if no later one differs, the box is one flat grey
    // and the result is false, as for a button with no picture.
    ColorRef first = pixel_of(img, box.left, box.top);
    bool varied = false;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            ColorRef c = pixel_of(img, x, y);
            int r = colorref_red(c), g = colorref_green(c), b = colorref_blue(c);
            // All three pairs are compared because two are not enough: 100, 102, 104 passes the
            // first two tests, yet its red and blue are 4 apart.
            if (std::abs(r - g) > 2 || std::abs(g - b) > 2 || std::abs(r - b) > 2)
                return false;
            varied = varied || c != first;
        }
    return varied;
}

TEST_F(ToolbarTest, ADisabledButtonShowsItsPictureGreyed)
{
    Handle t = toolbar(false);
    Handle list = image_list_load_bitmap(module_, 470, 24, 0, kMask);
    ASSERT_NE(list, kNullHandle);
    send_message(t, kToolbarSetImageList, 0, list);
    // The list is set before the button is disabled, and no separate list of disabled pictures is
    // given, so the grey must be made from the normal one.
    send_message(t, kToolbarEnableButton, 33129, 0);
    image::Image img = save_window_png(parent_, "toolbar_greyed");
    // Button 0 (red square, disabled) and button 2 (green, enabled), their
    // 24-pixel pictures 3 pixels into their 31-pixel buttons.
    EXPECT_TRUE(greyed_picture(img, Rect{3, 3, 27, 27})) << "the disabled button's picture is grey";
    // One point inside the red square and one in the transparent margin. Comparing the red channel
    // is enough, as the box has just been found to be grey.
    ColorRef square = pixel_of(img, 3 + 10, 3 + 10), around = pixel_of(img, 3 + 1, 3 + 1);
    EXPECT_LT(colorref_red(square), colorref_red(around)) << "its square still shows, darker than the face";
    EXPECT_EQ(pixel_of(img, 39 + 3 + 10, 3 + 10), 0x00FF00u) << "an enabled picture keeps its colour";
    // Enabling must bring the colour back, which shows that the greying did not change the images
    // in the list.
    send_message(t, kToolbarEnableButton, 33129, 1);
    img = save_window_png(parent_, "toolbar_enabled_again");
    EXPECT_EQ(pixel_of(img, 3 + 10, 3 + 10), 0x0000FFu) << "enabled again, the red is back";
    image_list_destroy(list);
}

TEST_F(ToolbarTest, AListToolbarPutsEachTextBesideItsPicture)
{
    Handle t = make(kClassToolbar, kToolbarFlat | kToolbarList, 0, 0, 390, 40, 0xE801);
    ASSERT_TRUE(load_toolbar_buttons(t, module_, 467, true));
    const char texts[] = "Reset\0Play\0Stop\0Loop\0";
    send_message(t, kToolbarAddString, 0, reinterpret_cast<intptr_t>(texts));
    // A picture-less button with a text of its own.
    ToolbarButton plain;
    // The text is an index into the strings added above, so 3 is "Loop". The button goes behind
    // the six from the resource and gets index 6.
    plain.command = 4711;
    plain.text = 3;
    send_message(t, kToolbarAddButtons, 1, reinterpret_cast<intptr_t>(&plain));
    Handle list = image_list_load_bitmap(module_, 470, 24, 0, kMask);
    send_message(t, kToolbarSetImageList, 0, list);
    // The texts are measured here so that the expected widths follow the font in use and are not
    // fixed numbers.
    const int32_t reset = gdi_text_size(u"Reset").cx, loop = gdi_text_size(u"Loop").cx;
    Rect r0, last;
    send_message(t, kToolbarGetItemRect, 0, reinterpret_cast<intptr_t>(&r0));
    send_message(t, kToolbarGetItemRect, 6, reinterpret_cast<intptr_t>(&last));
    EXPECT_EQ(r0.height(), 31) << "no text line below: the text stands beside the picture";
    EXPECT_EQ(r0.width(), 31 + reset + 8) << "the picture's square, then the text with 4 pixels on each side";
    // A button never gets narrower than the 31-pixel square, even when its text and the 8 pixels
    // around it would fit in less.
    EXPECT_EQ(last.width(), std::max(31, loop + 8)) << "without a picture, the text alone";
    image::Image img = save_window_png(parent_, "toolbar_list");
    EXPECT_EQ(pixel_of(img, 3 + 10, 3 + 10), 0x0000FFu) << "the picture at the button's left";
    // The text's ink lies right of the picture's square, inside the row.
    int ink_right = 0, ink_below = 0;
    // Covers the first button over the window's full height of 40, so text wrongly placed under
    // the 31-pixel row would be found.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < r0.right; ++x) {
            ColorRef c = pixel_of(img, x, y);
            // Ink means dark in all three channels; the red picture is left out by its red of 255.
            if (colorref_red(c) < 90 && colorref_green(c) < 90 && colorref_blue(c) < 90) {
                if (x >= 31 && y < 31)
                    ++ink_right;
                if (y >= 31)
                    ++ink_below;
            }
        }
    // A lower bound and not an exact count, because the number of dark pixels depends on how the
    // font is drawn.
    EXPECT_GT(ink_right, 10) << "\"Reset\" is drawn beside the picture";
    EXPECT_EQ(ink_below, 0);
    heard().clear();
    click(t, Point{last.left + 3, last.top + 5});
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(command_id(heard()[0].wparam), 4711u);
    image_list_destroy(list);
}

TEST_F(ToolbarTest, ImageListOverlaysAndIcons)
{
    Handle bmp_list = image_list_load_bitmap(module_, 470, 24, 0, kMask);
    // Image 3, the black square, becomes overlay 1; images count from 0 but overlays from 1.
    ASSERT_TRUE(image_list_set_overlay(bmp_list, 3, 1));
    EXPECT_FALSE(image_list_set_overlay(bmp_list, 9, 1)) << "no image 9";
    EXPECT_FALSE(image_list_set_overlay(bmp_list, 0, 16)) << "overlays are 1 to 15";
    Handle dc = gdi::create_memory_dc(kNullHandle);
    Handle screen = gdi::get_dc(kNullHandle);
    // Made to match the screen and not the memory DC, which in GDI starts out with a one-bit
    // bitmap.
    Handle canvas = gdi::create_compatible_bitmap(screen, 24, 24);
    Handle old = gdi::select_object(dc, canvas);
    Handle white = gdi::create_solid_brush(0xFFFFFF);
    // White is neither the mask colour nor that of any square, so a pixel drawn by mistake would
    // show.
    gdi::fill_rect(dc, Rect{0, 0, 24, 24}, white);
    // Image 0 (red) with overlay 1 (image 3, black) drawn over it.
    ASSERT_TRUE(image_list_draw(bmp_list, 0, dc, 0, 0, tree_overlay(1)));
    EXPECT_EQ(gdi::get_pixel(dc, 10, 10), 0u);
    EXPECT_EQ(gdi::get_pixel(dc, 1, 1), 0xFFFFFFu) << "both masks keep the background";
    // An icon of image 1 added to a second list keeps its pixels and mask.
    Handle icon = image_list_get_icon(bmp_list, 1);
    ASSERT_NE(icon, kNullHandle);
    Handle second = image_list_create(24, 24, kImageListMask | kImageListColor32, 1, 1);
    // The answer is the index of the new image, 0 in an empty list.
    EXPECT_EQ(image_list_add_icon(second, icon), 0);
    ColorRef c;
    bool opaque;
    ASSERT_TRUE(image_list_pixel(second, 0, 10, 10, &c, &opaque));
    EXPECT_EQ(c, 0x00FF00u);
    ASSERT_TRUE(image_list_pixel(second, 0, 0, 0, &c, &opaque));
    EXPECT_FALSE(opaque);
    // Bad input gives a null handle or -1: a width of 0, no bitmap, and a resource that was never
    // added.
    EXPECT_EQ(image_list_create(0, 24, 0, 1, 1), kNullHandle);
    EXPECT_EQ(image_list_add_masked(bmp_list, kNullHandle, 0), -1);
    EXPECT_EQ(image_list_load_bitmap(module_, 999, 24, 0, 0), kNullHandle);
    // The old bitmap goes back into the DC before the canvas is deleted, since GDI does not delete
    // a bitmap that is still selected.
    gdi::select_object(dc, old);
    gdi::delete_object(canvas);
    gdi::delete_object(white);
    gdi::delete_object(icon);
    gdi::delete_dc(dc);
    gdi::release_dc(kNullHandle, screen);
    image_list_destroy(bmp_list);
    image_list_destroy(second);
}

TEST_F(ToolbarTest, ResourceBitmapsAndIconsLoadAsGdiBitmaps)
{
    std::vector<uint8_t> icon_png = png(32, 32, [](int x, int) -> ColorRef { return x < 16 ? 0xFF0000 : 0x00FF00; });
    ASSERT_EQ(resource_add_icon(module_, 506, icon_png.data(), icon_png.size()), Status::Ok);
    // The picture was stored at 32 x 32 and is asked for at 16 x 16; the size check below shows
    // that the request decides.
    Handle icon = load_icon(module_, 506, 16, 16);
    ASSERT_NE(icon, kNullHandle);
    Size size;
    ASSERT_TRUE(gdi::bitmap_size(icon, size));
    EXPECT_EQ(size, (Size{16, 16}));
    // With this flag every pixel of the top left pixel's colour is replaced; here that is the mask
    // grey, so the red square stays as it was.
    Handle bmp = load_bitmap(module_, 470, kLoadTransparent);
    ASSERT_NE(bmp, kNullHandle);
    Handle dc = gdi::create_memory_dc(kNullHandle);
    Handle old = gdi::select_object(dc, bmp);
    EXPECT_EQ(gdi::get_pixel(dc, 0, 0), system_color(kColorWindow)) << "the top left colour became the window's";
    EXPECT_EQ(gdi::get_pixel(dc, 10, 10), 0x0000FFu);
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    EXPECT_EQ(load_icon(module_, 507, 0, 0), kNullHandle);
    // Resource 470 does exist, but in another module, so the lookup must go by the module as well
    // as the number.
    EXPECT_EQ(load_bitmap(ModuleHandle(0x4444), 470, 0), kNullHandle);
    gdi::delete_object(icon);
    gdi::delete_object(bmp);
}

TEST_F(ToolbarTest, ATooltipWatchingAToolWindowShowsItsTextOrTheOwners)
{
    Handle button = make(kClassButton, kButtonPush, 10, 10, 40, 20, 1020);
    Handle other = make(kClassButton, kButtonPush, 60, 10, 40, 20, 1021);
    CreateParams p;
    p.class_name = "tooltips_class32";
    p.style = kStylePopup;
    Handle tip = create_window(p);
    ASSERT_NE(tip, kNullHandle);
    ToolInfo t1;
    // The id holds a window handle instead of a number, and the tooltip watches that window's
    // messages itself, so the test relays no mouse moves to it.
    t1.flags = kToolIdIsWindow | kToolSubclass;
    t1.owner = parent_;
    t1.id = button;
    t1.text = "Faces";
    send_message(tip, kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&t1));
    // Copied so that both tools share flags and owner; the second differs in its window and in
    // asking the owner for its text.
    ToolInfo t2 = t1;
    t2.id = other;
    t2.text = kToolTextFromOwner;
    send_message(tip, kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&t2));
    EXPECT_EQ(send_message(tip, kTooltipGetToolCount, 0, 0), 2);
    std::string shown;
    inject_mouse_move(button, Point{5, 5});
    drain();
    EXPECT_EQ(send_message(tip, kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown)), 0) << "not active yet";
    send_message(tip, kTooltipActivate, 1, 0);
    // A different point from the move before, so that the pointer really moves once the tooltip is
    // active.
    inject_mouse_move(button, Point{6, 5});
    drain();
    send_message(tip, kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown));
    EXPECT_EQ(shown, "Faces");
    inject_mouse_move(other, Point{6, 5});
    drain();
    send_message(tip, kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown));
    // The owner is asked with the tool's id, which is the window handle here, and so the handle
    // appears in the answer.
    EXPECT_EQ(shown, "tip " + std::to_string(other));
    t1.text = "Faces and more";
    send_message(tip, kTooltipUpdateTipText, 0, reinterpret_cast<intptr_t>(&t1));
    ToolInfo q = t1;
    // Owner and id are kept to find the tool; the text is emptied so that what is read back can
    // come from the tooltip alone.
    q.text.clear();
    ASSERT_EQ(send_message(tip, kTooltipGetText, 0, reinterpret_cast<intptr_t>(&q)), 1);
    EXPECT_EQ(q.text, "Faces and more");
    // The button still works through the watching procedure.
    heard().clear();
    click(button, Point{5, 5});
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(command_id(heard()[0].wparam), 1020u);
    destroy_window(tip);
    // The tooltip had put itself between the button and its messages; with it destroyed, the
    // button must still have a procedure to run.
    EXPECT_NE(get_window_proc(button), nullptr);
    click(button, Point{5, 5}); // the tooltip is gone: nothing relays to it
}

} // namespace
