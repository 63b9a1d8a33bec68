/*
 * color_composite.cpp - HTK_Color_Composite::Interpret: the colour
 * description of what the core has open, split into colour records.
 *
 * The core prints a colour as items "name=name=...=value" separated by
 * commas: a value is "#" and a colour-map index, or a list of material
 * components, parenthesised or not ("face=(diffuse=red,gloss=0.5)",
 * "edge=red"). Each item becomes the smallest record that carries it:
 * an index record, one RGB colour, or a whole material. The description
 * is outside data as far as this file is concerned: every step moves
 * forward through it and stops at its end.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tolvar.h"

namespace {

struct Named_Bits {
    char const *name;
    int bits;
};

/* Item names in the order they are tried; the first entry that begins
 * with a word wins. */
constexpr Named_Bits kItemNames[] = {
    {"everything", 0x73BF},     {"geometry", 0x701F},        {"polygon", 0x0003},
    {"face", 0x0001},           {"front", 0x1000},           {"back", 0x2000},
    {"edge", 0x0002},           {"line", 0x0004},            {"marker", 0x4008},
    {"marker only", 0x0008},    {"vertex", 0x4000},          {"text", 0x0010},
    {"window", 0x0020},         {"lighting", 0x0200},        {"ambient", 0x0100},
    {"face contrast", 0x0400},  {"window contrast", 0x0800}, {"cut geometry", 0x500000},
    {"cut edge", 0x100000},     {"cut face", 0x400000},      {"edge contrast", 0x10000},
    {"line contrast", 0x20000}, {"marker contrast", 0x40000}, {"vertex contrast", 0x80000},
    {"text contrast", 0x100000},
};

/* Material components in the order they are tried, with the number of
 * their bit in the Color record's component mask. */
constexpr Named_Bits kComponents[] = {
    {"diffuse", 0}, {"specular", 1}, {"mirror", 2}, {"transmission", 3}, {"emission", 4},
    {"environment", 8}, {"bump", 9}, {"gloss", 5}, {"index", 6},
};
constexpr int kComponentSlots = 10;

/* The first entry that begins with word (compared over the word's own
 * length); null for an empty word or no match. */
template <size_t N>
Named_Bits const *match(Named_Bits const (&table)[N], std::string const &word)
{
    if (word.empty())
        return nullptr;
    for (Named_Bits const &entry : table)
        if (std::strncmp(entry.name, word.c_str(), word.size()) == 0)
            return &entry;
    return nullptr;
}

/* The extension bits that tell the record's writer how many mask bytes
 * follow. */
int with_extension_bits(int mask)
{
    if (mask & 0xFFFF00)
        mask |= TKO_Geo_Extended;
    if (mask & 0xFF0000)
        mask |= TKO_Geo_Extended2;
    return mask;
}

bool is_quote(char c)
{
    return c == '"' || c == '\'' || c == '`';
}

/* One item's component list, read from text at p. */
struct Components {
    std::string value[kComponentSlots];
    int mask = 0;
    bool met_comma = false;
};

/* Reads a component list starting at p and leaves p after it: at the ','
 * that ends the item, or at the end of the text. */
Components read_components(std::string const &text, size_t &p)
{
    Components out;
    size_t const n = text.size();
    bool parenthesised = false;
    if (p < n && text[p] == '(') {
        parenthesised = true;
        ++p;
    }
    for (;;) {
        // The entry's leading word, up to ')', ',', '=' or the end.
        size_t q = p;
        while (q < n && text[q] != ')' && text[q] != ',' && text[q] != '=')
            ++q;
        std::string word = text.substr(p, q - p);
        while (!word.empty() && word.back() == ' ')
            word.pop_back();
        int slot = 0;
        if (Named_Bits const *component = match(kComponents, word)) {
            slot = component->bits;
            p += word.size();
            while (p < n && text[p] == ' ')
                ++p;
            if (p < n)
                ++p; // the '='
            while (p < n && text[p] == ' ')
                ++p;
        } else if (parenthesised) {
            // A parenthesised text that does not start with a component
            // name is one diffuse value, its '(' included.
            --p;
            parenthesised = false;
        }
        // The value: up to a ')' that closes nothing opened inside it, or
        // a ',' outside its own parentheses, quotes aside.
        std::string value;
        int depth = 0;
        char quote = 0;
        while (p < n) {
            char c = text[p];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (is_quote(c)) {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',') {
                out.met_comma = true;
                if (depth == 0)
                    break;
            }
            value += c;
            ++p;
        }
        if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
            value = value.substr(1, value.size() - 2);
        out.value[slot] = value;
        out.mask |= 1 << slot;
        if (p < n && text[p] == ')') {
            ++p;
            break;
        }
        if (p < n && text[p] == ',' && parenthesised) {
            ++p;
            while (p < n && text[p] == ' ')
                ++p;
            continue;
        }
        break;
    }
    if (out.mask & 0xFF00)
        out.mask |= TKO_Channel_Extended;
    return out;
}

/* Whether the core computes text as a colour, with its RGB values. */
bool computed(std::string const &text, float *rgb)
{
    return TC_Compute_Color(text.c_str(), "rgb", rgb) != 0;
}

} // namespace

int HTK_Color_Composite::item_name_bits(std::string const &word)
{
    Named_Bits const *entry = match(kItemNames, word);
    return entry != nullptr ? entry->bits : 0;
}

TK_Status HTK_Color_Composite::add_member(BStreamFileToolkit &tk, unsigned char opcode,
                                          BBaseOpcodeHandler **made)
{
    *made = nullptr;
    BBaseOpcodeHandler *installed = tk.GetOpcodeHandler(opcode);
    if (installed == nullptr)
        return tk.Error();
    TK_Status status = installed->Clone(tk, made);
    if (status != TK_Normal)
        return status;
    if (*made == nullptr)
        return tk.Error();
    m_members.emplace_back(*made);
    return TK_Normal;
}

TK_Status HTK_Color_Composite::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    std::string const text = binding::show_text([](char *out) { TC_Show_Color(out); });
    return Interpret_Description(tk, text.c_str());
}

TK_Status HTK_Color_Composite::Interpret_Description(BStreamFileToolkit &tk, char const *description)
{
    std::string const text = description != nullptr ? description : "";
    size_t const n = text.size();
    size_t p = 0;
    while (p < n) {
        // Blanks after the comma that ends the previous item are no part
        // of the next one's names.
        while (p < n && text[p] == ' ')
            ++p;
        if (p >= n)
            break;
        // Names: "name=name=...=" up to the first word that is no name.
        int mask = 0;
        for (;;) {
            size_t q = p;
            while (q < n && text[q] != '=' && text[q] != ',')
                ++q;
            int bits = item_name_bits(text.substr(p, q - p));
            if (bits == 0)
                break;
            mask |= bits;
            p = q;
            if (p < n && text[p] == '=')
                ++p;
            else
                break; // a name followed by ',' or the end: no value
        }
        mask = with_extension_bits(mask);

        // An item with no value (a name followed directly by ',', or
        // nothing at all) carries no colour: pass it over.
        if (p >= n || text[p] == ',' || text[p] == ')') {
            if (p < n)
                ++p;
            continue;
        }

        BBaseOpcodeHandler *made = nullptr;
        TK_Status status = TK_Normal;
        if (text[p] == '#') {
            size_t q = p + 1;
            while (q < n && text[q] != ',')
                ++q;
            std::string number = text.substr(p + 1, q - p - 1);
            float index = BBaseOpcodeHandler::read_float(number.c_str());
            p = q;
            // Whole indices the core can hold go as integers; anything
            // else keeps its fraction (or its size) in the float form.
            if (index == std::floor(index) && index >= 0 && index <= 65535) {
                if ((status = add_member(tk, index >= 256 ? 0x09 : 0x08, &made)) != TK_Normal)
                    return status;
                if (auto *record = dynamic_cast<TK_Color_By_Index *>(made)) {
                    record->SetGeometry(with_extension_bits(mask));
                    record->SetIndex(static_cast<int>(index));
                }
            } else {
                if ((status = add_member(tk, 0x0A, &made)) != TK_Normal)
                    return status;
                if (auto *record = dynamic_cast<TK_Color_By_FIndex *>(made)) {
                    record->SetGeometry(with_extension_bits(mask));
                    record->SetIndex(index);
                }
            }
        } else {
            Components components = read_components(text, p);
            // Colour texts the core rejects become names, without a
            // message: its error reports are off while they are tried.
            binding::Errors_Off quiet;
            float rgb[3] = {0, 0, 0};
            if (components.mask == 1) {
                std::string const &diffuse = components.value[0];
                if (!components.met_comma && computed(diffuse, rgb)) {
                    if ((status = add_member(tk, '~', &made)) != TK_Normal)
                        return status;
                    if (auto *record = dynamic_cast<TK_Color_RGB *>(made)) {
                        record->SetGeometry(with_extension_bits(mask));
                        record->SetRGB(rgb[0], rgb[1], rgb[2]);
                    }
                } else {
                    if ((status = add_member(tk, 0x22, &made)) != TK_Normal)
                        return status;
                    if (auto *record = dynamic_cast<TK_Color *>(made)) {
                        record->SetGeometry(with_extension_bits(mask));
                        record->SetChannels(TKO_Channel_Diffuse);
                        record->SetChannelName(TK_Color::Diffuse, diffuse.c_str());
                    }
                }
            } else {
                if ((status = add_member(tk, 0x22, &made)) != TK_Normal)
                    return status;
                if (auto *record = dynamic_cast<TK_Color *>(made)) {
                    record->SetGeometry(with_extension_bits(mask));
                    record->SetChannels(components.mask);
                    int const present = components.mask;
                    auto colour = [&](int slot, TK_Color::Channel channel, bool name_when_comma) {
                        if ((present & (1 << slot)) == 0)
                            return;
                        std::string const &value = components.value[slot];
                        if (!(name_when_comma && value.find(',') != std::string::npos) && computed(value, rgb))
                            record->SetChannelRGB(channel, rgb[0], rgb[1], rgb[2]);
                        else
                            record->SetChannelName(channel, value.c_str());
                    };
                    colour(0, TK_Color::Diffuse, true);
                    colour(1, TK_Color::Specular, false);
                    colour(2, TK_Color::Mirror, false);
                    colour(3, TK_Color::Transmission, false);
                    colour(4, TK_Color::Emission, false);
                    if (present & (1 << 5))
                        record->SetGloss(BBaseOpcodeHandler::read_float(components.value[5].c_str()));
                    if (present & (1 << 6))
                        record->SetIndex(BBaseOpcodeHandler::read_float(components.value[6].c_str()));
                    if (present & (1 << 8))
                        record->SetChannelName(TK_Color::Environment, components.value[8].c_str());
                    if (present & (1 << 9))
                        record->SetChannelName(TK_Color::Bump, components.value[9].c_str());
                }
            }
        }
        if (p < n && text[p] == ',')
            ++p;
    }
    return TK_Normal;
}
