/*
 * color_handlers.cpp - the scene-bound colour, colour map and callback
 * handlers (color_handlers.h); the splitting of a colour description into
 * the composite's members lives in color_composite.cpp.
 *
 * Relies on the core's colour entry points (tolvar.h) and on the record
 * classes of color_records.h and attribute_records.h. Every number put
 * into a colour text is printed by write_float, whatever the locale.
 */
#include "graphics/stream/binding/color_handlers.h"

#include <string>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "tolvar.h"

namespace binding {

// Builds the list group by group, so the words come in a fixed order whatever bits are set, and
// words newer than the given version are left out. The result can be empty; apply_to_channels then
// sets nothing and still returns TK_Normal. The pointers refer to string literals, so they stay
// valid after the vector is gone.
std::vector<char const *> color_channel_words(int mask, int version)
{
    std::vector<char const *> words;
    // True only when all the given bits are set. A plain mask & bits is already true for one of
    // them, which would turn a partial geometry mask into "geometry".
    auto has = [mask](int bits) { return (mask & bits) == bits; };
    if (has(TKO_Geo_Geom_Colors)) {
        // The whole geometry group is one word; it leaves the lighting
        // colour out too.
        words.push_back("geometry");
    } else {
        // The face bit wins: with it set, the front and back bits add no word of their own.
        if (mask & TKO_Geo_Face)
            words.push_back("face");
        else if (version < 660 || has(TKO_Geo_Front | TKO_Geo_Back)) {
            // Reached below version 660, or when front and back are both set and together mean the
            // whole face. Front alone gives "face" on version 650 but "front" on version 700.
            if (mask & TKO_Geo_Front)
                words.push_back("face");
        } else {
            if (mask & TKO_Geo_Front)
                words.push_back("front");
            if (mask & TKO_Geo_Back)
                words.push_back("back");
        }
        if (mask & TKO_Geo_Edge)
            words.push_back("edges");
        if (mask & TKO_Geo_Line)
            words.push_back("lines");
        // Marker and vertex together are the plain "markers" word. The marker bit alone gives
        // "markers only" on version 800, but "markers" on version 700, where the narrower words
        // are not used.
        if (version >= 750 && !has(TKO_Geo_Marker | TKO_Geo_Vertex)) {
            if (mask & TKO_Geo_Marker)
                words.push_back("markers only");
            if (mask & TKO_Geo_Vertex)
                words.push_back("vertices");
        } else if (mask & TKO_Geo_Marker) {
            words.push_back("markers");
        }
        if (mask & TKO_Geo_Text)
            words.push_back("text");
        if (mask & TKO_Geo_Lighting)
            words.push_back("lighting");
    }
    if (mask & TKO_Geo_Window)
        words.push_back("windows");
    if (mask & TKO_Geo_Ambient)
        words.push_back("ambient");
    if (mask & TKO_Geo_Face_Contrast)
        words.push_back("face contrast");
    if (mask & TKO_Geo_Window_Contrast)
        words.push_back("window contrast");
    // The version tests add up rather than exclude each other: from 1150 on this block runs too,
    // so the cut-edge bit yields both "cut edge" and "text contrast".
    if (version >= 850) {
        if (mask & TKO_Geo_Cut_Edge)
            words.push_back("cut edge");
        if (mask & TKO_Geo_Cut_Face)
            words.push_back("cut face");
    }
    if (version >= 1150) {
        if (mask & TKO_Geo_Edge_Contrast)
            words.push_back("edge contrast");
        if (mask & TKO_Geo_Line_Contrast)
            words.push_back("line contrast");
        if (mask & TKO_Geo_Marker_Contrast)
            words.push_back("marker contrast");
        if (mask & TKO_Geo_Vertex_Contrast)
            words.push_back("vertex contrast");
        // The cut-edge bit also stands for the text's contrast colour.
        if (mask & TKO_Geo_Cut_Edge)
            words.push_back("text contrast");
    }
    return words;
}

} // namespace binding

namespace {

/* Sets the record's colour on every channel word of mask, on the geometry
 * of the last key inside a Geometry_Attributes block, else on the open
 * segment. set(word) answers false for a record it cannot apply. */
template <class F>
TK_Status apply_to_channels(BStreamFileToolkit &tk, int mask, F const &set)
{
    // Declared at function level so that it lives through the loop below: the colours land on
    // whatever it has opened. If opening fails, no word has been set yet.
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // The words follow the version of the graphics system, not that of the stream. What set
    // returns is not looked at, so each word is tried in turn.
    for (char const *word : binding::color_channel_words(mask, binding::tolvar_version(tk)))
        set(word);
    return TK_Normal;
}

/* "R=r G=g B=b" of a colour. */
std::string rgb_text(float const *rgb)
{
    return "R=" + binding::float_text(rgb[0]) + " G=" + binding::float_text(rgb[1]) +
           " B=" + binding::float_text(rgb[2]);
}

// The position is the record's space number, so reordering the entries would change the meaning of
// stored records. Execute takes its upper bound from the size of this table.
char const *const kColorSpaces[] = {"rgb", "hls", "hic", "hsv"};

} // namespace

/* ---- Color ---------------------------------------------------------------------------- */

std::string HTK_Color::channel_text(char const *word) const
{
    std::string body;
    // Appends one colour and its trailing comma, or nothing when the channel's bit is clear. A
    // null component means the diffuse colour, which stands without a "name=" in front.
    auto colour = [this, &body](Channel channel, char const *component) {
        if ((m_channels & channel_bit(channel)) == 0)
            return;
        if (component != nullptr)
            body += std::string(component) + "=";
        // A colour name takes precedence over the numbers; an empty name counts as no name.
        char const *name = m_channel[channel].name;
        if (name != nullptr && name[0] != '\0')
            body += name;
        else
            body += rgb_text(m_channel[channel].rgb);
        body += ",";
    };
    colour(Diffuse, nullptr);
    colour(Specular, "specular");
    colour(Mirror, "mirror");
    colour(Transmission, "transmission");
    colour(Emission, "emission");
    // Gloss and index are single numbers and bypass the lambda, but they must end in a comma too,
    // because the closing step overwrites the last character.
    if (m_channels & TKO_Channel_Gloss)
        body += "gloss=" + binding::float_text(m_gloss) + ",";
    if (m_channels & TKO_Channel_Index)
        body += "index=" + binding::float_text(m_index) + ",";
    colour(Environment, "environment");
    colour(Bump, "bump");
    // back() on an empty string is undefined, so this test has to come first. Execute reads the
    // empty result as nothing to set.
    if (body.empty())
        return body;
    // The last character is always the comma of the last component. Diffuse red and specular white
    // give "red,specular=white,", which for the word "face" ends up as
    // "face=(red,specular=white)".
    body.back() = ')';
    return std::string(word) + "=(" + body;
}

TK_Status HTK_Color::Execute(BStreamFileToolkit &tk)
{
    // The text is built anew for each word because the word is part of it.
    return apply_to_channels(tk, m_mask, [this](char const *word) {
        std::string text = channel_text(word);
        if (!text.empty())
            TC_Set_Color(text.c_str());
    });
}

TK_Status HTK_Color::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Color::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color>(tk, handler, "HTK_Color");
}

/* ---- Color_RGB, Color_By_Value, Color_By_Index, Color_By_FIndex -------------------------- */

TK_Status HTK_Color_RGB::Execute(BStreamFileToolkit &tk)
{
    return apply_to_channels(tk, m_mask, [this](char const *word) {
        TC_Set_Color_By_Value(word, "RGB", m_rgb[0], m_rgb[1], m_rgb[2]);
    });
}

TK_Status HTK_Color_RGB::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Color_RGB::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color_RGB>(tk, handler, "HTK_Color_RGB");
}

TK_Status HTK_Color_By_Value::Execute(BStreamFileToolkit &tk)
{
    // The size is unsigned, so a negative space would fail this test as well. It stands before the
    // scope is opened, so a bad record touches nothing in the scene.
    if (m_space >= sizeof kColorSpaces / sizeof kColorSpaces[0])
        return tk.Error();
    char const *space = kColorSpaces[m_space];
    return apply_to_channels(tk, m_mask, [this, space](char const *word) {
        TC_Set_Color_By_Value(word, space, m_value[0], m_value[1], m_value[2]);
    });
}

TK_Status HTK_Color_By_Value::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Color_By_Value::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color_By_Value>(tk, handler, "HTK_Color_By_Value");
}

TK_Status HTK_Color_By_Index::Execute(BStreamFileToolkit &tk)
{
    return apply_to_channels(tk, m_mask, [this](char const *word) { TC_Set_Color_By_Index(word, m_index); });
}

TK_Status HTK_Color_By_Index::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Color_By_Index::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // One class serves two opcodes, so the clone must be given this object's opcode to stay the
    // same kind of record.
    return clone_as<HTK_Color_By_Index>(tk, handler, "HTK_Color_By_Index", m_opcode);
}

TK_Status HTK_Color_By_FIndex::Execute(BStreamFileToolkit &tk)
{
    return apply_to_channels(tk, m_mask, [this](char const *word) { TC_Set_Color_By_FIndex(word, m_index); });
}

TK_Status HTK_Color_By_FIndex::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Color_By_FIndex::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color_By_FIndex>(tk, handler, "HTK_Color_By_FIndex");
}

/* ---- Color_Map ------------------------------------------------------------------------------ */

TK_Status HTK_Color_Map::Execute(BStreamFileToolkit &tk)
{
    if (m_format == Values) {
        // The length is checked before the core is told to read that many colours from m_values.
        if (m_length < 0 || m_length > Max_Values)
            return tk.Error();
        TC_Set_Color_Map_By_Value("rgb", m_length, m_values);
        return TK_Normal;
    }
    if (m_format == String) {
        TC_Set_Color_Map(m_string != nullptr ? m_string : "");
        return TK_Normal;
    }
    return tk.Error();
}

TK_Status HTK_Color_Map::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    int32_t count = 0;
    TC_Show_Color_Map_Count(&count);
    // The count sizes the buffer below, so an impossible one is turned away before anything is
    // allocated.
    if (count < 0 || count > Max_Values)
        return tk.Error();

    // Named entries make the core complain when asked for values.
    int32_t by_value = 0;
    // Three floats per entry and one spare triple, so that data() points at real storage even for
    // an empty map: 0 entries give 3 floats, 4 entries give 15.
    std::vector<float> values(static_cast<size_t>(count) * 3 + 3, 0.0f);
    {
        // The inner block limits the silence to the one call that is expected to complain.
        binding::Errors_Off quiet;
        char space[64] = {};
        // Goes in as the number of entries there is room for and is read afterwards as the number
        // delivered.
        by_value = count;
        TC_Show_Color_Map_By_Value(space, &by_value, values.data());
    }
    // An answer outside 0 to count cannot be used as a length, so it is taken as no entry
    // delivered.
    if (by_value < 0 || by_value > count)
        by_value = 0;

    // A shortfall is the sign of named entries. For an older target the code goes on to the values
    // below instead of using the text form.
    if (by_value != count && tk.GetTargetVersion() >= 1345) {
        // The core writes only the whole entries that fit its text bound:
        // raise it so that the map comes whole.
        binding::String_Length_Raised length(binding::kRaisedStringLength);
        std::string text = binding::show_text([](char *out) { TC_Show_Color_Map(out); });
        // Put back as soon as the text is in hand, ahead of both returns.
        length.restore();
        if (static_cast<int>(text.size()) > Max_String)
            return tk.Error();
        SetString(text.c_str());
        return TK_Normal;
    }
    // Entries the core could not give by value stay black.
    for (size_t i = static_cast<size_t>(by_value) * 3; i < values.size(); ++i)
        values[i] = 0.0f;
    // The length stays count, not by_value, so that indices into the map keep their meaning. With
    // 4 entries of which 2 were delivered, floats 0 to 5 are kept and 6 to 14 are zeroed.
    SetValues(count, values.data());
    return TK_Normal;
}

TK_Status HTK_Color_Map::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color_Map>(tk, handler, "HTK_Color_Map");
}

/* ---- Color_Composite: everything but Interpret --------------------------------------------- */

TK_Status HTK_Color_Composite::Read(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Color_Composite::Execute(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Color_Composite::Write(BStreamFileToolkit &tk)
{
    // A negative stage marks a group already written in full; a further call writes nothing.
    if (m_stage < 0)
        return TK_Normal;
    while (m_stage < static_cast<int>(m_members.size())) {
        // The stage moves on only after the member is complete, so a call that stopped part way
        // comes back to the same member and lets it continue.
        TK_Status status = m_members[static_cast<size_t>(m_stage)]->Write(tk);
        if (status != TK_Normal)
            return status;
        // The group counts as one object, not one per member.
        adjust_written(tk, -1);
        ++m_stage;
    }
    // With each member's own count taken back in the loop, this leaves a net count of one: three
    // members add 3, lose 3 and gain 1.
    adjust_written(tk, 1);
    m_stage = -1;
    return TK_Normal;
}

void HTK_Color_Composite::Reset()
{
    // The list owns its members, so this deletes them, and pointers handed out by GetMember are
    // dead afterwards.
    m_members.clear();
    BBaseOpcodeHandler::Reset();
}

TK_Status HTK_Color_Composite::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Color_Composite>(tk, handler, "HTK_Color_Composite");
}

/* ---- Callback ---------------------------------------------------------------------------- */

TK_Status HTK_Callback::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    TC_Set_Callback(m_text != nullptr ? m_text : "");
    return TK_Normal;
}

TK_Status HTK_Callback::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    std::string text = binding::show_text([](char *out) { TC_Show_Callback(out); });
    SetText(text.c_str());
    return TK_Normal;
}

TK_Status HTK_Callback::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Callback>(tk, handler, "HTK_Callback");
}
