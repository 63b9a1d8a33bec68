// Buttons and labels, list boxes (owner-drawn rows, multiple selection,
// reset), combo boxes, list views (columns, rows, multi-selection) and
// trackbars (range, position, ticks, the end of a track).
#include "tests/platform/ui/controls/controls_test_support.h"

using namespace ctltest;

namespace {

using ButtonTest = ControlsTest;

TEST_F(ButtonTest, ChecksRadiosAndDisabledButtons)
{
    Handle check = make(kClassButton, kButtonAutoCheckBox, 5, 5, 80, 16, 1);
    // The group style on r1 opens a group that runs through r2 and r3 and ends where the next
    // button with that style, other, begins a new one. Choosing a radio clears the rest of its own
    // group only.
    Handle r1 = make(kClassButton, uint32_t(kButtonAutoRadio) | kStyleGroup, 5, 30, 80, 16, 2);
    Handle r2 = make(kClassButton, kButtonAutoRadio, 5, 50, 80, 16, 3);
    Handle r3 = make(kClassButton, kButtonAutoRadio, 5, 70, 80, 16, 4);
    Handle other = make(kClassButton, uint32_t(kButtonAutoRadio) | kStyleGroup, 5, 90, 80, 16, 5);
    send_message(other, kButtonSetCheck, kChecked, 0);
    click(check, Point{3, 3});
    EXPECT_EQ(send_message(check, kButtonGetCheck, 0, 0), kChecked);
    click(check, Point{3, 3});
    EXPECT_EQ(send_message(check, kButtonGetCheck, 0, 0), kUnchecked);
    click(r2, Point{3, 3});
    click(r3, Point{3, 3});
    EXPECT_EQ(send_message(r1, kButtonGetCheck, 0, 0), kUnchecked);
    EXPECT_EQ(send_message(r2, kButtonGetCheck, 0, 0), kUnchecked);
    EXPECT_EQ(send_message(r3, kButtonGetCheck, 0, 0), kChecked);
    EXPECT_EQ(send_message(other, kButtonGetCheck, 0, 0), kChecked) << "another group";
    // Two clicks on the check box and one each on r2 and r3 make four. Checking the last radio by
    // message adds none.
    int clicked = 0;
    for (const Heard &h : heard())
        clicked += h.message == kMsgCommand && command_code(h.wparam) == kButtonClicked;
    EXPECT_EQ(clicked, 4);
    // A disabled button is neither clicked nor changed.
    enable_window(check, false);
    heard().clear();
    click(check, Point{3, 3});
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(send_message(check, kButtonGetCheck, 0, 0), kUnchecked);
    // A release outside the button is no click.
    enable_window(check, true);
    // The press and the release are sent separately because they land on different points: the
    // button is 80 pixels wide and the release is at 300. Draining handles both before the state
    // is read.
    inject_mouse_button(check, MouseButton::Left, true, Point{3, 3});
    inject_mouse_button(check, MouseButton::Left, false, Point{300, 3});
    drain();
    EXPECT_EQ(send_message(check, kButtonGetCheck, 0, 0), kUnchecked);
}

TEST_F(ButtonTest, OwnerDrawnButtonsAreDrawnByTheParentAndImagesAreKept)
{
    Handle owner_drawn = make(kClassButton, kButtonOwnerDraw, 5, 5, 40, 20, 7);
    Handle icon_button = make(kClassButton, uint32_t(kButtonPush) | kButtonIcon, 50, 5, 40, 20, 8);
    Handle icon = gdi::create_solid_brush(0); // any handle is kept as it is
    EXPECT_EQ(send_message(icon_button, kButtonSetImage, kImageIcon, intptr_t(icon)), 0);
    EXPECT_EQ(Handle(send_message(icon_button, kButtonGetImage, kImageIcon, 0)), icon);
    // Invalidating only marks the button for painting; the request to the parent comes once the
    // queue is drained.
    invalidate_rect(owner_drawn, nullptr, true);
    drain();
    // The draw request carries the control's id in its first parameter, so 7 picks out the
    // owner-drawn button among everything heard.
    bool drawn = false;
    for (const Heard &h : heard())
        drawn |= h.message == kMsgDrawItem && h.wparam == 7;
    EXPECT_TRUE(drawn);
    gdi::delete_object(icon);
}

TEST_F(ButtonTest, APictureOfTheStandardControls)
{
    make(kClassStatic, kStaticLeft, 5, 5, 150, 16, 0, "A plain label");
    Handle check = make(kClassButton, kButtonAutoCheckBox, 5, 25, 150, 16, 1, "Check box");
    send_message(check, kButtonSetCheck, kChecked, 0);
    make(kClassButton, kButtonAutoRadio, 5, 45, 150, 16, 2, "Radio");
    make(kClassButton, kButtonPush, 5, 70, 80, 24, 3, "Push");
    make(kClassButton, kButtonGroupBox, 170, 5, 200, 100, 4, "Frame");
    // The trackbar, like the label, the radio, the push button and the frame, is here for the
    // saved picture; the checks below look at the check box alone.
    Handle track = make(kClassTrackbar, kTrackbarAutoTicks, 5, 110, 200, 30, 5);
    send_message(track, kTrackbarSetRange, 1, pack_range(-6, 6));
    send_message(track, kTrackbarSetTic, 0, 0);
    image::Image img = save_window_png(parent_, "standard_controls");
    // The check box's box: a dark frame round a dark check.
    EXPECT_EQ(pixel_of(img, 5, 25 + 8), 0u);
    // The check box starts at (5, 25) and is 16 high, so row 33 crosses its middle: x = 5 is the
    // frame, x = 6 the light gap inside it and x = 11 the check.
    EXPECT_EQ(pixel_of(img, 5 + 6, 25 + 8), 0u);
    EXPECT_EQ(pixel_of(img, 5 + 1, 25 + 8), system_color(kColorWindow));
}

using ListBoxTest = ControlsTest;

TEST_F(ListBoxTest, OwnerDrawnRowsAreMeasuredOnceAndDrawnWithTheirData)
{
    Handle list = make(kClassListBox, uint32_t(kListBoxOwnerDrawFixed) | kListBoxNotify, 5, 5, 200, 100, 1056);
    // The list is not cleared first, because the question is put to the parent while make is still
    // running.
    int measured = 0;
    for (const Heard &h : heard())
        measured += h.message == kMsgMeasureItem;
    EXPECT_EQ(measured, 1) << "asked once, when made";
    EXPECT_EQ(send_message(list, kListBoxGetItemHeight, 0, 0), 30) << "the parent's answer";
    // Adding returns the new row's index, and the data is stored under that index, so row 3
    // carries 103. The draw records below are matched against these values.
    for (intptr_t i = 0; i < 5; ++i) {
        intptr_t row = send_message(list, kListBoxAddString, 0, reinterpret_cast<intptr_t>("row"));
        EXPECT_EQ(row, i);
        send_message(list, kListBoxSetItemData, uintptr_t(row), 100 + i);
    }
    // The records live only during the message: read them through a
    // parent procedure of this test.
    struct Rows {
        // A window procedure is a plain function and cannot capture the test's variables, so the
        // rows go into a static vector. It copies the fields it needs and then hands every message
        // on to parent_proc, which keeps the usual answers and recording working.
        static intptr_t proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
        {
            if (m == kMsgDrawItem) {
                auto *info = reinterpret_cast<const DrawItemInfo *>(lp);
                seen().push_back({info->item, info->data, info->rect.top, info->action});
            }
            return parent_proc(w, m, wp, lp);
        }
        struct Row {
            int32_t item;
            intptr_t data;
            int32_t top;
            uint32_t action;
        };
        static std::vector<Row> &seen()
        {
            // Made on first use and kept until the program ends, so a second run of the test in
            // the same process would find the earlier rows; hence the clear before use.
            static std::vector<Row> s;
            return s;
        }
    };
    Rows::seen().clear();
    // The procedure is in place only for this one repaint. The queue must be drained before the
    // old one is put back, or the draw requests would go past Rows::proc.
    WindowProc old = set_window_proc(parent_, Rows::proc);
    invalidate_rect(list, nullptr, true);
    drain();
    set_window_proc(parent_, old);
    // 100 pixels of 30-pixel rows: rows 0 to 3 are seen.
    ASSERT_EQ(Rows::seen().size(), 4u);
    // Requests come in row order, so record i is row i. Row 3 has its top at 90 and data 103, with
    // at most 10 of its 30 pixels in view; row 4 would start at 120 and is not asked for.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Rows::seen()[size_t(i)].item, i);
        EXPECT_EQ(Rows::seen()[size_t(i)].data, 100 + i);
        EXPECT_EQ(Rows::seen()[size_t(i)].top, 30 * i);
        EXPECT_EQ(Rows::seen()[size_t(i)].action, uint32_t(kDrawEntire));
    }
    // A press on the second row selects it and tells the parent.
    heard().clear();
    // With 30-pixel rows, y = 45 falls in row 1.
    click(list, Point{10, 45});
    EXPECT_EQ(send_message(list, kListBoxGetCurSel, 0, 0), 1);
    std::vector<uint32_t> notices;
    for (const Heard &h : heard())
        if (h.message == kMsgCommand)
            notices.push_back(command_code(h.wparam));
    // The whole list is compared, so any additional command notice from the click would fail the
    // test.
    EXPECT_EQ(notices, std::vector<uint32_t>{kListBoxSelChange});
    // A reset tells the parent of every row with data, so it can free it.
    heard().clear();
    send_message(list, kListBoxResetContent, 0, 0);
    // Five messages are due, one for each row, including row 4, which was never drawn.
    int deleted = 0;
    for (const Heard &h : heard())
        deleted += h.message == kMsgDeleteItem;
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(send_message(list, kListBoxGetCount, 0, 0), 0);
    EXPECT_EQ(send_message(list, kListBoxGetCurSel, 0, 0), -1);
}

TEST_F(ListBoxTest, MultipleSelectionTurnsRowsOverAndListsThemAscending)
{
    Handle list = make(kClassListBox, uint32_t(kListBoxMultipleSel) | kListBoxNotify, 5, 5, 200, 200, 1023);
    for (const char *t : {"a", "b", "c", "d", "e"})
        send_message(list, kListBoxAddString, 0, reinterpret_cast<intptr_t>(t));
    // The row height is read from the list, not assumed; a click at 3 * h + 2 lands two pixels
    // below the top of row 3.
    const int32_t h = int32_t(send_message(list, kListBoxGetItemHeight, 0, 0));
    // Each click turns one row over without a modifier key. Rows 3, 0, 4 and 4 again leave 0 and 3
    // selected, and as 3 was clicked first, the ascending answer cannot simply be click order.
    click(list, Point{5, 3 * h + 2});
    click(list, Point{5, 0 * h + 2});
    click(list, Point{5, 4 * h + 2});
    click(list, Point{5, 4 * h + 2}); // turned back
    EXPECT_EQ(send_message(list, kListBoxGetSelCount, 0, 0), 2);
    int32_t rows[8] = {};
    // The first parameter is the room in the array. The answer is the number of rows written,
    // which is why room for one gives 1 further down although two are selected.
    EXPECT_EQ(send_message(list, kListBoxGetSelItems, 8, reinterpret_cast<intptr_t>(rows)), 2);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 3);
    EXPECT_EQ(send_message(list, kListBoxGetSelItems, 1, reinterpret_cast<intptr_t>(rows)), 1) << "room for one";
    // Deleting from the last selected row to the first keeps the others.
    send_message(list, kListBoxDeleteString, 3, 0);
    // Row 3 went first, which left row 0 at its index. In the other order "d" would have moved to
    // 2, and deleting 3 would have taken "e". What remains is "b", "c" and "e", none of them
    // selected.
    send_message(list, kListBoxDeleteString, 0, 0);
    std::string text;
    send_message(list, kListBoxGetText, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "b");
    EXPECT_EQ(send_message(list, kListBoxGetCount, 0, 0), 3);
    EXPECT_EQ(send_message(list, kListBoxGetSelCount, 0, 0), 0);
    EXPECT_EQ(send_message(list, kListBoxDeleteString, 9, 0), -1);
    // A row of -1 stands for all rows, so the three that are left become selected together.
    send_message(list, kListBoxSetSel, 1, -1);
    EXPECT_EQ(send_message(list, kListBoxGetSelCount, 0, 0), 3);
}

using ComboTest = ControlsTest;

TEST_F(ComboTest, EntriesAndTheChosenOne)
{
    Handle combo = make(kClassComboBox, kComboDropDownList, 5, 5, 150, 20, 1025);
    for (const char *t : {"mm", "cm", "m", "in", "ft", "ft-in"})
        send_message(combo, kComboAddString, 0, reinterpret_cast<intptr_t>(t));
    EXPECT_EQ(send_message(combo, kComboGetCount, 0, 0), 6);
    EXPECT_EQ(send_message(combo, kComboGetCurSel, 0, 0), -1);
    EXPECT_EQ(send_message(combo, kComboSetCurSel, 1, 0), 1);
    EXPECT_TRUE(heard().empty()) << "a program's choice is not reported";
    std::string text;
    send_message(combo, kComboGetLBText, 1, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "cm");
    // From entry 1 the Down key moves to entry 2. Unlike the choice by message above, a choice by
    // key is reported to the parent.
    press_key(combo, kKeyDown);
    EXPECT_EQ(send_message(combo, kComboGetCurSel, 0, 0), 2);
    // An assertion, since the next lines read the first element. Nothing else has been heard since
    // the box was made.
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(command_code(heard()[0].wparam), uint32_t(kComboSelChange));
    EXPECT_EQ(command_id(heard()[0].wparam), 1025u);
    // The open list: a press on its fifth row chooses "ft".
    click(combo, Point{5, 5});
    ASSERT_EQ(send_message(combo, kComboGetDroppedState, 0, 0), 1);
    Rect below;
    get_window_rect(combo, below);
    Handle list = Handle(send_message(combo, kComboGetListWindow, 0, 0));
    ASSERT_NE(list, kNullHandle);
    Rect r;
    get_window_rect(list, r);
    EXPECT_EQ(r.top, below.bottom) << "right below the box";
    EXPECT_EQ(r.left, below.left);
    // Cleared after the list has opened, so that notices about the opening do not count towards
    // the single one expected for the choice.
    heard().clear();
    int32_t rh = int32_t(send_message(list, kListBoxGetItemHeight, 0, 0));
    // The drop-down answers list box messages, so its own row height places the click: 4 * rh + 2
    // is inside row 4, the entry "ft".
    click(list, Point{5, 4 * rh + 2});
    EXPECT_EQ(send_message(combo, kComboGetCurSel, 0, 0), 4);
    EXPECT_EQ(send_message(combo, kComboGetDroppedState, 0, 0), 0);
    // Choosing destroys the list window, so its handle must not be used past this point, and a
    // later opening needs its handle asked for again.
    EXPECT_FALSE(is_window(list));
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(command_code(heard()[0].wparam), uint32_t(kComboSelChange));
    send_message(combo, kComboSetCurSel, 77, 0);
    EXPECT_EQ(send_message(combo, kComboGetCurSel, 0, 0), -1) << "an entry beyond the list chooses none";
}

using ListViewTest = ControlsTest;

TEST_F(ListViewTest, ColumnsRowsAndMultiSelection)
{
    Handle view = make(kClassListView, uint32_t(kListViewReport) | kListViewShowSelAlways, 5, 5, 300, 200, 1056);
    ListViewColumn name{"Name", 200}, time{"Time", 60};
    EXPECT_EQ(send_message(view, kListViewInsertColumn, 0, reinterpret_cast<intptr_t>(&name)), 0);
    EXPECT_EQ(send_message(view, kListViewInsertColumn, 1, reinterpret_cast<intptr_t>(&time)), 1);
    send_message(view, kListViewSetColumnWidth, 0, 240);
    EXPECT_EQ(send_message(view, kListViewGetColumnWidth, 0, 0), 240);
    const char *names[] = {"Explode", "Rotate", "Assemble"};
    for (int i = 0; i < 3; ++i) {
        ListViewItem item;
        item.item = i;
        item.text = names[i];
        EXPECT_EQ(send_message(view, kListViewInsertItem, 0, reinterpret_cast<intptr_t>(&item)), i);
        ListViewItem sub;
        // A sub-item of 1 names the second column. The row is given in the message's first
        // parameter, so the item field is left alone here.
        sub.sub_item = 1;
        sub.text = std::to_string(i + 1) + ".0 s";
        send_message(view, kListViewSetItemText, uintptr_t(i), reinterpret_cast<intptr_t>(&sub));
    }
    ListViewItem got;
    got.sub_item = 1;
    send_message(view, kListViewGetItemText, 2, reinterpret_cast<intptr_t>(&got));
    EXPECT_EQ(got.text, "3.0 s");
    // Rows start below the header row.
    Point first_row{10, 0};
    // Probe downwards a pixel at a time until the hit test answers row 0, so the header's height
    // need not be known. The bound of 60 ends the search if no row is found, and the assertion
    // then stops the test; first_row keeps the y that hit.
    int32_t row0 = -1;
    for (int32_t y = 0; y < 60 && row0 != 0; ++y) {
        first_row.y = y;
        row0 = int32_t(send_message(view, kListViewHitTest, 0, reinterpret_cast<intptr_t>(&first_row)));
    }
    ASSERT_EQ(row0, 0);
    Point third = first_row;
    // The same walk goes on from the first row until row 2 is hit, with the view's height of 200
    // as the bound.
    for (; send_message(view, kListViewHitTest, 0, reinterpret_cast<intptr_t>(&third)) != 2 && third.y < 200;)
        ++third.y;
    heard().clear();
    click(view, first_row);
    EXPECT_EQ(codes().back(), kNotifyClick);
    click(view, third, true); // control: added to the selection
    // The search begins after the given row, so -1 starts at the top. The chain -1, 0, 2, -1 shows
    // that rows 0 and 2 are selected and row 1 is not.
    EXPECT_EQ(send_message(view, kListViewGetNextItem, uintptr_t(intptr_t(-1)), kListViewNextSelected), 0);
    EXPECT_EQ(send_message(view, kListViewGetNextItem, 0, kListViewNextSelected), 2);
    EXPECT_EQ(send_message(view, kListViewGetNextItem, 2, kListViewNextSelected), -1);
    EXPECT_EQ(send_message(view, kListViewGetItemState, 2, kListViewFocused), kListViewFocused);
    int changes = 0;
    for (int32_t c : codes())
        changes += c == kNotifyListViewItemChanged;
    // Only a lower bound, as one click may change the state of more than one row.
    EXPECT_GE(changes, 2);
    // A plain click selects one row only; a second soon after is a double click.
    click(view, first_row);
    click(view, first_row);
    EXPECT_EQ(codes().back(), kNotifyDoubleClick);
    // Row 2, added earlier with the control key, is no longer selected.
    EXPECT_EQ(send_message(view, kListViewGetNextItem, 0, kListViewNextSelected), -1);
    send_message(view, kListViewDeleteAllItems, 0, 0);
    EXPECT_EQ(send_message(view, kListViewGetItemCount, 0, 0), 0);
}

using TrackbarTest = ControlsTest;

TEST_F(TrackbarTest, RangePositionTicksAndTheEndOfATrack)
{
    Handle track = make(kClassTrackbar, kTrackbarAutoTicks, 5, 5, 200, 30, 1061);
    send_message(track, kTrackbarSetRange, 1, pack_range(-6, 6));
    send_message(track, kTrackbarSetPos, 1, 0);
    send_message(track, kTrackbarClearTics, 1, 0);
    EXPECT_EQ(send_message(track, kTrackbarSetTic, 0, 0), 1);
    // The position to mark is the last parameter: 9 lies beyond the range's end at 6, so no tick
    // is added and the count below stays at 3.
    EXPECT_EQ(send_message(track, kTrackbarSetTic, 0, 9), 0) << "outside the range";
    EXPECT_EQ(send_message(track, kTrackbarGetNumTics, 0, 0), 3) << "the tick at 0 and the two ends";
    // Index 0 is the first tick that was set, not the left end, which would have answered -6.
    EXPECT_EQ(send_message(track, kTrackbarGetTic, 0, 0), 0);
    EXPECT_EQ(send_message(track, kTrackbarGetRangeMin, 0, 0), -6);
    EXPECT_EQ(send_message(track, kTrackbarGetRangeMax, 0, 0), 6);
    send_message(track, kTrackbarSetPos, 1, 40);
    EXPECT_EQ(send_message(track, kTrackbarGetPos, 0, 0), 6) << "kept within the range";
    EXPECT_TRUE(heard().empty()) << "a program's position is not reported";
    // Position 40 was held to 6, and three steps to the left make 5, 4 and 3.
    press_key(track, kKeyLeft);
    press_key(track, kKeyLeft);
    press_key(track, kKeyLeft);
    EXPECT_EQ(send_message(track, kTrackbarGetPos, 0, 0), 3);
    std::vector<uint32_t> scroll_codes;
    // Each step sends two messages, the line code and then the end of the track, so three presses
    // give six. The code is in the low word and the trackbar's handle in the last parameter.
    for (const Heard &h : heard()) {
        ASSERT_EQ(h.message, uint32_t(kMsgHScroll));
        EXPECT_EQ(Handle(h.lparam), track);
        scroll_codes.push_back(uint32_t(h.wparam & 0xFFFF));
    }
    EXPECT_EQ(scroll_codes, (std::vector<uint32_t>{kScrollLineUp, kScrollEndTrack, kScrollLineUp, kScrollEndTrack,
                                                   kScrollLineUp, kScrollEndTrack}));
    // Dragging the thumb to the left end: tracks, then its position and the end.
    heard().clear();
    Rect r;
    get_client_rect(track, r);
    // The thumb travels between margins of 8 pixels at either end. Position 3 is 9 steps from -6
    // out of 12, so with a client width of 200 it stands at 8 + 9 * 184 / 12 = 146.
    int32_t thumb = 8 + (3 + 6) * (r.width() - 16) / 12;
    inject_mouse_button(track, MouseButton::Left, true, Point{thumb, 15});
    // An x of 0 is left of the track's start at 8, and the position is held at the minimum of -6.
    inject_mouse_move(track, Point{0, 15});
    inject_mouse_button(track, MouseButton::Left, false, Point{0, 15});
    drain();
    EXPECT_EQ(send_message(track, kTrackbarGetPos, 0, 0), -6);
    ASSERT_EQ(heard().size(), 3u);
    EXPECT_EQ(heard()[0].wparam & 0xFFFF, uintptr_t(kScrollThumbTrack));
    EXPECT_EQ(heard()[1].wparam & 0xFFFF, uintptr_t(kScrollThumbPosition));
    // The cast to 16 bits brings the sign back: -6 is stored in the high word as 65530.
    EXPECT_EQ(int16_t(heard()[1].wparam >> 16), -6) << "the position rides in the high word";
    EXPECT_EQ(heard()[2].wparam & 0xFFFF, uintptr_t(kScrollEndTrack));
}

} // namespace
