// Tab strips: tabs as wide as their texts and pictures, wrapping into rows
// when the strip is narrow, the selected tab's own picture, and a click on
// a tab telling the parent while selecting by message tells nobody.
#include "tests/platform/ui/controls/controls_test_support.h"

using namespace ctltest;

namespace {

// The helpers give the tests a filled strip, the rectangle of a tab and a one-picture image list,
// so each test can compare the layout with measured text sizes.
class TabStripTest : public ControlsTest {
protected:
    Handle strip(int32_t width)
    {
        Handle t = make(kClassTabStrip, 0, 0, 0, width, 60, 700);
        for (const char *text : {"Model", "Views", "Reviews"}) {
            TabItem item;
            item.text = text;
            // An index of 99 is past the end, so each tab is added after the last and the order of
            // the texts is kept.
            send_message(t, kTabInsertItem, 99, reinterpret_cast<intptr_t>(&item));
        }
        return t;
    }

    static Rect item_rect(Handle t, size_t i)
    {
        Rect r;
        EXPECT_EQ(send_message(t, kTabGetItemRect, i, reinterpret_cast<intptr_t>(&r)), 1);
        return r;
    }

    /* A list of one 16 x 16 picture of colour c. */
    static Handle one_picture(ColorRef c)
    {
        Handle list = image_list_create(16, 16, kImageListColor24, 1, 1);
        Handle dc = gdi::create_memory_dc(kNullHandle);
        // The bitmap is made to match the screen, because a new memory context holds a monochrome
        // bitmap and one made to match that would lose the colour.
        Handle screen = gdi::get_dc(kNullHandle);
        Handle bitmap = gdi::create_compatible_bitmap(screen, 16, 16);
        Handle old = gdi::select_object(dc, bitmap);
        Handle brush = gdi::create_solid_brush(c);
        gdi::fill_rect(dc, Rect{0, 0, 16, 16}, brush);
        // The bitmap is taken out of the context before the image list reads it, and before it is
        // deleted.
        gdi::select_object(dc, old);
        // The last argument is the mask colour, black. The callers pass red and green, so no pixel
        // of the picture is masked out. The caller must destroy the returned list.
        EXPECT_EQ(image_list_add_masked(list, bitmap, 0), 0);
        gdi::delete_object(brush);
        gdi::delete_object(bitmap);
        gdi::delete_dc(dc);
        gdi::release_dc(kNullHandle, screen);
        return list;
    }
};

TEST_F(TabStripTest, TabsAreAsWideAsTheirTextsAndWrapIntoRows)
{
    Handle t = strip(400);
    EXPECT_EQ(send_message(t, kTabGetItemCount, 0, 0), 3);
    const int32_t model = gdi_text_size(u"Model").cx, views = gdi_text_size(u"Views").cx,
                  reviews = gdi_text_size(u"Reviews").cx, line = gdi_text_size(u"M").cy;
    Rect a = item_rect(t, 0), b = item_rect(t, 1), c = item_rect(t, 2);
    EXPECT_EQ(a, (Rect{0, 0, model + 12, line + 6})) << "6 pixels either side, 3 above and below";
    EXPECT_EQ(b.left, a.right);
    EXPECT_EQ(b.width(), views + 12);
    EXPECT_EQ(c.left, b.right);
    EXPECT_EQ(c.top, 0) << "all three on one row";
    const intptr_t one_row = send_message(t, kTabHeightForWidth, 400, 0);
    // The extra pixel is the line under the strip; it is counted once however many rows there are.
    EXPECT_EQ(one_row, line + 6 + 1);
    // Narrower than the three: the third starts a second row.
    const int32_t narrow = model + views + 24 + reviews / 2;
    move_window(t, 0, 0, narrow, 60, true);
    c = item_rect(t, 2);
    EXPECT_EQ(c, (Rect{0, line + 6, reviews + 12, 2 * (line + 6)}));
    EXPECT_EQ(send_message(t, kTabHeightForWidth, narrow, 0), 2 * (line + 6) + 1);
    // The selected tab's row moves down next to the pane, the other up.
    send_message(t, kTabSetCurSel, 0, 0);
    EXPECT_EQ(item_rect(t, 0).top, line + 6);
    EXPECT_EQ(item_rect(t, 1).top, line + 6);
    EXPECT_EQ(item_rect(t, 2).top, 0);
    // Selecting the third tab brings its row back down, so the rows trade places each time the
    // selection crosses from one to the other.
    send_message(t, kTabSetCurSel, 2, 0);
    EXPECT_EQ(item_rect(t, 0).top, 0);
    EXPECT_EQ(item_rect(t, 2).top, line + 6);
    // A tab wider than the strip has a row of its own.
    EXPECT_EQ(send_message(t, kTabHeightForWidth, 5, 0), 3 * (line + 6) + 1);
}

TEST_F(TabStripTest, AClickSelectsATabAndTellsTheParentSelectingByMessageDoesNot)
{
    Handle t = strip(400);
    EXPECT_EQ(send_message(t, kTabGetCurSel, 0, 0), -1);
    // The answer is the selection before the call, -1 here, not the tab just chosen.
    EXPECT_EQ(send_message(t, kTabSetCurSel, 0, 0), -1);
    EXPECT_TRUE(heard().empty()) << "a program's selection is not reported";
    Rect b = item_rect(t, 1);
    click(t, Point{b.left + 4, b.top + 4});
    EXPECT_EQ(send_message(t, kTabGetCurSel, 0, 0), 1);
    EXPECT_EQ(codes(), std::vector<int32_t>{kNotifyTabSelChange});
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].wparam, 700u) << "the strip's id";
    heard().clear();
    click(t, Point{b.left + 4, b.top + 4});
    EXPECT_TRUE(heard().empty()) << "the selected tab again: nothing changes";
    // The point is right of the last tab and below the single row, yet still inside the 400 by 60
    // strip.
    click(t, Point{399, 50});
    EXPECT_TRUE(heard().empty()) << "beside the tabs";
    // Returns the tab that was selected until now, 1, and then leaves none selected.
    EXPECT_EQ(send_message(t, kTabSetCurSel, 7, 0), 1);
    EXPECT_EQ(send_message(t, kTabGetCurSel, 0, 0), -1) << "beyond the tabs: none";
    TabItem got;
    EXPECT_EQ(send_message(t, kTabGetItem, 2, reinterpret_cast<intptr_t>(&got)), 1);
    EXPECT_EQ(got.text, "Reviews");
    EXPECT_EQ(send_message(t, kTabGetItem, 3, reinterpret_cast<intptr_t>(&got)), 0);
    EXPECT_EQ(send_message(t, kTabInsertItem, 0, 0), -1) << "no item";
    send_message(t, kTabDeleteAllItems, 0, 0);
    EXPECT_EQ(send_message(t, kTabGetItemCount, 0, 0), 0);
}

TEST_F(TabStripTest, TheSelectedTabShowsItsOwnPictureAndStandsOnThePane)
{
    Handle t = make(kClassTabStrip, 0, 0, 0, 300, 40, 701);
    Handle normal = one_picture(0x0000FF), selected = one_picture(0x00FF00);
    send_message(t, kTabSetImageList, 0, normal);
    send_message(t, kTabSetSelectedImageList, 0, selected);
    for (const char *text : {"A", "B"}) {
        TabItem item;
        item.text = text;
        // Both tabs use picture 0. Which list it is taken from depends on the selection, so the
        // two colours tell the lists apart.
        item.image = 0;
        send_message(t, kTabInsertItem, 99, reinterpret_cast<intptr_t>(&item));
    }
    send_message(t, kTabSetCurSel, 1, 0);
    image::Image img = save_window_png(parent_, "tab_strip");
    Rect a = item_rect(t, 0), b = item_rect(t, 1);
    EXPECT_EQ(a.height(), 16 + 6) << "the picture is taller than the text";
    // Pictures 6 pixels in, centred in the row.
    EXPECT_EQ(pixel_of(img, a.left + 6 + 8, a.top + 3 + 8), 0x0000FFu) << "a tab not selected: its picture";
    // The 8 is half of the 16-pixel picture, so the sample is taken at its centre.
    EXPECT_EQ(pixel_of(img, b.left + 6 + 8, b.top + 3 + 8), 0x00FF00u) << "the selected tab: its own";
    // A rectangle's bottom edge is exclusive, so this is the first pixel row below the tabs, where
    // the line is drawn. Both tabs share one row and therefore one bottom.
    const int32_t strip_bottom = a.bottom;
    EXPECT_EQ(pixel_of(img, a.left + 3, strip_bottom), system_color(kColorButtonShadow)) << "the line under the strip";
    EXPECT_EQ(pixel_of(img, b.left + 3, strip_bottom), system_color(kColorWindow))
        << "which the selected tab breaks, joining the pane below";
    // Three pixels in is still inside the 6-pixel padding, so this reads the tab's own background
    // and not its picture.
    EXPECT_EQ(pixel_of(img, b.left + 3, b.top + 3), system_color(kColorWindow));
    EXPECT_EQ(pixel_of(img, a.left + 3, a.top + 3), system_color(kColorButtonFace));
    // The lists are destroyed only after the picture has been saved, since painting the tabs draws
    // from them.
    image_list_destroy(normal);
    image_list_destroy(selected);
}

} // namespace
