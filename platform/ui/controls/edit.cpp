/*
 * edit.cpp - edit boxes, single- and multi-line, with word wrap.
 *
 * The model keeps the text in UTF-16, every hard break as "\r\n" (a lone
 * carriage return or line feed given to the box becomes one), a selection
 * whose end is the caret, a limit on what typing and kEditReplaceSel may
 * add, and the lines of the last layout. A multi-line box without a
 * horizontal scroll bar (or kEditAutoHScroll) wraps at word boundaries to
 * its client width less its margins, measured with its font; each line
 * records whether it ends in a soft break.
 *
 * Keys move the caret (with Shift, the selection's end); Control+A selects
 * the whole text.
 *
 * The window text follows the box's text as a program reads it: with line
 * formatting on (kEditFormatLines), each soft break reads as "\r\r\n", so a
 * program that reads the text finds where the wraps fell.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

/* Pixels left free at each side of the text. */
constexpr int32_t kMargin = 2;
/* The limit when a program sets none, and the largest one. */
constexpr size_t kDefaultLimit = 30000;
constexpr size_t kLargestLimit = 0x7FFFFFFE;

// State of one edit box. Positions count UTF-16 units in text, and anchor and caret may stand in
// either order, so code that needs a range takes their minimum and maximum.
struct EditModel {
    Handle font = kNullHandle;
    std::u16string text;
    size_t anchor = 0; // the fixed end of the selection
    size_t caret = 0;  // the moving end
    // Counts UTF-16 units, with each hard break counting as two. Text set with kMsgSetText may
    // exceed it.
    size_t limit = kDefaultLimit;
    bool read_only = false;
    bool format_lines = false;
    bool modified = false;
    bool focused = false;
    // Index of the topmost visible line in lines, not a position in the text.
    size_t first_line = 0;
    // Each line shows text from start to end, and next is where the following line begins. The
    // offsets are valid only while layout_dirty is false, so read them through lines_of.
    std::vector<TextLine> lines;
    bool layout_dirty = true;
};

bool multi_line(Handle w) { return (get_window_style(w) & kEditMultiLine) != 0; }

// A single-line box never wraps, and a multi-line one does so only when it cannot scroll sideways.
bool wraps(Handle w)
{
    const uint32_t style = get_window_style(w);
    return (style & kEditMultiLine) && !(style & (uint32_t(kStyleHScroll) | kEditAutoHScroll));
}

/* "\r\n", a lone "\r" and a lone "\n" all become "\r\n"; a single-line box
 * keeps only what precedes the first break. */
std::u16string normalized(const std::u16string &in, bool multi)
{
    // In a multi-line box "a\rb\n\nc" becomes "a\r\nb\r\n\r\nc"; a single-line box keeps "a".
    // Other code relies on this when it treats a break as exactly two units.
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c == u'\r' || c == u'\n') {
            if (!multi)
                break;
            out += u"\r\n";
            // Skips the line feed of a pair that is already complete, which would otherwise be
            // counted as a second break.
            if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Lays the text out only when something has marked it dirty. The reference is to the model's own
// vector, so its contents change at the next layout after an edit.
const std::vector<TextLine> &lines_of(Handle window, EditModel &m)
{
    if (m.layout_dirty) {
        Rect r;
        get_client_rect(window, r);
        TextMeasure measure(m.font);
        // Width 0 asks for no wrapping. A wrapping box narrower than its margins is therefore
        // given 1, so that it does not turn into one that never wraps.
        int32_t width = wraps(window) ? std::max(1, r.width() - 2 * kMargin) : 0;
        m.lines = layout_text(m.text, measure, width);
        m.layout_dirty = false;
    }
    return m.lines;
}

/* The text as a program reads it. */
std::u16string read_text(Handle window, EditModel &m)
{
    if (!m.format_lines)
        return m.text;
    // Rebuilds the text from its lines, so soft breaks can be written out. Units between end and
    // next are replaced by the break, and a last line without a break adds none.
    std::u16string out;
    const std::vector<TextLine> &lines = lines_of(window, m);
    for (const TextLine &line : lines) {
        out.append(m.text, line.start, line.end - line.start);
        if (line.soft)
            out += u"\r\r\n";
        else if (line.next > line.end)
            out += u"\r\n";
    }
    return out;
}

void sync_title(Handle window, EditModel &m)
{
    std::string text = to_u8(read_text(window, m));
    // Goes straight to default_window_proc, because the box's own kMsgSetText would replace the
    // text again, reset the caret and notify the parent.
    call_window_proc(default_window_proc, window, kMsgSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

size_t line_of(Handle window, EditModel &m, size_t pos)
{
    const std::vector<TextLine> &lines = lines_of(window, m);
    for (size_t i = 0; i < lines.size(); ++i)
        if (pos < lines[i].next || i + 1 == lines.size())
            return i;
    return 0;
}

void changed(Handle window, EditModel &m, bool notify)
{
    // Marked dirty before the title is written, since read_text may need a fresh layout. The
    // parent is told last, when the model and the window text already agree.
    m.layout_dirty = true;
    sync_title(window, m);
    invalidate_rect(window, nullptr, true);
    if (notify)
        notify_command(window, kEditChange);
}

/* Replaces the selection with text; with the limit, what does not fit is
 * left out (and the parent told). */
void replace_selection(Handle window, EditModel &m, const std::u16string &given, bool limited)
{
    std::u16string text = normalized(given, multi_line(window));
    size_t from = std::min(m.anchor, m.caret), to = std::max(m.anchor, m.caret);
    // Both ends are brought inside the text before they are used as offsets, so a stale selection
    // cannot reach past it.
    from = std::min(from, m.text.size());
    to = std::min(to, m.text.size());
    bool cut = false;
    if (limited) {
        // Selected text makes room because it is about to go. With a limit of 10, 8 units of text
        // and 2 selected, keep is 6 and room is 4; "abc\r\nd" is cut to "abc\r" and then to "abc".
        // If the text is already over the limit, room is 0.
        size_t keep = m.text.size() - (to - from);
        size_t room = m.limit > keep ? m.limit - keep : 0;
        if (text.size() > room) {
            text.resize(room);
            // Never leave half a break or half a surrogate pair.
            if (!text.empty() && text.back() == u'\r')
                text.pop_back();
            if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
                text.pop_back();
            cut = true;
        }
    }
    m.text.replace(from, to - from, text);
    // The selection collapses to a caret behind the inserted text.
    m.anchor = m.caret = from + text.size();
    m.modified = true;
    // The parent hears of the cut before it hears of the change, and the text has already been
    // replaced by then.
    if (cut)
        notify_command(window, kEditMaxText);
    changed(window, m, true);
}

// Moves the caret to pos, limited to the text. With extend the anchor stays and the selection
// grows; otherwise both move. A position inside a break goes forward past it, so in "a\r\nb"
// position 2 becomes 3.
void move_caret(Handle window, EditModel &m, size_t pos, bool extend)
{
    pos = std::min(pos, m.text.size());
    // The caret never rests between the two characters of a break.
    if (pos > 0 && pos < m.text.size() && m.text[pos - 1] == u'\r' && m.text[pos] == u'\n')
        pos = pos + 1 <= m.text.size() ? pos + 1 : pos;
    m.caret = pos;
    if (!extend)
        m.anchor = pos;
    invalidate_rect(window, nullptr, false);
}

/* The character nearest to client point p. */
size_t char_at(Handle window, EditModel &m, Point p)
{
    const std::vector<TextLine> &lines = lines_of(window, m);
    TextMeasure measure(m.font);
    // A point above the text counts as the first visible line, and one below the last line is
    // limited to it next. The height is kept at 1 or more so that the division is valid.
    size_t li = m.first_line + size_t(std::max(0, (p.y - kMargin) / std::max(1, measure.height())));
    li = std::min(li, lines.size() - 1);
    const TextLine &line = lines[li];
    int32_t x = kMargin;
    for (size_t i = line.start; i < line.end; ++i) {
        int32_t w = measure.char_width(m.text[i]);
        // The nearer side of a character wins. For one 8 pixels wide at x = 2, a point left of 6
        // gives the position before it, and from 6 on the search continues.
        if (p.x < x + w / 2)
            return i;
        x += w;
    }
    return line.end;
}

void scroll_caret(Handle window, EditModel &m)
{
    Rect r;
    get_client_rect(window, r);
    TextMeasure measure(m.font);
    size_t visible = size_t(std::max(1, (r.height() - 2 * kMargin) / std::max(1, measure.height())));
    size_t li = line_of(window, m, m.caret);
    if (li < m.first_line)
        m.first_line = li;
    else if (li >= m.first_line + visible)
        m.first_line = li + 1 - visible;
    invalidate_rect(window, nullptr, false);
}

// Deletes the selection if there is one. Otherwise it selects one unit before or after the caret
// and deletes that; at the start or end of the text nothing happens.
void delete_around(Handle window, EditModel &m, bool forward)
{
    if (m.anchor == m.caret) {
        size_t pos = m.caret;
        if (forward) {
            if (pos >= m.text.size())
                return;
            // A break is removed as a pair, since half of one would leave a lone "\r" or "\n" in
            // the model.
            size_t n = (m.text.compare(pos, 2, u"\r\n") == 0) ? 2 : 1;
            m.anchor = pos + n;
        } else {
            if (pos == 0)
                return;
            size_t n = (pos >= 2 && m.text.compare(pos - 2, 2, u"\r\n") == 0) ? 2 : 1;
            m.anchor = pos - n;
        }
    }
    replace_selection(window, m, u"", false);
}

void paint(Handle window, EditModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    const bool enabled = is_window_enabled(window);
    // Read-only and disabled boxes are coloured like static text, and the parent is asked with the
    // matching colour message.
    const bool plain = m.read_only || !enabled;
    Handle brush = control_brush(window, dc, plain ? kMsgCtlColorStatic : kMsgCtlColorEdit,
                                 plain ? kColorButtonFace : kColorWindow, kColorWindowText);
    gdi::fill_rect(dc, ps.client(), brush);
    if (get_window_style(window) & kStyleBorder)
        frame_rect(dc, ps.client(), system_color(kColorButtonShadow));
    // Set after the colour query, which is handed the same dc, so that grey is the last text
    // colour chosen before drawing.
    if (!enabled)
        gdi::set_text_color(dc, system_color(kColorGrayText));
    TextMeasure measure(m.font);
    const std::vector<TextLine> &lines = lines_of(window, m);
    const uint32_t align = get_window_style(window) & 0x3;
    const bool right = align == kEditRight || (get_window_ex_style(window) & kExStyleRight);
    const size_t sel_from = std::min(m.anchor, m.caret), sel_to = std::max(m.anchor, m.caret);
    int32_t y = kMargin;
    for (size_t li = m.first_line; li < lines.size() && y < ps.client().bottom; ++li) {
        const TextLine &line = lines[li];
        std::u16string part = m.text.substr(line.start, line.end - line.start);
        int32_t w = measure.width(part);
        // Right alignment comes first, whether from the edit style or the extended style. The same
        // x is the base for the text, the selection and the caret, so they stay together.
        int32_t x = right ? ps.client().width() - kMargin - w
                    : align == kEditCenter ? (ps.client().width() - w) / 2
                                           : kMargin;
        // The highlight is filled before the text is drawn over it, and it shows only while the
        // box has the focus.
        if (m.focused && sel_from < sel_to) {
            // Clamping cuts the selection to this line. A selection from 3 to 20 on a line from 10
            // to 15 gives 10 to 15; a line it does not touch gives an empty range.
            size_t a = std::clamp(sel_from, line.start, line.end), b = std::clamp(sel_to, line.start, line.end);
            if (a < b) {
                int32_t xa = x + measure.width(m.text, line.start, a), xb = x + measure.width(m.text, line.start, b);
                fill_color(dc, Rect{xa, y, xb, y + measure.height()}, system_color(kColorHighlight));
            }
        }
        draw_text(dc, x, y, part, ps.client());
        // The caret belongs to the line that contains its position. The last line also takes a
        // caret at the very end of the text, which no next lies beyond.
        if (m.focused && m.caret >= line.start && (m.caret < line.next || li + 1 == lines.size()) &&
            !(m.caret > line.end && line.soft)) {
            int32_t cx = x + measure.width(m.text, line.start, std::min(m.caret, line.end));
            fill_color(dc, Rect{cx, y, cx + 1, y + measure.height()}, system_color(kColorWindowText));
        }
        y += measure.height();
    }
}

/* The text starts as the window's title. */
void created(Handle window, EditModel &m)
{
    m.read_only = (get_window_style(window) & kEditReadOnly) != 0;
    // The title is normalised like any other text, then written back so that the window text
    // matches the model.
    m.text = normalized(to_u16(get_window_text(window)), multi_line(window));
    sync_title(window, m);
}

/* A new font lays the text out again. */
void font_set(Handle window, EditModel &m)
{
    // Characters change width with the font, so wraps can move, and with line formatting on the
    // window text changes as well.
    m.layout_dirty = true;
    sync_title(window, m);
}

// The focus messages stay with the control: it tells the parent of them.
const ControlTraits<EditModel> kTraits{.paint = paint, .created = created, .font_set = font_set};

} // namespace

intptr_t edit_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    std::shared_ptr<EditModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    // No model means that the shared control handling has already dealt with the message, and
    // result holds its answer.
    if (!m)
        return result;
    switch (message) {
    case kMsgSize:
        // A new width can move the wraps. The window text contains soft breaks only with line
        // formatting on, so it is rewritten only then.
        m->layout_dirty = true;
        if (m->format_lines)
            sync_title(window, *m);
        return 0;
    case kMsgEnable:
        invalidate_rect(window, nullptr, true);
        return 0;
    case kMsgSetText:
        // A null pointer clears the box. The limit is not applied to text a program sets, and the
        // modified mark is cleared because the change did not come from the user.
        m->text = normalized(to_u16(lparam ? reinterpret_cast<const char *>(lparam) : ""), multi_line(window));
        m->anchor = m->caret = 0;
        m->first_line = 0;
        m->modified = false;
        changed(window, *m, true);
        return 1;
    case kMsgSetFocus:
        m->focused = true;
        invalidate_rect(window, nullptr, false);
        notify_command(window, kEditSetFocusCode);
        return 0;
    case kMsgKillFocus:
        m->focused = false;
        invalidate_rect(window, nullptr, false);
        notify_command(window, kEditKillFocusCode);
        return 0;
    case kMsgLeftButtonDown:
        // The focus is taken before the caret moves. With Shift held, the click extends the
        // selection from its anchor.
        set_focus(window);
        move_caret(window, *m, char_at(window, *m, Point{param_x(lparam), param_y(lparam)}),
                   (wparam & kMouseShift) != 0);
        return 0;
    // Characters edit the text here, while kMsgKeyDown handles movement and Delete. Control
    // characters other than the three below are ignored.
    case kMsgChar: {
        if (m->read_only)
            return 0;
        char16_t c = char16_t(wparam & 0xFFFF);
        if (c == u'\b') {
            delete_around(window, *m, false);
        } else if (c == u'\r') {
            // A single-line box drops the return and the tab, as its text can hold no break.
            if (multi_line(window))
                replace_selection(window, *m, u"\r\n", true);
        } else if (c == u'\t') {
            if (multi_line(window))
                replace_selection(window, *m, u"\t", true);
        } else if (c >= 0x20 && c != 0x7F) {
            replace_selection(window, *m, std::u16string(1, c), true);
        }
        // Editing may have moved the caret out of view or onto another line, so it is scrolled
        // back once the text is final.
        scroll_caret(window, *m);
        return 0;
    }
    case kMsgKeyDown: {
        const bool shift = key_down(kKeyShift);
        const std::vector<TextLine> &lines = lines_of(window, *m);
        size_t li = line_of(window, *m, m->caret);
        switch (wparam) {
        case kKeyA:
            // Control+A selects the whole text.
            if (!key_down(kKeyControl) || key_down(kKeyAlt))
                return 0;
            // The anchor goes to the start first; the extending move then puts only the caret at
            // the end.
            m->anchor = 0;
            move_caret(window, *m, m->text.size(), true);
            break;
        case kKeyDelete:
            if (!m->read_only)
                delete_around(window, *m, true);
            break;
        case kKeyLeft:
            // Steps back over a whole break. One unit back would land inside it, and move_caret
            // would push the caret forward again to where it started.
            if (m->caret > 0)
                move_caret(window, *m, m->caret >= 2 && m->text.compare(m->caret - 2, 2, u"\r\n") == 0
                                           ? m->caret - 2
                                           : m->caret - 1,
                           shift);
            break;
        case kKeyRight:
            // One unit is enough here, since move_caret carries a caret that lands inside a break
            // on past it.
            if (m->caret < m->text.size())
                move_caret(window, *m, m->caret + 1, shift);
            break;
        case kKeyHome:
            move_caret(window, *m, lines[li].start, shift);
            break;
        case kKeyEnd:
            move_caret(window, *m, lines[li].end, shift);
            break;
        case kKeyUp:
        case kKeyDown: {
            // On the first or last line the caret stays where it is and the selection is not
            // changed.
            if ((wparam == kKeyUp && li == 0) || (wparam == kKeyDown && li + 1 >= lines.size()))
                break;
            const TextLine &to = lines[wparam == kKeyUp ? li - 1 : li + 1];
            // The column counts UTF-16 units, not pixels. From column 8 to a line of 5 units, the
            // caret goes to that line's end, and the old column is not remembered for the next
            // move.
            size_t column = m->caret - lines[li].start;
            move_caret(window, *m, std::min(to.start + column, to.end), shift);
            break;
        }
        default:
            return 0;
        }
        scroll_caret(window, *m);
        return 0;
    }
    case kEditGetSel: {
        size_t a = std::min(m->anchor, m->caret), b = std::max(m->anchor, m->caret);
        // The lower end is in the low 32 bits and the upper end in the high 32 bits, whichever end
        // the caret is on: a selection from 3 to 7 answers 3 | (7 << 32).
        return intptr_t(uint64_t(a) | (uint64_t(b) << 32));
    }
    case kEditSetSel: {
        size_t len = m->text.size();
        // Read as signed, so that -1 can mean the end of the text; 0 and -1 select everything. The
        // second position becomes the caret, even when it lies before the first.
        intptr_t a = intptr_t(wparam), b = lparam;
        m->anchor = a < 0 ? len : std::min(size_t(a), len);
        m->caret = b < 0 ? len : std::min(size_t(b), len);
        invalidate_rect(window, nullptr, false);
        return 0;
    }
    case kEditReplaceSel:
        // The limit applies as it does to typing, but read_only is not tested here; that flag
        // holds back only the keyboard.
        replace_selection(window, *m, to_u16(lparam ? reinterpret_cast<const char *>(lparam) : ""), true);
        return 0;
    case kEditScrollCaret:
        scroll_caret(window, *m);
        return 1;
    case kEditSetLimitText:
        // Zero asks for the largest limit, not for none at all. Text already longer than a new
        // limit is kept; it only leaves no room for more.
        m->limit = wparam == 0 ? kLargestLimit : std::min<size_t>(wparam, kLargestLimit);
        return 0;
    case kEditGetLimitText:
        return intptr_t(m->limit);
    case kEditGetLineCount:
        return intptr_t(multi_line(window) ? lines_of(window, *m).size() : 1);
    case kEditGetLine: {
        const std::vector<TextLine> &lines = lines_of(window, *m);
        auto *out = reinterpret_cast<std::string *>(lparam);
        // A line index past the end empties the caller's string and answers 0, the same answer as
        // for an empty line.
        if (wparam >= lines.size()) {
            if (out)
                out->clear();
            return 0;
        }
        std::u16string part = m->text.substr(lines[wparam].start, lines[wparam].end - lines[wparam].start);
        if (out)
            *out = to_u8(part);
        // The length counts UTF-16 units without the break, so it can differ from the size of the
        // UTF-8 string handed back.
        return intptr_t(part.size());
    }
    case kEditLineIndex: {
        const std::vector<TextLine> &lines = lines_of(window, *m);
        intptr_t line = intptr_t(wparam);
        // A negative index means the line with the caret. An index past the last line answers -1.
        size_t li = line < 0 ? line_of(window, *m, m->caret) : size_t(line);
        return li < lines.size() ? intptr_t(lines[li].start) : -1;
    }
    case kEditLineLength: {
        intptr_t pos = intptr_t(wparam);
        // wparam is a position in the text, not a line index: the answer is the length of the line
        // holding it, without its break. A negative position means the caret's line.
        size_t li = line_of(window, *m, pos < 0 ? m->caret : size_t(pos));
        const TextLine &line = lines_of(window, *m)[li];
        return intptr_t(line.end - line.start);
    }
    case kEditLineFromChar: {
        intptr_t pos = intptr_t(wparam);
        return intptr_t(line_of(window, *m, pos < 0 ? m->caret : std::min(size_t(pos), m->text.size())));
    }
    case kEditSetReadOnly:
        m->read_only = wparam != 0;
        // The style bit is kept in step with the model's flag, so that code reading the window
        // style sees the same state.
        set_window_style(window, wparam ? get_window_style(window) | kEditReadOnly
                                        : get_window_style(window) & ~uint32_t(kEditReadOnly));
        invalidate_rect(window, nullptr, true);
        return 1;
    case kEditFormatLines:
        m->format_lines = wparam != 0;
        // Switching the mode changes only how the text reads, not the text or the selection, so
        // the window text is rewritten without telling the parent of a change.
        sync_title(window, *m);
        return intptr_t(wparam != 0);
    case kEditIsSoftBreak: {
        const std::vector<TextLine> &lines = lines_of(window, *m);
        return wparam < lines.size() && lines[wparam].soft ? 1 : 0;
    }
    case kEditGetModify:
        return m->modified ? 1 : 0;
    case kEditSetModify:
        m->modified = wparam != 0;
        return 0;
    case kEditGetText: {
        auto *out = reinterpret_cast<std::string *>(lparam);
        // The text as a program reads it, with soft breaks written out when formatting is on. The
        // answer is its length in UTF-16 units and is given even without a string to fill.
        std::u16string text = read_text(window, *m);
        if (out)
            *out = to_u8(text);
        return intptr_t(text.size());
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
