/*
 * resource_script.cpp - the resource script reader: a line splitter, a
 * tokenizer for one line (words, numbers, quoted texts), and one routine per
 * statement, with the open block (strings, dialog, toolbar, accelerators) as
 * the only state between lines.
 *
 * Every token is read with the line's end as its limit; every number is
 * range-checked before it is kept; every count is checked against its cap
 * before something is added, so a hostile script costs no more than its own
 * size.
 */
#include "tools/rescomp/resource_script.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/keys.h"

namespace rescomp {

namespace {

using namespace platform;
using namespace platform::ui;

// For a number, text keeps the word as it was written, so that key_code can tell 5 from 05 and
// messages can quote it. The number is 64 bits wide because the tokenizer lets magnitudes up to
// 0xFFFFFFFF through with either sign.
struct Token {
    enum class Kind { Word, Number, Text } kind = Kind::Word;
    std::string text; // a word upper-cased, or the text of a quoted text
    int64_t number = 0;
};

/* A failure of the statement being read. */
struct Failure {
    // Thrown without a line number, since the routines that find a fault mostly don't know it;
    // read_resource_script catches the failure and adds the line it is on.
    std::string reason;
};

// Words pass through here, so keywords, style names and key names match in either case; quoted
// texts are kept as typed. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The minus sign belongs to a word so that -5 arrives as one token. A slash does not, so an
// unquoted path stops at its first slash with an unexpected character error.
bool is_word_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '.' || c == '-' || c == '+';
}

// Walks the text one sequence at a time: the lead byte gives the length, and the bytes after it
// must all have the form 10xxxxxx. An empty text passes.
bool valid_utf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte choose the length. For 0xC3, c >> 5 is 6, so two bytes; a
        // stray continuation byte such as 0x80 matches none of the patterns, gives 0 and is
        // refused below.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Must come before the loop, which reads s[i + k] without a check of its own; a sequence
        // cut off by the end of the text fails here.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

/* Splits one line into tokens. */
std::vector<Token> tokenize(const std::string &line)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A comment starts wherever a token could start, also directly after a word, because # is
        // not a word character. Inside quotes it is ordinary text, since the loop for quoted texts
        // consumes it.
        if (c == '#')
            break;
        // Checked after blanks and comments are skipped, so a line with exactly 64 tokens and a
        // trailing comment still passes.
        if (out.size() >= 64)
            throw Failure{"too many words on one line"};
        if (c == '"') {
            Token t;
            t.kind = Token::Kind::Text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash as the last character of the line leaves closed false, so the
                    // text is reported as unterminated rather than read past the line.
                    if (i >= line.size())
                        break;
                    char e = line[i++];
                    switch (e) {
                    case '"': t.text += '"'; break;
                    case '\\': t.text += '\\'; break;
                    case 'n': t.text += '\n'; break;
                    case 'r': t.text += '\r'; break;
                    case 't': t.text += '\t'; break;
                    default: throw Failure{std::string("unknown escape \\") + e + " in a text"};
                    }
                } else {
                    t.text += d;
                }
                // Tested after each character and on the unescaped length: \n counts as one byte,
                // not two.
                if (t.text.size() > kMaxTextBytes)
                    throw Failure{"text longer than 4096 bytes"};
            }
            if (!closed)
                throw Failure{"unterminated string"};
            if (!valid_utf8(t.text))
                throw Failure{"text is not UTF-8"};
            out.push_back(std::move(t));
            continue;
        }
        // Besides refusing stray characters, this guarantees that the word below has at least one
        // character, so word[0] exists and the outer loop advances.
        if (!is_word_char(c))
            throw Failure{std::string("unexpected character '") + c + "'"};
        size_t start = i;
        while (i < line.size() && is_word_char(line[i]))
            ++i;
        std::string word = line.substr(start, i - start);
        Token t;
        // A leading digit, or a minus followed by a digit, commits the word to being a number. So
        // 3D fails as a bad number instead of becoming a word, while +5 and -X stay words.
        bool digits = std::isdigit(static_cast<unsigned char>(word[0])) ||
                      (word.size() > 1 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1])));
        if (digits) {
            t.kind = Token::Kind::Number;
            bool negative = word[0] == '-';
            std::string body = negative ? word.substr(1) : word;
            int base = 10;
            if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
                base = 16;
                body = body.substr(2);
            }
            // Ten digits at most keep v far below the 64-bit limit (ten hex digits stay under
            // 2^40), so the loop cannot overflow and the range test after it sees the true value.
            // The prefix alone, 0x, is not taken as hexadecimal and fails on its x.
            if (body.empty() || body.size() > 10)
                throw Failure{"bad number '" + word + "'"};
            int64_t v = 0;
            for (char d : body) {
                int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                            : (base == 16 && std::isxdigit(static_cast<unsigned char>(d)))
                                ? std::toupper(static_cast<unsigned char>(d)) - 'A' + 10
                                : -1;
                if (digit < 0)
                    throw Failure{"bad number '" + word + "'"};
                // For 0x1F the body is 1F: v becomes 1, then 1 * 16 + 15 = 31.
                v = v * base + digit;
            }
            if (v > 0xFFFFFFFFll)
                throw Failure{"number out of range '" + word + "'"};
            t.number = negative ? -v : v;
            t.text = word;
        } else {
            t.text = upper(word);
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Both bounds are inclusive. An index past the last token is allowed and reports the value as
// missing, so callers need not check the token count first. Callers choose bounds that make their
// narrowing casts lossless, so widening a range means looking at the cast too. The wording in what
// starts the out of range message.
int64_t number(const std::vector<Token> &t, size_t i, int64_t lo, int64_t hi, const char *what)
{
    if (i >= t.size() || t[i].kind != Token::Kind::Number)
        throw Failure{std::string("expected ") + what};
    if (t[i].number < lo || t[i].number > hi)
        throw Failure{std::string(what) + " out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")"};
    return t[i].number;
}

// The reference points into the token vector, so it lasts no longer than the line's tokens;
// callers that keep the text copy it.
const std::string &text(const std::vector<Token> &t, size_t i, const char *what)
{
    if (i >= t.size() || t[i].kind != Token::Kind::Text)
        throw Failure{std::string("expected ") + what + " in double quotes"};
    return t[i].text;
}

// n is the number of tokens the statement uses, its keyword included. Statements that end in a
// style list don't call this, because styles reads to the end of the line itself.
void no_more(const std::vector<Token> &t, size_t n)
{
    if (t.size() > n)
        throw Failure{"unexpected '" + t[n].text + "' at the end of the statement"};
}

uint32_t resource_id(const std::vector<Token> &t, size_t i) { return uint32_t(number(t, i, 1, 0xFFFF, "an id")); }

/* A file name that stays inside the script's folder. */
std::string file_name(const std::vector<Token> &t, size_t i)
{
    std::string f = text(t, i, "a file name");
    // Done before the checks, so that a path written with backslashes is split and tested in the
    // same way as one with forward slashes.
    std::replace(f.begin(), f.end(), '\\', '/');
    if (f.empty() || f.size() > 255)
        throw Failure{"file name empty or longer than 255 bytes"};
    // Refuses absolute paths and drive prefixes. The second test also catches C:a.bmp, which has
    // no slash after the colon.
    if (f[0] == '/' || (f.size() > 1 && f[1] == ':'))
        throw Failure{"file name must be relative to the script's folder"};
    size_t start = 0;
    // The bound includes f.size() so that a trailing slash is caught: for img/ the second round
    // starts at 4, finds an empty part and fails. For img/a.bmp the parts are img and a.bmp, and
    // the loop ends at the break.
    while (start <= f.size()) {
        size_t end = f.find('/', start);
        std::string part = f.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == ".." || part.empty())
            throw Failure{"file name leaves the script's folder or has an empty part"};
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return f;
}

/* ---- style names -------------------------------------------------------------------------- */

using Names = std::map<std::string, uint32_t>;

// Shared by the DIALOG and CONTROL statements. A new name must be in upper case, because the words
// looked up here have been folded by the tokenizer.
const Names &window_styles()
{
    static const Names n = {
        {"VISIBLE", kStyleVisible},     {"DISABLED", kStyleDisabled},   {"TABSTOP", kStyleTabStop},
        {"GROUP", kStyleGroup},         {"BORDER", kStyleBorder},       {"VSCROLL", kStyleVScroll},
        {"HSCROLL", kStyleHScroll},     {"CLIPSIBLINGS", kStyleClipSiblings},
        {"CLIPCHILDREN", kStyleClipChildren}, {"CHILD", kStyleChild}, {"POPUP", kStylePopup},
        {"CAPTION", kStyleCaption},     {"SYSMENU", kStyleSysMenu},     {"THICKFRAME", kStyleThickFrame},
        {"DLGFRAME", kStyleDialogFrame},
    };
    return n;
}

const Names &dialog_styles()
{
    static const Names n = {
        {"MODALFRAME", kDialogModalFrame}, {"CENTER", kDialogCenter}, {"CONTROLPARENT", kDialogControlParent},
    };
    return n;
}

// Kept apart from the other tables because the same word can mean another bit elsewhere: RIGHT
// here sets an extended style, while in a STATIC or EDIT control it is a class style. The EXSTYLE
// statement is what looks names up here.
const Names &ex_styles()
{
    static const Names n = {
        {"TOPMOST", kExStyleTopmost},     {"TOOLWINDOW", kExStyleToolWindow}, {"CLIENTEDGE", kExStyleClientEdge},
        {"RIGHT", kExStyleRight},         {"RTLREADING", kExStyleRtlReading},
        {"LEFTSCROLLBAR", kExStyleLeftScrollbar},
    };
    return n;
}

/* The classes a template may name, with their own style names. */
const std::map<std::string, std::pair<std::string, Names>> &classes()
{
    // The key is the class word used in the script; the pair holds the class name stored in the
    // template and the styles valid for that class. A word's bit therefore depends on the class:
    // ICON differs between STATIC and BUTTON, and is unknown for EDIT.
    static const std::map<std::string, std::pair<std::string, Names>> c = {
        {"STATIC",
         {kClassStatic,
          {{"LEFT", kStaticLeft}, {"CENTER", kStaticCenter}, {"RIGHT", kStaticRight}, {"ICON", kStaticIcon},
           {"BITMAP", kStaticBitmap}, {"ETCHEDFRAME", kStaticEtchedFrame}, {"NOTIFY", kStaticNotify}}}},
        {"BUTTON",
         {kClassButton,
          {{"PUSH", kButtonPush}, {"DEFPUSH", kButtonDefaultPush}, {"CHECKBOX", kButtonCheckBox},
           {"AUTOCHECKBOX", kButtonAutoCheckBox}, {"RADIO", kButtonRadio}, {"AUTORADIO", kButtonAutoRadio},
           {"GROUPBOX", kButtonGroupBox}, {"OWNERDRAW", kButtonOwnerDraw}, {"ICON", kButtonIcon},
           {"BITMAP", kButtonBitmap}, {"PUSHLIKE", kButtonPushLike}}}},
        {"EDIT",
         {kClassEdit,
          {{"LEFT", kEditLeft}, {"CENTER", kEditCenter}, {"RIGHT", kEditRight}, {"MULTILINE", kEditMultiLine},
           {"AUTOVSCROLL", kEditAutoVScroll}, {"AUTOHSCROLL", kEditAutoHScroll}, {"READONLY", kEditReadOnly},
           {"WANTRETURN", kEditWantReturn}}}},
        {"LISTBOX",
         {kClassListBox,
          {{"NOTIFY", kListBoxNotify}, {"MULTIPLESEL", kListBoxMultipleSel},
           {"OWNERDRAWFIXED", kListBoxOwnerDrawFixed}, {"HASSTRINGS", kListBoxHasStrings},
           {"NOINTEGRALHEIGHT", kListBoxNoIntegralHeight}, {"EXTENDEDSEL", kListBoxExtendedSel}}}},
        {"COMBOBOX",
         {kClassComboBox, {{"SIMPLE", kComboSimple}, {"DROPDOWN", kComboDropDown}, {"DROPDOWNLIST", kComboDropDownList}}}},
        {"LISTVIEW",
         {kClassListView,
          {{"REPORT", kListViewReport}, {"SINGLESEL", kListViewSingleSel}, {"SHOWSELALWAYS", kListViewShowSelAlways},
           {"NOCOLUMNHEADER", kListViewNoColumnHeader}}}},
        {"TRACKBAR",
         {kClassTrackbar, {{"AUTOTICKS", kTrackbarAutoTicks}, {"VERTICAL", kTrackbarVertical}, {"NOTICKS", kTrackbarNoTicks}}}},
        {"TREEVIEW",
         {kClassTreeView,
          {{"HASBUTTONS", kTreeHasButtons}, {"HASLINES", kTreeHasLines}, {"LINESATROOT", kTreeLinesAtRoot},
           {"EDITLABELS", kTreeEditLabels}, {"SHOWSELALWAYS", kTreeShowSelAlways}}}},
        {"TOOLBAR",
         {kClassToolbar,
          {{"TOP", kToolbarTop}, {"NORESIZE", kToolbarNoResize}, {"NOPARENTALIGN", kToolbarNoParentAlign},
           {"NODIVIDER", kToolbarNoDivider}, {"TOOLTIPS", kToolbarTooltips}, {"WRAPABLE", kToolbarWrapable},
           {"FLAT", kToolbarFlat}, {"LIST", kToolbarList}}}},
        {"TOOLTIP", {kClassTooltip, {{"ALWAYSTIP", kTooltipAlwaysTip}, {"NOPREFIX", kTooltipNoPrefix}}}},
    };
    return c;
}

/* Folds the style words (or numbers) from token i on into bits. */
uint32_t styles(const std::vector<Token> &t, size_t i, std::initializer_list<const Names *> tables, bool *hidden)
{
    // With no tokens from i on, the result is 0, so a style list may be left out.
    uint32_t bits = 0;
    for (; i < t.size(); ++i) {
        if (t[i].kind == Token::Kind::Number) {
            if (t[i].number < 0)
                throw Failure{"a style number must not be negative"};
            // Lets a script set bits that have no name. The tokenizer has already limited the
            // value to 0xFFFFFFFF, so the cast loses nothing.
            bits |= uint32_t(t[i].number);
            continue;
        }
        if (t[i].kind == Token::Kind::Text)
            throw Failure{"unexpected text among the styles"};
        // HIDDEN sets no bit; it tells control not to add the visible style. Callers that pass a
        // null pointer have no such default to switch off, and there the word falls through to the
        // unknown style error.
        if (hidden && t[i].text == "HIDDEN") {
            *hidden = true;
            continue;
        }
        bool found = false;
        // The tables are searched in the order given and the first match wins, so a name added to
        // two of them takes its meaning from the earlier one.
        for (const Names *n : tables) {
            auto it = n->find(t[i].text);
            if (it != n->end()) {
                bits |= it->second;
                found = true;
                break;
            }
        }
        if (!found)
            throw Failure{"unknown style '" + t[i].text + "'"};
    }
    return bits;
}

uint32_t key_code(const Token &t)
{
    if (t.kind == Token::Kind::Number) {
        // The length test uses the text as written, so 5 names a key but 05 and 0x5 do not. The
        // sum relies on the digit keys having consecutive codes.
        if (t.text.size() == 1 && t.number >= 0 && t.number <= 9)
            return uint32_t(kKey0 + t.number);
        throw Failure{"unknown key '" + t.text + "'"};
    }
    if (t.kind != Token::Kind::Word)
        throw Failure{"expected a key"};
    const std::string &w = t.text;
    // The tokenizer has upper-cased the word, so s and S both give 0x53. Single digits don't get
    // here, as they are number tokens.
    if (w.size() == 1 && std::isalnum(static_cast<unsigned char>(w[0])))
        return uint32_t(static_cast<unsigned char>(w[0]));
    static const std::map<std::string, uint32_t> named = {
        {"DELETE", kKeyDelete}, {"INSERT", kKeyInsert}, {"RETURN", kKeyReturn}, {"ESCAPE", kKeyEscape},
        {"TAB", kKeyTab}, {"SPACE", kKeySpace}, {"BACKSPACE", kKeyBackspace}, {"LEFT", kKeyLeft},
        {"RIGHT", kKeyRight}, {"UP", kKeyUp}, {"DOWN", kKeyDown}, {"HOME", kKeyHome}, {"END", kKeyEnd},
        {"PAGEUP", kKeyPageUp}, {"PAGEDOWN", kKeyPageDown}, {"ADD", kKeyAdd}, {"SUBTRACT", kKeySubtract},
    };
    auto it = named.find(w);
    if (it != named.end())
        return it->second;
    // The length limit holds before stoi runs, so at most two digits are converted and it cannot
    // overflow. F12 gives n = 12 and the code kKeyF1 + 11; F0 and F25 pass this test but fail the
    // range check and end as unknown keys.
    if (w.size() >= 2 && w[0] == 'F' && std::all_of(w.begin() + 1, w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        w.size() <= 3) {
        int n = std::stoi(w.substr(1));
        if (n >= 1 && n <= 24)
            return uint32_t(kKeyF1 + n - 1);
    }
    throw Failure{"unknown key '" + w + "'"};
}

/* ---- the reader's state ------------------------------------------------------------------------ */

enum class Block { None, Strings, Dialog, Toolbar, Accelerators };

// Collects the result while lines arrive one at a time. A dialog, toolbar or accelerator table is
// built in its own member and moved into out at END; strings and images go straight into out.
// After a Failure the state may be half changed, so the reader must be dropped, as
// read_resource_script does.
struct Reader {
    ResourceScript out;
    Block block = Block::None;
    // Set by the blocks that have an id of their own. STRINGS leaves the previous value in place,
    // so it must not be read in a string block.
    uint32_t block_id = 0;
    platform::DialogTemplate dialog;
    // Ids other than 0 used so far in the open dialog; cleared when the next dialog opens, so two
    // dialogs may use the same control ids.
    std::set<uint32_t> control_ids;
    platform::ToolbarTemplate toolbar;
    std::vector<platform::AcceleratorEntry> accelerators;
    // Separate sets let a bitmap and an icon share an id, while two bitmaps may not. String ids
    // share one set across all STRINGS blocks of the script.
    std::map<std::string, std::set<uint32_t>> ids; // per kind
    size_t resources = 0;

    // Call this once per resource, before it is added to the result. Each string counts as one
    // resource towards the cap, and so does a whole dialog, toolbar or accelerator table; the
    // controls and entries inside them have their own caps.
    void claim(const char *kind, uint32_t id)
    {
        if (!ids[kind].insert(id).second)
            throw Failure{std::string("duplicate ") + kind + " id " + std::to_string(id)};
        if (++resources > kMaxResources)
            throw Failure{"too many resources"};
    }

    // Token 0 is the keyword, 1 the id, 2 the file name and, for cursors, 3 and 4 the hot spot.
    // The id is claimed after the whole statement has been read. The file is not opened here; the
    // statement's line is stored so that a later problem with the image can be reported against
    // it.
    void image(std::vector<ScriptImage> &list, const char *kind, const std::vector<Token> &t, int line, bool cursor)
    {
        ScriptImage img;
        img.id = resource_id(t, 1);
        img.file = file_name(t, 2);
        img.line = line;
        if (cursor) {
            img.hotspot_x = int32_t(number(t, 3, 0, 255, "a hot spot x"));
            img.hotspot_y = int32_t(number(t, 4, 0, 255, "a hot spot y"));
            no_more(t, 5);
        } else {
            no_more(t, 3);
        }
        claim(kind, img.id);
        list.push_back(std::move(img));
    }

    // Expects at least one token and no open block. Setting block is the last step of the
    // statements that open one, and it is how the caller learns that the following lines belong to
    // in_block.
    void top_level(const std::vector<Token> &t, int line)
    {
        if (t[0].kind != Token::Kind::Word)
            throw Failure{"unknown statement '" + t[0].text + "'"};
        const std::string &w = t[0].text;
        if (w == "STRINGS") {
            no_more(t, 1);
            block = Block::Strings;
        } else if (w == "BITMAP") {
            image(out.bitmaps, "bitmap", t, line, false);
        } else if (w == "ICON") {
            image(out.icons, "icon", t, line, false);
        } else if (w == "CURSOR") {
            image(out.cursors, "cursor", t, line, true);
        } else if (w == "DIALOG") {
            block_id = resource_id(t, 1);
            // Starts from a fresh template, because the member still holds what was left after the
            // previous dialog was moved out.
            dialog = platform::DialogTemplate{};
            dialog.x = int32_t(number(t, 2, 0, kMaxCoordinate, "x"));
            dialog.y = int32_t(number(t, 3, 0, kMaxCoordinate, "y"));
            dialog.width = int32_t(number(t, 4, 1, kMaxCoordinate, "a width"));
            dialog.height = int32_t(number(t, 5, 1, kMaxCoordinate, "a height"));
            // Window names and dialog names can be mixed in one list. It runs to the end of the
            // line, so surplus words are reported as unknown styles.
            dialog.style = styles(t, 6, {&window_styles(), &dialog_styles()}, nullptr);
            claim("dialog", block_id);
            control_ids.clear();
            block = Block::Dialog;
        } else if (w == "TOOLBAR") {
            block_id = resource_id(t, 1);
            toolbar = platform::ToolbarTemplate{};
            toolbar.image_width = int32_t(number(t, 2, 1, 256, "an image width"));
            toolbar.image_height = int32_t(number(t, 3, 1, 256, "an image height"));
            no_more(t, 4);
            claim("toolbar", block_id);
            block = Block::Toolbar;
        } else if (w == "ACCELERATORS") {
            block_id = resource_id(t, 1);
            no_more(t, 2);
            claim("accelerator table", block_id);
            accelerators.clear();
            block = Block::Accelerators;
        } else if (w == "END") {
            throw Failure{"END without a block"};
        } else {
            throw Failure{"unknown statement '" + w + "'"};
        }
    }

    void end_block()
    {
        // Strings need no case of their own, since their entries are already in out. An empty
        // dialog or toolbar is accepted; an empty accelerator table is not.
        switch (block) {
        case Block::Dialog:
            out.dialogs.emplace_back(block_id, std::move(dialog));
            break;
        case Block::Toolbar:
            out.toolbars.emplace_back(block_id, std::move(toolbar));
            break;
        case Block::Accelerators:
            if (accelerators.empty())
                throw Failure{"an accelerator table needs at least one entry"};
            out.accelerators.emplace_back(block_id, std::move(accelerators));
            break;
        default:
            break;
        }
        block = Block::None;
    }

    // The layout is CONTROL class id "text" x y width height styles. The text is required even
    // when empty, as the numbers are read by position.
    void control(const std::vector<Token> &t)
    {
        if (t.size() < 2 || t[1].kind != Token::Kind::Word)
            throw Failure{"expected a control class"};
        auto cls = classes().find(t[1].text);
        if (cls == classes().end())
            throw Failure{"unknown control class '" + t[1].text + "'"};
        if (dialog.items.size() >= kMaxControls)
            throw Failure{"more than 255 controls in a dialog"};
        platform::DialogItemTemplate item;
        item.class_name = cls->second.first;
        item.id = uint32_t(number(t, 2, 0, 0xFFFF, "a control id"));
        item.text = text(t, 3, "the control's text");
        item.x = int32_t(number(t, 4, 0, kMaxCoordinate, "x"));
        item.y = int32_t(number(t, 5, 0, kMaxCoordinate, "y"));
        item.width = int32_t(number(t, 6, 1, kMaxCoordinate, "a width"));
        item.height = int32_t(number(t, 7, 1, kMaxCoordinate, "a height"));
        bool hidden = false;
        // The class's own names come first, then the general window styles.
        item.style = styles(t, 8, {&cls->second.second, &window_styles()}, &hidden);
        // Controls are visible unless HIDDEN is given. HIDDEN merely skips this default: if
        // VISIBLE is also listed, its bit stays set.
        if (!hidden)
            item.style |= kStyleVisible;
        // Positions are relative to the dialog, and touching the edge is allowed: in a dialog 200
        // wide, x = 150 with width 50 gives 200 and passes, while x = 151 fails.
        if (item.x + item.width > dialog.width || item.y + item.height > dialog.height)
            throw Failure{"control " + std::to_string(item.id) + " lies outside its dialog (" +
                          std::to_string(dialog.width) + " x " + std::to_string(dialog.height) + ")"};
        // Id 0 may be repeated, so controls that need no id of their own can all use it.
        if (item.id != 0 && !control_ids.insert(item.id).second)
            throw Failure{"duplicate control id " + std::to_string(item.id) + " in dialog " + std::to_string(block_id)};
        dialog.items.push_back(std::move(item));
    }

    void in_block(const std::vector<Token> &t)
    {
        // Handled before the switch so that END closes all block kinds alike. It counts as the
        // first word of a line; after toolbar commands on the same line it is refused as not being
        // a number.
        if (t[0].kind == Token::Kind::Word && t[0].text == "END") {
            no_more(t, 1);
            end_block();
            return;
        }
        switch (block) {
        case Block::Strings: {
            uint32_t id = resource_id(t, 0);
            const std::string &s = text(t, 1, "the string's text");
            no_more(t, 2);
            claim("string", id);
            out.strings.emplace_back(id, s);
            return;
        }
        case Block::Dialog: {
            if (t[0].kind != Token::Kind::Word)
                throw Failure{"unknown statement '" + t[0].text + "' in a dialog"};
            const std::string &w = t[0].text;
            if (w == "CAPTION") {
                dialog.caption = text(t, 1, "the caption");
                no_more(t, 2);
            } else if (w == "FONT") {
                dialog.font_points = int32_t(number(t, 1, 1, 72, "a point size"));
                dialog.font_face = text(t, 2, "the font's face");
                no_more(t, 3);
            } else if (w == "EXSTYLE") {
                dialog.ex_style = styles(t, 1, {&ex_styles()}, nullptr);
            } else if (w == "CONTROL") {
                control(t);
            } else {
                throw Failure{"unknown statement '" + w + "' in a dialog"};
            }
            return;
        }
        case Block::Toolbar:
            // Entries are appended in script order and may be spread over several lines. A
            // separator is stored as 0, so a literal 0 in the script means the same as SEPARATOR.
            for (size_t i = 0; i < t.size(); ++i) {
                uint32_t item;
                if (t[i].kind == Token::Kind::Word && t[i].text == "SEPARATOR")
                    item = 0;
                else
                    item = uint32_t(number(t, i, 0, 0xFFFF, "a command"));
                if (toolbar.items.size() >= kMaxToolbarItems)
                    throw Failure{"more than 256 toolbar entries"};
                toolbar.items.push_back(item);
            }
            return;
        case Block::Accelerators: {
            platform::AcceleratorEntry e;
            e.key = key_code(t[0]);
            e.command = uint32_t(number(t, 1, 1, 0xFFFF, "a command"));
            for (size_t i = 2; i < t.size(); ++i) {
                const std::string &m = t[i].kind == Token::Kind::Word ? t[i].text : std::string();
                if (m == "CONTROL")
                    e.modifiers |= kAcceleratorControl;
                else if (m == "SHIFT")
                    e.modifiers |= kAcceleratorShift;
                else if (m == "ALT")
                    e.modifiers |= kAcceleratorAlt;
                else
                    throw Failure{"unknown modifier '" + t[i].text + "'"};
            }
            // Modifiers are compared as bits, so their order does not matter: S with CONTROL SHIFT
            // clashes with S with SHIFT CONTROL, whatever the commands. The same key with other
            // modifiers is a separate entry.
            for (const platform::AcceleratorEntry &o : accelerators)
                if (o.key == e.key && o.modifiers == e.modifiers)
                    throw Failure{"the key is already in the table"};
            if (accelerators.size() >= kMaxAccelerators)
                throw Failure{"more than 256 accelerators in a table"};
            accelerators.push_back(e);
            return;
        }
        case Block::None:
            break;
        }
    }
};

const char *block_name(Block b)
{
    switch (b) {
    case Block::Strings: return "STRINGS";
    case Block::Dialog: return "DIALOG";
    case Block::Toolbar: return "TOOLBAR";
    case Block::Accelerators: return "ACCELERATORS";
    default: return "";
    }
}

} // namespace

// Returns true with the whole script in *out, or false with *out empty and the reason in *error;
// both pointers must be valid. Statements collect in a local Reader and are moved to *out at the
// very end, so a caller doesn't see a partial result. Faults found while reading lines also set
// error->line; the two checks on the input before that leave it at its default.
bool read_resource_script(const char *data, size_t size, ResourceScript *out, ScriptError *error)
{
    *out = ResourceScript{};
    *error = ScriptError{};
    // A null pointer with size 0 is accepted as an empty script and succeeds with no resources.
    if (!data && size != 0) {
        error->reason = "no script";
        return false;
    }
    if (size > kMaxScriptBytes) {
        error->reason = "script larger than 4 MiB";
        return false;
    }
    Reader r;
    // Declared outside the try block because the handlers report it.
    int line_no = 0;
    size_t pos = 0;
    int block_line = 0;
    try {
        while (pos < size) {
            ++line_no;
            size_t end = pos;
            while (end < size && data[end] != '\n')
                ++end;
            // Tested before the line is copied, so an overlong line costs no allocation. A
            // carriage return before the newline counts towards the length.
            if (end - pos > kMaxLineBytes)
                throw Failure{"line longer than 4096 bytes"};
            std::string line(data + pos, end - pos);
            // Steps over the newline if there is one, so a last line without it is still read and
            // a final newline adds no extra line. For A\nB, pos goes from 0 to 2 to 3, which is
            // the size.
            pos = end < size ? end + 1 : end;
            if (line.find('\0') != std::string::npos)
                throw Failure{"a zero byte in the script"};
            std::vector<Token> tokens = tokenize(line);
            // Blank and comment lines are skipped inside blocks too; they have already been
            // counted, so reported line numbers match the script.
            if (tokens.empty())
                continue;
            if (r.block == Block::None) {
                r.top_level(tokens, line_no);
                // Remembers where the block was opened, for the message about a missing END.
                if (r.block != Block::None)
                    block_line = line_no;
            } else {
                // Looks for a forgotten END before in_block gets the line, which would otherwise
                // complain about an unknown statement, number or key. The statements that don't
                // open a block, such as BITMAP, are left to those errors.
                if (tokens[0].kind == Token::Kind::Word &&
                    (tokens[0].text == "STRINGS" || tokens[0].text == "DIALOG" || tokens[0].text == "TOOLBAR" ||
                     tokens[0].text == "ACCELERATORS"))
                    throw Failure{std::string("a ") + tokens[0].text + " block inside a " + block_name(r.block) +
                                  " block (missing END?)"};
                r.in_block(tokens);
            }
        }
        if (r.block != Block::None) {
            // Points the error at the line that opened the block, as the end of the script would
            // say little about which END is missing.
            line_no = block_line;
            throw Failure{std::string("the ") + block_name(r.block) + " block has no END"};
        }
    } catch (const Failure &f) {
        error->line = line_no;
        error->reason = f.reason;
        *out = ResourceScript{};
        return false;
    } catch (const std::exception &e) {
        // Allocation failures and the like end the read like any fault.
        error->line = line_no;
        error->reason = e.what();
        *out = ResourceScript{};
        return false;
    }
    *out = std::move(r.out);
    return true;
}

} // namespace rescomp
