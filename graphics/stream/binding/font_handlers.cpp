/*
 * font_handlers.cpp - text font and font definition records bound to the
 * scene (font_handlers.h).
 *
 * The text font travels as one option per setting; the core prints its
 * setting as one text of items ("name=sans serif,size=12 points,bold"),
 * which Interpret walks with the names the core prints. Numbers are
 * printed by write_float and read by read_float, whatever the locale.
 */
#include "graphics/stream/binding/font_handlers.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/option_items.h"
#include "tolvar.h"

namespace {

using binding::Option_Item;

/* Size unit names by the record's unit byte. */
char const *const kUnitNames[] = {"oru", "sru", "wru", "points", "pixels", "%", "", "wsu"};
// Counting from the array keeps with_unit's range check in step with the table when a unit is
// added. A unit's position is the value stored in the record, so new names belong at the end.
constexpr int kUnitCount = sizeof kUnitNames / sizeof kUnitNames[0];

// The positions in these three lists are the numbers the record holds. option_texts checks them
// against literal limits (3 for renderers, 2 for the other two), so a longer list needs its limit
// raised there too.
char const *const kRenderers[] = {"default", "driver", "truetype", "defined"};
char const *const kPreferences[] = {"default", "bitmap", "outline"};
char const *const kGreekingModes[] = {"none", "lines", "box"};

// The index is what the font record stores as its encoding. Some names begin with another entry
// ("iso latin one" with "iso latin", "unicode32" with "unicode"), which is why read_options looks
// for the longest match.
char const *const kEncodings[] = {"iso latin one", "iso latin", "jec", "euc", "16", "unicode", "unicode32"};
constexpr int kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

// The template takes the array by reference, so its length comes from the type and no count is
// passed. A word must match an entry exactly, with case and spaces.
template <size_t N>
int index_of(char const *const (&list)[N], std::string const &word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == list[i])
            return static_cast<int>(i);
    // Callers test for a negative result before they trust the index.
    return -1;
}

/* "value unit" of a number with its unit, the unit left out when its name
 * is empty. */
std::string with_unit(float value, int unit)
{
    std::string text = binding::float_text(value);
    // Unit 3 with the value 12 gives "12 points". Unit 6 has an empty name, so it gives the bare
    // number, as does a unit beyond the table.
    if (unit >= 0 && unit < kUnitCount && kUnitNames[unit][0] != '\0')
        text += std::string(" ") + kUnitNames[unit];
    return text;
}

/* A number and its unit name from the core's text ("12 points", "0.5",
 * "3 %"); false when the unit is none of the eight. */
bool read_with_unit(std::string const &text, float *value, int *unit)
{
    char const *end = nullptr;
    *value = BBaseOpcodeHandler::read_float(text.c_str(), &end);
    // A null end means no number could be read. This test must come before end is used to build
    // the string below.
    if (end == nullptr)
        return false;
    std::string rest = end;
    size_t first = rest.find_first_not_of(' ');
    // Leading blanks are dropped, so " points" becomes "points" and finds unit 3. With nothing
    // after the number the rest is empty and finds the unnamed unit 6, so "0.5" reads back as
    // with_unit wrote it.
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    *unit = index_of(kUnitNames, rest);
    return *unit >= 0;
}

/* A number that may be followed by a word ("30 degrees"). */
bool read_number(std::string const &text, float *value)
{
    char const *end = nullptr;
    *value = BBaseOpcodeHandler::read_float(text.c_str(), &end);
    // The text after the number is not examined: "30 degrees" and "30" both give 30.
    return end != nullptr;
}

// An on/off setting that has no value of its own: its mask bit, the word used for it in option
// text, and the lowest core version to which option_texts sends it.
struct Decoration {
    unsigned int bit;
    char const *name;
    int version;
};

// option_texts and parse share this table, so a new row is both written and read. At version 751,
// for example, the first four rows are sent and the last four are left out.
constexpr Decoration kDecorations[] = {
    {TKO_Font_Outline, "outline", 660},         {TKO_Font_Underline, "underline", 751},
    {TKO_Font_Strikethrough, "strikethrough", 751}, {TKO_Font_Overline, "overline", 751},
    {TKO_Font_Uniform_Spacing, "uniform spacing", 1270}, {TKO_Font_Fill_Edges, "fill edges", 1270},
    {TKO_Font_Bold, "bold", 1270},              {TKO_Font_Italic, "italic", 1270},
};

} // namespace

/* ---- Text_Font ------------------------------------------------------------------------------- */

std::vector<std::string> HTK_Text_Font::option_texts(int version) const
{
    // The mask says which settings the record mentions, and the value bits say whether a mentioned
    // setting is on. A bit set in the mask but clear in the value is an explicit "off", not an
    // absent setting.
    std::vector<std::string> out;
    unsigned int const m = m_mask;
    unsigned int const v = m_value;
    // Settings tested with this write nothing when switched off, while those that test the mask
    // alone, such as slant, can write a "no ..." item.
    auto both = [m, v](unsigned int bit) { return (m & v & bit) != 0; };
    if (both(TKO_Font_Names))
        out.push_back(std::string("name=(") + (m_names != nullptr ? m_names : "") + ")");
    if (both(TKO_Font_Size))
        out.push_back("size=" + with_unit(m_size, m_size_units));
    if (both(TKO_Font_Size_Tolerance))
        out.push_back("size tolerance=" + with_unit(m_tolerance, m_tolerance_units));
    if (m & TKO_Font_Transforms) {
        // 1 stands for plain transforms and any other value for character position only. parse
        // stores 1 or 2 to match.
        if (v & TKO_Font_Transforms)
            out.push_back(m_transforms == 1 ? "transforms" : "transforms=character position only");
        else
            out.push_back("no transforms");
    }
    if (m & TKO_Font_Rotation) {
        // The value bit is tested before the number, since m_rotation has no meaning when rotation
        // is off. A negative number is the mark for following the path.
        if (!(v & TKO_Font_Rotation))
            out.push_back("no rotation");
        else if (m_rotation < 0)
            out.push_back("rotation=follow path");
        else
            out.push_back("rotation=" + binding::float_text(m_rotation));
    }
    if (m & TKO_Font_Slant)
        out.push_back((v & TKO_Font_Slant) ? "slant=" + binding::float_text(m_slant) : std::string("no slant"));
    if (m & TKO_Font_Width_Scale)
        out.push_back((v & TKO_Font_Width_Scale) ? "width scale=" + binding::float_text(m_width_scale)
                                                 : std::string("no width scale"));
    if (both(TKO_Font_Extra_Space))
        out.push_back("extra space=" + with_unit(m_extra_space, m_extra_space_units));
    if (m & TKO_Font_Line_Spacing)
        out.push_back("line spacing=" + binding::float_text(m_line_spacing));
    if (m & TKO_Font_Greeking_Limit)
        out.push_back((v & TKO_Font_Greeking_Limit)
                          ? "greeking limit=" + with_unit(m_greeking_limit, m_greeking_limit_units)
                          : std::string("no greeking limit"));
    // Decorations newer than the core are left out without an error, so the remaining settings
    // still reach it.
    for (Decoration const &d : kDecorations)
        if (version >= d.version && (m & d.bit))
            out.push_back(std::string((v & d.bit) ? "" : "no ") + d.name);
    // Each part becomes an option of its own. Choices 2 and 3 with a cutoff of 12 in unit 3 give
    // "renderer=smaller=truetype", "renderer=larger=defined" and "renderer=cutoff=12 points". A
    // negative choice or cutoff writes nothing, and a cutoff of zero is written as "no cutoff".
    if (version >= 1270 && (m & TKO_Font_Renderer)) {
        if (m_renderer[0] >= 0 && m_renderer[0] <= 3)
            out.push_back(std::string("renderer=smaller=") + kRenderers[m_renderer[0]]);
        if (m_renderer[1] >= 0 && m_renderer[1] <= 3)
            out.push_back(std::string("renderer=larger=") + kRenderers[m_renderer[1]]);
        if (m_renderer_cutoff == 0)
            out.push_back("renderer=no cutoff");
        else if (m_renderer_cutoff > 0)
            out.push_back("renderer=cutoff=" + with_unit(m_renderer_cutoff, m_renderer_cutoff_units));
    }
    // The mode is tested against its upper limit before it indexes the name table; a larger value
    // writes no item.
    if (version >= 1350 && (m & TKO_Font_Greeking_Mode) && m_greeking_mode <= 2)
        out.push_back(std::string("greeking mode=") + kGreekingModes[m_greeking_mode]);
    if (version >= 1350 && (m & TKO_Font_Preference)) {
        if (m_preference[0] >= 0 && m_preference[0] <= 2)
            out.push_back(std::string("preference=smaller=") + kPreferences[m_preference[0]]);
        if (m_preference[1] >= 0 && m_preference[1] <= 2)
            out.push_back(std::string("preference=larger=") + kPreferences[m_preference[1]]);
        if (m_preference_cutoff == 0)
            out.push_back("preference=no cutoff");
        else if (m_preference_cutoff > 0)
            out.push_back("preference=cutoff=" + with_unit(m_preference_cutoff, m_preference_cutoff_units));
    }
    return out;
}

// Walks the items in order, storing each value and collecting its mask and value bits. The first
// item that is unknown or malformed ends the walk with false, and the fields and bits set before
// it stay in the record, so a caller must not use the record after a failure.
bool HTK_Text_Font::parse(std::string const &text)
{
    Reset();
    // The bits are only added up in the loop, so both words have to start from zero.
    m_mask = 0;
    m_value = 0;
    for (Option_Item const &item : binding::split_option_items(text)) {
        std::string const &name = item.name;
        // An item that is off still sets its mask bit below. Its number is not read, which is why
        // the number readers are guarded with !on.
        bool const on = !binding::is_off_value(item);
        unsigned int bit = 0;
        bool ok = true;
        if (name == "name") {
            bit = TKO_Font_Names;
            if (on)
                SetNames(binding::strip_parentheses(item.value).c_str());
        } else if (name == "size") {
            bit = TKO_Font_Size;
            int unit = 0;
            ok = !on || read_with_unit(item.value, &m_size, &unit);
            m_size_units = static_cast<unsigned char>(unit);
        } else if (name == "size tolerance") {
            bit = TKO_Font_Size_Tolerance;
            int unit = 0;
            ok = !on || read_with_unit(item.value, &m_tolerance, &unit);
            m_tolerance_units = static_cast<unsigned char>(unit);
        } else if (name == "transforms") {
            bit = TKO_Font_Transforms;
            // A bare "transforms" and "transforms=on" mean the same and store 1. Any other value
            // has to be the character position form, which stores 2.
            if (on && item.has_value && item.value != "on")
                ok = item.value == "character position only";
            m_transforms = static_cast<unsigned char>(on && item.has_value && item.value != "on" ? 2 : 1);
        } else if (name == "rotation") {
            bit = TKO_Font_Rotation;
            // The negative mark that option_texts turns back into "follow path".
            if (on && item.value == "follow path")
                m_rotation = -1.0f;
            else if (on)
                ok = read_number(item.value, &m_rotation);
        } else if (name == "slant") {
            bit = TKO_Font_Slant;
            ok = !on || read_number(item.value, &m_slant);
        } else if (name == "width scale") {
            bit = TKO_Font_Width_Scale;
            ok = !on || read_number(item.value, &m_width_scale);
        } else if (name == "extra space") {
            bit = TKO_Font_Extra_Space;
            int unit = 0;
            ok = !on || read_with_unit(item.value, &m_extra_space, &unit);
            m_extra_space_units = static_cast<unsigned char>(unit);
        } else if (name == "line spacing") {
            bit = TKO_Font_Line_Spacing;
            ok = !on || read_number(item.value, &m_line_spacing);
        } else if (name == "greeking limit") {
            bit = TKO_Font_Greeking_Limit;
            int unit = 0;
            ok = !on || read_with_unit(item.value, &m_greeking_limit, &unit);
            m_greeking_limit_units = static_cast<unsigned char>(unit);
        } else if (name == "greeking mode") {
            bit = TKO_Font_Greeking_Mode;
            int mode = index_of(kGreekingModes, item.value);
            // A word outside the list fails the parse; the 0 stored for it below merely keeps the
            // cast in range.
            ok = mode >= 0;
            m_greeking_mode = static_cast<unsigned char>(mode < 0 ? 0 : mode);
        } else if (name == "renderer" || name == "preference") {
            // Renderer and preference have the same shape, so one branch serves both, with
            // pointers chosen here to the fields it fills. Only the word list differs, which the
            // choice lambda settles.
            bool const renderer = name == "renderer";
            bit = renderer ? TKO_Font_Renderer : TKO_Font_Preference;
            int *choices = renderer ? m_renderer : m_preference;
            float *cutoff = renderer ? &m_renderer_cutoff : &m_preference_cutoff;
            unsigned char *cutoff_units = renderer ? &m_renderer_cutoff_units : &m_preference_cutoff_units;
            auto choice = [renderer](std::string const &word) {
                return renderer ? index_of(kRenderers, word) : index_of(kPreferences, word);
            };
            // The value is itself a list of items, so it is split a second time.
            // "(smaller=bitmap,larger=outline)" as a preference stores 1 and 2, and the single
            // "smaller=bitmap" that option_texts writes goes through the same loop.
            for (Option_Item const &sub : binding::split_option_items(binding::strip_parentheses(item.value))) {
                if (sub.name == "smaller" || sub.name == "larger") {
                    int c = choice(sub.value);
                    ok = ok && c >= 0;
                    choices[sub.name == "smaller" ? 0 : 1] = c;
                } else if (sub.name == "cutoff") {
                    // "no cutoff" is kept as zero, the value for which option_texts writes it
                    // again.
                    if (sub.negated) {
                        *cutoff = 0;
                    } else {
                        int unit = 0;
                        ok = ok && read_with_unit(sub.value, cutoff, &unit);
                        *cutoff_units = static_cast<unsigned char>(unit);
                    }
                } else if (!sub.has_value && choice(sub.name) >= 0) {
                    // A lone word applies to both sides: "renderer=truetype" stores 2 for smaller
                    // and for larger.
                    choices[0] = choices[1] = choice(sub.name);
                } else {
                    ok = false;
                }
            }
        } else {
            // Names not handled above are looked up among the decorations. If none matches, bit
            // stays zero and the item is refused.
            for (Decoration const &d : kDecorations)
                if (name == d.name)
                    bit = d.bit;
            // A second spelling of the table's "strikethrough" is accepted on reading; writing
            // uses the table's form.
            if (bit == 0 && name == "strike through")
                bit = TKO_Font_Strikethrough;
            ok = bit != 0;
        }
        if (!ok)
            return false;
        m_mask |= bit;
        // The value bit is cleared as well as set, so when a setting appears twice the later item
        // wins: "bold,no bold" ends with the bit in the mask but not in the value.
        if (on)
            m_value |= bit;
        else
            m_value &= ~bit;
    }
    // The marks of the wider mask bytes, as the record carries them.
    if (m_mask & 0xFFFFFF00u)
        m_mask |= TKO_Font_Extended;
    // A mask with a bit above the low 16 also passes the test before this one, so it gets both
    // marks. The marks go into the mask and not into the value.
    if (m_mask & 0xFFFF0000u)
        m_mask |= TKO_Font_Extended2;
    return true;
}

TK_Status HTK_Text_Font::Execute(BStreamFileToolkit &tk)
{
    // Declared outside the loop so that it lives until the function returns, covering every option
    // set below.
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    for (std::string const &text : option_texts(binding::tolvar_version(tk)))
        TC_Set_Text_Font(text.c_str());
    return TK_Normal;
}

TK_Status HTK_Text_Font::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // The key and variant are not used: the text comes from the core's current answer to
    // TC_Show_Text_Font.
    std::string const text = binding::show_text([](char *out) { TC_Show_Text_Font(out); });
    if (!parse(text))
        return tk.Error(tk_msg::kInterpretParse);
    return TK_Normal;
}

TK_Status HTK_Text_Font::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Text_Font>(tk, handler, "HTK_Text_Font");
}

/* ---- Font ------------------------------------------------------------------------------------ */

char const *HTK_Font::encoding_name(int index)
{
    // A null result is how Execute learns that a record's encoding byte lies outside the table.
    return index >= 0 && index < kEncodingCount ? kEncodings[index] : nullptr;
}

TK_Status HTK_Font::Execute(BStreamFileToolkit &tk)
{
    char const *encoding = encoding_name(m_encoding);
    if (encoding == nullptr)
        return tk.Error();
    // The form built here, "encoding=" and then an optional ", lookup=", is the one read_options
    // takes apart, so the two must change together.
    std::string options = std::string("encoding=") + encoding;
    if (m_lookup != nullptr && m_lookup_length > 0)
        options += std::string(", lookup=") + m_lookup;
    TC_Define_Font(GetName(), options.c_str(), m_data_length, m_data);
    return TK_Normal;
}

TK_Status HTK_Font::Interpret(BStreamFileToolkit &tk, ID_Key, char const *name)
{
    if (name == nullptr)
        return tk.Error();
    SetName(name);
    // The data is fetched in two steps: the first call tells the size, and the second fills a
    // buffer made for it. The options of the second call replace those of the first.
    int32_t size = 0;
    std::string options = binding::show_text([name, &size](char *out) { TC_Show_Font_Size(name, out, &size); });
    if (size < 0)
        size = 0;
    // The extra byte gives the buffer at least one element, so data() points to real storage even
    // when the size is zero.
    std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
    int32_t filled = size;
    options = binding::show_text([name, &filled, &data](char *out) { TC_Show_Font(name, out, &filled, data.data()); });
    // A reported length outside the buffer falls back to the size asked for, so SetFontData does
    // not read past the end.
    if (filled < 0 || filled > size)
        filled = size;
    if (!SetFontData(filled, data.data()))
        return tk.Error();

    int encoding = 0;
    std::string lookup;
    read_options(options, &encoding, &lookup);
    m_encoding = static_cast<unsigned char>(encoding);
    // An empty lookup is passed as null, and Execute then leaves the lookup item out.
    SetLookup(lookup.empty() ? nullptr : lookup.c_str());
    return TK_Normal;
}

void HTK_Font::read_options(std::string const &options, int *encoding, std::string *lookup)
{
    *encoding = 0;
    // Both results are reset first, so text without a known encoding gives index 0 and no lookup.
    lookup->clear();
    size_t matched = 0;
    if (options.compare(0, 9, "encoding=") != 0)
        return;
    for (int i = 0; i < kEncodingCount; ++i) {
        size_t length = std::strlen(kEncodings[i]);
        // Only a longer match replaces an earlier one. For "encoding=unicode32, lookup=abc",
        // "unicode" matches with 7 characters and then "unicode32" with 9, so the index ends at 6.
        if (length > matched && options.compare(9, length, kEncodings[i]) == 0) {
            matched = length;
            *encoding = i;
        }
    }
    // The lookup must follow the encoding name directly. In that example rest is 9 + 9 = 18, where
    // ", lookup=" starts, and the text from 27 on, "abc", is the lookup.
    size_t const rest = 9 + matched;
    if (matched > 0 && options.compare(rest, 9, ", lookup=") == 0)
        *lookup = options.substr(rest + 9);
}

TK_Status HTK_Font::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Font>(tk, handler, "HTK_Font");
}
