/*
 * controls_internal.h - what the files of the controls share: the table of
 * each control's model by window, the control font, painting helpers, text
 * measurement and the word-wrap layout, the start every control's procedure
 * shares, and the procedures of the classes.
 *
 * Every model is made on kMsgCreate and dropped on kMsgDestroy; a model is
 * reached only on its window's thread, so the tables' mutex guards the maps
 * alone, never a model's fields.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"

namespace platform::ui::controls_detail {

/* The models of one control class, by window. */
template <typename T>
class ModelTable {
public:
    std::shared_ptr<T> get(Handle window)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(window);
        return it == map_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> make(Handle window)
    {
        auto model = std::make_shared<T>();
        std::lock_guard<std::mutex> lock(mutex_);
        map_[window] = model;
        return model;
    }
    void drop(Handle window)
    {
        std::shared_ptr<T> keep; // freed outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(window);
        if (it != map_.end()) {
            keep = std::move(it->second);
            map_.erase(it);
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<Handle, std::shared_ptr<T>> map_;
};

/* The one table of T's models, made on first use and never freed, so that
 * it outlives every window of the class. */
template <typename T>
ModelTable<T> &model_table()
{
    static auto *table = new ModelTable<T>;
    return *table;
}

/* ---- fonts and text ------------------------------------------------------------- */

/* The process's dialog font (kDialogFontFace at kDialogFontPoints), made
 * once and never deleted. */
Handle default_font();
/* A font for face at points (96 pixels per inch); the caller deletes it. */
Handle make_point_font(const std::string &face, int32_t points);
/* font, or the dialog font when font is 0 or not a font. */
Handle font_or_default(Handle font);

/* Widths of UTF-16 characters in one font, read through a memory DC once
 * per character and kept. */
/* The width of a tab in the controls' texts, in spaces. */
constexpr int32_t kTabSpaces = 4;

class TextMeasure {
public:
    explicit TextMeasure(Handle font);
    ~TextMeasure();
    TextMeasure(const TextMeasure &) = delete;
    TextMeasure &operator=(const TextMeasure &) = delete;
    int32_t char_width(char16_t c);
    int32_t width(const std::u16string &text, size_t from, size_t to);
    int32_t width(const std::u16string &text) { return width(text, 0, text.size()); }
    int32_t height() const { return height_; }
    int32_t ascent() const { return ascent_; }

private:
    Handle dc_ = kNullHandle;
    Handle old_font_ = kNullHandle;
    int32_t height_ = 0;
    int32_t ascent_ = 0;
    std::unordered_map<char16_t, int32_t> widths_;
};

/* One line of a laid-out text: the characters [start, end) shown on it
 * (without the break that ends it), where the next line starts, and whether
 * it ends in a soft break (a wrap) rather than a hard one or the end. */
struct TextLine {
    size_t start = 0;
    size_t end = 0;
    size_t next = 0;
    bool soft = false;
};
/* Splits text at its hard breaks ("\r\n") and, when wrap_width > 0, wraps
 * each paragraph at word boundaries (a run of blanks stays at the end of
 * the line it follows) so that every line fits wrap_width pixels; a word
 * wider than the width is cut between characters. An empty text is one
 * empty line. */
std::vector<TextLine> layout_text(const std::u16string &text, TextMeasure &measure, int32_t wrap_width);

std::u16string to_u16(const std::string &utf8);
std::string to_u8(const std::u16string &utf16);

/* ---- painting --------------------------------------------------------------------- */

/* Begins painting a window: validates its update area, gives a DC of its
 * client area with the control's font selected, and ends it all when it
 * goes out of scope. */
class PaintScope {
public:
    PaintScope(Handle window, Handle font);
    ~PaintScope();
    PaintScope(const PaintScope &) = delete;
    PaintScope &operator=(const PaintScope &) = delete;
    Handle dc() const { return dc_; }
    const Rect &client() const { return client_; }

private:
    Handle window_;
    PaintInfo info_;
    bool began_ = false;
    Handle dc_ = kNullHandle;
    Handle old_font_ = kNullHandle;
    Rect client_;
};

/* The background brush of a control: the parent's answer to the colour
 * query (which may also set the DC's colours), or the fallback colour's
 * brush with the DC's text colour set to text. */
Handle control_brush(Handle control, Handle dc, uint32_t query, SystemColor fallback, SystemColor text);
/* A one-pixel frame inside rect. */
void frame_rect(Handle dc, const Rect &rect, ColorRef color);
void fill_color(Handle dc, const Rect &rect, ColorRef color);
/* Draws a line of text with its top at y, starting at x, clipped to clip. */
void draw_text(Handle dc, int32_t x, int32_t y, const std::u16string &text, const Rect &clip);
/* Draws an image (a bitmap, or an icon with its alpha as mask) centred in
 * rect. */
void draw_image(Handle dc, Handle image, const Rect &rect);

/* ---- icons ------------------------------------------------------------------------ */

/* The straight RGBA pixels of an icon made by load_icon or
 * image_list_get_icon (false for another bitmap). */
bool icon_pixels(Handle icon, int32_t *width, int32_t *height, std::vector<uint8_t> *rgba);
/* Records the pixels of a new icon; forgotten when the bitmap is deleted
 * (checked lazily: an entry whose bitmap is gone is dropped). */
void remember_icon(Handle icon, int32_t width, int32_t height, std::vector<uint8_t> rgba);
/* A 32-bit GDI bitmap of straight RGBA pixels (alpha kept in the fourth
 * byte). */
Handle bitmap_from_rgba(int32_t width, int32_t height, const uint8_t *rgba);

/* ---- messages to the parent --------------------------------------------------------------- */

/* kMsgCommand (id of control, code) to the control's parent. */
intptr_t notify_command(Handle control, uint32_t code);
/* kMsgNotify to the control's parent with header filled in. */
intptr_t notify_parent(Handle control, NotifyHeader &header, int32_t code);

/* The state every control keeps for kMsgSetFont and kMsgGetFont; answers
 * true when it handled the message. */
bool handle_font_message(Handle &font, Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                         intptr_t *result);

/* What one control adds to the messages every control answers alike (see
 * common_control_message). paint is required; an empty slot does nothing. */
template <typename T>
struct ControlTraits {
    /* Paints the window on kMsgPaint. */
    void (*paint)(Handle window, T &model) = nullptr;
    /* Runs on kMsgCreate once the model is made. */
    void (*created)(Handle window, T &model) = nullptr;
    /* Runs on kMsgSetFont once the new font is kept. */
    void (*font_set)(Handle window, T &model) = nullptr;
    /* Runs on kMsgDestroy before the model is dropped. */
    void (*destroying)(Handle window, T &model) = nullptr;
    /* The model's focus flag, set on kMsgSetFocus and cleared on
     * kMsgKillFocus with the window repainted; null where the control
     * answers the focus messages itself. */
    bool T::*focused = nullptr;
};

/* The start of every control's procedure, for a model T (kept in
 * model_table<T>) that holds the control's font in a field named font.
 * kMsgCreate makes the model; a window without one (a message before
 * kMsgCreate or after kMsgDestroy) goes to default_window_proc. Then the
 * font messages, kMsgDestroy (drops the model), kMsgPaint,
 * kMsgEraseBackground (answered 1: the paint fills the whole client area)
 * and, where traits.focused is set, the focus messages are answered here.
 * Answers the model when the message is left to the control, or null with
 * *result set when it was answered here. */
template <typename T>
std::shared_ptr<T> common_control_message(const ControlTraits<T> &traits, Handle window, uint32_t message,
                                          uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    *result = 0;
    if (message == kMsgCreate) {
        std::shared_ptr<T> m = model_table<T>().make(window);
        if (traits.created)
            traits.created(window, *m);
        return nullptr;
    }
    std::shared_ptr<T> m = model_table<T>().get(window);
    if (!m) {
        *result = default_window_proc(window, message, wparam, lparam);
        return nullptr;
    }
    if (handle_font_message(m->font, window, message, wparam, lparam, result)) {
        if (message == kMsgSetFont && traits.font_set)
            traits.font_set(window, *m);
        return nullptr;
    }
    switch (message) {
    case kMsgDestroy:
        if (traits.destroying)
            traits.destroying(window, *m);
        model_table<T>().drop(window);
        return nullptr;
    case kMsgPaint:
        traits.paint(window, *m);
        return nullptr;
    case kMsgEraseBackground:
        *result = 1;
        return nullptr;
    case kMsgSetFocus:
    case kMsgKillFocus:
        if (!traits.focused)
            return m;
        (*m).*traits.focused = message == kMsgSetFocus;
        invalidate_rect(window, nullptr, false);
        return nullptr;
    default:
        return m;
    }
}

/* Double clicks: two presses within 500 ms less than 4 pixels apart. */
class ClickTimer {
public:
    /* Answers true when this press completes a double click. */
    bool press(Point at);

private:
    uint32_t last_ = 0;
    Point at_;
    bool armed_ = false;
};

/* ---- the class procedures ---------------------------------------------------------------- */

intptr_t static_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t button_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t edit_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t list_box_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t combo_box_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t list_view_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t trackbar_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t tree_view_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t toolbar_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t tooltip_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t tab_strip_proc(Handle, uint32_t, uintptr_t, intptr_t);
intptr_t dialog_proc(Handle, uint32_t, uintptr_t, intptr_t);

} // namespace platform::ui::controls_detail
