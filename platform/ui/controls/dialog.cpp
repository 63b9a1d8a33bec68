/*
 * dialog.cpp - the dialog manager: dialogs from templates, modal runs,
 * dialog units, the dialog keyboard, and the helpers that address a
 * dialog's controls.
 *
 * A dialog's model (its procedure and context, its font, its owner, the
 * result of a modal run) is made on kMsgCreate from the creation record the
 * dialog window is made with; the program's DialogProc sees every message
 * from then on, before the default handling.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui {

using namespace controls_detail;

namespace {

// State of one dialog window. dialog_proc makes it on kMsgCreate and drops it from the table on
// kMsgDestroy. Code that must outlive the window, such as run_modal, holds the shared pointer and
// can still read ended and result afterwards.
struct DialogModel {
    DialogProc proc = nullptr;
    void *context = nullptr;
    Handle font = kNullHandle;
    // True only when make_dialog made the font for this dialog. The shared default font stays
    // false, so kMsgDestroy does not delete it.
    bool own_font = false;
    Handle owner = kNullHandle;
    // Pixel size that dialog units are scaled by: 4 horizontal units make one cx, 8 vertical units
    // one cy.
    Size base{1, 1};
    // Set by run_modal once the dialog exists. end_dialog reads it to decide whether to hide the
    // window itself.
    bool modal = false;
    bool ended = false;
    intptr_t result = 0;
    uint32_t default_id = kIdOk;
    Handle focus = kNullHandle; // the control to give the focus back to
};

// The table is allocated once and never deleted, so no static destructor can remove it while
// windows are still being torn down at exit.
ModelTable<DialogModel> &models()
{
    static auto *t = new ModelTable<DialogModel>;
    return *t;
}

/* What create_dialog_indirect hands the dialog window's kMsgCreate. */
struct Pending {
    DialogCreation creation;
    Handle font = kNullHandle;
    bool own_font = false;
    Size base{1, 1};
};

// Multiplies in 64 bits so that a * b cannot overflow, then adds half the divisor to round a
// non-negative result to nearest: 7 * 6 / 4 gives (42 + 2) / 4 = 11, not 10. c must not be zero.
int32_t mul_div(int32_t a, int32_t b, int32_t c) { return int32_t((int64_t(a) * b + c / 2) / c); }

/* The controls of dialog that the tab key stops at, in order. */
std::vector<Handle> tab_stops(Handle dialog)
{
    std::vector<Handle> out;
    for (Handle c : get_children(dialog)) {
        // The style bit is the control's own, so a dialog that is still hidden already has tab
        // stops; make_dialog relies on that.
        uint32_t style = get_window_style(c);
        if ((style & kStyleTabStop) && (style & kStyleVisible) && is_window_enabled(c))
            out.push_back(c);
    }
    return out;
}

// A window counts as inside itself, and a null window is inside nothing.
bool is_inside(Handle window, Handle ancestor)
{
    for (Handle h = window; h != kNullHandle; h = get_parent(h))
        if (h == ancestor)
            return true;
    return false;
}

// Gives control the focus and, in an edit box, selects the whole text (0 to -1), so that typing
// replaces it.
void focus_control(Handle control)
{
    set_focus(control);
    if (get_window_class(control) == kClassEdit)
        send_message(control, kEditSetSel, 0, -1);
}

// Moves the focus one tab stop on, wrapping at both ends. With three stops, forward from the last
// gives (2 + 1) % 3 = 0, and backward from the first gives 2.
void next_control(Handle dialog, bool previous)
{
    std::vector<Handle> stops = tab_stops(dialog);
    if (stops.empty())
        return;
    Handle focus = get_focus();
    // The focus may be on a window nested in a control, so climb to the ancestor that is a direct
    // child of the dialog; only those can match a stop. When the focus is outside the dialog the
    // climb ends at null, and the first or last stop is taken.
    while (focus != kNullHandle && get_parent(focus) != dialog)
        focus = get_parent(focus);
    auto it = std::find(stops.begin(), stops.end(), focus);
    size_t i;
    if (it == stops.end())
        i = previous ? stops.size() - 1 : 0;
    else if (previous)
        i = it == stops.begin() ? stops.size() - 1 : size_t(it - stops.begin()) - 1;
    else
        i = (size_t(it - stops.begin()) + 1) % stops.size();
    focus_control(stops[i]);
}

// Asks the control which keys it keeps. A non-zero answer is used as it is; zero falls back to
// defaults by class, so a control that does not answer the message still works.
uint32_t dialog_code(Handle control)
{
    const std::string cls = get_window_class(control);
    intptr_t answer = send_message(control, kMsgGetDialogCode, 0, 0);
    if (answer != 0)
        return uint32_t(answer);
    // Controls that keep the arrows for themselves.
    if (cls == kClassListBox || cls == kClassComboBox || cls == kClassListView || cls == kClassTrackbar ||
        cls == kClassTreeView || cls == "SysTreeView32")
        return kWantArrows;
    if (cls == kClassEdit || cls == "EDIT") {
        // Return stays with an edit box only if it is multi-line and also has kEditWantReturn;
        // otherwise it goes to the dialog's default button.
        uint32_t style = get_window_style(control);
        uint32_t code = kWantArrows | kWantChars;
        if ((style & kEditMultiLine) && (style & kEditWantReturn))
            code |= kWantReturn;
        return code;
    }
    return 0;
}

// Builds the dialog in a fixed order: font and units, hidden window, controls, kMsgInitDialog,
// then showing. A failure on the way leaves no window behind and answers kNullHandle.
Handle make_dialog(const DialogTemplate &t, const DialogCreation &creation)
{
    init_controls();
    if (!creation.proc)
        return kNullHandle;
    if (creation.owner != kNullHandle && !is_window(creation.owner))
        return kNullHandle;
    // Lives on this stack frame and is passed by address through user_param, so it is valid only
    // while create_window runs; dialog_proc copies what it needs on kMsgCreate.
    Pending pending;
    pending.creation = creation;
    if (!t.font_face.empty() || t.font_points > 0) {
        pending.font = make_point_font(t.font_face, t.font_points);
        // Only a font made here is owned. If making it failed, the default font below is used
        // without owning it.
        pending.own_font = pending.font != kNullHandle;
    }
    if (pending.font == kNullHandle)
        pending.font = default_font();
    pending.base = dialog_base_units(pending.font);
    // Dialog units to pixels. With a base of 7 by 15, 50 units across give (350 + 2) / 4 = 88
    // pixels, and 14 down give (210 + 4) / 8 = 26.
    auto px = [&](int32_t v, bool across) { return mul_div(v, across ? pending.base.cx : pending.base.cy, across ? 4 : 8); };

    // The window is made hidden whatever the template says, so it is not seen without its controls
    // or before the program has filled them in. The template's own bit is tested again at the end.
    const uint32_t style = t.style & ~uint32_t(kStyleVisible);
    const bool child = (style & kStyleChild) != 0;
    // The template's size is that of the client area; the frame and caption are added around it.
    Rect client{0, 0, px(t.width, true), px(t.height, false)};
    Rect outer = window_rect_for_client(client, style);
    int32_t x = px(t.x, true), y = px(t.y, false);
    // A child keeps the template's position, which is relative to its parent. A popup needs screen
    // coordinates, so the owner's client origin is added or the position is replaced by a centred
    // one.
    if (!child) {
        Rect around = desktop_rect();
        if (creation.owner != kNullHandle) {
            Point o{0, 0};
            client_to_screen(creation.owner, o);
            get_window_rect(creation.owner, around);
            if (!(t.style & kDialogCenter)) {
                x += o.x;
                y += o.y;
            }
        }
        if (t.style & kDialogCenter) {
            // Centres on the owner's whole window, or on the desktop without one. An owner at left
            // 100 and 600 wide with a dialog 200 wide gives x = 100 + 400 / 2 = 300.
            x = around.left + (around.width() - outer.width()) / 2;
            y = around.top + (around.height() - outer.height()) / 2;
            // Centred on an owner near an edge of the screen, or taller
            // than it, the dialog still shows its top on the screen.
            Rect const screen = desktop_rect();
            if (!screen.empty()) {
                // The right edge is limited first and the left edge last, so the left wins when
                // both cannot fit. On a screen from 0 to 1000, a dialog 300 wide at x = 800 moves
                // to 700; one 1200 wide gets min(x, -200), then 0.
                x = std::max(screen.left, std::min(x, screen.right - outer.width()));
                y = std::max(screen.top, std::min(y, screen.bottom - outer.height()));
            }
        }
    }
    CreateParams p;
    p.class_name = kClassDialog;
    p.title = t.caption;
    p.style = style;
    p.ex_style = t.ex_style;
    p.x = x;
    p.y = y;
    p.width = outer.width();
    p.height = outer.height();
    // Only a child dialog gets a parent. A popup is made without one and is tied to its owner's
    // top level after creation.
    p.parent = child ? creation.owner : kNullHandle;
    p.user_param = reinterpret_cast<intptr_t>(&pending);
    Handle dialog = create_window(p);
    // No dialog is handed back, so a font made above is deleted here; the shared default font is
    // left alone.
    if (dialog == kNullHandle) {
        if (pending.own_font)
            gdi::delete_object(pending.font);
        return kNullHandle;
    }
    // A popup dialog belongs to its owner's top level, which a window
    // manager keeps it above; told before it is first shown.
    if (!child && creation.owner != kNullHandle)
        set_window_owner(dialog, get_top_level(creation.owner));
    // Template order matters: the controls are created in it, and it becomes the tab order.
    for (const DialogItemTemplate &item : t.items) {
        CreateParams c;
        c.class_name = item.class_name;
        c.title = item.text;
        c.style = item.style | kStyleChild;
        c.ex_style = item.ex_style;
        c.id = item.id;
        c.x = px(item.x, true);
        c.y = px(item.y, false);
        c.width = px(item.width, true);
        c.height = px(item.height, false);
        c.parent = dialog;
        Handle control = create_window(c);
        // One control that cannot be made fails the whole dialog. Destroying the window lets
        // dialog_proc's kMsgDestroy release the font and the model, so neither is released here.
        if (control == kNullHandle) {
            destroy_window(dialog);
            return kNullHandle;
        }
        // All controls share the dialog's font handle, which the dialog keeps until it is
        // destroyed.
        send_message(control, kMsgSetFont, pending.font, 0);
        // The template's default push button is the dialog's default.
        if (item.class_name == kClassButton && (item.style & kButtonKindMask) == kButtonDefaultPush)
            send_message(dialog, kMsgDialogSetDefId, item.id, 0);
    }
    std::vector<Handle> stops = tab_stops(dialog);
    Handle first = stops.empty() ? kNullHandle : stops.front();
    // The program gets the first tab stop in wparam and its own init_param in lparam. A non-zero
    // answer lets the focus go to that stop; zero leaves the focus where the program put it.
    if (send_message(dialog, kMsgInitDialog, first, creation.init_param) != 0 && first != kNullHandle)
        focus_control(first);
    // The program may have destroyed the dialog while handling kMsgInitDialog, so the handle is
    // checked before showing and again before it is returned.
    if (is_window(dialog) && (t.style & kStyleVisible))
        show_window(dialog, kShowNormal);
    return is_window(dialog) ? dialog : kNullHandle;
}

bool lookup_template(uint32_t module, uint32_t id, DialogTemplate &out)
{
    return resource_get_dialog(ModuleHandle(module), id, &out) == Status::Ok;
}

// Disables the owner's top level, makes the dialog, pumps messages until the model is marked
// ended, then undoes these steps.
intptr_t run_modal(const DialogTemplate &t, const DialogCreation &creation)
{
    // make_dialog shows the window only if the template has the visible bit, and a modal dialog
    // must be seen to be ended, so the bit is set in a copy.
    DialogTemplate shown = t;
    shown.style |= kStyleVisible;
    // The keyboard goes back where it was when the dialog ends.
    const Handle focus_before = get_focus();
    // The owner and its top level take no input while the dialog runs. A
    // dialog run without an owner belongs to the top level that has the
    // keyboard, as a person sees it open over that window; while another
    // program has the keyboard, to the one that had it last.
    DialogCreation c = creation;
    if (c.owner == kNullHandle && !(t.style & kStyleChild))
        c.owner = get_focus_top_level();
    Handle top = c.owner != kNullHandle ? get_top_level(c.owner) : kNullHandle;
    // Remembers whether this run did the disabling. When an outer modal run has already disabled
    // the same top level, the inner one leaves it disabled for the outer run to restore.
    bool disabled_top = top != kNullHandle && is_window_enabled(top);
    if (disabled_top)
        enable_window(top, false);
    Handle dialog = make_dialog(shown, c);
    if (dialog == kNullHandle) {
        if (disabled_top)
            enable_window(top, true);
        return -1;
    }
    // Holding the model keeps its result readable even if the window is destroyed and the table
    // entry dropped while messages are pumped.
    std::shared_ptr<DialogModel> m = models().get(dialog);
    if (m)
        m->modal = true;
    intptr_t result = 0;
    for (;;) {
        // Tested before waiting, so an end_dialog called during kMsgInitDialog ends the run at
        // once. A dialog destroyed without end_dialog answers 0.
        if (!m || m->ended || !is_window(dialog)) {
            result = m && m->ended ? m->result : 0;
            break;
        }
        Message msg;
        // A quit message is meant for the program's outer loop too. It is posted again with the
        // same exit code, and this run ends with 0.
        if (!get_message(msg)) {
            post_quit_message(int32_t(msg.wparam));
            break;
        }
        // The dialog keyboard gets each message first. A key it handled must not be translated as
        // well, or the focused control would also receive its character.
        if (!is_dialog_message(dialog, msg)) {
            translate_message(msg);
            dispatch_message(msg);
        }
    }
    // The owner is enabled before the dialog is destroyed, so that it can take activation and
    // focus when the dialog goes.
    if (disabled_top)
        enable_window(top, true);
    if (is_window(dialog))
        destroy_window(dialog);
    // The focus is restored only when no window has it, so a focus that a handler moved on purpose
    // is kept. The earlier window must still exist and be enabled; otherwise the owner gets it.
    if (get_focus() == kNullHandle) {
        if (focus_before != kNullHandle && is_window(focus_before) && is_window_enabled(focus_before))
            set_focus(focus_before);
        else if (top != kNullHandle && is_window(top))
            set_focus(c.owner);
    }
    return result;
}

} // namespace

namespace controls_detail {

// The window procedure of the dialog class. The program's proc is asked first, and the switch
// below handles only what it leaves; kMsgDestroy is cleaned up either way.
intptr_t dialog_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgCreate) {
        const auto *params = reinterpret_cast<const CreateParams *>(lparam);
        const auto *pending = params ? reinterpret_cast<const Pending *>(params->user_param) : nullptr;
        if (!pending)
            return -1; // a dialog is made by create_dialog only
        // The model is stored before the program's proc runs, so calls such as map_dialog_rect or
        // dialog_font already work inside its kMsgCreate. The dialog's controls do not exist yet
        // at that point.
        std::shared_ptr<DialogModel> m = models().make(window);
        m->proc = pending->creation.proc;
        m->context = pending->creation.context;
        m->font = pending->font;
        m->own_font = pending->own_font;
        m->owner = pending->creation.owner;
        m->base = pending->base;
        intptr_t result = 0;
        if (m->proc(m->context, window, message, wparam, lparam, &result))
            return result;
        return 0;
    }
    // Messages that arrive before kMsgCreate or after the model is dropped find no model and get
    // the plain default handling. The local pointer also keeps the model alive if the program
    // destroys the dialog inside its proc.
    std::shared_ptr<DialogModel> m = models().get(window);
    if (!m)
        return default_window_proc(window, message, wparam, lparam);
    intptr_t result = 0;
    if (m->proc && m->proc(m->context, window, message, wparam, lparam, &result)) {
        // The program may claim kMsgDestroy as handled, but the font and the model still have to
        // be released, so the clean-up is repeated on this path.
        if (message == kMsgDestroy) {
            if (m->own_font)
                gdi::delete_object(m->font);
            models().drop(window);
        }
        return result;
    }
    switch (message) {
    case kMsgDestroy:
        if (m->own_font)
            gdi::delete_object(m->font);
        models().drop(window);
        return 0;
    case kMsgEraseBackground: {
        Handle dc = gdi::get_dc(window);
        if (dc == kNullHandle)
            return 0;
        intptr_t answer = 0;
        Handle brush = kNullHandle;
        // The program may answer with a brush of its own. The handle is only borrowed, and
        // anything that is not a brush, including no answer, gives the button face colour.
        if (m->proc && m->proc(m->context, window, kMsgCtlColorDialog, dc, intptr_t(window), &answer))
            brush = Handle(answer);
        if (gdi::object_type(brush) != gdi::ObjectKind::Brush)
            brush = system_color_brush(kColorButtonFace);
        Rect c;
        get_client_rect(window, c);
        gdi::fill_rect(dc, c, brush);
        gdi::release_dc(window, dc);
        return 1;
    }
    case kMsgPaint: {
        // Nothing is drawn here, since the background is done by kMsgEraseBackground. The begin
        // and end pair marks the area as painted, so that kMsgPaint does not keep coming.
        PaintInfo info;
        if (begin_paint(window, info) == Status::Ok)
            end_paint(window, info);
        return 0;
    }
    // Closing only sends the cancel command, as Escape does, and leaves the window open; the
    // program's proc decides whether to call end_dialog. Without a cancel button the command still
    // goes out, with a null control.
    case kMsgClose: {
        Handle cancel = find_child(window, kIdCancel);
        send_message(window, kMsgCommand, command_param(kIdCancel, 0), intptr_t(cancel));
        return 0;
    }
    // Zero means that no brush was chosen, which leaves the controls to their default colours.
    case kMsgCtlColorStatic:
    case kMsgCtlColorEdit:
    case kMsgCtlColorButton:
    case kMsgCtlColorListBox:
    case kMsgCtlColorDialog:
        return 0;
    case kMsgDialogGetDefId:
        return m->default_id;
    case kMsgDialogSetDefId:
        m->default_id = uint32_t(wparam);
        return 1;
    case kMsgDialogNextControl:
        next_control(window, wparam != 0);
        return 0;
    case kMsgSetFocus: {
        // The dialog passes the focus on to a control: the remembered one if it still exists
        // inside this dialog, else the first tab stop. Without either, the dialog keeps the focus.
        Handle to = is_inside(m->focus, window) && is_window(m->focus) ? m->focus : kNullHandle;
        if (to == kNullHandle) {
            std::vector<Handle> stops = tab_stops(window);
            to = stops.empty() ? kNullHandle : stops.front();
        }
        if (to != kNullHandle)
            set_focus(to);
        return 0;
    }
    case kMsgKillFocus:
        // Remembers the window named in wparam only when it lies inside this dialog, so that
        // kMsgSetFocus can return to it.
        if (wparam != 0 && is_inside(Handle(wparam), window))
            m->focus = Handle(wparam);
        return 0;
    case kMsgGetFont:
        return intptr_t(m->font);
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace controls_detail

Handle create_dialog(uint32_t module, uint32_t id, const DialogCreation &creation)
{
    DialogTemplate t;
    if (!creation.proc || !lookup_template(module, id, t))
        return kNullHandle;
    return make_dialog(t, creation);
}

Handle create_dialog_indirect(const DialogTemplate &dialog_template, const DialogCreation &creation)
{
    return make_dialog(dialog_template, creation);
}

// Answers -1 for a missing proc or template before any window is disabled or made. A program can
// also pass -1 to end_dialog, so that value alone does not prove a failure.
intptr_t dialog_box(uint32_t module, uint32_t id, const DialogCreation &creation)
{
    DialogTemplate t;
    if (!creation.proc || !lookup_template(module, id, t))
        return -1;
    return run_modal(t, creation);
}

intptr_t dialog_box_indirect(const DialogTemplate &dialog_template, const DialogCreation &creation)
{
    if (!creation.proc)
        return -1;
    return run_modal(dialog_template, creation);
}

// Only records the result and marks the dialog ended; no window is destroyed here, so a proc may
// call it in the middle of a message.
bool end_dialog(Handle dialog, intptr_t result)
{
    std::shared_ptr<DialogModel> m = models().get(dialog);
    if (!m)
        return false;
    m->result = result;
    m->ended = true;
    // run_modal removes a modal dialog itself. A modeless one is hidden and still exists until its
    // program destroys it.
    if (!m->modal)
        show_window(dialog, kShowHide);
    // A modal run waiting for a message wakes up and sees the end.
    post_message(dialog, kMsgNull, 0, 0);
    return true;
}

// Tests for a model rather than the class name, so it is true from kMsgCreate until kMsgDestroy
// has dropped the model.
bool is_dialog(Handle window) { return models().get(window) != nullptr; }

// Translates key presses into focus moves and commands. True tells the caller that the message is
// used up.
bool is_dialog_message(Handle dialog, const Message &msg)
{
    if (!is_dialog(dialog) || msg.window == kNullHandle || !is_inside(msg.window, dialog))
        return false;
    if (msg.message != kMsgKeyDown)
        return false;
    const uint32_t code = dialog_code(msg.window);
    // Key combinations with Control or Alt are left to the control or the program; Shift is read
    // only to reverse Tab.
    const bool control = key_down(kKeyControl), alt = key_down(kKeyAlt);
    if (control || alt)
        return false;
    switch (msg.wparam) {
    case kKeyTab:
        if (code & kWantTab)
            return false;
        next_control(dialog, key_down(kKeyShift));
        return true;
    case kKeyReturn: {
        if (code & kWantReturn)
            return false;
        // The default id is asked for by message, so the program's proc can answer it in place of
        // the stored one.
        uint32_t id = uint32_t(send_message(dialog, kMsgDialogGetDefId, 0, 0));
        Handle button = find_child(dialog, id);
        Handle focus = msg.window;
        // A focused push button wins over the default one: with default id 1 and the focus on a
        // push button with id 2, Return sends command 2. Check boxes and other button kinds do not
        // take over.
        if (get_window_class(focus) == kClassButton && get_parent(focus) == dialog) {
            uint32_t kind = get_window_style(focus) & kButtonKindMask;
            if (kind == kButtonPush || kind == kButtonDefaultPush) {
                id = get_window_id(focus);
                button = focus;
            }
        }
        send_message(dialog, kMsgCommand, command_param(id, 0), intptr_t(button));
        return true;
    }
    case kKeyEscape: {
        if (code & kWantEscape)
            return false;
        Handle cancel = find_child(dialog, kIdCancel);
        send_message(dialog, kMsgCommand, command_param(kIdCancel, 0), intptr_t(cancel));
        return true;
    }
    default:
        return false;
    }
}

Handle get_dialog_item(Handle dialog, uint32_t id) { return find_child(dialog, id); }

// Answers 0 when the control is missing, which a caller cannot tell from a control that answered
// 0.
intptr_t send_dialog_item_message(Handle dialog, uint32_t id, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Handle control = find_child(dialog, id);
    return control == kNullHandle ? 0 : send_message(control, message, wparam, lparam);
}

// Sent rather than posted, because the pointer to the text is good only during this call.
bool set_dialog_item_text(Handle dialog, uint32_t id, const std::string &text)
{
    Handle control = find_child(dialog, id);
    if (control == kNullHandle)
        return false;
    send_message(control, kMsgSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
    return true;
}

std::string get_dialog_item_text(Handle dialog, uint32_t id)
{
    Handle control = find_child(dialog, id);
    return control == kNullHandle ? std::string() : get_window_text(control);
}

bool check_dialog_button(Handle dialog, uint32_t id, uint32_t check)
{
    Handle control = find_child(dialog, id);
    if (control == kNullHandle)
        return false;
    send_message(control, kButtonSetCheck, check, 0);
    return true;
}

// A missing control reads as 0, like any control that answers 0.
uint32_t is_dialog_button_checked(Handle dialog, uint32_t id)
{
    return uint32_t(send_dialog_item_message(dialog, id, kButtonGetCheck, 0, 0));
}

Size dialog_base_units(Handle font)
{
    TextMeasure measure(font);
    static const std::u16string letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The 52 letters are averaged with rounding: a total of 338 gives 338 / 26 = 13, then (13 + 1)
    // / 2 = 7 for an average of 6.5. The lower bound of 1 keeps scaled sizes from collapsing to
    // zero when a font measures nothing.
    int32_t total = measure.width(letters);
    return Size{std::max(1, (total / 26 + 1) / 2), std::max(1, measure.height())};
}

bool map_dialog_rect(Handle dialog, Rect &rect)
{
    std::shared_ptr<DialogModel> m = models().get(dialog);
    if (!m)
        return false;
    // Each edge is rounded on its own, so a width can differ by a pixel from a width converted
    // directly. With cx = 7, left 3 and right 6 become 5 and 11, a width of 6, while make_dialog
    // turns a width of 3 into 5.
    rect = Rect{mul_div(rect.left, m->base.cx, 4), mul_div(rect.top, m->base.cy, 8),
                mul_div(rect.right, m->base.cx, 4), mul_div(rect.bottom, m->base.cy, 8)};
    return true;
}

// The dialog keeps ownership of the handle, so callers must not delete it, and an owned font is
// gone once the dialog is destroyed.
Handle dialog_font(Handle dialog)
{
    std::shared_ptr<DialogModel> m = models().get(dialog);
    return m ? m->font : kNullHandle;
}

// Finds the control a message is about, then sends it back to that control under a shifted number,
// so the control can tell it from the same message sent by a child of its own.
bool reflect_to_control(Handle parent, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    Handle control = kNullHandle;
    switch (message) {
    case kMsgCommand:
    case kMsgVKeyToItem:
    case kMsgCharToItem:
    case kMsgHScroll:
    case kMsgVScroll:
    case kMsgParentNotify:
    case kMsgCtlColorStatic:
    case kMsgCtlColorEdit:
    case kMsgCtlColorButton:
    case kMsgCtlColorListBox:
    case kMsgCtlColorDialog:
        control = Handle(lparam);
        break;
    case kMsgNotify:
        if (const auto *h = reinterpret_cast<const NotifyHeader *>(lparam))
            control = h->from;
        break;
    case kMsgDrawItem:
        if (const auto *d = reinterpret_cast<const DrawItemInfo *>(lparam))
            control = d->control;
        break;
    case kMsgCompareItem:
        if (const auto *c = reinterpret_cast<const CompareItemInfo *>(lparam))
            control = c->control;
        break;
    case kMsgDeleteItem:
        if (const auto *d = reinterpret_cast<const DeleteItemInfo *>(lparam))
            control = d->control;
        break;
    case kMsgMeasureItem:
        // A measure request is matched by the control id in wparam; the other draw records carry
        // the control's handle.
        control = find_child(parent, uint32_t(wparam));
        break;
    default:
        return false;
    }
    // Only a living direct child gets the message. The test against parent also stops a dialog's
    // own kMsgCtlColorDialog, whose lparam is the dialog itself, from being sent back to it.
    if (control == kNullHandle || control == parent || !is_window(control) || get_parent(control) != parent)
        return false;
    intptr_t r = send_message(control, message + kReflectOffset, wparam, lparam);
    if (result)
        *result = r;
    return true;
}

} // namespace platform::ui
