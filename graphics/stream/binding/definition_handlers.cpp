/*
 * definition_handlers.cpp - texture, glyph and line-style definitions
 * between streams and the scene, and the writer's groups of them
 * (definition_handlers.h).
 *
 * The texture record holds one byte per option; the tables below give the
 * core's word for each value, in the order Execute writes the items. The
 * core's own texture text is parsed back by first letters and the letter
 * at the start of each value, which tells every word of the core apart.
 */
#include "graphics/stream/binding/definition_handlers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/segment_handlers.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace {

// Execute uses this path both to ask whether the segment exists and to get its key; the two calls
// have to name the same segment.
constexpr char kTextureSegment[] = "?Include Library/texture images";

/* Words by record value; null where a value has no word. */
char const *const kSourceWords[] = {"u",           "uv",           "uvw",          "object",
                                    "world",       "surface normal", "reflection vector",
                                    "natural uv",  "local pixels", "outer pixels", "local window",
                                    "outer window", nullptr,       "sphere map",   "cylinder map",
                                    "physical reflection"};
// Taken from the table, so the range check in definition_text and the search in parse follow it
// when a word is added at the end.
constexpr int kSourceCount = sizeof kSourceWords / sizeof kSourceWords[0];
// The index of the null entry in kSourceWords. parse stores it for a value starting with "t";
// definition_text leaves the option out for it instead of failing.
constexpr int kSourceNoWord = 12;
// This index and the two after it must match the positions of their words in kSourceWords, since
// the version tests go by number.
constexpr int kSourceSphereMap = 13;
constexpr int kSourceCylinderMap = 14;
constexpr int kSourcePhysicalReflection = 15;
/* Graphics-system versions that know the later parameterization sources. */
constexpr int kMapSourcesVersion = 950;
constexpr int kPhysicalReflectionVersion = 1150;
/* Streams before this version meant "no down sample" when they said
 * nothing about down sampling. */
constexpr int kDownSampleDefaultVersion = 1155;

// parse maps the first letters o, s, c and b back to 0, 1, 2 and 3; a new word needs a first
// letter of its own and a case there.
char const *const kFunctionWords[] = {"off", "sphere", "cylinder", "box"};
// Values 0 and 1 both read as "clamp"; parse stores 1 for it.
char const *const kTilingWords[] = {"clamp", "clamp", "repeat", "mirror"};
// Values 1 and 2 share a word. parse gives 1 for a value starting with "b" and 2 for one starting
// with "t", so both are written out as "bilinear".
char const *const kInterpolationWords[] = {"off", "bilinear", "bilinear", nullptr, nullptr, "gaussian",
                                           "stochastic"};
// The values between the words are gaps: a record that holds one of them makes definition_text
// fail with the decimation message.
char const *const kDecimationWords[] = {"off", nullptr, nullptr, "mipmap", nullptr, nullptr, nullptr,
                                        "anisotropic"};
// "one" and "off" begin alike, which is why parse looks at the second letter for these two.
char const *const kChannelWords[] = {"red", "green", "blue", "alpha", "zero", "one", "luminance", "off"};
char const *const kLayoutWords[] = {"rectilinear", "spherical", "hemispherical", "cubic faces"};

// The table's length is deduced from the argument, so the bound cannot drift from the table.
template <size_t N>
char const *word_of(char const *const (&table)[N], int value)
{
    // A value out of range and a gap in the table both come back as null, so the caller needs a
    // single test.
    return value >= 0 && value < static_cast<int>(N) ? table[value] : nullptr;
}

/* The option text's items: split at commas outside quotes (", ', `) and
 * parentheses, each trimmed of blanks. A quote never closed runs to the
 * end of the text. */
std::vector<std::string> split_items(char const *text)
{
    std::vector<std::string> items;
    std::string item;
    // Holds the quote character that is open, or 0. Only the same character closes it, so an
    // apostrophe inside double quotes is plain text.
    char quote = 0;
    // Never drops below 0: a stray ")" is ordinary text and does not disturb the commas after it.
    int depth = 0;
    for (char const *p = text; p != nullptr && *p != '\0'; ++p) {
        char c = *p;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(item);
            item.clear();
            // Skips the append below, so the separating comma belongs to neither item.
            continue;
        }
        item += c;
    }
    // The last item has no comma after it. Empty or null text therefore gives one empty item,
    // which parse passes over.
    items.push_back(item);
    for (std::string &s : items) {
        size_t first = s.find_first_not_of(' ');
        size_t last = s.find_last_not_of(' ');
        // An item of blanks only becomes empty. Otherwise both ends are inclusive, hence the + 1:
        // in "  ab " first is 2 and last is 3, so 2 characters are kept.
        s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    }
    return items;
}

/* The value of "name=value" with the blanks after '=' skipped; "" when
 * the item has no '='. */
std::string value_of(std::string const &item)
{
    // The first "=" is the separator, so a value may contain further ones.
    size_t eq = item.find('=');
    if (eq == std::string::npos)
        return std::string();
    size_t first = item.find_first_not_of(' ', eq + 1);
    return first == std::string::npos ? std::string() : item.substr(first);
}

bool starts_with(std::string const &text, char const *head)
{
    // compare clips the range to the text's length, so a text shorter than head is simply unequal.
    return text.compare(0, std::strlen(head), head) == 0;
}

/* A search of the open segment's definitions of one kind ('t', 'j' or
 * 'J'), begun by the constructor and ended by the destructor. */
struct Definition_Search {
    // Set once and consulted by the constructor, next and the destructor, so that begin, find and
    // end go to the same family of calls. Anything but 't' and 'j' is treated as a line style.
    unsigned char kind;
    explicit Definition_Search(unsigned char k) : kind(k)
    {
        if (kind == 't')
            TC_Begin_Local_Texture_Search();
        else if (kind == 'j')
            TC_Begin_Glyph_Search();
        else
            TC_Begin_Line_Style_Search();
    }
    // A copy would end the same search a second time in its destructor.
    Definition_Search(Definition_Search const &) = delete;
    Definition_Search &operator=(Definition_Search const &) = delete;
    ~Definition_Search()
    {
        if (kind == 't')
            TC_End_Texture_Search();
        else if (kind == 'j')
            TC_End_Glyph_Search();
        else
            TC_End_Line_Style_Search();
    }
    // Puts the next name into the caller's buffer and returns false when there are no more. The
    // buffer must have room for the core's longest text; HTK_Definition_Group takes
    // core_text_capacity for it.
    bool next(char *name) const
    {
        if (kind == 't')
            return TC_Find_Texture(name) != 0;
        if (kind == 'j')
            return TC_Find_Glyph(name) != 0;
        return TC_Find_Line_Style(name) != 0;
    }
};

} // namespace

/* ---- Texture ------------------------------------------------------------------------------ */

HTK_Texture::~HTK_Texture()
{
    // The walker is owned here. It can still be present when a write was given up half way, or
    // when Reset was not called after one.
    delete m_walker;
}

// Builds the text in a local string and hands it over only on success; on failure *out is
// untouched and *message says which option was bad. Apart from the image, an option is written
// only when its flag is set, with down sampling as the one that can also be added by default.
// tolvar_version decides which words the core knows, stream_version what silence in the record
// means.
bool HTK_Texture::definition_text(int tolvar_version, int stream_version, std::string *out,
                                  char const **message) const
{
    std::string text;
    // Each option ends in a comma, which lets the options be added independently; the one left
    // over is removed at the end.
    auto item = [&text](char const *label, char const *word) {
        text += label;
        text += word;
        text += ',';
    };
    unsigned int const flags = m_flags;
    if (m_image != nullptr && m_image[0] != '\0')
        item("source=", m_image);
    if ((flags & TKO_Texture_Param_Source) != 0) {
        // Through unsigned char, so that a byte above 127 becomes a large number and fails the
        // range test instead of turning into a negative index.
        int source = static_cast<unsigned char>(m_param_source);
        if (source >= kSourceCount) {
            *message = tk_msg::kTextureParamSource;
            return false;
        }
        // A source the graphics system does not know is dropped without an error, unlike one out
        // of range. "sphere map" on version 940 is left out, on 950 it is written.
        bool known = source != kSourceNoWord;
        if (source == kSourceSphereMap || source == kSourceCylinderMap)
            known = tolvar_version >= kMapSourcesVersion;
        else if (source == kSourcePhysicalReflection)
            known = tolvar_version >= kPhysicalReflectionVersion;
        if (known)
            item("parameterization source=", kSourceWords[source]);
    }
    struct Word_Option {
        unsigned int bit;
        char const *label;
        char const *word;
        char const *message;
    };
    // The words are looked up for all options at once, whether flagged or not; a missing word
    // matters only in the loop, once the option's flag is found set. The order of the rows is the
    // order of the options in the text. Only the low four bits of the tiling byte are used, as
    // parse stores the value twice.
    Word_Option const words[] = {
        {TKO_Texture_Param_Function, "parameterization function=",
         word_of(kFunctionWords, m_param_function), tk_msg::kTextureParamFunction},
        {TKO_Texture_Tiling, "tiling=", word_of(kTilingWords, m_tiling & 0x0F), tk_msg::kTextureTiling},
        {TKO_Texture_Interpolation, "interpolation filter=",
         word_of(kInterpolationWords, m_interpolation), tk_msg::kTextureInterpolation},
        {TKO_Texture_Decimation, "decimation filter=", word_of(kDecimationWords, m_decimation),
         tk_msg::kTextureDecimation},
        {TKO_Texture_Red_Mapping, "red channel mapping=", word_of(kChannelWords, m_red_mapping),
         tk_msg::kTextureRedMapping},
        {TKO_Texture_Green_Mapping, "green channel mapping=", word_of(kChannelWords, m_green_mapping),
         tk_msg::kTextureGreenMapping},
        {TKO_Texture_Blue_Mapping, "blue channel mapping=", word_of(kChannelWords, m_blue_mapping),
         tk_msg::kTextureBlueMapping},
        {TKO_Texture_Alpha_Mapping, "alpha channel mapping=", word_of(kChannelWords, m_alpha_mapping),
         tk_msg::kTextureAlphaMapping},
        {TKO_Texture_Layout, "layout=", word_of(kLayoutWords, m_layout), tk_msg::kTextureLayout},
    };
    for (Word_Option const &w : words) {
        if ((flags & w.bit) == 0)
            continue;
        // Here a value without a word is an error, since the record claims to set the option.
        if (w.word == nullptr) {
            *message = w.message;
            return false;
        }
        item(w.label, w.word);
    }
    if ((flags & TKO_Texture_Transform) != 0)
        text += std::string("transform='") + (m_transform != nullptr ? m_transform : "") + "',";
    // The parentheses keep the comma between the two numbers from being taken as an option
    // separator, as split_items does when reading.
    if ((flags & TKO_Texture_Value_Scale) != 0)
        text += "value scale=(" + binding::float_text(m_value_scale[0]) + "," +
                binding::float_text(m_value_scale[1]) + "),";
    if ((flags & TKO_Texture_Caching) != 0)
        text += "caching,";
    if ((flags & TKO_Texture_DownSample) != 0)
        text += "down sample,";
    else if ((flags & TKO_Texture_No_DownSample) != 0 || stream_version < kDownSampleDefaultVersion)
        text += "no down sample,";
    // The flag says that the option is given, the bit in m_apply_mode says which way. With the
    // flag clear neither form is written.
    if ((flags & TKO_Texture_Modulate) != 0)
        text += (m_apply_mode & 0x01) != 0 ? "modulate," : "no modulate,";
    if ((flags & TKO_Texture_Decal) != 0)
        text += (m_apply_mode & 0x02) != 0 ? "decal," : "no decal,";
    if ((flags & TKO_Texture_Param_Offset) != 0) {
        // Enough for the longest number, "-128". The cast to signed char gives the same sign on
        // platforms where plain char is unsigned: the byte 0xFD is written as -3.
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<signed char>(m_param_offset)));
        text += std::string("parameter offset=") + number + ",";
    }
    // Drops the comma of the last option. The text can be empty when the record sets nothing.
    if (!text.empty())
        text.pop_back();
    *out = text;
    return true;
}

TK_Status HTK_Texture::Execute(BStreamFileToolkit &tk)
{
    std::string text;
    char const *message = nullptr;
    if (!definition_text(binding::tolvar_version(tk), tk.GetVersion(), &text, &message))
        return tk.Error(message);
    char const *name = m_name != nullptr ? m_name : "";
    // The writer puts the textures of the whole scene into this one
    // segment; a texture read there is global again.
    bool global = false;
    // Asked first, so that TC_KCreate_Segment below is called only for a segment that is there, to
    // obtain its key for the comparison.
    if (TC_QShow_Existence(kTextureSegment, "self") != 0) {
        ID_Key library = TC_KCreate_Segment(kTextureSegment);
        HStreamFileToolkit *scene = binding::scene_toolkit(tk);
        // Global only when entry 0 of the toolkit's segment stack is the library segment. Without
        // a scene toolkit there is no stack to compare, and the texture becomes local.
        global = scene != nullptr && scene->GetStackSegment(0) == library;
    }
    if (global)
        TC_Define_Texture(name, text.c_str());
    else
        TC_Define_Local_Texture(name, text.c_str());
    return TK_Normal;
}

// Splits the text into options and tells them apart by first letter, then by a longer prefix where
// several share it. The flags are gathered in a local variable and stored at the end, so a failed
// parse leaves m_flags at 0, though option members may already have changed.
bool HTK_Texture::parse(char const *definition, char const **message)
{
    m_flags = 0;
    // Has to start from 0, as the modulate and decal options each change only their own bit of it.
    m_apply_mode = 0;
    unsigned int flags = 0;
    for (std::string const &whole : split_items(definition)) {
        if (whole.empty())
            continue;
        std::string item = whole;
        bool negated = false;
        // The prefix is taken off so that both forms reach the same case: "no decal" goes on as
        // "decal" with negated set.
        if (starts_with(item, "no ")) {
            negated = true;
            size_t first = item.find_first_not_of(' ', 3);
            item = first == std::string::npos ? std::string() : item.substr(first);
        }
        if (item.empty())
            continue;
        std::string const value = value_of(item);
        // The first two characters of the value, or NUL where it is shorter, so the switches below
        // need no length checks.
        char const v = value.empty() ? '\0' : value[0];
        char const v1 = value.size() > 1 ? value[1] : '\0';
        switch (item[0]) {
        case 'a':
            // An option starting with "ap" is not the alpha mapping; it is passed over and sets no
            // flag.
            if (item.size() > 1 && item[1] == 'p')
                break;
            [[fallthrough]];
        case 'r':
        case 'g':
        case 'b': {
            // The numbers are positions in kChannelWords, shared by all four channels; the switch
            // after it picks the member and flag to store them in.
            int mapping = -1;
            switch (v) {
            case 'a': mapping = 3; break;
            case 'b': mapping = 2; break;
            case 'g': mapping = 1; break;
            case 'l': mapping = 6; break;
            // "off" gives 7, "one" gives 5.
            case 'o': mapping = v1 == 'f' ? 7 : 5; break;
            case 'r': mapping = 0; break;
            case 'z': mapping = 4; break;
            default:
                *message = tk_msg::kUnknownMapping;
                return false;
            }
            switch (item[0]) {
            case 'r': flags |= TKO_Texture_Red_Mapping; m_red_mapping = static_cast<char>(mapping); break;
            case 'g': flags |= TKO_Texture_Green_Mapping; m_green_mapping = static_cast<char>(mapping); break;
            case 'b': flags |= TKO_Texture_Blue_Mapping; m_blue_mapping = static_cast<char>(mapping); break;
            default: flags |= TKO_Texture_Alpha_Mapping; m_alpha_mapping = static_cast<char>(mapping); break;
            }
            break;
        }
        case 'c':
            flags |= TKO_Texture_Caching;
            break;
        case 'd':
            if (starts_with(item, "decal")) {
                flags |= TKO_Texture_Decal;
                // The flag is set for both forms and only the bit tells them apart, so "no decal"
                // survives the trip through the record and is written out again by
                // definition_text.
                m_apply_mode = static_cast<char>(negated ? (m_apply_mode & ~0x02) : (m_apply_mode | 0x02));
            } else if (starts_with(item, "decimation filter")) {
                flags |= TKO_Texture_Decimation;
                // The numbers are the positions of the words in kDecimationWords.
                if (v == 'a')
                    m_decimation = 7;
                else if (v == 'm')
                    m_decimation = 3;
                else if (v == 'o')
                    m_decimation = 0;
                else {
                    *message = tk_msg::kUnknownDecimationFilter;
                    return false;
                }
            } else {
                // Any other option starting with "d" is taken as down sampling. Yes and no have
                // separate flags here, because neither being set has a meaning of its own in
                // definition_text.
                flags |= negated ? TKO_Texture_No_DownSample : TKO_Texture_DownSample;
            }
            break;
        case 'i':
            flags |= TKO_Texture_Interpolation;
            switch (v) {
            case 'b': m_interpolation = 1; break;
            case 'g': m_interpolation = 5; break;
            case 'o': m_interpolation = 0; break;
            case 's': m_interpolation = 6; break;
            case 't': m_interpolation = 2; break;
            default:
                *message = tk_msg::kUnknownInterpolationFilter;
                return false;
            }
            break;
        case 'l':
            flags |= TKO_Texture_Layout;
            // The numbers are the positions of the words in kLayoutWords.
            switch (v) {
            case 'c': m_layout = 3; break;
            case 'h': m_layout = 2; break;
            case 'r': m_layout = 0; break;
            case 's': m_layout = 1; break;
            default:
                *message = tk_msg::kUnknownLayout;
                return false;
            }
            break;
        case 'm':
            flags |= TKO_Texture_Modulate;
            m_apply_mode = static_cast<char>(negated ? (m_apply_mode & ~0x01) : (m_apply_mode | 0x01));
            break;
        case 'p':
            if (starts_with(item, "parameterization source")) {
                flags |= TKO_Texture_Param_Source;
                int source = -1;
                // No word in kSourceWords starts with "t", so this letter is free to stand for the
                // entry without a word.
                if (v == 't') {
                    source = kSourceNoWord;
                } else {
                    // The whole value is compared here, not its first letter: "u", "uv" and "uvw"
                    // or "local pixels" and "local window" could not be told apart otherwise.
                    for (int i = 0; i < kSourceCount; ++i)
                        if (kSourceWords[i] != nullptr && value == kSourceWords[i])
                            source = i;
                }
                if (source < 0) {
                    *message = tk_msg::kUnknownParamSource;
                    return false;
                }
                m_param_source = static_cast<char>(source);
            } else if (starts_with(item, "parameterization function")) {
                flags |= TKO_Texture_Param_Function;
                switch (v) {
                case 'b': m_param_function = 3; break;
                case 'c': m_param_function = 2; break;
                case 'o': m_param_function = 0; break;
                case 's': m_param_function = 1; break;
                default:
                    *message = tk_msg::kUnknownParamFunction;
                    return false;
                }
            } else {
                // Any other option starting with "p" is taken as the parameter offset.
                flags |= TKO_Texture_Param_Offset;
                char const *p = value.c_str();
                bool minus = *p == '-';
                if (minus)
                    ++p;
                // Further digits are ignored once the number has reached 1000, so a long run of
                // digits cannot overflow the int: "12345" stops at 1234.
                int offset = 0;
                for (; *p >= '0' && *p <= '9'; ++p)
                    offset = offset < 1000 ? offset * 10 + (*p - '0') : offset;
                m_param_offset = static_cast<char>(minus ? -offset : offset);
            }
            break;
        case 's':
            // A source callback names a routine of this process; it has
            // no place in a stream.
            if (starts_with(item, "source callback"))
                break;
            // No flag goes with the image; definition_text writes it whenever the name is not
            // empty.
            SetImage(value.c_str());
            break;
        case 't':
            if (starts_with(item, "tiling")) {
                flags |= TKO_Texture_Tiling;
                int tiling = 0;
                if (v == 'c')
                    tiling = 1;
                else if (v == 'm')
                    tiling = 3;
                else if (v == 'r')
                    tiling = 2;
                else {
                    *message = tk_msg::kUnknownTiling;
                    return false;
                }
                // The value is stored in both halves of the byte: "repeat" is 2, giving 2 + 32 =
                // 34. definition_text reads the low half.
                m_tiling = static_cast<char>(tiling + 16 * tiling);
            } else {
                flags |= TKO_Texture_Transform;
                std::string transform = value;
                // Takes off the quotes that definition_text puts around the segment name. In 'a,b'
                // the closing quote is at 4, so the 3 characters from 1 on are kept.
                if (v == '\'') {
                    size_t close = value.find('\'', 1);
                    if (close == std::string::npos) {
                        *message = tk_msg::kUnmatchedTransformQuote;
                        return false;
                    }
                    transform = value.substr(1, close - 1);
                }
                SetTransform(transform.c_str());
            }
            break;
        case 'v': {
            flags |= TKO_Texture_Value_Scale;
            // Works on the item itself, which is not changed while the pointers into it are in
            // use. The second number is looked for after the first comma that follows the first
            // number; a number that is not there is read from an empty text.
            char const *p = std::strchr(item.c_str(), '(');
            char const *end = nullptr;
            float first = read_float(p != nullptr ? p + 1 : "", &end);
            char const *comma = end != nullptr ? std::strchr(end, ',') : nullptr;
            float second = read_float(comma != nullptr ? comma + 1 : "", &end);
            SetValueScale(first, second);
            break;
        }
        default:
            *message = tk_msg::kUnknownTextureOption;
            return false;
        }
    }
    // An option with a flag above the low 16 bits needs the extended flag too. This must come
    // after the loop, when all flags are known.
    if ((flags & 0xFFFF0000u) != 0)
        flags |= TKO_Texture_Extended;
    m_flags = flags;
    return true;
}

TK_Status HTK_Texture::Interpret(BStreamFileToolkit &tk, ID_Key key, char const *name)
{
    // Set ahead of the parse, so the record has its name even when the definition is refused.
    SetName(name);
    // The key serves only as a switch: 0 asks for the local definition, anything else for the
    // global one. HTK_Definition_Group passes 0.
    std::string definition = binding::show_text([key, name](char *out) {
        if (key != 0)
            TC_Show_Texture(name, out);
        else
            TC_Show_Local_Texture(name, out);
    });
    char const *message = nullptr;
    if (!parse(definition.c_str(), &message))
        return tk.Error(message);
    return TK_Normal;
}

// Runs in three stages: the walked segment, its tag, then the texture record. A status other than
// TK_Normal returns with the stage unchanged, so the next call resumes there, and the fall-through
// lets one call go through all stages when nothing stops it.
TK_Status HTK_Texture::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    switch (m_write_stage) {
    case 0:
        // The segment a transform names goes into the stream ahead of the
        // texture, so that reading the texture finds it. Only a path the
        // reader accepts as a segment name is written so: an absolute or
        // aliased one would make the reader refuse the whole stream, so
        // the texture then travels with its transform text alone.
        if (m_transform != nullptr && m_transform[0] != '\0' && scene != nullptr &&
            HTK_Open_Segment::name_is_acceptable(m_transform)) {
            m_transform_key = TC_KCreate_Segment(m_transform);
            // An existing walker means that this stage is being resumed; interpreting again would
            // restart the segment. No walker is made for a segment that Find_Segment already
            // finds, so it is not written a second time.
            if (m_walker == nullptr && m_transform_key != -1 && !Find_Segment(tk, m_transform_key)) {
                m_walker = new HTK_Segment_Walker();
                if ((status = m_walker->Interpret(tk, m_transform_key, m_transform)) != TK_Normal) {
                    // Dropped so that a later call does not take the failed walker for one ready
                    // to write.
                    delete m_walker;
                    m_walker = nullptr;
                    return status;
                }
            }
        }
        if (m_walker != nullptr && (status = m_walker->Write(tk)) != TK_Normal)
            return status;
        m_write_stage = 1;
        [[fallthrough]];
    case 1:
        // The walker stays allocated after it has finished, because its presence is what tells
        // this stage that a segment was written and needs its tag.
        if (m_walker != nullptr && (status = write_walked_segment_tag(tk, m_transform_key)) != TK_Normal)
            return status;
        m_write_stage = 2;
        [[fallthrough]];
    case 2:
        if ((status = TK_Texture::Write(tk)) != TK_Normal)
            return status;
        // Both stages are closed. Another call before Reset ends in the default case and returns
        // an error.
        m_write_stage = -1;
        m_stage = -1;
        break;
    default:
        return tk.Error();
    }
    return status;
}

// Returns the object to stage 0 without a walker or transform key, so that the next texture does
// not inherit the segment of the previous one.
void HTK_Texture::Reset()
{
    m_write_stage = 0;
    delete m_walker;
    m_walker = nullptr;
    m_transform_key = -1;
    TK_Texture::Reset();
}

TK_Status HTK_Texture::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Texture>(tk, handler, "HTK_Texture");
}

/* ---- Glyph definitions and line styles ------------------------------------------------------- */

TK_Status HTK_Glyph_Definition::Execute(BStreamFileToolkit &)
{
    // The size travels with the definition, so the program's length does not depend on a
    // terminator.
    TC_Define_Glyph(m_name != nullptr ? m_name : "", m_size, m_definition);
    return TK_Normal;
}

TK_Status HTK_Glyph_Definition::Interpret(BStreamFileToolkit &, ID_Key, char const *name)
{
    int32_t size = 0;
    TC_Show_Glyph_Size(name, &size);
    // A size the record cannot hold is treated as 0: the core is then not asked for the program,
    // and the record gets the name with a definition of size 0.
    if (size < 0 || size > Max_Definition)
        size = 0;
    // One byte more than the program, so that there is storage to point at even for size 0.
    std::vector<char> program(static_cast<size_t>(size) + 1, '\0');
    if (size > 0)
        TC_Show_Glyph(name, program.data());
    SetName(name);
    SetDefinition(size, program.data());
    return TK_Normal;
}

TK_Status HTK_Glyph_Definition::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Glyph_Definition>(tk, handler, "HTK_Glyph_Definition");
}

TK_Status HTK_Line_Style::Execute(BStreamFileToolkit &)
{
    TC_Define_Line_Style(m_name != nullptr ? m_name : "", m_definition != nullptr ? m_definition : "");
    return TK_Normal;
}

TK_Status HTK_Line_Style::Interpret(BStreamFileToolkit &, ID_Key, char const *name)
{
    int32_t size = 0;
    TC_Show_Line_Style_Size(name, &size);
    if (size < 0 || size > Max_Definition)
        size = 0;
    // The size may or may not count the terminator; room for both.
    std::vector<char> text(static_cast<size_t>(size) + 2, '\0');
    TC_Show_Line_Style(name, text.data());
    text.back() = '\0';
    SetName(name);
    // Taken as a C string, so the definition ends at the first NUL whether or not the size counted
    // it.
    SetDefinition(text.data());
    return TK_Normal;
}

TK_Status HTK_Line_Style::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Line_Style>(tk, handler, "HTK_Line_Style");
}

/* ---- the writer's groups ----------------------------------------------------------------------- */

HTK_Definition_Group::~HTK_Definition_Group()
{
    // The members are plain pointers owned by the group, so the destructor, Reset and Interpret
    // each have to delete them before the list goes.
    for (BBaseOpcodeHandler *member : m_members)
        delete member;
}

TK_Status HTK_Definition_Group::Read(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Definition_Group::Execute(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Definition_Group::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    for (BBaseOpcodeHandler *member : m_members)
        delete member;
    // Emptied right after the deletes, so that an early return below leaves no dangling pointers
    // for the destructor.
    m_members.clear();
    // One buffer serves all names; each next overwrites it, so a member has to be interpreted
    // before the search moves on.
    std::vector<char> name(binding::core_text_capacity(), '\0');
    // The search ends with the scope, also when a member fails.
    Definition_Search search(m_kind);
    while (search.next(name.data())) {
        BBaseOpcodeHandler *member = nullptr;
        // The kind is also the opcode, so the member is a clone of whatever handler the toolkit
        // has for that record. If cloning fails, the members gathered so far stay in the group.
        TK_Status status = Opcode_Handler(tk, m_kind)->Clone(tk, &member);
        if (status != TK_Normal)
            return status;
        if ((status = member->Interpret(tk, 0, name.data())) != TK_Normal) {
            // Not in the list yet, so nobody else would delete it.
            delete member;
            return status;
        }
        m_members.push_back(member);
    }
    return TK_Normal;
}

TK_Status HTK_Definition_Group::Write(BStreamFileToolkit &tk)
{
    // The stage is the index of the member being written; the group counts
    // as one object, whatever its members count.
    if (m_stage < 0)
        return TK_Normal;
    while (m_stage >= 0 && m_stage < static_cast<int>(m_members.size())) {
        TK_Status status = m_members[static_cast<size_t>(m_stage)]->Write(tk);
        if (status != TK_Normal)
            return status;
        adjust_written(tk, -1);
        // Must follow directly on a finished member: HTK_Texture answers with an error when it is
        // written again after its last stage.
        ++m_stage;
    }
    // The one object that the whole group counts for, added only once the last member is out.
    adjust_written(tk, 1);
    m_stage = -1;
    return TK_Normal;
}

void HTK_Definition_Group::Reset()
{
    for (BBaseOpcodeHandler *member : m_members)
        delete member;
    m_members.clear();
    BBaseOpcodeHandler::Reset();
}

TK_Status HTK_Texture_Definitions::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Texture_Definitions>(tk, handler, "HTK_Texture_Definitions");
}

TK_Status HTK_Glyph_Definitions::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Glyph_Definitions>(tk, handler, "HTK_Glyph_Definitions");
}

TK_Status HTK_Line_Styles::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Line_Styles>(tk, handler, "HTK_Line_Styles");
}
