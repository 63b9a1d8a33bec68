/*
 * control_support.cpp - what every control shares: class registration,
 * the dialog font and text measurement, the word-wrap layout, painting
 * helpers, the icons' pixels, and the messages controls send their parent.
 *
 * Text is measured with the advance widths FreeType gives the GDI layer's
 * fonts, so a layout depends on the font file alone, never on a display.
 */
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui {

using namespace controls_detail;

namespace {

/* The names under which each class is registered: ours first, then the
 * names the add-in's panes use. */
struct ClassEntry {
    // For a control known by two names, each name has its own row with the same procedure, so both
    // behave alike.
    const char *name;
    WindowProc proc;
    // Class style bits; init_controls() adds kClassGlobal to them, so a row lists just what it
    // needs beyond that.
    uint32_t style;
};

const ClassEntry kClasses[] = {
    {kClassStatic, static_proc, 0},
    {"STATIC", static_proc, 0},
    {kClassButton, button_proc, 0},
    {kClassEdit, edit_proc, 0},
    {"EDIT", edit_proc, 0},
    {kClassListBox, list_box_proc, 0},
    {kClassComboBox, combo_box_proc, 0},
    {kClassListView, list_view_proc, 0},
    {kClassTrackbar, trackbar_proc, 0},
    {kClassTreeView, tree_view_proc, 0},
    {"SysTreeView32", tree_view_proc, 0},
    {kClassToolbar, toolbar_proc, 0},
    {"ToolbarWindow32", toolbar_proc, 0},
    {kClassTooltip, tooltip_proc, 0},
    {"tooltips_class32", tooltip_proc, 0},
    {kClassTabStrip, tab_strip_proc, 0},
    {kClassDialog, dialog_proc, 0},
};

// Guards icon_table(); remember_icon() and icon_pixels() hold it for as long as they touch the
// table.
std::mutex &icon_mutex()
{
    static std::mutex m;
    return m;
}

// Pixels of one icon in rows from the top, four bytes each in the order red, green, blue, alpha;
// draw_image() finds pixel (x, y) at (y * width + x) * 4.
struct IconPixels {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Maps an icon's bitmap handle to its pixels. The map is allocated and not freed, so it stays
// usable while other statics are destroyed at exit. Call it with icon_mutex() held.
std::unordered_map<Handle, IconPixels> &icon_table()
{
    static auto *t = new std::unordered_map<Handle, IconPixels>;
    return *t;
}

} // namespace

void init_controls()
{
    static std::once_flag once;
    // call_once makes a second thread wait until the first has registered the whole table, so a
    // return from here means that every class has been through register_class().
    std::call_once(once, [] {
        for (const ClassEntry &c : kClasses) {
            WindowClass cls;
            cls.name = c.name;
            cls.proc = c.proc;
            cls.style = c.style | kClassGlobal;
            register_class(cls);
        }
    });
}

// Makes each brush on first use and then hands out the same handle, so callers share it and must
// not delete it. The colour is the one in force at that first call. An index out of range gives
// kNullHandle.
Handle system_color_brush(SystemColor which)
{
    static std::mutex m;
    static Handle brushes[kSystemColorCount] = {};
    if (which >= kSystemColorCount)
        return kNullHandle;
    std::lock_guard<std::mutex> lock(m);
    if (brushes[which] == kNullHandle)
        brushes[which] = gdi::create_solid_brush(system_color(which));
    return brushes[which];
}

namespace controls_detail {

// A control may hold a file's name, whose bytes need not be UTF-8: they
// travel as name_to_utf16 carries them, so that the name read back from
// the control is the very name put in (each such byte is drawn as the
// font's box for a character it lacks).
std::u16string to_u16(const std::string &utf8) { return name_to_utf16(utf8); }
std::string to_u8(const std::u16string &utf16) { return name_from_utf16(utf16); }

Handle make_point_font(const std::string &face, int32_t points)
{
    gdi::FontSpec spec;
    // Points at 96 pixels per inch, rounded as the character height.
    int32_t p = points > 0 ? points : kDialogFontPoints;
    // Adding 36, half of 72, before the division rounds to the nearest pixel: 8 points give (768 +
    // 36) / 72 = 11, where 10.67 was meant. The minus sign asks for a character height and not a
    // cell height.
    spec.height = -((p * 96 + 36) / 72);
    spec.face = face.empty() ? kDialogFontFace : face;
    return gdi::create_font(spec);
}

// One font for the whole process, made on the first call. Every control without a font of its own
// shares it, so it must not be deleted.
Handle default_font()
{
    static Handle font = make_point_font(kDialogFontFace, kDialogFontPoints);
    return font;
}

// Checks the kind of object as well as null, so a handle that no longer names a font falls back to
// the dialog font.
Handle font_or_default(Handle font)
{
    if (font != kNullHandle && gdi::object_type(font) == gdi::ObjectKind::Font)
        return font;
    return default_font();
}

TextMeasure::TextMeasure(Handle font)
{
    dc_ = gdi::create_memory_dc(kNullHandle);
    // The previous font is kept because the destructor selects it back before it deletes the DC.
    // When the metrics can't be read, height_ and ascent_ keep their initial values.
    old_font_ = gdi::select_object(dc_, font_or_default(font));
    gdi::TextMetrics tm;
    if (gdi::text_metrics(dc_, tm)) {
        height_ = tm.height;
        ascent_ = tm.ascent;
    }
}

TextMeasure::~TextMeasure()
{
    if (dc_ != kNullHandle) {
        gdi::select_object(dc_, old_font_);
        gdi::delete_dc(dc_);
    }
}

// Each UTF-16 unit is measured once and then answered from widths_, a failed measurement being
// remembered as 0. The tab case calls this method again for the space, which enters the space in
// the cache too.
int32_t TextMeasure::char_width(char16_t c)
{
    auto it = widths_.find(c);
    if (it != widths_.end())
        return it->second;
    int32_t w = 0;
    if (c == u'\t') {
        // A tab is blank, as wide as kTabSpaces spaces.
        w = char_width(u' ') * kTabSpaces;
    } else if (!gdi::char_widths(dc_, c, c, &w)) {
        w = 0;
    }
    widths_.emplace(c, w);
    return w;
}

// Sums the units in [from, to); an end beyond the text is cut to its length, and an empty range
// gives 0.
int32_t TextMeasure::width(const std::u16string &text, size_t from, size_t to)
{
    int32_t w = 0;
    for (size_t i = from; i < to && i < text.size(); ++i)
        w += char_width(text[i]);
    return w;
}

// Splits text into lines at each CR LF and, when wrap_width is positive, at word boundaries. The
// third value of a line is where the next one starts, past the break; the last is true for a soft
// break. With units 10 wide and a width of 30, "ab cd" gives {0, 3, 3, true} and {3, 5, 5, false}.
// Empty text gives one empty line, and text ending in CR LF gets an empty last line.
std::vector<TextLine> layout_text(const std::u16string &text, TextMeasure &measure, int32_t wrap_width)
{
    std::vector<TextLine> lines;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    size_t pos = 0;
    for (;;) {
        // One paragraph: up to the next hard break or the end.
        size_t brk = text.find(u"\r\n", pos);
        size_t para_end = brk == std::u16string::npos ? text.size() : brk;
        size_t after = brk == std::u16string::npos ? text.size() : brk + 2;
        size_t start = pos;
        if (wrap_width > 0) {
            while (start < para_end) {
                // Longest run from start whose visible part fits.
                int32_t w = 0;
                size_t i = start, last_break = std::u16string::npos;
                while (i < para_end) {
                    char16_t c = text[i];
                    if (blank(c)) {
                        // Blanks hang at the end of a line; a break may follow them.
                        size_t j = i;
                        while (j < para_end && blank(text[j]))
                            ++j;
                        last_break = j;
                        // The width of the blanks is added without a test against wrap_width, so
                        // they may overhang; the next visible character then starts a new line.
                        w += measure.width(text, i, j);
                        i = j;
                        continue;
                    }
                    int32_t cw = measure.char_width(c);
                    // The test i > start lets a line take at least one character even when that is
                    // wider than wrap_width. Without it the cut could equal start and the loop
                    // would not end.
                    if (w + cw > wrap_width && i > start)
                        break;
                    w += cw;
                    ++i;
                }
                if (i >= para_end)
                    break; // the rest fits: the paragraph's last line
                // Breaks after the last run of blanks, or in the middle of a word when the line
                // holds no blank. Blanks stay with the line they end, so the wrapped line after
                // them starts with a visible character.
                size_t cut = (last_break != std::u16string::npos && last_break > start) ? last_break : i;
                lines.push_back(TextLine{start, cut, cut, true});
                start = cut;
            }
        }
        // Takes what is left of the paragraph, all of it when wrapping is off. An empty paragraph
        // also gets its line here.
        lines.push_back(TextLine{start, para_end, after, false});
        if (brk == std::u16string::npos)
            break;
        pos = after;
    }
    return lines;
}

PaintScope::PaintScope(Handle window, Handle font) : window_(window)
{
    // Remembers whether begin_paint() succeeded, since the destructor may call end_paint() only
    // then. The DC is obtained separately and may exist or be null either way.
    began_ = begin_paint(window, info_) == Status::Ok;
    dc_ = gdi::get_dc(window);
    if (dc_ != kNullHandle)
        old_font_ = gdi::select_object(dc_, font_or_default(font));
    get_client_rect(window, client_);
}

// Undoes the constructor in reverse: the old font goes back before the DC is released, and
// painting ends last.
PaintScope::~PaintScope()
{
    if (dc_ != kNullHandle) {
        gdi::select_object(dc_, old_font_);
        gdi::release_dc(window_, dc_);
    }
    if (began_)
        end_paint(window_, info_);
}

// Sets the default colours first and then asks the parent, whose handler may thus replace them on
// the same DC. An answer of 0, or one that is no brush, gives the shared system brush. The caller
// owns neither brush and must not delete it.
Handle control_brush(Handle control, Handle dc, uint32_t query, SystemColor fallback, SystemColor text)
{
    gdi::set_text_color(dc, system_color(text));
    gdi::set_background_color(dc, system_color(fallback));
    Handle parent = get_parent(control);
    intptr_t answer = parent != kNullHandle ? send_message(parent, query, dc, intptr_t(control)) : 0;
    Handle brush = Handle(answer);
    if (answer == 0 || gdi::object_type(brush) != gdi::ObjectKind::Brush)
        return system_color_brush(fallback);
    return brush;
}

void fill_color(Handle dc, const Rect &rect, ColorRef color)
{
    Handle b = gdi::create_solid_brush(color);
    gdi::fill_rect(dc, rect, b);
    gdi::delete_object(b);
}

// Draws a frame one pixel thick inside r, whose right and bottom edges are exclusive: for {0, 0,
// 10, 5} the bottom strip is row 4 and the right strip column 9.
void frame_rect(Handle dc, const Rect &r, ColorRef color)
{
    if (r.empty())
        return;
    Handle b = gdi::create_solid_brush(color);
    gdi::fill_rect(dc, Rect{r.left, r.top, r.right, r.top + 1}, b);
    gdi::fill_rect(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, b);
    gdi::fill_rect(dc, Rect{r.left, r.top, r.left + 1, r.bottom}, b);
    gdi::fill_rect(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, b);
    gdi::delete_object(b);
}

// Draws the text in pieces between tabs and moves x on by hand after each piece. The DC must have
// the font the layout was measured with, or the text after a tab lands elsewhere. Background mode
// and alignment stay changed on return.
void draw_text(Handle dc, int32_t x, int32_t y, const std::u16string &text, const Rect &clip)
{
    if (text.empty() || clip.empty())
        return;
    Handle region = gdi::create_rect_region(clip.left, clip.top, clip.right, clip.bottom);
    gdi::select_clip_region(dc, region);
    gdi::set_background_mode(dc, gdi::kTransparent);
    gdi::set_text_align(dc, gdi::kAlignLeft | gdi::kAlignTop);
    // Tabs are drawn as blanks (TextMeasure::char_width), not as the font's
    // glyph for a missing character.
    size_t from = 0;
    // The bound includes text.size() because a text ending in a tab leaves from there; that last
    // pass finds no tab, draws nothing and leaves the loop.
    while (from <= text.size()) {
        size_t const tab = text.find(u'\t', from);
        size_t const to = tab == std::u16string::npos ? text.size() : tab;
        if (to > from)
            gdi::text_out(dc, x, y, text.data() + from, to - from);
        if (tab == std::u16string::npos)
            break;
        for (size_t i = from; i < to; ++i) {
            int32_t w = 0;
            if (gdi::char_widths(dc, text[i], text[i], &w))
                x += w;
        }
        int32_t space = 0;
        gdi::char_widths(dc, u' ', u' ', &space);
        x += space * kTabSpaces;
        from = tab + 1;
    }
    // Takes the region out of the DC before deleting it, and leaves the DC unclipped: a clip
    // region the caller had selected is not put back.
    gdi::select_clip_region(dc, kNullHandle);
    gdi::delete_object(region);
}

void draw_image(Handle dc, Handle image, const Rect &rect)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // Icons are tried first because their handles are bitmaps too; the plain copy below would
    // ignore their alpha.
    if (icon_pixels(image, &w, &h, &rgba)) {
        // Centres the image in rect. An image 16 wide in a rect 20 wide starts 2 pixels in; a
        // larger one extends beyond rect, as nothing here clips it.
        int32_t x0 = rect.left + (rect.width() - w) / 2, y0 = rect.top + (rect.height() - h) / 2;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
                // Alpha is a yes or no here: from 128 up a pixel is drawn opaque, below that it is
                // left out, with no blending.
                if (p[3] >= 128)
                    gdi::set_pixel_fast(dc, x0 + x, y0 + y, make_colorref(p[0], p[1], p[2]));
            }
        return;
    }
    if (gdi::object_type(image) != gdi::ObjectKind::Bitmap)
        return;
    // A plain bitmap, copied opaque.
    Size size;
    gdi::bitmap_size(image, size);
    Handle mem = gdi::create_memory_dc(kNullHandle);
    Handle old = gdi::select_object(mem, image);
    if (old != kNullHandle) {
        gdi::bit_blt(dc, rect.left + (rect.width() - size.cx) / 2, rect.top + (rect.height() - size.cy) / 2,
                     size.cx, size.cy, mem, 0, 0, gdi::kSrcCopy);
        gdi::select_object(mem, old);
    }
    gdi::delete_dc(mem);
}

// Makes a 32-bit bitmap from width * height * 4 bytes in rows from the top. The caller owns the
// result, which is kNullHandle for a bad size or a failed creation.
Handle bitmap_from_rgba(int32_t width, int32_t height, const uint8_t *rgba)
{
    if (width <= 0 || height <= 0 || width > gdi::kMaxBitmapSide || height > gdi::kMaxBitmapSide)
        return kNullHandle;
    gdi::DibHeader hd;
    hd.width = width;
    hd.height = -height; // top-down
    hd.bit_count = 32;
    uint8_t info[gdi::kDibHeaderSize];
    gdi::write_dib_header(hd, info);
    Handle screen = gdi::create_memory_dc(kNullHandle);
    void *bits = nullptr;
    Handle bmp = gdi::create_dib_section(screen, info, sizeof info, gdi::kDibRgbColors, &bits);
    gdi::delete_dc(screen);
    if (bmp == kNullHandle || !bits)
        return kNullHandle;
    auto *out = static_cast<uint8_t *>(bits);
    // The bitmap stores blue, green, red, alpha, so red and blue change places while green and
    // alpha keep theirs.
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        out[4 * i + 0] = rgba[4 * i + 2];
        out[4 * i + 1] = rgba[4 * i + 1];
        out[4 * i + 2] = rgba[4 * i + 0];
        out[4 * i + 3] = rgba[4 * i + 3];
    }
    return bmp;
}

void remember_icon(Handle icon, int32_t width, int32_t height, std::vector<uint8_t> rgba)
{
    std::lock_guard<std::mutex> lock(icon_mutex());
    // Entries of bitmaps deleted meanwhile go now, so the table stays small.
    std::erase_if(icon_table(), [](const auto &e) { return gdi::object_type(e.first) != gdi::ObjectKind::Bitmap; });
    // A second call for the same handle replaces its pixels.
    icon_table()[icon] = IconPixels{width, height, std::move(rgba)};
}

// Answers false, with the outputs untouched, for a handle that is no bitmap or was not given to
// remember_icon(). On success the pixels are copied under the lock, so the caller can use them
// after it is released.
bool icon_pixels(Handle icon, int32_t *width, int32_t *height, std::vector<uint8_t> *rgba)
{
    if (gdi::object_type(icon) != gdi::ObjectKind::Bitmap)
        return false;
    std::lock_guard<std::mutex> lock(icon_mutex());
    auto it = icon_table().find(icon);
    if (it == icon_table().end())
        return false;
    *width = it->second.width;
    *height = it->second.height;
    *rgba = it->second.rgba;
    return true;
}

intptr_t notify_command(Handle control, uint32_t code)
{
    Handle parent = get_parent(control);
    if (parent == kNullHandle)
        return 0;
    // Packs the id into the low and the code into the high 16 bits: id 5 with kEditChange (0x300)
    // gives 0x03000005.
    return send_message(parent, kMsgCommand, command_param(get_window_id(control), code), intptr_t(control));
}

// Fills in the header and sends its address, so header must be the first member of any larger
// record the parent is to read. The result is the parent's answer, or 0 without a parent, which
// reads as no objection for codes where non-zero refuses.
intptr_t notify_parent(Handle control, NotifyHeader &header, int32_t code)
{
    Handle parent = get_parent(control);
    header.from = control;
    header.id = get_window_id(control);
    header.code = code;
    if (parent == kNullHandle)
        return 0;
    return send_message(parent, kMsgNotify, header.id, reinterpret_cast<intptr_t>(&header));
}

// Answers true when the message was one of the two font messages, and sets *result only then. The
// handle is stored without being checked; font_or_default() does that when the font is used.
bool handle_font_message(Handle &font, Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                         intptr_t *result)
{
    if (message == kMsgSetFont) {
        font = Handle(wparam);
        if (lparam)
            invalidate_rect(window, nullptr, true);
        *result = 0;
        return true;
    }
    if (message == kMsgGetFont) {
        *result = intptr_t(font);
        return true;
    }
    return false;
}

bool ClickTimer::press(Point at)
{
    uint32_t now = tick_count();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x64 is
    // 356 ms. A press counts as the second if it comes within 500 ms and less than 4 pixels away
    // on each axis.
    bool twice = armed_ && now - last_ <= 500 && std::abs(at.x - at_.x) < 4 && std::abs(at.y - at_.y) < 4;
    // A double click is not the first half of the next one.
    armed_ = !twice;
    last_ = now;
    at_ = at;
    return twice;
}

} // namespace controls_detail
} // namespace platform::ui
