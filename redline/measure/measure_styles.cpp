/*
 * measure_styles.cpp - the Measure tool's style set (measure_styles.h):
 * styles made by name with the scene's style manager, their colours for a
 * dark or light background, and the labels' font by language.
 */
#include "redline/measure/measure_styles.h"

#include <cstring>

#include "platform/nevrautils/StringUtils.h"
#include "platform/nevraview/scene_objects.h"

// The constructor makes the styles by name and gives them starting colours for a black background;
// ApplyViewColours later recolours them for the actual view, passing the paper colour on to
// ApplyBackground. Without a manager the style pointers are null, and the colour helpers skip
// them, so the set can still be used. The destructor deletes the styles it made.
char const *const kMeasureHoverStyle = "selectionhover";
char const *const kMeasureBaseStyle = "selectionbase";
char const *const kMeasureHighlightStyle = "selectionhighlight";

namespace {

// The position of a name is its index in mResult, which ApplyBackground addresses through
// constants such as kShadow and kValue. A new or moved name must keep the two in step.
char const *const kResultStyleNames[EMeasureStyleSet::kResultStyleCount] = {
    "msr_result_generic", "msr_result_normaldistance", "msr_result_distance",
    "msr_result_deltax",  "msr_result_deltay",         "msr_result_deltaz",
    "msr_result_anchors", "msr_result_shadow",         "msr_result_value",
};

char const *const kSelectionStyleNames[EMeasureStyleSet::kSelectionStyleCount] = {
    kMeasureHoverStyle, kMeasureBaseStyle, kMeasureHighlightStyle,
};

/* A colour of the form 0x00BBGGRR. */
EColor colour_of(uint32_t packed)
{
    // Red is in the lowest byte: 65535 is 0x00FFFF, which gives red 255, green 255 and blue 0,
    // that is yellow.
    return EColor(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF));
}

void set_colour(EScnStyle *style, EColor const &colour)
{
    if (style)
        style->SetColor(colour);
}

void set_text_colour(EScnStyle *style, EColor const &colour)
{
    if (style)
        style->SetTextColor(colour);
}

} // namespace

EMeasureStyleSet::EMeasureStyleSet(EScnStyleMgr *manager)
{
    for (int i = 0; i < kResultStyleCount; ++i)
        mResult[i] = manager ? manager->CreateNewStyle(EString(kResultStyleNames[i])) : nullptr;
    // This must follow the loop above, since it colours the styles just made.
    ApplyBackground(EColor(0, 0, 0));
    fontSpecification = FontSpecificationFor(Utils::GetSystemDefaultUILanguge());
    EColor const selection_colours[kSelectionStyleCount] = {
        EColor(255, 0, 0), EColor(0, 255, 0), EColor(255, 255, 0)};
    for (int i = 0; i < kSelectionStyleCount; ++i) {
        mSelection[i] = manager ? manager->CreateNewStyle(EString(kSelectionStyleNames[i])) : nullptr;
        if (mSelection[i]) {
            mSelection[i]->SetColor(selection_colours[i]);
            mSelection[i]->LockColors(true);
        }
    }
}

EMeasureStyleSet::~EMeasureStyleSet()
{
    for (EScnStyle *&style : mSelection) {
        if (style)
            style->Delete();
        style = nullptr;
    }
    for (EScnStyle *&style : mResult) {
        if (style)
            style->Delete();
        style = nullptr;
    }
}

// The comparison is exact, including case. Null comes back for an unknown name, and also for a
// known one when the set was built without a manager.
EScnStyle *EMeasureStyleSet::StyleNamed(char const *name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kResultStyleCount; ++i)
        if (std::strcmp(name, kResultStyleNames[i]) == 0)
            return mResult[i];
    for (int i = 0; i < kSelectionStyleCount; ++i)
        if (std::strcmp(name, kSelectionStyleNames[i]) == 0)
            return mSelection[i];
    return nullptr;
}

void EMeasureStyleSet::ApplyBackground(EColor const &colour)
{
    background = colour;
    // A value of exactly 128 still counts as dark. Only the shadow, the anchors and the distance
    // style depend on this; the other result styles get the same colours on any background.
    bool dark = background.GetBWVal() <= 128;
    EColor const black(0, 0, 0), white(255, 255, 255), grey(64, 64, 64);
    set_colour(mResult[kShadow], dark ? grey : black);
    set_colour(mResult[kAnchors], dark ? white : black);
    set_colour(mResult[kValue], white);
    set_text_colour(mResult[kValue], black);
    set_colour(mResult[kGeneric], EColor(160, 160, 160));
    set_text_colour(mResult[kGeneric], black);
    set_colour(mResult[kNormalDistance], EColor(128, 0, 0));
    set_text_colour(mResult[kNormalDistance], white);
    set_colour(mResult[kDistance], dark ? grey : black);
    set_text_colour(mResult[kDistance], white);
    set_colour(mResult[kDeltaX], EColor(255, 0, 0));
    set_text_colour(mResult[kDeltaX], white);
    set_colour(mResult[kDeltaY], EColor(0, 128, 0));
    set_text_colour(mResult[kDeltaY], black);
    set_colour(mResult[kDeltaZ], EColor(0, 0, 255));
    set_text_colour(mResult[kDeltaZ], white);
}

// Only the base style takes the selection colour; hover is fixed to red and highlight to yellow.
void EMeasureStyleSet::ApplyViewColours(uint32_t selection, uint32_t paper)
{
    set_colour(mSelection[kHover], colour_of(255));
    set_colour(mSelection[kBase], colour_of(selection));
    set_colour(mSelection[kHighlight], colour_of(65535));
    ApplyBackground(colour_of(paper));
}

EString EMeasureStyleSet::FontSpecificationFor(uint16_t language)
{
    // A Windows language identifier keeps the primary language in its low 10 bits and the
    // sublanguage above them. 0x0804 splits into 4 and 2 and gives Simsun; 0x0404 splits into 4
    // and 1 and gives pmingliu. Languages not listed keep Arial.
    unsigned primary = language & 0x3FF;
    unsigned sub = language >> 10;
    char const *face = "Arial";
    if (primary == 4)
        face = sub == 2 ? "Simsun" : "pmingliu";
    else if (primary == 13)
        face = "Miriam";
    else if (primary == 17)
        face = "MS UI Gothic";
    else if (primary == 18)
        face = "Batang";
    std::string text = std::string("name=('") + face + "','Arial Unicode MS'),size=12pt,no size tolerance";
    return EString(text);
}
