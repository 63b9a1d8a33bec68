/*
 * markup_text_dialog.cpp - the markup text dialog: its placement at the
 * cursor, the edit box it makes itself (again whenever word wrap is
 * switched), the layout on resizing and the line handling on OK.
 *
 * Texts cross into the edit box as UTF-8; the box counts its limit in
 * UTF-16 units. The text is read back whole: with word wrap every soft
 * break adds three characters, so a box filled to its limit reads back
 * longer than the limit.
 */
#include "redline/addin/markup_text_dialog.h"

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/redline_hooks.h"
#include "redline/model/review_model.h"

namespace ui = platform::ui;

namespace {

constexpr uint32_t kTemplate = 351;
constexpr uint32_t kOkBitmap = 340;
constexpr uint32_t kCancelBitmap = 341;
constexpr uint32_t kWordWrapBox = 1047;
constexpr uint32_t kEditBox = 1001;
/* What the user may type into the box, in UTF-16 units. */
constexpr uintptr_t kTextLimit = 2000;
/* Room kept between the dialog and its owner's edges when placing it. */
constexpr int32_t kEdgeRoom = 6;

constexpr uint32_t kEditStyle = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipSiblings |
                                ui::kStyleClipChildren | ui::kStyleBorder | ui::kStyleVScroll | ui::kStyleTabStop |
                                ui::kEditWantReturn | ui::kEditMultiLine;
constexpr uint32_t kRightToLeftStyle = ui::kExStyleRight | ui::kExStyleRtlReading | ui::kExStyleLeftScrollbar;

/* Primary languages (the low 10 bits of a language id) and character sets
 * the edit box's font depends on. */
constexpr uint16_t kLanguageArabic = 0x01;
constexpr uint16_t kLanguageHebrew = 0x0D;
constexpr uint16_t kLanguagePolish = 0x15;
constexpr uint16_t kLanguageRussian = 0x19;
constexpr uint16_t kLanguageUrdu = 0x20;
constexpr uint16_t kLanguageFarsi = 0x29;
constexpr uint8_t kCharSetDefault = 1;
constexpr uint8_t kCharSetCyrillic = 204;
constexpr uint8_t kCharSetEastEurope = 238;
constexpr uint8_t kCharSetHebrew = 177;
constexpr uint8_t kCharSetArabic = 178;

/* The degree sign in the narrow (UTF-8) form of texts. */
constexpr char kDegreeSign[] = "\xC2\xB0";

uint16_t interface_primary_language() { return Utils::GetSystemDefaultUILanguge() & 0x3FF; }

uint8_t char_set_for(uint16_t primary_language)
{
    switch (primary_language) {
    case kLanguagePolish: return kCharSetEastEurope;
    case kLanguageRussian: return kCharSetCyrillic;
    default: return kCharSetDefault;
    }
}

/* Whether the font lays its glyphs out in an order other than the
 * characters': fonts of the Hebrew and Arabic character sets do, and the
 * default character set stands for the interface language's, so it does
 * under a right-to-left interface language. */
bool font_reorders_glyphs(uint8_t char_set, uint16_t primary_language)
{
    if (char_set == kCharSetHebrew || char_set == kCharSetArabic)
        return true;
    if (char_set != kCharSetDefault)
        return false;
    return primary_language == kLanguageArabic || primary_language == kLanguageHebrew ||
           primary_language == kLanguageUrdu || primary_language == kLanguageFarsi;
}

/* The font the system's menus are drawn with: the dialog font, as a
 * LOGFONT height (the character height in pixels at 96 per inch,
 * negative). */
void menu_font(EString &face, int &height)
{
    face = EString(ui::kDialogFontFace);
    height = -((ui::kDialogFontPoints * 96 + 36) / 72);
}

std::string utf8_of(EString const &s)
{
    char const *p = s.GetAsUTF8();
    return p ? std::string(p) : std::string();
}

/* A line of the result, converted through the hook when there is one. */
EString converted(std::string const &line)
{
    EString out(line);
    if (Hooks().convertRightToLeft)
        Hooks().convertRightToLeft(out);
    return out;
}

} // namespace

EMarkupTextDialog::EMarkupTextDialog(int key, bool rightToLeft, bool reverseLines, bool wordWrap,
                                     const platform::Rect *size)
    : ESheetDialog(kSheetId), wordWrap(wordWrap), rightToLeft(rightToLeft), reverseLines(reverseLines),
      size(size ? *size : platform::Rect{})
{
    menu_font(fontName, fontHeight);
    if (Hooks().findMarkupFont)
        Hooks().findMarkupFont(key, &fontName);
}

EMarkupTextDialog::~EMarkupTextDialog()
{
    // The window's controls show the bitmaps and the font: it goes first.
    if (mWindow != platform::kNullHandle && ui::is_window(mWindow))
        ui::destroy_window(mWindow);
    for (platform::Handle object : {mOkBitmap, mCancelBitmap, mEditFont})
        if (object != platform::kNullHandle)
            platform::gdi::delete_object(object);
}

void EMarkupTextDialog::ShowSheet(platform::Handle owner)
{
    SetAccepted(false);
    ui::DialogCreation creation;
    mOwner = owner;
    creation.owner = owner;
    creation.proc = &EMarkupTextDialog::Proc;
    creation.context = this;
    intptr_t const result = ui::dialog_box(RedlineResources(), kTemplate, creation);
    mWindow = platform::kNullHandle;
    mEdit = platform::kNullHandle;
    mOwner = platform::kNullHandle;
    if (result == ui::kIdOk)
        SetAccepted(true);
    SheetDismissed();
}

bool EMarkupTextDialog::Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam,
                             intptr_t lparam, intptr_t *result)
{
    auto *self = static_cast<EMarkupTextDialog *>(context);
    switch (message) {
    case ui::kMsgInitDialog:
        self->mWindow = dialog;
        self->OnInitDialog();
        // The edit box was given the focus; the dialog keeps it there.
        *result = 0;
        return true;
    case ui::kMsgSize:
        if (self->mEdit == platform::kNullHandle)
            return false; // sent while the dialog is made, before it has its box
        self->OnSize(ui::param_x(lparam), ui::param_y(lparam));
        return true;
    case ui::kMsgCommand:
        if (self->mWindow == platform::kNullHandle)
            return false;
        switch (ui::command_id(wparam)) {
        case kWordWrapBox:
            if (ui::command_code(wparam) != ui::kButtonClicked)
                return false;
            self->OnWordWrap();
            return true;
        case ui::kIdOk:
            self->OnOk();
            return true;
        case ui::kIdCancel:
            self->OnCancel();
            return true;
        default:
            return false;
        }
    case ui::kMsgDestroy:
        self->mWindow = platform::kNullHandle;
        self->mEdit = platform::kNullHandle;
        return false;
    default:
        return false;
    }
}

void EMarkupTextDialog::OnInitDialog()
{
    // At the cursor, kept inside the owner's right and bottom edges.
    platform::Rect dialog_rect, owner_rect = ui::desktop_rect();
    ui::get_window_rect(mWindow, dialog_rect);
    if (mOwner != platform::kNullHandle)
        ui::get_window_rect(mOwner, owner_rect);
    int32_t const width = dialog_rect.width(), height = dialog_rect.height();
    platform::Point const cursor = ui::get_cursor_pos();
    int32_t x = cursor.x;
    if (cursor.x + width >= owner_rect.right + kEdgeRoom)
        x = owner_rect.right - width - kEdgeRoom;
    int32_t y = cursor.y - height / 2;
    if (cursor.y + height / 2 >= owner_rect.bottom + kEdgeRoom)
        y = owner_rect.bottom - height - kEdgeRoom;
    ui::set_window_pos(mWindow, x, y, 0, 0, ui::kPosNoSize | ui::kPosNoZOrder);

    SetButtonBitmap(ui::kIdOk, kOkBitmap, mOkBitmap);
    SetButtonBitmap(ui::kIdCancel, kCancelBitmap, mCancelBitmap);
    ui::check_dialog_button(mWindow, kWordWrapBox, wordWrap ? ui::kChecked : ui::kUnchecked);

    if (stripDegreeSigns) {
        std::string plain = utf8_of(text);
        for (size_t at = plain.find(kDegreeSign); at != std::string::npos; at = plain.find(kDegreeSign, at))
            plain.erase(at, sizeof kDegreeSign - 1);
        text = EString(plain);
    }

    CreateEditBox();

    // The margins are taken from the window rectangles on the screen,
    // frames included, and applied to the client size on resizing.
    platform::Rect edit_rect;
    ui::get_window_rect(mWindow, dialog_rect);
    ui::get_window_rect(mEdit, edit_rect);
    mLeftMargin = edit_rect.left - dialog_rect.left;
    mTopMargin = edit_rect.top - dialog_rect.top;
    mRightMargin = dialog_rect.right - edit_rect.right;
    mBottomMargin = dialog_rect.bottom - edit_rect.bottom;
    ui::set_focus(mEdit);

    if (size.width() > 0 && size.height() > 0)
        ui::set_window_pos(mWindow, 0, 0, size.width() + 6, size.height() + 6, ui::kPosNoMove | ui::kPosNoZOrder);
}

void EMarkupTextDialog::SetButtonBitmap(uint32_t button, uint32_t id, platform::Handle &kept)
{
    platform::Handle bitmap = ui::load_bitmap(RedlineResources(), id, ui::kLoadTransparent | ui::kLoadMap3dColors);
    auto previous = platform::Handle(
        ui::send_dialog_item_message(mWindow, button, ui::kButtonSetImage, ui::kImageBitmap, intptr_t(bitmap)));
    if (previous != platform::kNullHandle)
        platform::gdi::delete_object(previous);
    if (kept != platform::kNullHandle && kept != previous)
        platform::gdi::delete_object(kept);
    kept = bitmap;
}

void EMarkupTextDialog::CreateEditBox()
{
    if (mEdit != platform::kNullHandle) {
        ui::destroy_window(mEdit);
        mEdit = platform::kNullHandle;
    }
    platform::Rect const ok = ClientRectOf(ui::kIdOk), wrap = ClientRectOf(kWordWrapBox);
    platform::Rect client;
    ui::get_client_rect(mWindow, client);
    ui::CreateParams params;
    params.class_name = "EDIT";
    params.style = kEditStyle | (wordWrap ? 0u : uint32_t(ui::kStyleHScroll));
    params.id = kEditBox;
    params.parent = mWindow;
    params.x = ok.right + 3;
    params.y = ok.top;
    params.width = client.width() - 15 - params.x;
    params.height = wrap.top - 10 - params.y;
    mEdit = ui::create_window(params);
    if (mEdit == platform::kNullHandle)
        return;

    ui::send_message(mEdit, ui::kEditSetLimitText, kTextLimit, 0);
    std::string const initial = utf8_of(text);
    ui::send_message(mEdit, ui::kEditSetSel, 0, 0);
    ui::send_message(mEdit, ui::kEditScrollCaret, 0, 0);
    ui::send_message(mEdit, ui::kEditReplaceSel, 0, reinterpret_cast<intptr_t>(initial.c_str()));

    uint16_t const language = interface_primary_language();
    platform::gdi::FontSpec spec;
    spec.height = fontHeight;
    spec.face = utf8_of(fontName);
    spec.char_set = char_set_for(language);
    platform::Handle font = platform::gdi::create_font(spec);
    ui::send_message(mEdit, ui::kMsgSetFont, uintptr_t(font), 1);
    // The previous box is gone: its font may go too.
    if (mEditFont != platform::kNullHandle)
        platform::gdi::delete_object(mEditFont);
    mEditFont = font;

    if (rightToLeft || font_reorders_glyphs(spec.char_set, language)) {
        ui::set_window_ex_style(mEdit, ui::get_window_ex_style(mEdit) | kRightToLeftStyle);
        if (!reverseLines)
            rightToLeft = true;
    }
}

platform::Rect EMarkupTextDialog::ClientRectOf(uint32_t control) const
{
    platform::Rect r;
    ui::get_window_rect(ui::get_dialog_item(mWindow, control), r);
    platform::Point top_left{r.left, r.top};
    ui::screen_to_client(mWindow, top_left);
    return platform::Rect{top_left.x, top_left.y, top_left.x + r.width(), top_left.y + r.height()};
}

EString EMarkupTextDialog::EditText() const
{
    std::string whole;
    ui::send_message(mEdit, ui::kEditGetText, 0, reinterpret_cast<intptr_t>(&whole));
    return EString(whole);
}

void EMarkupTextDialog::OnWordWrap()
{
    wordWrap = ui::is_dialog_button_checked(mWindow, kWordWrapBox) == ui::kChecked;
    if (mEdit == platform::kNullHandle)
        return;
    if (wordWrap)
        ui::send_message(mEdit, ui::kEditFormatLines, 1, 0);
    text = EditText();
    CreateEditBox();
}

void EMarkupTextDialog::OnSize(int32_t w, int32_t h)
{
    int32_t width = w - mRightMargin - mLeftMargin;
    width = width >= 45 ? width + 5 : 50;
    int32_t height = h - mBottomMargin - mTopMargin;
    height = height >= 40 ? height + 10 : 50;
    ui::move_window(mEdit, mLeftMargin - 5, mTopMargin - 7, width, height, true);
    ui::show_window(mEdit, ui::kShowNormal);
    platform::Handle wrap = ui::get_dialog_item(mWindow, kWordWrapBox);
    if (height == 50) {
        ui::show_window(wrap, ui::kShowHide);
    } else {
        platform::Rect r;
        ui::get_window_rect(wrap, r);
        ui::set_window_pos(wrap, mLeftMargin - 5, h - r.height() - 3, 0, 0,
                           ui::kPosNoSize | ui::kPosNoZOrder);
        ui::show_window(wrap, ui::kShowNoActivate);
    }
    ui::set_focus(mEdit);
}

void EMarkupTextDialog::OnOk()
{
    // Formatted, a soft break reads "\r\r\n" and a hard one "\r\n".
    if (wordWrap && mEdit != platform::kNullHandle)
        ui::send_message(mEdit, ui::kEditFormatLines, 1, 0);
    std::string const whole = mEdit != platform::kNullHandle ? utf8_of(EditText()) : std::string();
    text.Empty();
    lineBreaks.Empty();

    std::string result, breaks;
    size_t pos = 0;
    bool first = true;
    while (pos < whole.size()) {
        std::string line;
        size_t const cr = whole.find('\r', pos);
        if (cr == std::string::npos) {
            line = whole.substr(pos);
            breaks += '0';
            pos = whole.size();
        } else {
            line = whole.substr(pos, cr - pos);
            breaks += cr + 1 < whole.size() && whole[cr + 1] == '\r' ? '1' : '0';
            size_t const lf = whole.find('\n', cr);
            pos = lf == std::string::npos ? whole.size() : lf + 1;
        }
        if (rightToLeft) {
            if (!first)
                result += '\n';
            result += utf8_of(converted(line));
        } else if (reverseLines) {
            std::string const turned = utf8_of(converted(line));
            result = first ? turned : turned + '\n' + result;
        } else {
            if (!first)
                result += '\n';
            result += line;
        }
        first = false;
    }
    text = EString(result);
    lineBreaks = EString(breaks);

    ui::get_client_rect(mWindow, size);
    ui::end_dialog(mWindow, ui::kIdOk);
}

void EMarkupTextDialog::OnCancel()
{
    text.Empty();
    ui::end_dialog(mWindow, ui::kIdCancel);
}
