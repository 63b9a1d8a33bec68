/*
 * value_handlers.cpp - sizes, enumerations, named patterns and symbols,
 * conditions, user options, unicode options, user indices and the user
 * value between stream records and the scene.
 *
 * Relies on the core's Set_/Show_ entries of those attributes (tolvar.h),
 * on write_float/read_float for sizes (C locale whatever the process
 * locale) and on String_Length_Raised to read user options longer than
 * the core's text bound.
 */
#include "graphics/stream/binding/value_handlers.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tolvar.h"

namespace tk_lists {

// The position in each of these lists is the number a record stores, so entries must keep their
// places: moving one would change what existing records mean. Unit 3, for example, is "points"
// both when HTK_Size sets a size and when it reads one back.
char const *const kUnits[kUnitCount] = {"oru", "sru", "wru", "points", "pixels", "%", "", "wsu"};
// The index fills the low byte of a pattern index, with the cap codes in the bits above it; see
// HTK_Named::pattern_text.
char const *const kLinePatterns[kLinePatternCount] = {"-",     "-.",     "- -",     ".",     "-..",
                                                      "-...", "-- --", "center", "phantom", "finedot"};
// Two places depend on positions here: fill_pattern_index answers 6 for "::" as a literal, and
// HTK_Enumerated::Execute treats index 10 ("n") and above as the compass and blend patterns.
char const *const kFillPatterns[kFillPatternCount] = {"#",  "|",  "=",  "/",  "\\", "<>", "::",
                                                      "[]", "solid", "clear", "n", "ne", "e", "se",
                                                      "s",  "sw", "w",  "nw", "blend"};
// Shared by HTK_Enumerated and HTK_Named, which both take '@' records, so a symbol has the same
// index in either kind of record.
char const *const kMarkerSymbols[kMarkerSymbolCount] = {
    "o",    "(.)",  "(+)",  "(x)", "(())", "@",    ".",     "+",   "x",    "*",    "[]",   "[.]",
    "[x]",  "[*]",  "<>",   "<.>", "<+>",  "<*>",  "/\\",   "^/\\", "/.\\", "/*\\", "^/*\\", "\\/",
    "v\\/", "\\./", "\\*/", "v\\*/", "|>", ">|>",  "|.>",   "|*>", ">|*>", "<|",   "<<|",  "<.|",
    "<*|",  "<<*|", "#",    "++",  "/ \\", "/_\\", "|",     "/",   "\\",   "/__\\", "/_^_\\", "y",
    "z"};
// The index travels in the low four bits of a text alignment value, and HTK_Enumerated::Interpret
// uses 15 for "no alignment recognised", so this list can grow no further than index 14. All
// entries have two characters and differ, so at most one of them can be the beginning of a text.
char const *const kAlignments[kAlignmentCount] = {"v<", "^<", "*<", "v>", "^>", "*>",
                                                  "v*", "^*", "**", ".<", ".>", ".*"};
// Entry 0 stands for "no justification" and is a null pointer. HTK_Enumerated::Execute reads this
// list only for values above 15, where the high nibble is at least 1, so the null never reaches
// the core.
char const *const kJustifications[kJustificationCount] = {nullptr, "[", "|", "]"};

} // namespace tk_lists

namespace {

/* Line patterns the core also answers by another spelling, with the index
 * of the pattern they stand for. */
struct Pattern_Alias {
    // Spelling without caps; pattern_index strips those before it compares.
    char const *text;
    int index;
};
// Consulted only after the main list has failed. An alias is not kept as written: "..." becomes
// index 3, which pattern_text writes out again as ".".
constexpr Pattern_Alias kPatternAliases[] = {{"---", 0}, {"-.-", 1}, {"- -", 2}, {"...", 3}};

/* Pattern caps by the code the index holds (0 none). */
char const *const kStartCaps[] = {"", "(", "["};
// Code 1 is the round cap at both ends, but code 2 is "[" at the start and "|" at the end, so the
// two tables can't be merged.
char const *const kEndCaps[] = {"", ")", "|"};

// The row position is the record's value. The second dimension counts the terminating 0, so a
// longer word needs a wider row.
constexpr char kFrameNames[2][4] = {"off", "on"};
constexpr char kHandedness[2][6] = {"left", "right"};

/* The index of text in list (exact match), or -1. */
template <size_t N>
int index_in(char const *const (&list)[N], std::string const &text)
{
    // Null entries are skipped because comparing a std::string with a null pointer is undefined;
    // kJustifications begins with one.
    for (size_t i = 0; i < N; ++i)
        if (list[i] != nullptr && text == list[i])
            return static_cast<int>(i);
    return -1;
}

/* A short word answer of the core (pattern, symbol, alignment), whole. */
template <class F>
std::string show_word(F const &show)
{
    // Every word is fetched as a std::string, so callers compare contents and need no buffer size
    // of their own.
    return binding::show_text(show);
}

/* The list index of a face or window pattern the core answers; the core
 * answers the dotted pattern "::" by its one-copy spelling ":". */
int fill_pattern_index(std::string const &text)
{
    // Without this case the answer ":" would be found nowhere in the list, and a dotted pattern
    // would leave the record's former value standing.
    return text == ":" ? 6 : index_in(tk_lists::kFillPatterns, text);
}

} // namespace

/* ---- sizes ---------------------------------------------------------------------------------- */

TK_Status HTK_Size::Execute(BStreamFileToolkit &tk)
{
    // All checks come before the scope is opened and before any setter runs, so a refused record
    // changes nothing in the scene.
    if (m_opcode != 0x0E && m_opcode != ' ' && m_opcode != '+' && m_opcode != '=')
        return tk.Error();
    // Text spacing is exempt because its units are never used. For the other opcodes the unit
    // indexes kUnits further down, so it must be below kUnitCount.
    if (m_opcode != ' ' && m_units != TKO_Generic_Size_Unspecified && m_units >= tk_lists::kUnitCount)
        return tk.Error(tk_msg::kSizeUnits);
    // Opened ahead of the setters so that a size inside a Geometry_Attributes block reaches the
    // geometry of the last key and not the open segment.
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // Spacing has no variable setter here, so it leaves before the units are looked at.
    if (m_opcode == ' ') {
        TC_Set_Text_Spacing(m_value);
        return TK_Normal;
    }
    if (m_units == TKO_Generic_Size_Unspecified) {
        if (m_opcode == 0x0E)
            TC_Set_Edge_Weight(m_value);
        else if (m_opcode == '+')
            TC_Set_Marker_Size(m_value);
        else
            TC_Set_Line_Weight(m_value);
        return TK_Normal;
    }
    // The text has the form Interpret reads back: number, one blank, unit name. A value of 2.5
    // with unit 3 gives "2.5 points".
    std::string text = binding::float_text(m_value) + " " + tk_lists::kUnits[m_units];
    if (m_opcode == 0x0E)
        TC_Set_Variable_Edge_Weight(text.c_str());
    else if (m_opcode == '+')
        TC_Set_Variable_Marker_Size(text.c_str());
    else
        TC_Set_Variable_Line_Weight(text.c_str());
    return TK_Normal;
}

// Asks the plain query first and turns to the text query only when the plain answer is negative,
// which is how the core signals a size with units.
TK_Status HTK_Size::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    float value = 0.0f;
    switch (m_opcode) {
    case 0x0E: TC_Show_Edge_Weight(&value); break;
    case ' ': TC_Show_Text_Spacing(&value); break;
    case '+': TC_Show_Marker_Size(&value); break;
    case '=': TC_Show_Line_Weight(&value); break;
    default: return tk.Error();
    }
    // A negative spacing is a real value, not the signal for units, so it is stored as it is.
    if (m_opcode == ' ' || value >= 0.0f) {
        m_value = value;
        m_units = TKO_Generic_Size_Unspecified;
        return TK_Normal;
    }
    // Text spacing has already returned, so the last branch can only mean the line weight.
    std::string text = binding::show_text([this](char *out) {
        if (m_opcode == 0x0E)
            TC_Show_Variable_Edge_Weight(out);
        else if (m_opcode == '+')
            TC_Show_Variable_Marker_Size(out);
        else
            TC_Show_Variable_Line_Weight(out);
    });
    // Points at the whole text until read_float moves it past the number; what remains after the
    // blanks must be a unit name and nothing else. "2.5 points" leaves "points", which is index 3.
    char const *after = text.c_str();
    float number = read_float(text.c_str(), &after);
    while (*after == ' ')
        ++after;
    int units = -1;
    // The unspecified entry is passed over because it stands for a plain value and isn't a name a
    // text could carry; a number with nothing behind it is therefore an error.
    for (int i = 0; i < tk_lists::kUnitCount; ++i)
        if (i != TKO_Generic_Size_Unspecified && std::strcmp(after, tk_lists::kUnits[i]) == 0)
            units = i;
    if (units < 0)
        return tk.Error(tk_msg::kSizeUnits);
    // Zero and negative numbers lose their unit, so Execute later sends them through the plain
    // setter as 0.
    m_value = number > 0.0f ? number : 0.0f;
    m_units = static_cast<unsigned char>(number > 0.0f ? units : TKO_Generic_Size_Unspecified);
    return TK_Normal;
}

TK_Status HTK_Size::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode goes along because one class serves several opcodes and chooses its setter and
    // query by it.
    return clone_as<HTK_Size>(tk, handler, "HTK_Size", m_opcode);
}

/* ---- enumerations ------------------------------------------------------------------------- */

TK_Status HTK_Enumerated::Execute(BStreamFileToolkit &tk)
{
    // Widened from the record's byte, so it is never negative and only the upper limit needs
    // checking in each case.
    int const value = m_value;
    switch (m_opcode) {
    case '#':
        if (value > 1)
            return tk.Error();
        TC_Set_Window_Frame(kFrameNames[value]);
        return TK_Normal;
    // One byte holds two choices. Value 36 (0x24) has alignment 4, "^>", in the low nibble and
    // justification 2, "|", in the high one; both go through the same setter, one after the other.
    case '*': {
        int const alignment = value & 0x0F;
        int const justification = value >> 4;
        // A low nibble of 12 to 15 is not an error: it leaves the alignment alone so that a record
        // can carry a justification only. Value 47 (0x2F) sets just "|".
        if (alignment < tk_lists::kAlignmentCount)
            TC_Set_Text_Alignment(tk_lists::kAlignments[alignment]);
        // Above 15 the high nibble is at least 1, which keeps the nameless entry 0 out of the call
        // below.
        if (value > 15) {
            if (justification >= tk_lists::kJustificationCount)
                return tk.Error();
            TC_Set_Text_Alignment(tk_lists::kJustifications[justification]);
        }
        return TK_Normal;
    }
    case '@':
        if (value >= tk_lists::kMarkerSymbolCount)
            return tk.Error();
        TC_Set_Marker_Symbol(tk_lists::kMarkerSymbols[value]);
        return TK_Normal;
    case 'P':
        if (value >= tk_lists::kFillPatternCount)
            return tk.Error();
        TC_Set_Face_Pattern(tk_lists::kFillPatterns[value]);
        return TK_Normal;
    case 'h':
        if (value > 1)
            return tk.Error();
        TC_Set_Handedness(kHandedness[value]);
        return TK_Normal;
    case 'p':
        if (value >= tk_lists::kFillPatternCount)
            return tk.Error();
        // Systems before 8.50 know no compass or blend window patterns.
        TC_Set_Window_Pattern(value >= 10 && binding::tolvar_version(tk) < 850
                                  ? "solid"
                                  : tk_lists::kFillPatterns[value]);
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// Each case turns the core's word into a list index held in found, and one place at the end stores
// it. An unknown word ends as -1, which still answers TK_Normal.
TK_Status HTK_Enumerated::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    int found = -1;
    switch (m_opcode) {
    case '#': {
        std::string text = show_word([](char *out) { TC_Show_Window_Frame(out); });
        found = text == kFrameNames[0] ? 0 : text == kFrameNames[1] ? 1 : -1;
        break;
    }
    case 'h': {
        std::string text = show_word([](char *out) { TC_Show_Handedness(out); });
        found = text == kHandedness[0] ? 0 : text == kHandedness[1] ? 1 : -1;
        break;
    }
    case '@':
        found = index_in(tk_lists::kMarkerSymbols,
                         show_word([](char *out) { TC_Show_Marker_Symbol(out); }));
        break;
    case 'P':
        found = fill_pattern_index(show_word([](char *out) { TC_Show_Face_Pattern(out); }));
        break;
    case 'p':
        found = fill_pattern_index(show_word([](char *out) { TC_Show_Window_Pattern(out); }));
        break;
    case '*': {
        std::string text = show_word([](char *out) { TC_Show_Text_Alignment(out); });
        int alignment = -1;
        // Length of the alignment part. It stays 0 when no alignment matches, so the whole text is
        // then tried as a justification: "|" alone gives 15 | (2 << 4) = 47, which Execute turns
        // back into "|".
        size_t used = 0;
        for (int i = 0; i < tk_lists::kAlignmentCount && alignment < 0; ++i) {
            size_t n = std::strlen(tk_lists::kAlignments[i]);
            if (text.compare(0, n, tk_lists::kAlignments[i]) == 0) {
                alignment = i;
                used = n;
            }
        }
        if (alignment < 0)
            alignment = !text.empty() && text[0] == '.' ? 9 : 15;
        int justification = 0;
        if (used < text.size()) {
            int j = index_in(tk_lists::kJustifications, text.substr(used));
            // Both -1 (not in the list) and 0 (no name) mean that no justification is recorded.
            if (j > 0)
                justification = j;
        }
        found = alignment | (justification << 4);
        break;
    }
    default:
        return tk.Error();
    }
    // Every index found here fits a byte; the largest alignment value is 15 | (3 << 4) = 63.
    if (found >= 0)
        m_value = static_cast<unsigned char>(found);
    return TK_Normal;
}

TK_Status HTK_Enumerated::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Enumerated>(tk, handler, "HTK_Enumerated", m_opcode);
}

/* ---- named patterns and symbols ----------------------------------------------------------- */

bool HTK_Named::pattern_text(int index, std::string *out)
{
    out->clear();
    // Bits 0-7 hold the pattern, 8-11 the start cap and 12-15 the end cap; higher bits are
    // ignored. Index 0x1101 gives pattern 1 between caps 1 and 1: "(-.)". Masking also turns a
    // negative index into a value from 0 to 255, so the one upper check is enough.
    int const pattern = index & 0xFF;
    int const start = (index >> 8) & 0x0F;
    int const end = (index >> 12) & 0x0F;
    if (pattern >= tk_lists::kLinePatternCount)
        return false;
    if (start <= 2)
        *out += kStartCaps[start];
    *out += tk_lists::kLinePatterns[pattern];
    if (end <= 2)
        *out += kEndCaps[end];
    // With an unknown cap the answer is false although *out holds a usable pattern. Execute tells
    // this from a bad pattern by whether *out is empty.
    return start <= 2 && end <= 2;
}

// The inverse of pattern_text: takes a cap off each end, then looks up what is left. "[---|" has
// start 2 and end 2 around the alias "---" (pattern 0), which gives 0x2200; pattern_text writes
// that back as "[-|".
int HTK_Named::pattern_index(std::string const &text)
{
    std::string middle = text;
    int start = 0;
    int end = 0;
    if (!middle.empty() && (middle[0] == '(' || middle[0] == '[')) {
        start = middle[0] == '(' ? 1 : 2;
        middle.erase(0, 1);
    }
    // The emptiness test is repeated because removing the start cap may have used up the text, and
    // back() on an empty string is undefined.
    if (!middle.empty() && (middle.back() == ')' || middle.back() == '|')) {
        end = middle.back() == ')' ? 1 : 2;
        middle.pop_back();
    }
    int pattern = index_in(tk_lists::kLinePatterns, middle);
    if (pattern < 0)
        for (Pattern_Alias const &alias : kPatternAliases)
            if (middle == alias.text) {
                pattern = alias.index;
                break;
            }
    if (pattern < 0)
        return -1;
    return pattern | (start << 8) | (end << 12);
}

TK_Status HTK_Named::Execute(BStreamFileToolkit &tk)
{
    if (m_opcode != 0x0D && m_opcode != '-' && m_opcode != '@')
        return tk.Error();
    std::string text;
    TK_Status result = TK_Normal;
    // A name wins over the index, which is why Interpret clears the name whenever it stores an
    // index.
    if (m_length > 0 && m_name != nullptr) {
        text = m_name;
    } else if (m_opcode == '@') {
        if (m_index < 0 || m_index >= tk_lists::kMarkerSymbolCount)
            return tk.Error();
        text = tk_lists::kMarkerSymbols[m_index];
    } else {
        if (!pattern_text(m_index, &text)) {
            // An empty text means that the pattern itself was outside the list, so there is
            // nothing to set. Index 0x3001, by contrast, yields "-." with an unknown end cap: it
            // is set below and the error is still returned.
            if (text.empty())
                return tk.Error();
            result = tk.Error(); // a cap the list does not know: set without it
        }
    }
    if (m_opcode == 0x0D)
        TC_Set_Edge_Pattern(text.c_str());
    else if (m_opcode == '-')
        TC_Set_Line_Pattern(text.c_str());
    else
        TC_Set_Marker_Symbol(text.c_str());
    return result;
}

TK_Status HTK_Named::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // Shared by the two queries below. Its last branch takes any other opcode for a marker symbol,
    // so the opcode check has to come before the first call.
    auto show = [this](char *out) {
        if (m_opcode == 0x0D)
            TC_Show_Edge_Pattern(out);
        else if (m_opcode == '-')
            TC_Show_Line_Pattern(out);
        else
            TC_Show_Marker_Symbol(out);
    };
    if (m_opcode != 0x0D && m_opcode != '-' && m_opcode != '@')
        return tk.Error();
    std::string text = binding::show_text(show);
    // Drops a name left from an earlier use of this handler; Execute would otherwise prefer it to
    // the new index.
    SetName(static_cast<char const *>(nullptr));
    int index = m_opcode == '@' ? index_in(tk_lists::kMarkerSymbols, text) : pattern_index(text);
    if (index >= 0) {
        m_index = index;
        return TK_Normal;
    }
    m_index = 0;
    // Not one of the list: the whole text travels as the name.
    SetName(binding::show_text(show).c_str());
    return TK_Normal;
}

TK_Status HTK_Named::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Named>(tk, handler, "HTK_Named", m_opcode);
}

/* ---- conditions ---------------------------------------------------------------------------- */

TK_Status HTK_Conditions::Execute(BStreamFileToolkit &)
{
    // A record without text passes an empty string, so the setter never gets a null pointer.
    TC_Set_Conditions(m_text != nullptr ? m_text : "");
    return TK_Normal;
}

TK_Status HTK_Conditions::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    SetText(binding::show_text([](char *out) { TC_Show_Conditions(out); }).c_str());
    return TK_Normal;
}

TK_Status HTK_Conditions::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Conditions>(tk, handler, "HTK_Conditions");
}

/* ---- user options -------------------------------------------------------------------------- */

TK_Status HTK_User_Options::Execute(BStreamFileToolkit &tk)
{
    // Each option becomes an item of the scene's option list (and a name
    // of its keyword table when new), which a compressed record carries in
    // a few bits: every option and the text are charged first.
    char const *text = m_text != nullptr ? m_text : "";
    // Options are separated by commas, so there is one more option than commas, and an empty text
    // still counts as one. "a=1,b=2" is charged 2 * 64 + 7 = 135. A comma inside a quoted value
    // would be counted too, which only raises the charge.
    uint64_t options = 1;
    for (char const *p = text; *p != '\0'; ++p)
        options += *p == ',';
    if (TK_Status charged = tk.ChargeExpansion(options * kUserOptionCharge + std::strlen(text));
        charged != TK_Normal)
        return charged;
    // Reached only once the charge is accepted, so a refused record neither opens the geometry nor
    // sets a text.
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    TC_Set_User_Options(text);
    return TK_Normal;
}

TK_Status HTK_User_Options::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    // Long option texts are answered whole only under a raised bound; the
    // former bound comes back however this call ends.
    binding::String_Length_Raised bound(binding::kRaisedStringLength);

    // The length is asked first and sizes the buffer, with one more character for the terminator.
    // A negative answer counts as no options.
    int32_t length = 0;
    TC_Show_User_Options_Length(&length);
    if (length < 0)
        length = 0;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (text == nullptr)
        return tk.Error();
    // Makes the buffer a valid empty string for the case where the length is 0 and the core isn't
    // asked for the text.
    text[0] = '\0';
    if (length > 0)
        TC_Show_User_Options(text.get());
    text[length] = '\0';
    SetText(text.get());

    // The toolkit's own handler is filled and attached, not a copy. It is reset when it has
    // nothing to contribute, so that no options from this or an earlier item remain in it.
    BBaseOpcodeHandler *unicode = tk.GetOpcodeHandler(0x16);
    if (unicode != nullptr) {
        TK_Status status = unicode->Interpret(tk, key, variant);
        auto *options = dynamic_cast<TK_Unicode_Options *>(unicode);
        if (status == TK_Normal && options != nullptr && options->GetLength() > 0)
            AttachUnicodeOptions(unicode);
        else
            unicode->Reset();
    }
    // User indices are counted before their handler is fetched, so an item without any attaches
    // nothing. Unlike a failure with the unicode options, a failure here ends the call with its
    // status.
    int32_t indices = 0;
    TC_Show_User_Index_Count(&indices);
    if (indices > 0) {
        BBaseOpcodeHandler *index = tk.GetOpcodeHandler('n');
        if (index != nullptr) {
            TK_Status status = index->Interpret(tk, key, variant);
            if (status != TK_Normal)
                return status;
            AttachIndices(index);
        }
    }
    return TK_Normal;
}

TK_Status HTK_User_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_User_Options>(tk, handler, "HTK_User_Options");
}

TK_Status HTK_Unicode_Options::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // Gives the setter a terminated empty text when the record holds none, in place of a null
    // pointer.
    static char16_t const kEmpty[1] = {0};
    TC_Set_Unicode_Options(m_text != nullptr ? m_text : kEmpty);
    return TK_Normal;
}

TK_Status HTK_Unicode_Options::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    int32_t length = 0;
    TC_Show_Unicode_Options_Length(&length);
    if (length <= 0) {
        // Clears options kept from an earlier item; the handler is reused, and HTK_User_Options
        // checks its length to decide whether to attach it.
        SetOptions(static_cast<char16_t const *>(nullptr));
        return TK_Normal;
    }
    // Sized in 16-bit units, not bytes, with one more for the terminating 0.
    std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[static_cast<size_t>(length) + 1]);
    if (text == nullptr)
        return tk.Error();
    text[0] = 0;
    TC_Show_Unicode_Options(text.get());
    text[length] = 0;
    SetOptions(text.get());
    return TK_Normal;
}

TK_Status HTK_Unicode_Options::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Unicode_Options>(tk, handler, "HTK_Unicode_Options");
}

/* ---- user indices and the user value ------------------------------------------------------ */

TK_Status HTK_User_Index::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // The two arrays run in parallel: entry i of one belongs to entry i of the other. An empty
    // record makes no call.
    for (int i = 0; i < m_count; ++i)
        TC_Set_User_Index(m_indices[i], m_values[i]);
    return TK_Normal;
}

TK_Status HTK_User_Index::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    int32_t count = 0;
    TC_Show_User_Index_Count(&count);
    if (count < 0)
        count = 0;
    // The extra element keeps data() pointing at real storage when the count is 0.
    std::vector<int32_t> indices(static_cast<size_t>(count) + 1);
    std::vector<intptr_t> values(static_cast<size_t>(count) + 1);
    int32_t shown = count;
    if (count > 0)
        TC_Show_User_Indices(&shown, indices.data(), values.data());
    // The answered count is trusted only within 0 to count, the range the arrays were sized for.
    if (shown < 0 || shown > count)
        shown = count;
    // The record carries 32-bit values: the low 32 bits of what the core
    // holds travel.
    std::vector<int> low(static_cast<size_t>(shown) + 1);
    // Going through uint32_t keeps the low bits with their sign pattern: where intptr_t has 64
    // bits, 4294967301 (2^32 + 5) becomes 5, while -1 stays -1.
    for (int32_t i = 0; i < shown; ++i)
        low[static_cast<size_t>(i)] = static_cast<int>(static_cast<uint32_t>(values[static_cast<size_t>(i)]));
    if (!SetIndices(shown, indices.data(), low.data()))
        return tk.Error();
    return TK_Normal;
}

TK_Status HTK_User_Index::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_User_Index>(tk, handler, "HTK_User_Index");
}

TK_Status HTK_User_Value::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    TC_Set_User_Value(m_value);
    return TK_Normal;
}

TK_Status HTK_User_Value::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    intptr_t value = 0;
    TC_Show_User_Value(&value);
    // Cut to 32 bits in the same way as the indexed values, so a wider value does not come back
    // whole when the record is executed.
    m_value = static_cast<int>(static_cast<uint32_t>(value));
    return TK_Normal;
}

TK_Status HTK_User_Value::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_User_Value>(tk, handler, "HTK_User_Value");
}
