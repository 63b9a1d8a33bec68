/*
 * static_control.cpp - static labels (text, wrapped at word boundaries),
 * icons, bitmaps and etched frames.
 *
 * A label asks its parent for its colours (kMsgCtlColorStatic) every time
 * it paints; that is how the panes' coloured labels get their white
 * background. Its text is the window text.
 */
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

// Per-window state, made on kMsgCreate and dropped on kMsgDestroy. Text and style are not kept
// here: paint reads both from the window each time. The image handles are only stored, and nothing
// here destroys them.
struct StaticModel {
    Handle font = kNullHandle;
    Handle icon = kNullHandle;   // shown by kStaticIcon
    Handle bitmap = kNullHandle; // shown by kStaticBitmap
};

ModelTable<StaticModel> &models()
{
    // Allocated once and never deleted, so the table outlives static destruction at exit.
    static auto *t = new ModelTable<StaticModel>;
    return *t;
}

void paint(Handle window, StaticModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    const uint32_t style = get_window_style(window);
    const uint32_t kind = style & kStaticKindMask;
    // Comes before any text is drawn, since the parent may choose the colours on this dc.
    Handle brush = control_brush(window, dc, kMsgCtlColorStatic, kColorButtonFace, kColorButtonText);
    gdi::fill_rect(dc, ps.client(), brush);
    if (kind == kStaticEtchedFrame) {
        frame_rect(dc, ps.client(), system_color(kColorButtonShadow));
        return;
    }
    if (kind == kStaticIcon || kind == kStaticBitmap) {
        Handle image = kind == kStaticIcon ? m.icon : m.bitmap;
        if (image != kNullHandle)
            draw_image(dc, image, ps.client());
        return;
    }
    // Must follow control_brush, so that grey replaces the text colour set for an enabled label.
    if (!is_window_enabled(window))
        gdi::set_text_color(dc, system_color(kColorGrayText));
    TextMeasure measure(m.font);
    std::u16string text = to_u16(get_window_text(window));
    int32_t y = 0;
    for (const TextLine &line : layout_text(text, measure, ps.client().width())) {
        std::u16string part = text.substr(line.start, line.end - line.start);
        int32_t w = measure.width(part);
        int32_t x = kind == kStaticCenter ? (ps.client().width() - w) / 2
                    : kind == kStaticRight ? ps.client().width() - w
                                           : 0;
        draw_text(dc, x, y, part, ps.client());
        y += measure.height();
    }
}

} // namespace

intptr_t static_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgCreate) {
        models().make(window);
        return 0;
    }
    // The shared pointer keeps the model alive until this call returns, even if a handler drops it
    // from the table. Messages before kMsgCreate or after kMsgDestroy find no model and get the
    // default handling.
    std::shared_ptr<StaticModel> m = models().get(window);
    if (!m)
        return default_window_proc(window, message, wparam, lparam);
    intptr_t result = 0;
    if (handle_font_message(m->font, window, message, wparam, lparam, &result))
        return result;
    switch (message) {
    case kMsgDestroy:
        models().drop(window);
        return 0;
    case kMsgPaint:
        paint(window, *m);
        return 0;
    case kMsgEraseBackground:
        return 1; // painted with the text
    case kMsgSetText:
        // Runs first so that the new text is stored before the repaint reads it.
        default_window_proc(window, message, wparam, lparam);
        invalidate_rect(window, nullptr, true);
        return 1;
    case kStaticSetImage: {
        // Any wparam other than kImageIcon means the bitmap. The window's style is not checked, so
        // an image of the other kind is kept but not drawn.
        Handle &slot = wparam == kImageIcon ? m->icon : m->bitmap;
        Handle old = slot;
        slot = Handle(lparam);
        invalidate_rect(window, nullptr, true);
        return intptr_t(old);
    }
    case kStaticGetImage:
        return intptr_t(wparam == kImageIcon ? m->icon : m->bitmap);
    case kMsgLeftButtonDown:
        if (get_window_style(window) & kStaticNotify)
            notify_command(window, kStaticClicked);
        return 0;
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
