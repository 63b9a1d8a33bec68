/*
 * comment_properties.cpp - the Comment Properties dialog and the event it
 * sends (comment_properties.h).
 *
 * The dialog is made from a template in memory. Numbers are written and
 * read in the "C" form (a point before the decimals) whatever the
 * process's locale.
 */
#include "platform/nevraview/comment_properties.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/thread_context.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"

namespace nevraview {

namespace ui = platform::ui;

namespace {

constexpr char kTitle[] = "Comment Properties";

enum Field : uint32_t {
    kLineWeight = 1101,
    kRed = 1102,
    kGreen = 1103,
    kBlue = 1104,
    kFontName = 1105,
    kTextHeight = 1106,
    kBold = 1107,
    kItalic = 1108,
};

constexpr int kMaxLineWeight = 100;
constexpr double kMaxTextHeightMm = 1000.0;
/* The effects bits of ECommentInfo::fontEffects. */
constexpr int kEffectBold = 1;
constexpr int kEffectItalic = 2;

/* What the comment-information event carries: a pointer to this pair. */
struct CommentInfoPair {
    ECommentInfo *info;
    int32_t value;
};

struct Run {
    /* The settings shown, and those OK takes. */
    ECommentInfo const *info = nullptr;
    ECommentInfo edited;
    /* What the fields showed when the dialog opened, by field id. */
    std::map<uint32_t, std::string> shown;
    bool bold = false;
    bool italic = false;
};

std::string utf8_of(EString const &text)
{
    char const *s = text.GetAsUTF8();
    return s ? std::string(s) : std::string();
}

/* A text height in millimetres as the field shows it: to its thousandths
 * (the micrometre a stored height keeps), without trailing zeros, so that
 * a height typed as 5 reads back as 5 and not as the nearest float's
 * 4.99999988824. */
std::string height_text(double millimetres)
{
    if (!std::isfinite(millimetres))
        return "0";
    char buffer[64];
    auto const [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, millimetres, std::chars_format::fixed, 3);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string trimmed(std::string const &text)
{
    size_t const first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

/* The whole field read as a whole number within [low, high]. */
bool read_integer(platform::Handle dialog, uint32_t field, int low, int high, int *out)
{
    std::string const text = trimmed(ui::get_dialog_item_text(dialog, field));
    int value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    *out = value;
    return true;
}

/* The whole field read as a number within [low, high]. */
bool read_number(platform::Handle dialog, uint32_t field, double low, double high, double *out)
{
    std::string const text = trimmed(ui::get_dialog_item_text(dialog, field));
    double value = 0.0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < low || value > high)
        return false;
    *out = value;
    return true;
}

/* Tells the person which field cannot be taken and gives it the keyboard. */
void refuse(platform::Handle dialog, uint32_t field, char const *what)
{
    ui::message_box(dialog, what, kTitle, ui::kBoxOk | ui::kBoxIconWarning, ui::kIdOk);
    platform::Handle const control = ui::get_dialog_item(dialog, field);
    if (control != platform::kNullHandle) {
        ui::set_focus(control);
        ui::send_message(control, ui::kEditSetSel, 0, -1);
    }
}

void show(platform::Handle dialog, Run &run, uint32_t field, std::string const &text)
{
    ui::set_dialog_item_text(dialog, field, text);
    run.shown[field] = text;
}

void fill(platform::Handle dialog, Run &run)
{
    ECommentInfo const &info = *run.info;
    show(dialog, run, kLineWeight, std::to_string(info.lineWeight));
    show(dialog, run, kRed, std::to_string(info.color & 0xFF));
    show(dialog, run, kGreen, std::to_string((info.color >> 8) & 0xFF));
    show(dialog, run, kBlue, std::to_string((info.color >> 16) & 0xFF));
    show(dialog, run, kFontName, utf8_of(info.fontName));
    show(dialog, run, kTextHeight, height_text(double(info.fontSize) * 1000.0));
    run.bold = (info.fontEffects & kEffectBold) != 0;
    run.italic = (info.fontEffects & kEffectItalic) != 0;
    ui::check_dialog_button(dialog, kBold, run.bold ? ui::kChecked : ui::kUnchecked);
    ui::check_dialog_button(dialog, kItalic, run.italic ? ui::kChecked : ui::kUnchecked);
}

/* Whether the person changed the field's text (blanks around it aside). */
bool edited(platform::Handle dialog, Run const &run, uint32_t field)
{
    auto const at = run.shown.find(field);
    std::string const before = at == run.shown.end() ? std::string() : trimmed(at->second);
    return trimmed(ui::get_dialog_item_text(dialog, field)) != before;
}

/* Reads the fields the person changed into info and names them in
 * info.changed; false (info untouched) when a changed one cannot be taken,
 * after telling the person. A field left as it was shown is neither read
 * nor checked: it keeps what each comment has, also a value the dialog
 * would not take (a weight read from a file, say). */
bool take(platform::Handle dialog, Run const &run, ECommentInfo &info)
{
    ECommentInfo const &before = *run.info;
    int weight = before.lineWeight;
    int parts[3] = {int(before.color & 0xFF), int((before.color >> 8) & 0xFF), int((before.color >> 16) & 0xFF)};
    double height = 0.0;
    bool const weight_edited = edited(dialog, run, kLineWeight);
    if (weight_edited && !read_integer(dialog, kLineWeight, 1, kMaxLineWeight, &weight)) {
        refuse(dialog, kLineWeight, "The line weight must be a whole number from 1 to 100.");
        return false;
    }
    struct Part {
        uint32_t field;
        int *value;
        char const *name;
    };
    bool color_edited = false;
    for (Part const &part :
         {Part{kRed, &parts[0], "red"}, Part{kGreen, &parts[1], "green"}, Part{kBlue, &parts[2], "blue"}}) {
        if (!edited(dialog, run, part.field))
            continue;
        color_edited = true;
        if (!read_integer(dialog, part.field, 0, 255, part.value)) {
            std::string const what =
                std::string("The colour's ") + part.name + " must be a whole number from 0 to 255.";
            refuse(dialog, part.field, what.c_str());
            return false;
        }
    }
    bool const height_edited = edited(dialog, run, kTextHeight);
    if (height_edited && !read_number(dialog, kTextHeight, 0.0, kMaxTextHeightMm, &height)) {
        refuse(dialog, kTextHeight, "The text height must be a number of millimetres from 0 to 1000.");
        return false;
    }
    unsigned changed = 0;
    if (weight_edited && weight != before.lineWeight) {
        info.lineWeight = weight;
        changed |= ECommentInfo::kLineWeightSetting;
    }
    uint32_t const color = uint32_t(parts[0]) | (uint32_t(parts[1]) << 8) | (uint32_t(parts[2]) << 16);
    if (color_edited && color != (before.color & 0xFFFFFF)) {
        info.color = color;
        changed |= ECommentInfo::kColorSetting;
    }
    if (edited(dialog, run, kFontName)) {
        info.fontName = EString(trimmed(ui::get_dialog_item_text(dialog, kFontName)).c_str());
        info.displayName = info.fontName;
        changed |= ECommentInfo::kFontNameSetting;
    }
    // A height typed as the one shown (5 for 5.000) is no change: the
    // comment keeps the height it has, not the one the field rounds to.
    auto const shown_height = run.shown.find(kTextHeight);
    double shown_value = -1.0;
    if (height_edited && shown_height != run.shown.end()) {
        std::string const text = trimmed(shown_height->second);
        std::from_chars(text.data(), text.data() + text.size(), shown_value);
    }
    if (height_edited && height != shown_value) {
        info.fontSize = float(height / 1000.0);
        changed |= ECommentInfo::kFontSizeSetting;
    }
    int effects = info.fontEffects;
    bool const bold = ui::is_dialog_button_checked(dialog, kBold) == ui::kChecked;
    bool const italic = ui::is_dialog_button_checked(dialog, kItalic) == ui::kChecked;
    if (bold != run.bold) {
        effects = bold ? effects | kEffectBold : effects & ~kEffectBold;
        changed |= ECommentInfo::kBoldSetting;
    }
    if (italic != run.italic) {
        effects = italic ? effects | kEffectItalic : effects & ~kEffectItalic;
        changed |= ECommentInfo::kItalicSetting;
    }
    info.fontEffects = effects;
    info.changed = changed;
    return true;
}

bool proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t, intptr_t *result)
{
    auto *run = static_cast<Run *>(context);
    switch (message) {
    case ui::kMsgInitDialog:
        fill(dialog, *run);
        *result = 1; // the first field takes the keyboard
        return true;
    case ui::kMsgCommand:
        switch (ui::command_id(wparam)) {
        case ui::kIdOk:
            if (take(dialog, *run, run->edited))
                ui::end_dialog(dialog, ui::kIdOk);
            return true;
        case ui::kIdCancel:
            ui::end_dialog(dialog, ui::kIdCancel);
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

platform::DialogItemTemplate item(char const *class_name, uint32_t id, char const *text, uint32_t style, int32_t x,
                            int32_t y, int32_t width, int32_t height)
{
    platform::DialogItemTemplate t;
    t.class_name = class_name;
    t.id = id;
    t.text = text;
    t.style = style | ui::kStyleVisible;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    return t;
}

platform::DialogTemplate dialog_template()
{
    constexpr uint32_t kTabStop = ui::kStyleTabStop;
    constexpr uint32_t kField = kTabStop | uint32_t(ui::kStyleBorder) | uint32_t(ui::kEditAutoHScroll);
    constexpr uint32_t kCheck = kTabStop | uint32_t(ui::kButtonAutoCheckBox);
    platform::DialogTemplate t;
    t.style = uint32_t(ui::kStylePopup) | ui::kStyleCaption | ui::kStyleSysMenu | ui::kDialogModalFrame |
              ui::kDialogCenter;
    t.caption = kTitle;
    t.width = 206;
    t.height = 124;
    auto &items = t.items;
    items.push_back(item(ui::kClassStatic, 0, "Line weight:", 0, 7, 9, 62, 9));
    items.push_back(item(ui::kClassEdit, kLineWeight, "", kField, 72, 7, 34, 12));
    items.push_back(item(ui::kClassStatic, 0, "Colour (red, green, blue):", 0, 7, 27, 62, 18));
    items.push_back(item(ui::kClassEdit, kRed, "", kField, 72, 27, 34, 12));
    items.push_back(item(ui::kClassEdit, kGreen, "", kField, 110, 27, 34, 12));
    items.push_back(item(ui::kClassEdit, kBlue, "", kField, 148, 27, 34, 12));
    items.push_back(item(ui::kClassStatic, 0, "Font:", 0, 7, 51, 62, 9));
    items.push_back(item(ui::kClassEdit, kFontName, "", kField, 72, 49, 127, 12));
    items.push_back(item(ui::kClassStatic, 0, "Text height (mm):", 0, 7, 69, 62, 9));
    items.push_back(item(ui::kClassEdit, kTextHeight, "", kField, 72, 67, 50, 12));
    items.push_back(item(ui::kClassButton, kBold, "Bold", kCheck, 72, 84, 50, 10));
    items.push_back(item(ui::kClassButton, kItalic, "Italic", kCheck, 126, 84, 50, 10));
    items.push_back(item(ui::kClassButton, ui::kIdOk, "OK", kTabStop | uint32_t(ui::kButtonDefaultPush), 94, 103, 50,
                         14));
    items.push_back(item(ui::kClassButton, ui::kIdCancel, "Cancel", kTabStop | uint32_t(ui::kButtonPush), 149, 103,
                         50, 14));
    return t;
}

} // namespace

bool EditCommentProperties(platform::Handle owner, ECommentInfo &info)
{
    Run run;
    run.info = &info;
    run.edited = info;
    ui::DialogCreation creation;
    creation.owner = owner;
    creation.proc = proc;
    creation.context = &run;
    if (ui::dialog_box_indirect(dialog_template(), creation) != ui::kIdOk)
        return false;
    info = run.edited;
    return true;
}

void ShowCommentProperties(ViewerThreadContext *context, platform::Handle owner, ECommentInfo const &info,
                           int32_t comment)
{
    ECommentInfo edited = info;
    if (!EditCommentProperties(owner, edited) || edited.changed == 0)
        return;
    ViewerEventSource *events = context ? context->GetEventSource() : nullptr;
    if (!events)
        return;
    CommentInfoPair pair{&edited, comment};
    EAppEvent event(&kEventCommentInfo, nullptr, &pair);
    events->Send(&event);
}

} // namespace nevraview
