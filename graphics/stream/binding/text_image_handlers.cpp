/*
 * text_image_handlers.cpp - text items with their regions and character
 * attributes, and raster images, between stream records and the scene.
 *
 * Relies on the core's text and image entries (tolvar.h), on
 * platform/base/utf for turning 32-bit characters into UTF-16, and on
 * write_float/read_float for the numbers of option texts (C locale).
 */
#include "graphics/stream/binding/text_image_handlers.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "platform/base/utf.h"
#include "tolvar.h"

namespace {

/* Encoding words by encoding index. */
char const *const kEncodingWords[] = {"iso latin one", "iso latin", "jec", "euc",
                                      "16",            "unicode",   "unicode32"};
// Must equal the number of words in the table above. HTK_Text::Execute refuses an encoding index
// at or above it before indexing the table, and Interpret searches no further than it.
constexpr int kEncodingCount = 7;

/* Unit words of character sizes and offsets by unit index; index 6 has no
 * word. */
char const *const kCharacterUnits[] = {"oru", "sru", "wru", "pt", "px", "%", "", "wsu"};

/* The unit index of a character size's unit word; the core names points
 * and pixels in full. -1 for a word that is none. */
int character_unit(std::string const &word)
{
    // The table holds an empty string at index 6, so without this test an empty word would come
    // back as unit 6 instead of as no unit.
    if (word.empty())
        return -1;
    for (int i = 0; i < 8; ++i)
        if (word == kCharacterUnits[i])
            return i;
    // The table has the short words "pt" and "px", so the full names are mapped by hand: "points"
    // gives 3, which character_items later writes as "pt".
    if (word == "points")
        return 3;
    if (word == "pixels")
        return 4;
    return -1;
}

/* Size unit words of images by unit index; index 6 is no unit. */
char const *const kImageUnits[] = {"oru", "sru", "wru", "points", "pixels", "%", "", "wsu"};

/* Format words of images by format index. */
char const *const kImageFormats[] = {"mapped 8", "mapped 16", "rgb", "rgba", "bgra", "argb"};
// Bounds both the lookup in option_text and the search in HTK_Image::Interpret, so it has to grow
// together with the table.
constexpr int kImageFormatCount = 6;

// The result goes into texts where a comma separates values, as in "size=(1.5 oru,2 oru)". A
// decimal comma from a locale would split such a text in the wrong place, hence write_float.
std::string number(double value)
{
    char text[32];
    BBaseOpcodeHandler::write_float(text, value);
    return text;
}

} // namespace

/* ---- text ---------------------------------------------------------------------------------- */

std::string HTK_Text::region_text(int region_options)
{
    // Each item is added with a comma behind it and the last comma is taken off at the end. Window
    // and center bits together give "window space,alignment=center"; no bits give an empty text.
    std::string text;
    if (region_options & TKO_Text_Region_Window)
        text += "window space,";
    if (region_options & TKO_Text_Region_Relative)
        text += "relative coordinates,";
    if (region_options & TKO_Text_Region_Adjusted)
        text += "adjust direction,";
    if (region_options & TKO_Text_Region_Center)
        text += "alignment=center,";
    else if (region_options & TKO_Text_Region_Top)
        text += "alignment=top,";
    // pop_back on an empty string is undefined, and the text is empty when none of the tested bits
    // is set.
    if (!text.empty())
        text.pop_back();
    return text;
}

// Walks the comma-separated items and recognises each by its first letter, or its first two for
// the words starting with 'a'. For "window space,alignment=top" the first item is 12 characters
// long; the second has its deciding 't' at position 10, right behind "alignment=".
bool HTK_Text::parse_region(char const *text, int *region_options)
{
    // Bits are gathered here and stored after the whole text was accepted, so a rejected text
    // leaves the caller's value unchanged.
    int bits = 0;
    char const *p = text;
    while (*p != '\0') {
        char const *end = std::strchr(p, ',');
        size_t const length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (p[0] == 'r') {
            bits |= TKO_Text_Region_Relative;
        } else if (p[0] == 'w') {
            bits |= TKO_Text_Region_Window;
        } else if (p[0] == 'a' && length > 1 && p[1] == 'd') {
            bits |= TKO_Text_Region_Adjusted;
        } else if (p[0] == 'a' && length > 1 && p[1] == 'l') {
            // "alignment=" then the word: its first letter decides.
            if (length > 10 && p[10] == 'c')
                bits |= TKO_Text_Region_Center;
            else if (length > 10 && p[10] == 't')
                bits |= TKO_Text_Region_Top;
            // "alignment=bottom" is the default: no bit.
        } else {
            // An empty item ends here too, because its first character is then the comma. A single
            // comma at the very end is accepted, since the loop stops at the terminator behind it.
            return false;
        }
        p += length;
        if (*p == ',')
            ++p;
    }
    *region_options = bits;
    return true;
}

// Fills the array from the front and reports how many entries were used. Eight tests can each add
// one item, so the caller's array needs room for eight; a further attribute here means a larger
// array in Execute.
void HTK_Text::character_items(TK_Character_Attribute const &a, std::string *items, int *count)
{
    int n = 0;
    // The mask keeps an index byte of any value inside the eight-word table. Index 6 yields an
    // empty word, so a size of 12 with it becomes "size=12 ".
    auto unit = [](unsigned char index) { return kCharacterUnits[index & 7]; };
    if (a.flags & TKO_Character_Name)
        items[n++] = std::string("name=(") + (a.name != nullptr ? a.name : "") + ")";
    if (a.flags & TKO_Character_Size)
        items[n++] = "size=" + number(a.size) + " " + unit(a.size_units);
    if (a.flags & TKO_Character_Vertical_Offset)
        items[n++] = "vertical offset=" + number(a.vertical_offset) + " " + unit(a.vertical_offset_units);
    if (a.flags & TKO_Character_Slant)
        items[n++] = "slant=" + number(a.slant);
    // The fixed bit has no item of its own: it is a suffix of the rotation item and is not written
    // when the rotation bit is missing.
    if (a.flags & TKO_Character_Rotation)
        items[n++] = "rotation=" + number(a.rotation) +
                     ((a.flags & TKO_Character_Rotation_Fixed) ? " fixed" : "");
    if (a.flags & TKO_Character_Width_Scale)
        items[n++] = "width scale=" + number(a.width_scale);
    if (a.flags & TKO_Character_Omitted)
        items[n++] = "omitted";
    if (a.flags & TKO_Character_Invisible)
        items[n++] = "invisible";
    *count = n;
}

TK_Status HTK_Text::Execute(BStreamFileToolkit &tk)
{
    float const *p = m_position;
    // Stays -1 until an insertion answers a key. The region and attribute steps below test for it,
    // as they need an existing item to work on.
    ID_Key key = -1;
    if (m_opcode == 'T') {
        key = TC_KInsert_Text(p[0], p[1], p[2], GetString());
    } else if (m_opcode == 'x') {
        // Has to come before the table is indexed further down, as the encoding index is used
        // there unmasked.
        if (m_encoding >= kEncodingCount)
            return tk.Error();
        if (m_encoding == TKO_Enc_Unicode32) {
            // The core keeps 16-bit units: characters above U+FFFF become
            // surrogate pairs, so that nothing of them is lost.
            size_t const characters = static_cast<size_t>(m_length > 0 ? m_length : 0) / 4;
            // m_length counts bytes, four to a character: 10 bytes make two characters and the
            // remaining two bytes are dropped. A negative length counts as zero. The bytes are
            // copied because m_string need not be aligned for 32-bit access.
            std::u32string wide(characters, U'\0');
            if (characters > 0)
                std::memcpy(&wide[0], m_string, characters * 4);
            std::u16string units = platform::utf32_to_utf16(wide);
            // The word is "unicode" and not the record's "unicode32", because the units handed
            // over are 16 bits wide after the conversion.
            key = TC_KInsert_Text_With_Encoding(p[0], p[1], p[2], "unicode", units.c_str());
        } else {
            key = TC_KInsert_Text_With_Encoding(p[0], p[1], p[2], kEncodingWords[m_encoding],
                                                GetString());
        }
    } else {
        return tk.Error();
    }

    int const version = binding::tolvar_version(tk);
    // The region is set on the open text item, so opening and closing must stay paired around the
    // call. The option text is built beforehand, which keeps the open stretch to the one call.
    if (key != -1 && version > 949 && (m_options & TKO_Text_Option_Region)) {
        std::string const options = region_text(m_region_options);
        TC_Open_Geometry(key);
        TC_Set_Text_Region(m_region_count, m_region, options.c_str());
        TC_Close_Geometry();
    }
    // Attributes are addressed by key and character index, so the item is not opened here. Every
    // item text goes in a call of its own, in the order character_items produced them.
    if (key != -1 && version > 1249 && (m_options & TKO_Text_Option_Character_Attributes)) {
        for (int i = 0; i < m_attribute_count; ++i) {
            std::string items[8];
            int count = 0;
            character_items(m_attributes[i], items, &count);
            for (int j = 0; j < count; ++j)
                TC_MSet_Character_Attributes(key, i, items[j].c_str());
        }
    }
    tk.SetLastKey(key);
    return TK_Normal;
}

TK_Status HTK_Text::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t length = 0;
    TC_Show_Text_Length(key, &length);
    if (length < 0)
        length = 0;
    // The string storage has to be set to this length before the copy below writes length bytes
    // into m_string.
    if (!SetString(length))
        return tk.Error();
    // The core terminates with a zero unit of the text's own width.
    std::vector<char> text(static_cast<size_t>(length) + 8, '\0');
    char encoding[256] = {};
    TC_Show_Text_With_Encoding(key, &m_position[0], &m_position[1], &m_position[2], encoding, text.data());
    // Guarantees a terminator within the array before strcmp reads it.
    encoding[sizeof encoding - 1] = '\0';
    std::memcpy(m_string, text.data(), static_cast<size_t>(length));
    // Text in this encoding becomes the plain 'T' record, which Execute inserts without naming an
    // encoding. Text in another encoding needs 'x', whose encoding index selects the word.
    if (std::strcmp(encoding, kEncodingWords[TKO_Enc_ISO_Latin_One]) == 0) {
        m_opcode = 'T';
        m_encoding = TKO_Enc_ISO_Latin_One;
    } else {
        m_opcode = 'x';
        for (int i = 0; i < kEncodingCount; ++i)
            if (std::strcmp(encoding, kEncodingWords[i]) == 0) {
                m_encoding = static_cast<unsigned char>(i);
                break;
            }
    }

    // The handler may still hold values of an earlier item, and SetRegion is not called for a text
    // without a region, so the region fields are cleared first.
    m_options = 0;
    m_region_options = 0;
    m_region_count = 0;
    {
        // Closed before the options are judged, so that no path leaves the
        // text item open.
        TC_Open_Geometry(key);
        int32_t count = 0;
        float points[Max_Region_Points * 3] = {};
        std::string options = show_region(&count, points);
        TC_Close_Geometry();
        // A count outside the range is treated as no region, so SetRegion is not given more points
        // than the array holds.
        if (count < 0 || count > Max_Region_Points)
            count = 0;
        if (count != 0) {
            int bits = 0;
            if (!parse_region(options.c_str(), &bits))
                return tk.Error(tk_msg::kTextRegionOption);
            SetRegion(count, points, bits);
        }
    }

    // Drops attributes left from an earlier item. Together with the cleared bit below, the early
    // return for a text without attributes then leaves a record for which Execute sets none.
    SetCharacterAttributes(0);
    m_options &= static_cast<unsigned char>(~TKO_Text_Option_Character_Attributes);
    int32_t attributed = 0;
    TC_Show_Character_Attribute_Count(key, &attributed);
    if (attributed <= 0)
        return TK_Normal;
    // The attributed count above only decides whether there is work to do. The array is sized by
    // the text count instead, because the loop below asks for attributes by index from n - 1 down
    // to 0.
    int32_t n = 0;
    TC_Show_Text_Count(key, &n);
    if (n < 0 || !SetCharacterAttributes(n))
        return tk.Error();
    auto shown = [key](int32_t i, char const *name) {
        return binding::show_text([&](char *out) { TC_Show_One_Character_Attribute(key, i, name, out); });
    };
    // A number and the unit word after it.
    auto sized = [](std::string const &value, float *number, unsigned char *unit) {
        // Reads the number, skips blanks and looks up what is left: "12 points" stores 12 and unit
        // index 3. A missing or unknown unit word leaves the unit as it was.
        char const *after = value.c_str();
        *number = read_float(after, &after);
        while (*after == ' ')
            ++after;
        int index = character_unit(after);
        if (index >= 0)
            *unit = static_cast<unsigned char>(index);
    };
    for (int32_t i = n - 1; i >= 0; --i) {
        TK_Character_Attribute &a = m_attributes[i];
        // An empty answer means the attribute is not set on this character. Its flag then stays
        // clear and character_items writes nothing for it; the same test guards the valued
        // attributes below.
        std::string value = shown(i, "name");
        if (!value.empty()) {
            a.flags |= TKO_Character_Name;
            SetCharacterAttributeName(i, value.c_str());
        }
        value = shown(i, "size");
        if (!value.empty()) {
            a.flags |= TKO_Character_Size;
            sized(value, &a.size, &a.size_units);
        }
        value = shown(i, "vertical offset");
        if (!value.empty()) {
            a.flags |= TKO_Character_Vertical_Offset;
            sized(value, &a.vertical_offset, &a.vertical_offset_units);
        }
        value = shown(i, "slant");
        if (!value.empty()) {
            a.flags |= TKO_Character_Slant;
            // The flag is set for "off" as well, so an explicit "off" travels as a slant of 0 and
            // is not lost as unset.
            a.slant = value == "off" ? 0.0f : read_float(value.c_str());
        }
        value = shown(i, "rotation");
        if (!value.empty()) {
            a.flags |= TKO_Character_Rotation;
            // "off" is carried as an angle of 0 with the fixed bit, which character_items writes
            // as a rotation of zero followed by " fixed".
            if (value == "off") {
                a.rotation = 0.0f;
                a.flags |= TKO_Character_Rotation_Fixed;
            } else {
                char const *after = value.c_str();
                a.rotation = read_float(after, &after);
                // The comparison includes the blank, matching the suffix character_items writes:
                // reading "45 fixed" stops after 45 and leaves " fixed".
                if (std::strcmp(after, " fixed") == 0)
                    a.flags |= TKO_Character_Rotation_Fixed;
            }
        }
        value = shown(i, "width scale");
        if (!value.empty()) {
            a.flags |= TKO_Character_Width_Scale;
            // "off" becomes 1, the factor that leaves a width unchanged; 0 would collapse the
            // character.
            a.width_scale = value == "off" ? 1.0f : read_float(value.c_str());
        }
        if (shown(i, "invisible") == "on")
            a.flags |= TKO_Character_Invisible;
        if (shown(i, "omitted") == "on")
            a.flags |= TKO_Character_Omitted;
    }
    return TK_Normal;
}

// Takes no key, since it reads the item that is open. The caller must have opened the text item
// first and closes it afterwards.
std::string HTK_Text::show_region(int32_t *count, float *points)
{
    return binding::show_text([&](char *out) { TC_Show_Text_Region(count, points, out); });
}

TK_Status HTK_Text::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode is passed on so that a copy of an 'x' handler stays an 'x' handler; the
    // constructor's default would make it 'T'.
    return clone_as<HTK_Text>(tk, handler, "HTK_Text", m_opcode);
}

/* ---- images -------------------------------------------------------------------------------- */

std::string HTK_Image::option_text(int tolvar_version) const
{
    // The format word comes first and the items follow, each with a comma in front, for example
    // "rgb,name=wood,size=(64 pixels,32 pixels),local". Interpret relies on that order when it
    // splits such a text at the first comma.
    std::string text = m_format < kImageFormatCount ? kImageFormats[m_format] : "";
    if (m_name_length > 0 && m_name != nullptr)
        text += std::string(",name=") + m_name;
    // Below this version the size and local items are left out even when their bits are set, while
    // the name is written for every version.
    if (tolvar_version >= 1050) {
        if (m_options & TKO_Image_Explicit_Size) {
            text += ",size=(" + number(m_explicit_size[0]) + " " + kImageUnits[m_explicit_units[0] & 7] + "," +
                    number(m_explicit_size[1]) + " " + kImageUnits[m_explicit_units[1] & 7] + ")";
        }
        if (m_options & TKO_Image_Local_Texture)
            text += ",local";
    }
    return text;
}

namespace {

/* The unit index of an image size's unit word (the word's text ends at
 * end); -2 for the empty word, -1 for a word that is none. */
int image_unit(char const *word, size_t length)
{
    // The word is not terminated at its end, so lengths are compared first; that also stops a mere
    // prefix from matching. A zero length meets the empty entry at index 6 and gives -2, which the
    // caller treats as an error, unlike -1.
    for (int i = 0; i < 8; ++i)
        if (std::strlen(kImageUnits[i]) == length && std::strncmp(word, kImageUnits[i], length) == 0)
            return i == 6 ? -2 : i;
    return -1;
}

} // namespace

char const *HTK_Image::parse_items(char const *items)
{
    char const *p = items;
    while (*p != '\0') {
        char const *end = std::strchr(p, ',');
        // Not constant, because the comma found first may lie inside a bracketed size; that branch
        // measures the item again.
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (p[0] == 'n') {
            // Skips the five characters of "name=": an item of length 9 such as "name=wood" leaves
            // four. A shorter item gives an empty name.
            std::string name = length > 5 ? std::string(p + 5, length - 5) : std::string();
            SetName(name.c_str());
        } else if (p[0] == 's') {
            char const *value = length >= 5 ? p + 5 : p + length;
            // Starts from the record's present values, so a unit word that is not in the table
            // keeps the unit already there. Interpret has set pixels before it calls this.
            int units[2] = {m_explicit_units[0], m_explicit_units[1]};
            float sizes[2] = {m_explicit_size[0], m_explicit_size[1]};
            auto take_unit = [&units](char const *word, size_t word_length, int which) {
                int index = image_unit(word, word_length);
                // Only a missing word is a failure. An unknown word passes and leaves units[which]
                // alone.
                if (index == -2)
                    return false;
                if (index >= 0)
                    units[which] = index;
                return true;
            };
            if (*value == '(') {
                // For "(64 pixels,32 pixels)" this reads 64, takes the word up to the comma as the
                // first unit, then reads 32 and takes the word up to the bracket as the second. A
                // missing comma or bracket is a unit error.
                char const *after = value + 1;
                sizes[0] = read_float(after, &after);
                while (*after == ' ')
                    ++after;
                char const *comma = std::strchr(after, ',');
                if (comma == nullptr || !take_unit(after, static_cast<size_t>(comma - after), 0))
                    return tk_msg::kSizeUnits;
                after = comma + 1;
                sizes[1] = read_float(after, &after);
                while (*after == ' ')
                    ++after;
                char const *close = std::strchr(after, ')');
                if (close == nullptr || !take_unit(after, static_cast<size_t>(close - after), 1))
                    return tk_msg::kSizeUnits;
                // The list holds a ',' of its own: the item ends after ')'.
                end = std::strchr(close, ',');
                // In "size=(64 pixels,32 pixels),name=wood" the first measurement gave 15, up to
                // the inner comma; this one gives 26. With the old length the next round would
                // start at "32 pixels)" and fail as an unrecognized option.
                length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
            } else {
                char const *after = value;
                // A size without brackets holds for both directions: "size=2 oru" gives 2 by 2,
                // and the unit is copied to the second direction once it has been read.
                sizes[0] = sizes[1] = read_float(after, &after);
                while (*after == ' ')
                    ++after;
                char const *stop = std::strchr(after, ',');
                size_t const word = stop != nullptr ? static_cast<size_t>(stop - after) : std::strlen(after);
                if (!take_unit(after, word, 0))
                    return tk_msg::kSizeUnits;
                units[1] = units[0];
            }
            SetExplicitSize(sizes[0], sizes[1], units[0], units[1]);
            // The bit is what makes option_text write the size. Interpret also calls
            // SetExplicitSize for its defaults, but without this bit, so those are not written.
            m_options |= TKO_Image_Explicit_Size;
        } else {
            // Items read before the unknown one have already changed the record; the caller has to
            // drop it on a message.
            return tk_msg::kUnrecognizedImageOption;
        }
        p += length;
        if (*p == ',')
            ++p;
    }
    return nullptr;
}

TK_Status HTK_Image::Execute(BStreamFileToolkit &tk)
{
    int const bytes_per_pixel = BytesPerPixel(m_format);
    // The first factor is widened so that the product is not formed in int: 4 bytes at 40000 by
    // 40000 is 6,400,000,000.
    long long const needed = static_cast<long long>(bytes_per_pixel) * m_size[0] * m_size[1];
    unsigned char const *pixels = static_cast<TK_Image const *>(this)->GetBytes();
    // The insertion receives a bare pointer and the two sizes, so this is where the record's byte
    // count is held against what those sizes imply.
    if (bytes_per_pixel == 0 || m_size[0] <= 0 || m_size[1] <= 0 || pixels == nullptr || needed > m_bytes_size)
        return tk.Error();
    if (m_shared != nullptr) {
        // The placeholder of a referenced image: the reader built it once
        // and charged it, but each insertion copies it into the scene (true
        // colour kept as four bytes a pixel). The first copy of a
        // placeholder stands for the pixels charged; every further copy is
        // charged to the read's expansion account before it is made, so a
        // document of many references costs what its bytes allow.
        HStreamFileToolkit *scene = binding::scene_toolkit(tk);
        // Without a scene toolkit there is no telling whether the placeholder was inserted before,
        // so the copy is charged. A three-byte image of 100 by 100 is charged 40,000, not 30,000.
        if (scene == nullptr || scene->PlaceholderInScene(m_shared)) {
            long long const kept = static_cast<long long>(bytes_per_pixel == 3 ? 4 : bytes_per_pixel) * m_size[0] *
                                   m_size[1];
            TK_Status const status = tk.ChargeExpansion(static_cast<uint64_t>(kept));
            // Returned unchanged and before the insertion, so a refused charge adds no image to
            // the scene.
            if (status != TK_Normal)
                return status;
        }
    }
    std::string const options = option_text(binding::tolvar_version(tk));
    tk.SetLastKey(TC_KInsert_Image(m_position[0], m_position[1], m_position[2], options.c_str(), m_size[0],
                                   m_size[1], pixels));
    return TK_Normal;
}

TK_Status HTK_Image::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    m_compression = TKO_Compression_None;
    int32_t width = 0, height = 0;
    std::string format = binding::show_text(
        [&](char *out) { TC_Show_Image_Size(key, &m_position[0], &m_position[1], &m_position[2], out, &width, &height); });
    m_size[0] = width;
    m_size[1] = height;
    // Options, name and size are reset before the items are parsed, as parse_items touches just
    // what the text mentions. The default size is the image's own in unit index 4, "pixels".
    m_options = 0;
    SetName(static_cast<char const *>(nullptr));
    SetExplicitSize(static_cast<float>(width), static_cast<float>(height), 4, 4);
    size_t const comma = format.find(',');
    if (comma != std::string::npos) {
        std::string const items = format.substr(comma + 1);
        // The items were copied out first, because this cuts them off and leaves the bare format
        // word for the comparison below.
        format.resize(comma);
        if (char const *message = parse_items(items.c_str()))
            return tk.Error(message);
    }
    int index = -1;
    for (int i = 0; i < kImageFormatCount; ++i)
        if (format == kImageFormats[i])
            index = i;
    if (index < 0)
        return tk.Error();
    SetFormat(index);

    if (m_name_length > 0 && m_name != nullptr) {
        // Whether the named texture is local is found by walking the local textures. The loop goes
        // on after a match and leaves when the core reports no more, so the search is then ended
        // in one place.
        TC_Begin_Local_Texture_Search();
        std::string found;
        while (true) {
            int32_t more = 0;
            found = binding::show_text([&more](char *out) { more = TC_Find_Texture(out); });
            if (more == 0)
                break;
            if (found == m_name)
                m_options |= TKO_Image_Local_Texture;
        }
        TC_End_Texture_Search();
    }

    bool const true_colour =
        index == TKO_Image_RGB || index == TKO_Image_RGBA || index == TKO_Image_BGRA || index == TKO_Image_ARGB;
    if (true_colour) {
        // Both sides must exceed 64: 65 by 65 qualifies, 64 by 1000 does not. An image that fails
        // this keeps the uncompressed setting made at the start.
        if (width > 64 && height > 64 && tk.GetJpegQuality() > 0)
            m_compression = TKO_Compression_JPEG;
    } else if (index == TKO_Image_Mapped) {
        m_compression = TKO_Compression_RLE;
    }

    long long const bytes = static_cast<long long>(BytesPerPixel(index)) * (width > 0 ? width : 0) *
                            (height > 0 ? height : 0);
    // set_data takes an int, so the limit is tested before the cast. At four bytes a pixel, 30000
    // by 30000 needs 3,600,000,000 bytes, above the 2,147,483,647 of a 32-bit int.
    if (bytes > INT_MAX)
        return tk.Error(tk_msg::kImageInterpretMemory);
    // No source pixels are passed: the call is there to provide m_bytes, which is checked next and
    // then filled by TC_Show_Image. The compression given describes these raw pixels, not the
    // choice made above for the record.
    set_data(static_cast<int>(bytes), nullptr, TKO_Compression_None);
    if (m_bytes == nullptr)
        return tk.Error(tk_msg::kImageInterpretMemory);
    // The core gets no buffer size, so the buffer must already match the format and sizes read
    // above. The other outputs are null because TC_Show_Image_Size has delivered them.
    TC_Show_Image(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m_bytes);
    return TK_Normal;
}

TK_Status HTK_Image::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Image>(tk, handler, "HTK_Image");
}
