// Dialogs from templates: the init-dialog message, the controls' ids and
// rectangles in pixels of dialog units, modal runs ended by end_dialog, a
// template that does not exist, the dialog keyboard, colour queries and
// their reflection to a subclassed control, and the minimum track size.
#include "tests/platform/ui/controls/controls_test_support.h"

#include "platform/base/utf.h"

using namespace ctltest;

namespace {

/* What a test's dialog procedure saw and does. */
struct Probe {
    int init_count = 0;
    // Holds only ids whose notification code is 0, so the focus notices of the edit box do not
    // appear in the expected lists.
    std::vector<uint32_t> commands;
    // Zero leaves the dialog running, so a test cannot use 0 as the result it expects from a modal
    // run.
    intptr_t end_on_init = 0; // end_dialog with this when non-zero
    uint32_t end_on_command = 0;
    Handle brush = kNullHandle; // answered to the colour queries of labels
    bool reflect = false;
    Size min_track;
    // Filled before any message is handled, so an empty list proves the procedure was never
    // called.
    std::vector<uint32_t> messages;
    Handle owner = kNullHandle;
    // Stays -1 when no owner was given or no init message came, which keeps "not looked at" apart
    // from 0 for disabled and 1 for enabled.
    int owner_enabled_at_init = -1;
};

// Returns true when it has dealt with the message and false to leave it to the dialog's default
// handling; an answer with a value goes through result. The context must point to a Probe that
// outlives the dialog.
bool probe_proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    auto *p = static_cast<Probe *>(context);
    p->messages.push_back(message);
    switch (message) {
    case kMsgInitDialog:
        ++p->init_count;
        // Read here because a modal run disables its owner only while it lasts; after dialog_box
        // returns the state is already restored.
        if (p->owner != kNullHandle)
            p->owner_enabled_at_init = is_window_enabled(p->owner) ? 1 : 0;
        if (p->end_on_init)
            end_dialog(dialog, p->end_on_init);
        *result = 1;
        return true;
    case kMsgCommand:
        // Buttons and the keyboard; the edit box's focus notices are left out.
        if (command_code(wparam) == 0)
            p->commands.push_back(command_id(wparam));
        // This test ignores the notification code, unlike the one above, so a notice from a
        // control with this id would end the dialog too.
        if (p->end_on_command && command_id(wparam) == p->end_on_command)
            end_dialog(dialog, p->end_on_command);
        return true;
    case kMsgCtlColorStatic:
        // Reflection is looked at before the brush, so a test can switch it on while brush is
        // still set and the control's own answer wins.
        if (p->reflect)
            return reflect_to_control(dialog, message, wparam, lparam, result);
        if (p->brush != kNullHandle) {
            *result = intptr_t(p->brush);
            return true;
        }
        // With neither reflection nor a brush, the label keeps its default colours.
        return false;
    case kMsgGetMinMaxInfo:
        // Only the width decides whether a limit is set; a Probe left at its defaults does not
        // touch the sizes.
        if (p->min_track.cx > 0) {
            reinterpret_cast<MinMaxInfo *>(lparam)->min_track = p->min_track;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Positions and sizes are in dialog units, not pixels. The style lacks kStyleVisible, so a test
// that reads pixels has to show the dialog itself.
DialogTemplate sample_template()
{
    DialogTemplate t;
    t.style = uint32_t(kStylePopup) | kStyleCaption;
    t.x = 10;
    t.y = 10;
    t.width = 200;
    t.height = 100;
    t.caption = "Sample";
    auto add = [&](const char *cls, uint32_t id, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h,
                   const char *text) {
        DialogItemTemplate i;
        i.class_name = cls;
        i.id = id;
        i.style = style | kStyleVisible;
        i.x = x;
        i.y = y;
        i.width = w;
        i.height = h;
        i.text = text;
        t.items.push_back(i);
    };
    // The order of the items is the tab order the keyboard test walks: OK, Cancel, the check box,
    // then the edit box. OK comes first and so receives the initial focus.
    add(kClassButton, kIdOk, uint32_t(kButtonDefaultPush) | kStyleTabStop, 5, 80, 50, 14, "OK");
    add(kClassButton, kIdCancel, uint32_t(kButtonPush) | kStyleTabStop, 60, 80, 50, 14, "Cancel");
    add(kClassButton, 1047, uint32_t(kButtonAutoCheckBox) | kStyleTabStop, 120, 80, 70, 10, "Wrap");
    add(kClassStatic, 1094, 0, 5, 5, 100, 10, "A label");
    add(kClassEdit, 1001, uint32_t(kEditMultiLine) | kStyleBorder | kStyleTabStop, 5, 20, 190, 50, "");
    return t;
}

/* The dialog font's units through the GDI layer alone: the average width
 * of the 52 letters, rounded, and the height of DejaVu Sans at 11 pixels. */
Size expected_base_units()
{
    // Adding 26, half of 52, before the division rounds to the nearest pixel: a total of 338 is
    // 6.5 per letter and gives 364 / 52 = 7, while 337 gives 6.
    Size letters = gdi_text_size(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return Size{(letters.cx + 26) / 52, letters.cy};
}

// Scales v dialog units to pixels, rounded to nearest; per is 4 across and 8 down. With a base of
// 7, 5 units across give (35 + 2) / 4 = 9. The product is formed in 64 bits so that it cannot
// overflow before the division. The rounding holds for values that are not negative.
int32_t units(int32_t v, int32_t base, int32_t per) { return int32_t((int64_t(v) * base + per / 2) / per); }

// Adds the sample template to the test's own module as dialog 351, so tests can create it by id;
// 352 stays free for the case of a missing template.
class DialogTest : public ControlsTest {
protected:
    void SetUp() override
    {
        // The base must run first, since it registers the module the template is added to and
        // creates the parent window.
        ControlsTest::SetUp();
        ASSERT_EQ(resource_add_dialog(module_, 351, sample_template()), Status::Ok);
    }
    // Keeps a pointer to p, not a copy, so the Probe has to live until the dialog is gone. The
    // tests with modeless dialogs destroy them before their Probe leaves scope.
    DialogCreation creation(Probe &p, Handle owner)
    {
        DialogCreation c;
        c.owner = owner;
        c.proc = probe_proc;
        c.context = &p;
        return c;
    }
};

TEST_F(DialogTest, InitDialogComesOnceAndTheControlsHaveTheTemplatesIdsAndRectangles)
{
    Probe probe;
    Handle dialog = create_dialog(module_, 351, creation(probe, parent_));
    ASSERT_NE(dialog, kNullHandle);
    EXPECT_EQ(probe.init_count, 1);
    EXPECT_TRUE(is_dialog(dialog));
    EXPECT_EQ(get_window_text(dialog), "Sample");
    const Size base = expected_base_units();
    // Lower bounds on the base units keep the comparisons below from passing on zero or collapsed
    // sizes.
    ASSERT_GT(base.cx, 3);
    ASSERT_GT(base.cy, 8);
    Rect client;
    get_client_rect(dialog, client);
    // The template's size is that of the client area, so the caption is not part of it. With a
    // base width of 7, 200 units make 350 pixels.
    EXPECT_EQ(client.width(), units(200, base.cx, 4));
    EXPECT_EQ(client.height(), units(100, base.cy, 8));
    DialogTemplate t = sample_template();
    Point origin{0, 0};
    // Window rectangles are in screen coordinates; subtracting the client origin gives positions
    // comparable with the template's.
    client_to_screen(dialog, origin);
    for (const DialogItemTemplate &item : t.items) {
        Handle control = get_dialog_item(dialog, item.id);
        ASSERT_NE(control, kNullHandle) << item.id;
        EXPECT_EQ(get_window_id(control), item.id);
        EXPECT_EQ(get_window_class(control), item.class_name);
        Rect r;
        get_window_rect(control, r);
        EXPECT_EQ(r.left - origin.x, units(item.x, base.cx, 4)) << item.id;
        EXPECT_EQ(r.top - origin.y, units(item.y, base.cy, 8)) << item.id;
        // The width is scaled by itself, not as the difference of two scaled edges. With a base of
        // 7 the OK button starts at 9 and is 88 wide, ending at 97, while its right edge of 55
        // units alone would scale to 96.
        EXPECT_EQ(r.width(), units(item.width, base.cx, 4)) << item.id;
        EXPECT_EQ(r.height(), units(item.height, base.cy, 8)) << item.id;
        EXPECT_EQ(Handle(send_message(control, kMsgGetFont, 0, 0)), dialog_font(dialog));
    }
    // The OK button's rectangle written as edges: 5 + 50 = 55 and 80 + 14 = 94. Here each checked
    // edge is scaled on its own.
    Rect mapped{5, 80, 55, 94};
    ASSERT_TRUE(map_dialog_rect(dialog, mapped));
    EXPECT_EQ(mapped.left, units(5, base.cx, 4));
    EXPECT_EQ(mapped.bottom, units(94, base.cy, 8));
    // The init answer 1 gives the first tab stop the focus.
    EXPECT_EQ(get_focus(), get_dialog_item(dialog, kIdOk));
    destroy_window(dialog);
}

TEST_F(DialogTest, AModalRunEndsWithTheIdGivenToEndDialog)
{
    Probe on_init;
    // Ends the dialog from within its init message, the earliest point at which a procedure can do
    // so.
    on_init.end_on_init = 4711;
    on_init.owner = parent_;
    EXPECT_EQ(dialog_box(module_, 351, creation(on_init, parent_)), 4711);
    EXPECT_EQ(on_init.init_count, 1);
    EXPECT_EQ(on_init.owner_enabled_at_init, 0) << "the owner takes no input while the dialog runs";
    EXPECT_TRUE(is_window_enabled(parent_)) << "the owner is enabled again";
    // Ended by a button press that arrives while the dialog runs.
    Probe by_click;
    by_click.end_on_command = kIdCancel;
    // dialog_box does not return until the dialog ends, so the click has to be injected from
    // inside the procedure. This wrapper does that at init and then passes each message on to
    // probe_proc.
    struct Click {
        static bool proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                         intptr_t *result)
        {
            if (message == kMsgInitDialog) {
                Handle cancel = get_dialog_item(dialog, kIdCancel);
                inject_mouse_button(cancel, MouseButton::Left, true, Point{3, 3});
                inject_mouse_button(cancel, MouseButton::Left, false, Point{3, 3});
            }
            return probe_proc(context, dialog, message, wparam, lparam, result);
        }
    };
    DialogCreation c = creation(by_click, parent_);
    // Only the procedure is replaced; the context is still by_click, which probe_proc needs.
    c.proc = Click::proc;
    EXPECT_EQ(dialog_box(module_, 351, c), kIdCancel);
    EXPECT_EQ(by_click.commands, std::vector<uint32_t>{kIdCancel});
}

TEST_F(DialogTest, AModalDialogIsOwnedByItsOwnersTopLevelAndAPressThereGivesItsControlTheKeyboardBack)
{
    // Owned by a control of the owner: the dialog belongs to the owner's
    // top level. The keyboard leaves the dialog (as when a window manager
    // activates the owner), a press on the disabled owner brings it back to
    // the box that had it.
    CreateParams p;
    p.class_name = kClassButton;
    p.style = kStyleChild | kStyleVisible;
    p.width = 40;
    p.height = 20;
    p.parent = parent_;
    Handle const control = create_window(p);
    ASSERT_NE(control, kNullHandle);
    struct Back {
        Handle owner = kNullHandle;
        // Counts the focus notices of the edit box: the first comes from set_focus at init, the
        // second from the press on the owner.
        int edit_focused = 0;
        bool box_has_focus = false;
        static bool proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t, intptr_t *result)
        {
            auto *b = static_cast<Back *>(context);
            if (message == kMsgInitDialog) {
                // A dialog whose box never gets the keyboard back ends
                // after a while, as a failure, instead of waiting forever.
                set_timer(dialog, 1, 3000);
                b->owner = get_window_owner(dialog);
                // The box must have the focus before it is taken away, since the press is expected
                // to return it to the control that had it last.
                set_focus(get_dialog_item(dialog, 1001));
                set_focus(kNullHandle);
                inject_mouse_button(b->owner, MouseButton::Left, true, Point{3, 3});
                inject_mouse_button(b->owner, MouseButton::Left, false, Point{3, 3});
                *result = 0;
                // The answer 0 leaves the focus as this procedure set it; an answer of 1 would
                // move it to the first tab stop.
                return true;
            }
            if (message == kMsgTimer) {
                // Differs from the 77 of the success path, so the check on dialog_box's result
                // tells a timeout from a returned focus.
                end_dialog(dialog, -7);
                return true;
            }
            // The counter is raised only when the message, id and code all match, because && stops
            // at the first false operand.
            if (message == kMsgCommand && command_id(wparam) == 1001 && command_code(wparam) == kEditSetFocusCode &&
                ++b->edit_focused == 2) {
                // Recorded while the dialog still runs, since neither the box nor its focus can be
                // asked about after dialog_box returns.
                b->box_has_focus = get_focus() == get_dialog_item(dialog, 1001);
                end_dialog(dialog, 77);
            }
            return message == kMsgCommand;
        }
    };
    Back back;
    DialogCreation c;
    c.owner = control;
    c.proc = Back::proc;
    c.context = &back;
    EXPECT_EQ(dialog_box(module_, 351, c), 77) << "the box got the keyboard back";
    EXPECT_EQ(back.owner, parent_) << "the owner's top level owns the dialog";
    EXPECT_EQ(back.edit_focused, 2);
    EXPECT_TRUE(back.box_has_focus);
    EXPECT_TRUE(is_window_enabled(parent_));
}

TEST_F(DialogTest, AModalDialogWithoutAnOwnerBelongsToTheWindowThatHasTheKeyboard)
{
    // With no owner in the creation data, the focused window takes that role, so the focus must be
    // set before the run.
    set_focus(parent_);
    Probe probe;
    probe.end_on_init = 5;
    probe.owner = parent_;
    EXPECT_EQ(dialog_box(module_, 351, creation(probe, kNullHandle)), 5);
    EXPECT_EQ(probe.owner_enabled_at_init, 0) << "the window with the keyboard takes no input while it runs";
    EXPECT_TRUE(is_window_enabled(parent_));
    EXPECT_EQ(get_focus(), parent_) << "and has the keyboard again";
}

TEST_F(DialogTest, ATemplateThatDoesNotExistFailsAndCallsNoProcedure)
{
    Probe probe;
    EXPECT_EQ(create_dialog(module_, 352, creation(probe, parent_)), kNullHandle);
    // The modal call reports failure as -1, where create_dialog answers a null handle.
    EXPECT_EQ(dialog_box(module_, 352, creation(probe, parent_)), -1);
    EXPECT_EQ(create_dialog(ModuleHandle(0x5151), 351, creation(probe, parent_)), kNullHandle);
    // Covers the three calls above only; the cases below say nothing about which messages were
    // sent.
    EXPECT_TRUE(probe.messages.empty());
    DialogCreation no_proc;
    EXPECT_EQ(create_dialog(module_, 351, no_proc), kNullHandle);
    // A control of a class nobody registered fails the whole dialog.
    DialogTemplate bad = sample_template();
    // The second item is the faulty one, so the failure comes after a valid control in the list.
    bad.items[1].class_name = "NoSuchClass";
    EXPECT_EQ(create_dialog_indirect(bad, creation(probe, parent_)), kNullHandle);
    EXPECT_TRUE(is_window_enabled(parent_));
}

TEST_F(DialogTest, TheDialogKeyboardMovesTheFocusAndSendsOkAndCancel)
{
    Probe probe;
    Handle dialog = create_dialog(module_, 351, creation(probe, parent_));
    Handle ok = get_dialog_item(dialog, kIdOk), cancel = get_dialog_item(dialog, kIdCancel);
    Handle wrap = get_dialog_item(dialog, 1047), edit = get_dialog_item(dialog, 1001);
    ASSERT_EQ(get_focus(), ok);
    // Has its own pump because drain() never calls is_dialog_message, without which Tab, Escape
    // and Return would go straight to the control. A message the dialog has taken must not be
    // dispatched again.
    auto key = [&](Handle to, uint32_t k) {
        inject_key(to, k, true);
        inject_key(to, k, false);
        Message m;
        while (peek_message(m)) {
            if (!is_dialog_message(dialog, m)) {
                translate_message(m);
                dispatch_message(m);
            }
        }
    };
    key(ok, kKeyTab);
    EXPECT_EQ(get_focus(), cancel);
    key(cancel, kKeyTab);
    EXPECT_EQ(get_focus(), wrap);
    key(wrap, kKeyTab);
    EXPECT_EQ(get_focus(), edit) << "the label is no tab stop";
    key(edit, kKeyTab);
    EXPECT_EQ(get_focus(), ok) << "round again";
    key(ok, kKeyEscape);
    key(edit, kKeyReturn); // a multi-line box without want-return leaves return to the dialog
    key(cancel, kKeyReturn); // the focused push button is pressed
    // In order: Escape sends Cancel, Return in the edit box sends the default OK, and Return on
    // the Cancel button sends its own id.
    EXPECT_EQ(probe.commands, (std::vector<uint32_t>{kIdCancel, kIdOk, kIdCancel}));
    // The space bar clicks the check box.
    key(wrap, kKeySpace);
    EXPECT_EQ(is_dialog_button_checked(dialog, 1047), uint32_t(kChecked));
    destroy_window(dialog);
}

/* A subclass of a label, as the panes' coloured controls are: it answers
 * the reflected colour query with its own brush. */
Handle g_label_brush = kNullHandle;
// The label's procedure from before the subclassing; coloured_label hands it the messages it does
// not answer, painting among them.
WindowProc g_label_previous = nullptr;
int g_reflected = 0;

intptr_t coloured_label(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // A reflected query arrives under its own number plus kReflectOffset, which keeps it apart
    // from a query sent to this window as a parent.
    if (m == kMsgCtlColorStatic + kReflectOffset) {
        ++g_reflected;
        gdi::set_background_color(Handle(wp), 0x00FF00);
        return intptr_t(g_label_brush);
    }
    return call_window_proc(g_label_previous, w, m, wp, lp);
}

TEST_F(DialogTest, LabelsAskForTheirColoursAndAReflectingDialogLetsTheControlAnswer)
{
    Probe probe;
    probe.brush = gdi::create_solid_brush(0x0000FF); // red
    Handle dialog = create_dialog(module_, 351, creation(probe, parent_));
    // Needed because compose() skips windows that are not visible, which would leave the picture
    // empty.
    show_window(dialog, kShowNormal);
    image::Image img = save_window_png(dialog, "dialog_red_label");
    Handle label = get_dialog_item(dialog, 1094);
    Rect r;
    get_window_rect(label, r);
    Point o{0, 0};
    client_to_screen(dialog, o);
    // Two pixels in from the bottom right corner lies in the label's background, clear of the
    // short text.
    EXPECT_EQ(pixel_of(img, r.right - o.x - 2, r.bottom - o.y - 2), 0x0000FFu) << "the label's background";
    EXPECT_EQ(pixel_of(img, 2, 2), system_color(kColorButtonFace)) << "the dialog's background";
    // Reflected: the subclassed label answers for itself.
    probe.reflect = true;
    // The brush must exist before the subclass is installed, as coloured_label returns it for the
    // first reflected query.
    g_label_brush = gdi::create_solid_brush(0xFFFFFF);
    g_label_previous = set_window_proc(label, coloured_label);
    g_reflected = 0;
    // Without this nothing would be pending, and the second picture would still show the red
    // label.
    invalidate_rect(label, nullptr, true);
    img = save_window_png(dialog, "dialog_white_label");
    // A lower bound, since how often a label asks while painting is not what this test fixes.
    EXPECT_GE(g_reflected, 1);
    EXPECT_EQ(pixel_of(img, r.right - o.x - 2, r.bottom - o.y - 2), 0xFFFFFFu);
    destroy_window(dialog);
    // The brushes go after the dialog that paints with them has been destroyed.
    gdi::delete_object(probe.brush);
    gdi::delete_object(g_label_brush);
}

TEST_F(DialogTest, TheMinimumTrackSizeHoldsAgainstTheUser)
{
    Probe probe;
    probe.min_track = Size{300, 200};
    DialogTemplate t = sample_template();
    t.style |= kStyleThickFrame;
    Handle dialog = create_dialog_indirect(t, creation(probe, parent_));
    ASSERT_NE(dialog, kNullHandle);
    // Both sides are below the limit, so width and height are each shown to be held at the
    // minimum.
    inject_resize(dialog, 50, 50);
    drain();
    Rect r;
    get_window_rect(dialog, r);
    EXPECT_EQ(r.width(), 300);
    EXPECT_EQ(r.height(), 200);
    destroy_window(dialog);
}

TEST_F(DialogTest, AChildDialogSitsInItsOwnersClientAreaAndCloseBecomesCancel)
{
    Probe probe;
    DialogTemplate t = sample_template();
    // Replaces the style instead of adding to it, which drops the popup and caption bits that do
    // not fit a child.
    t.style = uint32_t(kStyleChild) | kStyleVisible;
    Handle dialog = create_dialog_indirect(t, creation(probe, parent_));
    ASSERT_NE(dialog, kNullHandle);
    EXPECT_EQ(get_parent(dialog), parent_);
    EXPECT_TRUE(is_window_visible(dialog));
    // The procedure does not handle closing, so the default turns it into a Cancel command;
    // end_on_command is 0, so the Probe records the command and the dialog stays.
    inject_close(dialog);
    drain();
    EXPECT_TRUE(is_window(dialog)) << "nothing but end_dialog ends a dialog";
    EXPECT_EQ(probe.commands, std::vector<uint32_t>{kIdCancel});
    EXPECT_FALSE(flash_window(dialog, true));
    EXPECT_EQ(flash_count(dialog), 1u);
    destroy_window(dialog);
}

} // namespace
