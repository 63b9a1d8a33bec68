/*
 * EDbAttribute.cpp - the attribute wrappers' base and the simple members of
 * the family: each operation checks its guards (V: a valid segment wrapper
 * and a manager; S: the attribute is set; E: a text that is not empty),
 * then opens the segment by key around one manager call.
 */
#include "graphics/manager/EDbAttribute.h"

#include <string>
#include <string_view>

#include "graphics/manager/attribute_support.h"
#include "graphics/manager/option_items.h"

namespace {

/* A text result of op(manager, text) after guards V and S; empty when a
 * guard fails. */
template <class Op>
EString shown_text(EDbAttribute const &attribute, Op op)
{
    // The text is captured by reference and filled inside the callback; if the callback is not run
    // it stays empty. An empty result can therefore mean a failed guard as well as an empty
    // answer.
    EString text;
    on_set_attribute(attribute, [&](ITolvarManager *m) { op(m, text); });
    return text;
}

/* A float result of op(manager, &value) after guards V and S; 0.0 when a
 * guard fails. */
template <class Op>
float shown_float(EDbAttribute const &attribute, Op op)
{
    // The 0.0 start value is the answer for a failed guard, so callers cannot tell it from a
    // stored 0.0 without asking IsAttributeSet.
    float value = 0.0f;
    on_set_attribute(attribute, [&](ITolvarManager *m) { op(m, &value); });
    return value;
}

/* The colour of three proportions as the colour getters answer it. */
EColor color_of(float const *values)
{
    // The three-value setter makes the result opaque, and components are truncated: a proportion
    // of 0.5 gives 127.5 and is stored as 127. Zeros give black with alpha 255, not the
    // transparent black of a default EColor.
    EColor color(0.0f, 0.0f, 0.0f);
    color.SetColorProp(values[0], values[1], values[2]);
    return color;
}

// Shared by the code that writes the lock option and the code that searches for it in the shown
// text, so that both use the same spelling.
constexpr char kAttributeLock[] = "attribute lock";

} // namespace

/* ---- the base ---- */

bool EDbAttribute::IsAttributeSet() const
{
    // Starting at 0 makes an invalid wrapper, or a thread without a manager, report "not set". The
    // name given to the constructor, such as "color", is what the manager is asked about, so a
    // wrong name there would break the getters and unsetters that test for existence.
    int32_t count = 0;
    on_segment(*this, [&](ITolvarManager *m) { count = m->TC_Show_Existence(mName.GetAsMBCS()); });
    return count > 0;
}

/* ---- colour ---- */

EDbAtColor::EDbAtColor(EDbEnSegment const &segment) : EDbAttribute(ColorAttribute, segment, EString("color")) {}

// An empty text returns before the segment is opened, so it leaves the present colour alone; it is
// not a way to clear it.
void EDbAtColor::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Color(text.GetAsMBCS()); });
}

// Builds one "types=color" item: "faces" and "red" give "faces=red". The text always contains the
// "=", so a test for an empty text would never fire here.
void EDbAtColor::SetOne(EString const &types, EString const &color) const
{
    EString const text = types + "=" + color;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Color(text.GetAsMBCS()); });
}

// Sends proportions rather than 0..255 integers, so a red of 255 goes out as about 1.0. Alpha is
// not sent.
void EDbAtColor::SetOne(EString const &types, EColor const &color) const
{
    on_segment(*this, [&](ITolvarManager *m) {
        m->TC_Set_Color_By_Value(types.GetAsMBCS(), "RGB", color.GetRedProp(), color.GetGreenProp(),
                                 color.GetBlueProp());
    });
}

// Goes through the set guard, so nothing is asked of the manager when the segment has no colour of
// its own.
void EDbAtColor::UnSetOne(EString const &types) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Color(types.GetAsMBCS()); });
}

EString EDbAtColor::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Color(text); });
}

// Both outputs keep their old contents when a guard fails, unlike the getters that return a fresh
// value; the caller should set them beforehand if that matters.
void EDbAtColor::GetByValue(EString &types, EColor &color) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) {
        // The call needs somewhere to put the colour space name; it is dropped, and the three
        // values are taken as red, green and blue.
        EString space;
        float values[3] = {0.0f, 0.0f, 0.0f};
        m->TC_Show_Color_By_Value(types, space, &values[0], &values[1], &values[2]);
        color.SetColorProp(values[0], values[1], values[2]);
    });
}

EString EDbAtColor::GetOne(EString const &types) const
{
    return shown_text(*this, [&](ITolvarManager *m, EString &text) { m->TC_Show_One_Color(types.GetAsMBCS(), text); });
}

// An unset colour comes back as opaque black, the same as a colour that really is black;
// IsAttributeSet tells the two apart.
EColor EDbAtColor::GetOneByValue(EString const &types) const
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    on_set_attribute(*this, [&](ITolvarManager *m) {
        EString space;
        m->TC_Show_One_Color_By_Value(types.GetAsMBCS(), space, values);
    });
    return color_of(values);
}

// Uses on_segment without the set guard, since the net colour may come from a segment above while
// this one sets none. Opaque black is the answer for an invalid wrapper.
EColor EDbAtColor::GetOneNetByValue(EString const &types) const
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    on_segment(*this, [&](ITolvarManager *m) {
        EString space;
        m->TC_Show_One_Net_Color_By_Value(types.GetAsMBCS(), space, values);
    });
    return color_of(values);
}

/* ---- condition ---- */

EDbAtCondition::EDbAtCondition(EDbEnSegment const &segment)
    : EDbAttribute(ConditionAttribute, segment, EString("condition"))
{
}

// The text goes to a call that accepts conditions in the plural, so it is passed on as it stands
// and not checked for being a single one.
void EDbAtCondition::SetOne(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Conditions(text.GetAsMBCS()); });
}

// The empty test comes first and costs nothing; the set guard after it has to ask the manager.
void EDbAtCondition::UnSetOne(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Condition(text.GetAsMBCS()); });
}

/* ---- driver options ---- */

EDbAtDriverOptions::EDbAtDriverOptions(EDbEnSegment const &segment)
    : EDbAttribute(DriverOptionsAttribute, segment, EString("driver options"))
{
}

// Skips an empty text before opening the segment, so the options already set remain.
void EDbAtDriverOptions::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Driver_Options(text.GetAsMBCS()); });
}

EString EDbAtDriverOptions::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Driver_Options(text); });
}

// An empty answer may mean that no driver options are set at all, since the guard tests the
// attribute as a whole and not the named option.
EString EDbAtDriverOptions::GetOne(EString const &name) const
{
    return shown_text(*this,
                      [&](ITolvarManager *m, EString &text) { m->TC_Show_One_Driver_Option(name.GetAsMBCS(), text); });
}

/* ---- edge pattern ---- */

EDbAtEdgePattern::EDbAtEdgePattern(EDbEnSegment const &segment)
    : EDbAttribute(EdgePatternAttribute, segment, EString("edge pattern"))
{
}

// Unlike the option setters, this passes an empty text on to the manager, which decides what it
// means.
void EDbAtEdgePattern::Set(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Edge_Pattern(text.GetAsMBCS()); });
}

EString EDbAtEdgePattern::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Edge_Pattern(text); });
}

/* ---- edge weight ---- */

EDbAtEdgeWeight::EDbAtEdgeWeight(EDbEnSegment const &segment)
    : EDbAttribute(EdgeWeightAttribute, segment, EString("edge weight"))
{
}

void EDbAtEdgeWeight::Set(float weight) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Edge_Weight(weight); });
}

// Takes the weight as text where Set takes a plain number; both write the same attribute, so UnSet
// clears either.
void EDbAtEdgeWeight::SetVariable(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Variable_Edge_Weight(text.GetAsMBCS()); });
}

void EDbAtEdgeWeight::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Edge_Weight(); });
}

// Returns 0.0 when the segment sets no edge weight, even if it inherits one; no net value is
// looked up.
float EDbAtEdgeWeight::Get() const
{
    return shown_float(*this, [](ITolvarManager *m, float *value) { m->TC_Show_Edge_Weight(value); });
}

/* ---- handedness ---- */

EDbAtHandedness::EDbAtHandedness(EDbEnSegment const &segment)
    : EDbAttribute(HandednessAttribute, segment, EString("handedness"))
{
}

void EDbAtHandedness::SetLeft() const
{
    on_segment(*this, [](ITolvarManager *m) { m->TC_Set_Handedness("left"); });
}

void EDbAtHandedness::SetRight() const
{
    on_segment(*this, [](ITolvarManager *m) { m->TC_Set_Handedness("right"); });
}

// False does not mean right-handed: a segment that sets no handedness gives an empty text, and
// then both IsLeft and IsRight are false.
bool EDbAtHandedness::IsLeft() const
{
    EString const shown = shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Handedness(text); });
    return !shown.IsEmpty() && shown.CompareNoCase(EString("left")) == 0;
}

bool EDbAtHandedness::IsRight() const
{
    EString const shown = shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Handedness(text); });
    // Case is ignored, so the test does not depend on how the manager capitalises its answer.
    return !shown.IsEmpty() && shown.CompareNoCase(EString("right")) == 0;
}

/* ---- heuristics ---- */

EDbAtHeuristics::EDbAtHeuristics(EDbEnSegment const &segment)
    : EDbAttribute(HeuristicsAttribute, segment, EString("heuristics"))
{
}

// An empty text is no request to clear; single heuristics are removed with UnSetOne.
void EDbAtHeuristics::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Heuristics(text.GetAsMBCS()); });
}

EString EDbAtHeuristics::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Heuristics(text); });
}

// The guard looks for heuristics as a whole. When some are set but not the named one, the call
// still goes to the manager.
void EDbAtHeuristics::UnSetOne(EString const &name) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Heuristic(name.GetAsMBCS()); });
}

EString EDbAtHeuristics::GetOne(EString const &name) const
{
    return shown_text(*this,
                      [&](ITolvarManager *m, EString &text) { m->TC_Show_One_Heuristic(name.GetAsMBCS(), text); });
}

/* ---- line pattern ---- */

EDbAtLinePattern::EDbAtLinePattern(EDbEnSegment const &segment)
    : EDbAttribute(LinePatternAttribute, segment, EString("line pattern"))
{
}

// No test for an empty text here, the same as for the edge pattern.
void EDbAtLinePattern::Set(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Line_Pattern(text.GetAsMBCS()); });
}

EString EDbAtLinePattern::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Line_Pattern(text); });
}

/* ---- line weight ---- */

EDbAtLineWeight::EDbAtLineWeight(EDbEnSegment const &segment)
    : EDbAttribute(LineWeightAttribute, segment, EString("line weight"))
{
}

void EDbAtLineWeight::Set(float weight) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Line_Weight(weight); });
}

// The text form is not parsed or checked here; it reaches the manager unchanged.
void EDbAtLineWeight::SetVariable(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Variable_Line_Weight(text.GetAsMBCS()); });
}

void EDbAtLineWeight::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Line_Weight(); });
}

// The segment's own weight, or 0.0 when it sets none; a caller that draws with the result should
// not take that 0.0 for a real weight.
float EDbAtLineWeight::Get() const
{
    return shown_float(*this, [](ITolvarManager *m, float *value) { m->TC_Show_Line_Weight(value); });
}

/* ---- marker size and symbol ---- */

EDbAtMarkerSize::EDbAtMarkerSize(EDbEnSegment const &segment)
    : EDbAttribute(MarkerSizeAttribute, segment, EString("marker size"))
{
}

void EDbAtMarkerSize::Set(float size) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Marker_Size(size); });
}

// As with the weights, 0.0 stands for "not set here" as well as for a stored zero.
float EDbAtMarkerSize::Get() const
{
    return shown_float(*this, [](ITolvarManager *m, float *value) { m->TC_Show_Marker_Size(value); });
}

EDbAtMarkerSymbol::EDbAtMarkerSymbol(EDbEnSegment const &segment)
    : EDbAttribute(MarkerSymbolAttribute, segment, EString("marker symbol"))
{
}

void EDbAtMarkerSymbol::Set(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Marker_Symbol(text.GetAsMBCS()); });
}

EString EDbAtMarkerSymbol::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Marker_Symbol(text); });
}

/* ---- rendering options ---- */

EDbAtRenderingOptions::EDbAtRenderingOptions(EDbEnSegment const &segment)
    : EDbAttribute(RenderingOptionsAttribute, segment, EString("rendering options"))
{
}

void EDbAtRenderingOptions::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Rendering_Options(text.GetAsMBCS()); });
}

EString EDbAtRenderingOptions::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Rendering_Options(text); });
}

// An empty name is passed on if the segment has rendering options; UnSetAttributeLock reaches the
// manager through this method too.
void EDbAtRenderingOptions::UnSetOne(EString const &name) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Rendering_Option(name.GetAsMBCS()); });
}

EString EDbAtRenderingOptions::GetOne(EString const &name) const
{
    return shown_text(*this, [&](ITolvarManager *m, EString &text) {
        m->TC_Show_One_Rendering_Option(name.GetAsMBCS(), text);
    });
}

// Avoids shown_text because its set guard would hide an option inherited from above. The result is
// empty for an invalid wrapper.
EString EDbAtRenderingOptions::GetOneNet(EString const &name) const
{
    EString text;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_One_Net_Rendering_Optio(name.GetAsMBCS(), text); });
    return text;
}

// For the name "color" the option text is "attribute lock=color". It travels through the general
// rendering-options call, as a lock is one item among those options.
void EDbAtRenderingOptions::SetOneAttributeLock(EString const &name) const
{
    EString const text = EString(kAttributeLock) + "=" + name;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Rendering_Options(text.GetAsMBCS()); });
}

// Drops the entire lock option, whatever types it lists; UnSetOneAttributeLock is the one that
// keeps the others.
void EDbAtRenderingOptions::UnSetAttributeLock() const
{
    UnSetOne(EString(kAttributeLock));
}

namespace {

/* The attribute-lock list of a whole rendering-options text, without its
 * parentheses: the value of its item "attribute lock=..."; empty when the
 * text has no such item (nothing locked, or "no attribute lock"). */
std::string_view lock_list_of(std::string_view options)
{
    // The result is a view into the caller's text, so that text must outlive it. Traced:
    // "attribute lock=(color,visibility)" gives the value "(color,visibility)" after the "=", and
    // "color,visibility" once the parentheses are off.
    bool balanced = true;
    for (std::string_view item : option_items::split(options, &balanced)) {
        bool has_value = false;
        std::string const name = option_items::item_name(item, &has_value);
        // The value test skips forms such as "no attribute lock"; it also means that the search
        // for "=" below has something to find.
        if (!has_value || EString(name).CompareNoCase(EString(kAttributeLock)) != 0)
            continue;
        // Cuts at the first "=", so a later one inside the list, as in "(color=face)", stays part
        // of the value.
        std::string_view value = item.substr(item.find('=') + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ')
            value.remove_suffix(1);
        // Blanks are trimmed first, or " (color)" would not be seen to start with a parenthesis.
        // The size test keeps a lone character from being cut twice; "()" becomes an empty list.
        if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string_view();
}

/* Whether a lock item ("selectability", "color=face", "no color") locks
 * the attribute type `name`: its type word, before any "=", equals the
 * name ignoring case. */
bool locks_type(std::string_view item, EString const &name)
{
    // The flag is required by item_name but not used, because "color" and "color=face" both count
    // as a lock on "color".
    bool has_value = false;
    return EString(option_items::item_name(item, &has_value)).CompareNoCase(name) == 0;
}

} // namespace

void EDbAtRenderingOptions::UnSetOneAttributeLock(EString const &name) const
{
    // Reading, unsetting and setting again all happen in one opening of the segment. on_segment is
    // used instead of the set guard because existence is asked inside the callback.
    on_segment(*this, [&](ITolvarManager *m) {
        // The whole form names every locked type (the one-option form
        // answers only "on" for each); a segment without rendering options
        // has no list.
        EString options;
        if (m->TC_Show_Existence("rendering options") > 0)
            m->TC_Show_Rendering_Options(options);
        // An owned copy, since the list and its items below are views into this string and must
        // stay valid until the kept text has been built.
        std::string const whole = options.GetAsMBCS();
        std::string_view const list = lock_list_of(whole);
        // With no list to take a name from, the lock option is unset as a whole, whatever name was
        // asked for.
        if (list.empty()) {
            m->TC_UnSet_One_Rendering_Option(kAttributeLock);
            return;
        }
        bool balanced = true;
        std::vector<std::string_view> const items = option_items::split(list, &balanced);
        // A single item needs no rebuilding: either it matches and the option goes, or the segment
        // is left as it was.
        if (items.size() == 1) {
            if (locks_type(items.front(), name))
                m->TC_UnSet_One_Rendering_Option(kAttributeLock);
            return;
        }
        // Collects what survives. Unlocking "color" from "color=face,visibility,color=edge" drops
        // both colour items and leaves "visibility".
        std::string kept;
        for (std::string_view item : items) {
            if (locks_type(item, name))
                continue;
            // The comma goes before every kept item but the first, so dropping the first or last
            // item leaves no stray comma.
            if (!kept.empty())
                kept += ',';
            // The whole item is copied, not just its type word, so a part after "=" such as
            // "=face" is preserved.
            kept += item;
        }
        // The old list goes before the shorter one is set, so the result does not depend on
        // whether setting replaces a list or adds to it.
        m->TC_UnSet_One_Rendering_Option(kAttributeLock);
        // A list left empty locks nothing, which the unset already says.
        if (!kept.empty()) {
            // Parentheses hold the commas of the list together as one option value: "attribute
            // lock=(visibility)" in the example above.
            std::string const text = std::string(kAttributeLock) + "=(" + kept + ")";
            m->TC_Set_Rendering_Options(text.c_str());
        }
    });
}

/* ---- selectability ---- */

EDbAtSelectability::EDbAtSelectability(EDbEnSegment const &segment)
    : EDbAttribute(SelectabilityAttribute, segment, EString("selectability"))
{
}

// Ignores an empty text, which is why RestoreFromString has to call UnSet to bring back the "not
// set" state.
void EDbAtSelectability::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Selectability(text.GetAsMBCS()); });
}

void EDbAtSelectability::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Selectability(); });
}

EString EDbAtSelectability::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Selectability(text); });
}

// An empty string records that the segment set no selectability of its own, and RestoreFromString
// relies on that.
EString EDbAtSelectability::SaveToString() const
{
    return Get();
}

void EDbAtSelectability::RestoreFromString(EString const &text) const
{
    // Unsetting first clears whatever was set since the save. An empty saved text then ends here,
    // leaving the segment to inherit again; otherwise the saved text is set on a clean attribute.
    UnSet();
    if (!text.IsEmpty())
        Set(text);
}

/* ---- text alignment, font, path, region, spacing ---- */

EDbAtTextAlignment::EDbAtTextAlignment(EDbEnSegment const &segment)
    : EDbAttribute(TextAlignmentAttribute, segment, EString("text alignment"))
{
}

// An empty text is passed on; use UnSet to remove the alignment.
void EDbAtTextAlignment::Set(EString const &text) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Text_Alignment(text.GetAsMBCS()); });
}

void EDbAtTextAlignment::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Text_Alignment(); });
}

EString EDbAtTextAlignment::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Text_Alignment(text); });
}

// Works without a segment wrapper: the path of keys names the place, so no segment is opened and
// only a manager is needed. Count and keys are handed on as given, so keys must hold at least
// count entries.
EString EDbAtTextAlignment::GetNetFromPath(int count, TC_Key const *keys)
{
    EString text;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_PShow_Net_Text_Alignment(count, keys, text);
    return text;
}

EDbAtTextFont::EDbAtTextFont(EDbEnSegment const &segment)
    : EDbAttribute(TextFontAttribute, segment, EString("text font"))
{
}

// An empty text leaves the present font settings untouched.
void EDbAtTextFont::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Text_Font(text.GetAsMBCS()); });
}

EString EDbAtTextFont::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Text_Font(text); });
}

// Answers from the segment's own font attribute; a font part inherited from above is not looked up
// when the segment sets none.
EString EDbAtTextFont::GetOne(EString const &name) const
{
    return shown_text(*this,
                      [&](ITolvarManager *m, EString &text) { m->TC_Show_One_Text_Font(name.GetAsMBCS(), text); });
}

EDbAtTextPath::EDbAtTextPath(EDbEnSegment const &segment)
    : EDbAttribute(TextPathAttribute, segment, EString("text path"))
{
}

void EDbAtTextPath::Set(EGeoPoint const &path) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Text_Path(path.x, path.y, path.z); });
}

// A segment without a text path gives (0, 0, 0), which has no direction, so callers should test
// for it before using the result as one.
EGeoPoint EDbAtTextPath::Get() const
{
    EGeoPoint path(0.0f, 0.0f, 0.0f);
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_Text_Path(&path.x, &path.y, &path.z); });
    return path;
}

EDbAtTextRegion::EDbAtTextRegion(EDbEnSegment const &segment)
    : EDbAttribute(TextRegionAttribute, segment, EString("text region"))
{
}

void EDbAtTextRegion::Set(int count, EGeoPoint const *points, EString const &options) const
{
    on_segment(*this, [&](ITolvarManager *m) {
        // The points go as the address of the first x, so four points are read as twelve
        // consecutive floats. The null test avoids forming a member address from a null pointer;
        // count is passed unchanged even then.
        m->TC_Set_Text_Region(count, points ? &points->x : nullptr, options.GetAsMBCS());
    });
}

EDbAtTextSpacing::EDbAtTextSpacing(EDbEnSegment const &segment)
    : EDbAttribute(TextSpacingAttribute, segment, EString("text spacing"))
{
}

void EDbAtTextSpacing::Set(float spacing) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Text_Spacing(spacing); });
}

/* ---- modelling matrix ---- */

EDbAtTransform::EDbAtTransform(EDbEnSegment const &segment)
    : EDbAttribute(TransformAttribute, segment, EString("modelling matrix"))
{
}

void EDbAtTransform::Set(EGeoMatrix const &matrix) const
{
    // The manager gets a local copy, so nothing it does through the argument can reach the
    // caller's const matrix.
    EGeoMatrix elements(matrix);
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Modelling_Matrix(elements); });
}

void EDbAtTransform::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Modelling_Matrix(); });
}

// Returns a default-constructed EGeoMatrix when the segment sets no matrix; GetNet is the one that
// takes in the segments above.
EGeoMatrix EDbAtTransform::Get() const
{
    EGeoMatrix matrix;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_Modelling_Matrix(matrix); });
    return matrix;
}

// No set guard, because the net matrix exists even where this segment contributes none.
EGeoMatrix EDbAtTransform::GetNet() const
{
    EGeoMatrix matrix;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_Net_Modelling_Matrix(matrix); });
    return matrix;
}

// Rotate, Scale and Translate skip the set guard too, so they also work on a segment that has no
// matrix yet. Each is a separate call, and the order in which a caller makes them matters, since
// matrix products do not commute.
void EDbAtTransform::Rotate(float x, float y, float z) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Rotate_Object(x, y, z); });
}

void EDbAtTransform::Scale(float x, float y, float z) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Scale_Object(x, y, z); });
}

void EDbAtTransform::Translate(EGeoPoint const &offset) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Translate_Object(offset.x, offset.y, offset.z); });
}

// The counterpart of GetNetFromPath for matrices: the keys select the path and no segment is
// opened. Without a manager the default matrix comes back.
EGeoMatrix EDbAtTransform::GetAlongPath(int count, TC_Key const *keys)
{
    EGeoMatrix matrix;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_PShow_Net_Modelling_Matrix(count, keys, matrix);
    return matrix;
}

// A computation only: the manager works out the matrix and no segment is changed. A caller applies
// the result with Set.
EGeoMatrix EDbAtTransform::ComputeOffaxisRotation(EGeoPoint const &axis, float angle)
{
    EGeoMatrix matrix;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Compute_Offaxis_Rotation(axis.x, axis.y, axis.z, angle, matrix);
    return matrix;
}

/* ---- visibility ---- */

EDbAtVisibility::EDbAtVisibility(EDbEnSegment const &segment)
    : EDbAttribute(VisibilityAttribute, segment, EString("visibility"))
{
}

// An empty text changes nothing; UnSet removes the attribute.
void EDbAtVisibility::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Visibility(text.GetAsMBCS()); });
}

void EDbAtVisibility::UnSet() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Visibility(); });
}

EString EDbAtVisibility::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Visibility(text); });
}

// With no visibility set on the segment the manager is not asked to unset anything, whatever the
// name.
void EDbAtVisibility::UnSetOne(EString const &name) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Visibility(name.GetAsMBCS()); });
}

EString EDbAtVisibility::GetOne(EString const &name) const
{
    return shown_text(*this,
                      [&](ITolvarManager *m, EString &text) { m->TC_Show_One_Visibility(name.GetAsMBCS(), text); });
}

// Reads the value in force, inherited or own, and so goes without the set guard that GetOne has.
EString EDbAtVisibility::GetOneNet(EString const &name) const
{
    EString text;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_One_Net_Visibility(name.GetAsMBCS(), text); });
    return text;
}

/* ---- window, frame, pattern ---- */

EDbAtWindow::EDbAtWindow(EDbEnSegment const &segment) : EDbAttribute(WindowAttribute, segment, EString("window")) {}

void EDbAtWindow::Set(float left, float right, float bottom, float top) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Window(left, right, bottom, top); });
}

// All four outputs stay as they were when the segment has no window, so callers should fill them
// with a fallback first.
void EDbAtWindow::Get(float &left, float &right, float &bottom, float &top) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_Window(&left, &right, &bottom, &top); });
}

EDbAtWindowFrame::EDbAtWindowFrame(EDbEnSegment const &segment)
    : EDbAttribute(WindowFrameAttribute, segment, EString("window frame"))
{
}

void EDbAtWindowFrame::Set(bool on) const
{
    // Off is written as an explicit value, so the attribute then exists on the segment and
    // IsAttributeSet is true in both cases.
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Window_Frame(on ? "on" : "off"); });
}

bool EDbAtWindowFrame::Get() const
{
    EString const shown = shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Window_Frame(text); });
    // An unset frame gives an empty text and so false, the same answer as "off".
    return shown == "on";
}

EDbAtWindowPattern::EDbAtWindowPattern(EDbEnSegment const &segment)
    : EDbAttribute(WindowPatternAttribute, segment, EString("window pattern"))
{
}

// An empty text is skipped, in contrast to the edge and line patterns, which pass it on.
void EDbAtWindowPattern::Set(EString const &text) const
{
    if (text.IsEmpty())
        return;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Window_Pattern(text.GetAsMBCS()); });
}

EString EDbAtWindowPattern::Get() const
{
    return shown_text(*this, [](ITolvarManager *m, EString &text) { m->TC_Show_Window_Pattern(text); });
}

/* ---- clip region ---- */

EDbAtClipRegion::EDbAtClipRegion(EDbEnSegment const &segment)
    : EDbAttribute(ClipRegionAttribute, segment, EString("clip region"))
{
}

void EDbAtClipRegion::Add(int count, EGeoPoint const *points, EString const &options) const
{
    // Needed before the address of the first x is taken; a null pointer or a count of zero or less
    // sends nothing, and no region is removed.
    if (count <= 0 || !points)
        return;
    on_segment(*this, [&](ITolvarManager *m) {
        m->TC_Set_Polygonal_Clip_Region(count, &points->x, options.GetAsMBCS());
    });
}

void EDbAtClipRegion::Add(std::vector<EGeoPoint> const &points, EString const &options) const
{
    // Returns before data() is used, which may be null for an empty vector. The size is then
    // narrowed to int for the pointer form.
    if (points.empty())
        return;
    Add(static_cast<int>(points.size()), points.data(), options);
}

void EDbAtClipRegion::GetOne(int index, std::vector<EGeoPoint> &points, EString const &) const
{
    // Any other index returns with points untouched, whereas a failed guard below clears it.
    if (index != 0)
        return;
    // Two steps in one opening: ask the size, then fetch into storage of that size. For a count of
    // 4, assign makes four zero points and the second call fills their twelve floats.
    bool const read = on_set_attribute(*this, [&](ITolvarManager *m) {
        int32_t loops = 0;
        int32_t count = 0;
        EString shown_options;
        m->TC_Show_Clip_Region_Size(&loops, &count, shown_options);
        // A negative count is taken as 0, as the conversion to size_t would turn it into a huge
        // size.
        points.assign(static_cast<size_t>(count > 0 ? count : 0), EGeoPoint(0.0f, 0.0f, 0.0f));
        // front() needs a point to exist, so an empty region skips the fetch and leaves points
        // empty.
        if (count > 0)
            m->TC_Show_Clip_Region(&loops, &count, &points.front().x, shown_options);
    });
    // Without this the caller would keep old points and take them for the region of a segment that
    // has none.
    if (!read)
        points.clear();
}

// Removes the region as a whole; there is no form here for removing one loop.
void EDbAtClipRegion::Unset() const
{
    on_set_attribute(*this, [](ITolvarManager *m) { m->TC_UnSet_Clip_Region(); });
}
