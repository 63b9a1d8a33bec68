/*
 * common_dialogs.cpp - the scripted answers, message boxes and the open and
 * save file dialogs.
 *
 * A message box and a file dialog first look for a scripted answer of their
 * kind. Without one, the headless back end answers at once with the
 * dialog's default and writes what was asked to stderr (a run with nobody
 * to answer must never wait); the Xlib back end shows a plain form made
 * from a template in memory and runs it modally.
 *
 * A file dialog is itself a dialog: a file name box with OK and Cancel,
 * and, when the caller asks for it, the caller's template as a child dialog
 * below them, which receives the file dialog's notifications and may ask it
 * for the current path. A scripted answer plays its steps (selections and
 * folder changes, each notified) and then accepts or cancels.
 *
 * Shown to a person, the dialog also lists the current folder above the
 * name box: ".." and the subfolders (each shown with a "/" after it), then
 * the files that match the chosen pattern of the filter. Choosing a file
 * (a click, or the arrow keys) puts its path into the name box and
 * notifies the selection; a double click or return on a folder opens it
 * (notified as a folder change), on a file accepts it. A name typed into
 * the box is taken relative to the current folder; one that names a folder
 * opens it instead of being accepted.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/fs/fs.h"
#include "platform/ui/controls/controls_internal.h"
#include "platform/ui/controls/scripted_answers.h"

namespace platform::ui {

using namespace controls_detail;

namespace {

std::mutex &script_mutex()
{
    static std::mutex m;
    return m;
}

std::deque<ScriptedAnswer> &script()
{
    static auto *q = new std::deque<ScriptedAnswer>;
    return *q;
}

/* ---- message boxes under the Xlib back end -------------------------------------- */

const char *button_text(intptr_t id)
{
    switch (id) {
    case kIdOk: return "OK";
    case kIdCancel: return "Cancel";
    case kIdYes: return "Yes";
    case kIdNo: return "No";
    default: return "?";
    }
}

struct BoxRun {
    std::vector<intptr_t> buttons;
    intptr_t fallback = kIdCancel; // what Escape and closing the box answer
    intptr_t default_answer = kIdOk; // the default button, which starts with the keyboard
};

/* What Escape and closing a box answer: Cancel, else No, else its one
 * button (OK); never Yes, which may destroy work. */
intptr_t escape_answer(std::vector<intptr_t> const &buttons)
{
    for (intptr_t id : {intptr_t(kIdCancel), intptr_t(kIdNo)})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            return id;
    return buttons.empty() ? intptr_t(kIdCancel) : buttons.front();
}

bool box_proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t, intptr_t *result)
{
    auto *run = static_cast<BoxRun *>(context);
    if (message == kMsgInitDialog) {
        // The keyboard starts on the default button: return answers it.
        Handle button = find_child(dialog, uint32_t(run->default_answer));
        if (button != kNullHandle) {
            set_focus(button);
            *result = 0;
        } else {
            *result = 1;
        }
        return true;
    }
    if (message != kMsgCommand)
        return false;
    intptr_t id = intptr_t(command_id(wparam));
    if (std::find(run->buttons.begin(), run->buttons.end(), id) != run->buttons.end())
        end_dialog(dialog, id);
    else if (id == kIdCancel)
        end_dialog(dialog, run->fallback);
    return true;
}

/* The widest line of a message box's text, in dialog units. */
constexpr int32_t kBoxTextWidest = 320;

int32_t mul_div(int32_t a, int32_t b, int32_t c) { return int32_t((int64_t(a) * b + c / 2) / c); }

/* A box's text with its line breaks, whichever way they were written
 * ("\r\n", "\n" or "\r"), as the labels break lines ("\r\n"). */
std::string box_lines(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

/* The title of a box given none: the program's name, as the title of the
 * program's window the box's owner belongs to (the window at the end of
 * the owners of its top level), else the name of the program's file. */
std::string box_caption(Handle owner)
{
    Handle top = owner != kNullHandle ? get_top_level(owner) : kNullHandle;
    for (int depth = 0; top != kNullHandle && get_window_owner(top) != kNullHandle && depth < 256; ++depth)
        top = get_window_owner(top);
    std::string title = top != kNullHandle ? get_window_text(top) : std::string();
    if (!title.empty())
        return title;
    return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name
                                                                           : "Message";
}

intptr_t run_box(Handle owner, const std::string &text, const std::string &caption, uint32_t style,
                 intptr_t default_answer)
{
    BoxRun run;
    run.buttons = message_box_buttons(style);
    run.fallback = escape_answer(run.buttons);
    run.default_answer = default_answer;
    Size base = dialog_base_units(kNullHandle);
    TextMeasure measure(kNullHandle);
    // Every line break the text was written with breaks a line of the box;
    // a line wider than the widest box is wrapped at its blanks. The box is
    // as wide as its widest line and as tall as all of its lines.
    std::u16string t16 = to_u16(box_lines(text));
    const int32_t widest_px = mul_div(kBoxTextWidest, base.cx, 4);
    std::vector<TextLine> laid = layout_text(t16, measure, widest_px);
    // The box stays within the screen: the lines beyond those that fit
    // (with the buttons, margins and frame) are left out, and a last line
    // "..." says so.
    const int32_t around_text = mul_div(40, base.cy, 8) + 2 * measure.height();
    const int32_t fitting = std::max<int32_t>(1, (desktop_rect().height() - around_text) / std::max(1, measure.height()));
    if (int32_t(laid.size()) > fitting) {
        laid.resize(size_t(fitting));
        t16.resize(laid.back().start);
        t16 += u"...";
        laid.back().end = t16.size();
    }
    int32_t text_w = 0, lines = 0;
    for (const TextLine &l : laid) {
        text_w = std::max(text_w, measure.width(t16, l.start, l.end));
        ++lines;
    }
    // Rounded up into dialog units, so that the label laid out again at
    // its own width wraps where this did.
    int32_t du_w = std::clamp((text_w * 4 + base.cx - 1) / base.cx + 1, 60, kBoxTextWidest + 1);
    int32_t du_h = (std::max(1, lines) * measure.height() * 8 + base.cy - 1) / base.cy + 1;
    int32_t buttons_w = int32_t(run.buttons.size()) * 55;
    DialogTemplate t;
    t.style = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogModalFrame | kDialogCenter;
    t.width = std::max(du_w, buttons_w) + 14;
    t.height = du_h + 40;
    t.caption = caption.empty() ? box_caption(owner) : caption;
    std::string const shown_text = to_u8(t16);
    DialogItemTemplate label;
    label.class_name = kClassStatic;
    label.text = shown_text;
    label.style = kStyleVisible;
    label.x = 7;
    label.y = 7;
    label.width = t.width - 14;
    label.height = du_h;
    t.items.push_back(label);
    int32_t x = t.width - 7 - buttons_w + 5;
    for (intptr_t id : run.buttons) {
        DialogItemTemplate b;
        b.class_name = kClassButton;
        b.text = button_text(id);
        b.id = uint32_t(id);
        b.style = kStyleVisible | kStyleTabStop | (id == default_answer ? kButtonDefaultPush : kButtonPush);
        b.x = x;
        b.y = du_h + 16;
        b.width = 50;
        b.height = 14;
        t.items.push_back(b);
        x += 55;
    }
    DialogCreation c;
    c.owner = owner;
    c.proc = box_proc;
    c.context = &run;
    intptr_t answer = dialog_box_indirect(t, c);
    return answer > 0 ? answer : run.fallback;
}

/* ---- file dialogs ----------------------------------------------------------------- */

constexpr uint32_t kFileNameBox = 1152;
constexpr uint32_t kFolderList = 1120;
constexpr uint32_t kFolderLabel = 1121;
/* The file dialog's own height in dialog units, without and with the
 * folder list; the caller's template goes below. */
constexpr int32_t kFileDialogHeight = 50;
constexpr int32_t kBrowsingDialogHeight = 176;

/* One row of the folder list. */
struct FolderRow {
    std::string name;
    bool folder = false;
};

struct FileRun {
    FileDialogRequest *request = nullptr;
    Handle dialog = kNullHandle;
    Handle child = kNullHandle;
    std::string path;
    std::string folder;
    bool accepted = false;
    bool scripted = false;
    bool browsing = false;       // the folder list is shown
    std::vector<FolderRow> rows; // what the folder list shows
};

intptr_t notify_template(FileRun &run, int32_t code, const std::string &path)
{
    if (run.child == kNullHandle || !is_window(run.child))
        return 0;
    FileDialogNotify n;
    n.header.from = run.dialog;
    n.header.id = 0;
    n.header.code = code;
    n.path = path;
    return send_message(run.child, kMsgNotify, 0, reinterpret_cast<intptr_t>(&n));
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/* The folder with a "/" at its end ("" stays the current folder). */
std::string with_slash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder.push_back('/');
    return folder;
}

/* The current folder of the process, with a "/" at its end. */
std::string current_folder()
{
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) ? with_slash(buffer.data()) : std::string("./");
}

/* The patterns of the filter's pair number index (1-based; 0 counts as 1),
 * "*" when the filter has none. */
std::vector<std::string> filter_patterns(const std::string &filter, uint32_t index)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from < filter.size()) {
        size_t bar = filter.find('|', from);
        if (bar == std::string::npos)
            bar = filter.size();
        parts.push_back(filter.substr(from, bar - from));
        from = bar + 1;
    }
    size_t const pair = index == 0 ? 0 : index - 1;
    std::vector<std::string> patterns;
    if (pair * 2 + 1 < parts.size()) {
        const std::string &list = parts[pair * 2 + 1];
        size_t at = 0;
        while (at <= list.size()) {
            size_t semi = list.find(';', at);
            if (semi == std::string::npos)
                semi = list.size();
            std::string one = list.substr(at, semi - at);
            if (!one.empty())
                patterns.push_back(one);
            at = semi + 1;
        }
    }
    if (patterns.empty())
        patterns.push_back("*");
    return patterns;
}

/* The path a name given in the dialog stands for: as given when it is
 * absolute, else inside the current folder. */
std::string resolve(const FileRun &run, const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return name;
    return with_slash(run.folder) + name;
}

bool is_folder(const std::string &path)
{
    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    return !path.empty() && fs::list_directory(path, "*", &entries, &error) == Status::Ok;
}

/* Lists the current folder into the folder list. */
void fill_folder_list(FileRun &run)
{
    if (run.dialog == kNullHandle || !run.browsing)
        return;
    run.rows.clear();
    send_dialog_item_message(run.dialog, kFolderList, kListBoxResetContent, 0, 0);
    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    if (fs::list_directory(run.folder, "*", &entries, &error) == Status::Ok) {
        if (run.folder != "/")
            run.rows.push_back({"..", true});
        for (const fs::DirectoryEntry &e : entries)
            if (e.directory)
                run.rows.push_back({e.name, true});
        const std::vector<std::string> patterns = filter_patterns(run.request->filter, run.request->filter_index);
        for (const fs::DirectoryEntry &e : entries) {
            if (e.directory)
                continue;
            for (const std::string &pattern : patterns)
                if (fs::match_pattern(e.name, pattern)) {
                    run.rows.push_back({e.name, false});
                    break;
                }
        }
    }
    // The rows and the label show the names made printable; what a row
    // chooses is its name's bytes (run.rows).
    for (const FolderRow &row : run.rows) {
        std::string shown = printable_text(row.name) + (row.folder ? "/" : "");
        send_dialog_item_message(run.dialog, kFolderList, kListBoxAddString, 0, reinterpret_cast<intptr_t>(shown.c_str()));
    }
    set_dialog_item_text(run.dialog, kFolderLabel, printable_text(run.folder));
}

/* Opens folder (a path given in the dialog, or ".." for the parent of the
 * current one): the list shows it and the template hears of it. */
void change_folder(FileRun &run, const std::string &folder)
{
    std::string target = folder;
    if (folder == "..") {
        std::string f = run.folder;
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        size_t slash = f.find_last_of('/');
        target = slash == std::string::npos ? std::string("/") : f.substr(0, slash + 1);
    }
    char resolved[4096];
    if (realpath(target.c_str(), resolved))
        target = resolved;
    run.folder = with_slash(target);
    fill_folder_list(run);
    notify_template(run, kNotifyFileDialogFolderChange, run.folder);
}

/* What a person is asked before a chosen path is taken: whether to replace
 * a file that exists (kFileOverwritePrompt, when saving), or told that the
 * file to open does not exist (kFileMustExist). Answers whether the choice
 * stands. */
bool confirm(FileRun &run, const std::string &path)
{
    if (!run.browsing)
        return true;
    const uint32_t flags = run.request->flags;
    const bool exists = access(path.c_str(), F_OK) == 0;
    const size_t slash = path.find_last_of("/\\");
    // The name as the boxes show it: a name may hold any bytes, control and
    // bidirectional characters among them, and the box names that file only.
    const std::string name = printable_text(slash == std::string::npos ? path : path.substr(slash + 1));
    const std::string caption = get_window_text(run.dialog);
    if (run.request->save && (flags & kFileOverwritePrompt) && exists)
        return message_box(run.dialog, name + " already exists.\nDo you want to replace it?", caption,
                           kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2, kIdNo) == kIdYes;
    if (!run.request->save && (flags & kFileMustExist) && !exists) {
        message_box(run.dialog, name + "\nFile not found. Check the file name and try again.", caption,
                    kBoxOk | kBoxIconWarning, kIdOk);
        // The name stays selected, to be typed again.
        send_dialog_item_message(run.dialog, kFileNameBox, kEditSetSel, 0, -1);
        return false;
    }
    return true;
}

/* Accepts the name given unless the person withdraws it or the template
 * keeps the dialog open; answers whether it was accepted. */
bool accept(FileRun &run, const std::string &given)
{
    if (given.empty())
        return false;
    std::string path = add_default_extension(run.browsing ? resolve(run, given) : given, run.request->default_extension);
    if (!confirm(run, path))
        return false;
    run.path = path;
    if (notify_template(run, kNotifyFileDialogFileOk, path) != 0)
        return false;
    run.accepted = true;
    run.request->file = path;
    return true;
}

bool file_proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    auto *run = static_cast<FileRun *>(context);
    switch (message) {
    case kMsgInitDialog:
        *result = 1;
        return true;
    case kFileDialogGetFilePath:
    case kFileDialogGetFolderPath: {
        const std::string &value = message == kFileDialogGetFilePath ? run->path : run->folder;
        if (auto *out = reinterpret_cast<std::string *>(lparam))
            *out = value.substr(0, wparam > 0 ? std::min<size_t>(wparam - 1, value.size()) : value.size());
        *result = intptr_t(value.size());
        return true;
    }
    case kMsgCommand:
        if (command_id(wparam) == kFileNameBox && command_code(wparam) == kEditChange && !run->scripted) {
            std::string const typed = get_dialog_item_text(dialog, kFileNameBox);
            run->path = run->browsing ? resolve(*run, typed) : typed;
            notify_template(*run, kNotifyFileDialogSelChange, run->path);
        } else if (command_id(wparam) == kFolderList && run->browsing) {
            int32_t const row = int32_t(send_dialog_item_message(dialog, kFolderList, kListBoxGetCurSel, 0, 0));
            if (row < 0 || size_t(row) >= run->rows.size())
                return true;
            const FolderRow chosen = run->rows[size_t(row)];
            if (command_code(wparam) == kListBoxSelChange && !chosen.folder) {
                // The name box tells the template of the selection.
                set_dialog_item_text(dialog, kFileNameBox, resolve(*run, chosen.name));
            } else if (command_code(wparam) == kListBoxDoubleClick) {
                if (chosen.folder)
                    change_folder(*run, chosen.name == ".." ? chosen.name : resolve(*run, chosen.name));
                else if (accept(*run, chosen.name))
                    end_dialog(dialog, kIdOk);
            }
        } else if (command_id(wparam) == kIdOk) {
            // Return in the folder list opens or takes its row.
            Handle focus = get_focus();
            Handle list = get_dialog_item(dialog, kFolderList);
            if (run->browsing && focus != kNullHandle && focus == list) {
                send_message(dialog, kMsgCommand, command_param(kFolderList, kListBoxDoubleClick), intptr_t(list));
                return true;
            }
            std::string const typed = get_dialog_item_text(dialog, kFileNameBox);
            if (run->browsing && is_folder(resolve(*run, typed))) {
                change_folder(*run, resolve(*run, typed));
                set_dialog_item_text(dialog, kFileNameBox, "");
                return true;
            }
            if (accept(*run, typed))
                end_dialog(dialog, kIdOk);
        } else if (command_id(wparam) == kIdCancel) {
            end_dialog(dialog, kIdCancel);
        }
        return true;
    default:
        return false;
    }
}

bool quiet_proc(void *, Handle, uint32_t, uintptr_t, intptr_t, intptr_t *) { return false; }

DialogTemplate file_template(const FileDialogRequest &request, bool browsing)
{
    DialogTemplate t;
    t.style = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogModalFrame | kDialogCenter;
    t.width = 280;
    t.height = browsing ? kBrowsingDialogHeight : kFileDialogHeight;
    // The folder list stands above the name box, which moves down with it.
    const int32_t down = t.height - kFileDialogHeight;
    t.caption = !request.title.empty() ? request.title : request.save ? "Save As" : "Open";
    auto item = [&](const char *cls, const std::string &text, uint32_t id, uint32_t style, int32_t x, int32_t y,
                    int32_t w, int32_t h) {
        DialogItemTemplate i;
        i.class_name = cls;
        i.text = text;
        i.id = id;
        i.style = style | kStyleVisible;
        i.x = x;
        i.y = y;
        i.width = w;
        i.height = h;
        t.items.push_back(i);
    };
    // Tab goes from the name box, where the keyboard starts, to the folder
    // list, then to the buttons.
    item(kClassStatic, "File name:", 0, 0, 7, 9 + down, 45, 10);
    item(kClassEdit, request.file, kFileNameBox, uint32_t(kStyleBorder | kStyleTabStop) | kEditAutoHScroll, 55,
         7 + down, 218, 12);
    if (browsing) {
        item(kClassStatic, "Look in:", 0, 0, 7, 7, 45, 10);
        item(kClassStatic, "", kFolderLabel, 0, 55, 7, 218, 10);
        item(kClassListBox, "", kFolderList,
             uint32_t(kStyleBorder | kStyleTabStop | kStyleVScroll) | kListBoxNotify | kListBoxNoIntegralHeight, 7, 20,
             266, down - 17);
    }
    item(kClassButton, request.save ? "Save" : "Open", kIdOk, uint32_t(kButtonDefaultPush) | kStyleTabStop, 168,
         28 + down, 50, 14);
    item(kClassButton, "Cancel", kIdCancel, uint32_t(kButtonPush) | kStyleTabStop, 223, 28 + down, 50, 14);
    return t;
}

/* Makes the caller's template inside the file dialog; false when it is
 * asked for and cannot be made. */
bool make_template_child(FileRun &run)
{
    const FileDialogRequest &r = *run.request;
    if (!(r.flags & kFileEnableTemplate))
        return true;
    DialogTemplate t;
    if (resource_get_dialog(ModuleHandle(r.template_module), r.template_id, &t) != Status::Ok)
        return false;
    t.style = (t.style & ~uint32_t(kStylePopup | kStyleCaption | kDialogCenter)) | kStyleChild | kStyleVisible;
    // Below the file dialog's own controls.
    const int32_t own = run.browsing ? kBrowsingDialogHeight : kFileDialogHeight;
    Rect area{0, own, 0, own};
    map_dialog_rect(run.dialog, area);
    t.x = 0;
    t.y = 0;
    DialogCreation c;
    c.owner = run.dialog;
    c.proc = (r.flags & kFileEnableHook) && r.hook ? r.hook : quiet_proc;
    c.context = r.hook_context;
    run.child = create_dialog_indirect(t, c);
    if (run.child == kNullHandle)
        return false;
    set_window_pos(run.child, 0, area.top, 0, 0, kPosNoSize | kPosNoZOrder);
    // The file dialog grows to hold its template.
    Rect child, mine;
    get_window_rect(run.child, child);
    get_client_rect(run.dialog, mine);
    Rect outer = window_rect_for_client(Rect{0, 0, std::max(mine.width(), child.width()), area.top + child.height()},
                                        get_window_style(run.dialog));
    // Grown, it is centred again over its owner, and kept on the screen.
    Rect const screen = desktop_rect();
    Rect around = screen;
    if (Handle owner = get_window_owner(run.dialog))
        get_window_rect(owner, around);
    int32_t x = around.left + (around.width() - outer.width()) / 2;
    int32_t y = around.top + (around.height() - outer.height()) / 2;
    x = std::max(screen.left, std::min(x, screen.right - outer.width()));
    y = std::max(screen.top, std::min(y, screen.bottom - outer.height()));
    set_window_pos(run.dialog, x, y, outer.width(), outer.height(), kPosNoZOrder);
    return true;
}

} // namespace

void push_scripted_answer(const ScriptedAnswer &answer)
{
    std::lock_guard<std::mutex> lock(script_mutex());
    script().push_back(answer);
}

void clear_scripted_answers()
{
    std::lock_guard<std::mutex> lock(script_mutex());
    script().clear();
}

size_t scripted_answers_left(ScriptedKind kind)
{
    std::lock_guard<std::mutex> lock(script_mutex());
    return size_t(std::count_if(script().begin(), script().end(), [&](const ScriptedAnswer &a) { return a.kind == kind; }));
}

bool take_scripted_answer(ScriptedKind kind, ScriptedAnswer *out)
{
    std::lock_guard<std::mutex> lock(script_mutex());
    auto it = std::find_if(script().begin(), script().end(), [&](const ScriptedAnswer &a) { return a.kind == kind; });
    if (it == script().end())
        return false;
    *out = *it;
    script().erase(it);
    return true;
}

std::vector<intptr_t> message_box_buttons(uint32_t style)
{
    switch (style & kBoxButtonsMask) {
    case kBoxOkCancel: return {kIdOk, kIdCancel};
    case kBoxYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
    case kBoxYesNo: return {kIdYes, kIdNo};
    default: return {kIdOk};
    }
}

intptr_t message_box(Handle owner, const std::string &text, const std::string &caption, uint32_t style,
                     intptr_t default_answer)
{
    std::vector<intptr_t> buttons = message_box_buttons(style);
    size_t const which = (style & kBoxDefaultButton3) ? 2 : (style & kBoxDefaultButton2) ? 1 : 0;
    intptr_t const styled_default = buttons[std::min(which, buttons.size() - 1)];
    if (std::find(buttons.begin(), buttons.end(), default_answer) == buttons.end())
        default_answer = styled_default;
    ScriptedAnswer answer;
    if (take_scripted_answer(ScriptedKind::MessageBox, &answer))
        return answer.result;
    if (active_backend() == Backend::Headless) {
        // Text and caption are written as a person would read them in the
        // box: whoever composed them made the names in them printable.
        std::fprintf(stderr, "message box \"%s\": %s [answered %s: nobody to ask]\n", caption.c_str(), text.c_str(),
                     button_text(default_answer));
        return default_answer;
    }
    // Shown to a person, a default button named by the style is the one
    // the keyboard starts on; without one, the caller's default answer.
    bool const styled = (style & (kBoxDefaultButton2 | kBoxDefaultButton3)) != 0;
    return run_box(owner, text, caption, style, styled ? styled_default : default_answer);
}

std::string add_default_extension(const std::string &path, const std::string &ext)
{
    std::string e = ext;
    while (!e.empty() && e.front() == '.')
        e.erase(0, 1);
    if (e.empty() || path.empty())
        return path;
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos)
        return path;
    return path + "." + e;
}

bool run_file_dialog(FileDialogRequest &request)
{
    ScriptedAnswer answer;
    const bool scripted = take_scripted_answer(ScriptedKind::FileDialog, &answer);
    if (!scripted && active_backend() == Backend::Headless) {
        std::fprintf(stderr, "%s dialog \"%s\" cancelled: nobody to choose a file\n", request.save ? "save" : "open",
                     request.title.c_str());
        return false;
    }
    FileRun run;
    run.request = &request;
    run.scripted = scripted;
    run.path = request.file;
    run.folder = !request.initial_folder.empty() ? request.initial_folder : folder_of(request.file);
    DialogCreation c;
    c.owner = request.owner;
    c.proc = file_proc;
    c.context = &run;
    run.browsing = !scripted;
    if (run.browsing)
        run.folder = run.folder.empty() ? current_folder() : with_slash(run.folder);
    DialogTemplate t = file_template(request, run.browsing);
    if (scripted) {
        run.dialog = create_dialog_indirect(t, c);
        if (run.dialog == kNullHandle)
            return false;
        if (!make_template_child(run)) {
            destroy_window(run.dialog);
            return false;
        }
        notify_template(run, kNotifyFileDialogInitDone, std::string());
        for (const FileDialogStep &step : answer.steps) {
            if (step.kind == FileDialogStep::Kind::ChangeFolder) {
                run.folder = step.path;
                notify_template(run, kNotifyFileDialogFolderChange, step.path);
            } else {
                run.path = step.path;
                run.folder = folder_of(step.path);
                notify_template(run, kNotifyFileDialogSelChange, step.path);
            }
        }
        // A template that keeps the dialog open leaves nobody to try
        // again: the dialog is then cancelled.
        if (answer.result == kIdOk)
            accept(run, answer.path);
        if (is_window(run.dialog))
            destroy_window(run.dialog);
        return run.accepted;
    }
    // The Xlib back end: the form runs modally; its template is made when
    // the dialog starts.
    struct Starter {
        FileRun *run;
        static bool proc(void *context, Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                         intptr_t *result)
        {
            auto *s = static_cast<Starter *>(context);
            if (message == kMsgInitDialog) {
                s->run->dialog = dialog;
                if (!make_template_child(*s->run)) {
                    end_dialog(dialog, kIdCancel);
                    return true;
                }
                fill_folder_list(*s->run);
                notify_template(*s->run, kNotifyFileDialogInitDone, std::string());
                // The keyboard starts in the name box.
                if (Handle name = get_dialog_item(dialog, kFileNameBox)) {
                    set_focus(name);
                    send_message(name, kEditSetSel, 0, -1);
                    *result = 0;
                    return true;
                }
            }
            return file_proc(s->run, dialog, message, wparam, lparam, result);
        }
    } starter{&run};
    c.proc = Starter::proc;
    c.context = &starter;
    intptr_t result = dialog_box_indirect(t, c);
    return result == kIdOk && run.accepted;
}

} // namespace platform::ui
