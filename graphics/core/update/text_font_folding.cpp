/*
 * text_font_folding.cpp - the text font attribute folded into a
 * rendition's text part (see text_font_folding.h).
 *
 * Relies on the attribute record (attributes/text_font.h), the net
 * rendition's copy-on-write modifiers and the display's driver options
 * for the "default" text preference. Every write is preceded by a
 * comparison, so folding a list whose values the text part already holds
 * allocates nothing.
 */
#include "update/text_font_folding.h"

#include <cmath>

#include "attributes/text_font.h"
#include "runtime/object.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

/* Degrees in a radian, as the text path rotation has always used. */
constexpr float DEGREES_PER_RADIAN = 57.29578f;

/* The nine on-off options and the text part's words that hold them (-1
 * on, 0 off). */
struct tt_text_flag {
    // The same bit is tested in two words of the attribute: in mask it says the option is set at
    // all, in values it says whether it is on.
    uint32_t bit;
    // A pointer to member, so that one loop can reach whichever word of the text part a row names.
    int32_t tt_text_rendition::*word;
};
// Both already_holds and rendition_apply_text_font walk this table, so a row added here is
// compared and copied alike. An option handled in only one of the two would either be lost or
// cause a needless copy.
constexpr tt_text_flag text_flags[] = {
    {TEXT_FONT_EVEN_SPACING, &tt_text_rendition::even_spacing},
    {TEXT_FONT_UNIFORM_SPACING, &tt_text_rendition::uniform_spacing},
    {TEXT_FONT_OUTLINE, &tt_text_rendition::outline},
    {TEXT_FONT_UNDERLINE, &tt_text_rendition::underline},
    {TEXT_FONT_STRIKETHROUGH, &tt_text_rendition::strikethrough},
    {TEXT_FONT_FILL_EDGES, &tt_text_rendition::fill_edges},
    {TEXT_FONT_OVERLINE, &tt_text_rendition::overline},
    {TEXT_FONT_BOLD, &tt_text_rendition::bold},
    {TEXT_FONT_ITALIC, &tt_text_rendition::italic},
};

/* "default" as a preference: the display's text preference. */
uint8_t resolve_preference(const tt_net_rendition *rendition, uint8_t choice)
{
    // Explicit choices pass through untouched; only "default" depends on the display.
    if (choice != TEXT_PREFER_DEFAULT)
        return choice;
    const tt_display *display = rendition->display;
    if (!display)
        return TEXT_PREFER_BITMAP;
    // The lookup has two steps: the display's own preference, then its default when the first is
    // itself "default". Whatever is not outline after that counts as bitmap.
    int32_t preference = display->options.text_preference;
    if (preference == TEXT_PREFERENCE_DEFAULT)
        preference = display->options.default_text_preference;
    return preference == TEXT_PREFERENCE_OUTLINE ? TEXT_PREFER_OUTLINE : TEXT_PREFER_BITMAP;
}

/* The rotation a text part takes: the attribute's angle, or, following
 * the path, the path's angle (the part's own when the path is null). */
float rotation_of(const tt_text_rendition *text, const tt_text_font *font, bool follows)
{
    if (!follows)
        return font->rotation;
    // A path of (0, 0) has no direction, hence the test. A path of (0, 1) gives atan2(1, 0) =
    // 1.5708 radians, which is 90 degrees.
    if (text->path[0] != 0.0f || text->path[1] != 0.0f)
        return std::atan2(text->path[1], text->path[0]) * DEGREES_PER_RADIAN;
    return text->rotation;
}

bool follows_path(const tt_text_font *font)
{
    // The bit must be set in both words. A follow bit in values without its mask bit is ignored,
    // and the rotation is then taken as a fixed angle.
    return (font->mask & font->values & TEXT_FONT_FOLLOW_PATH) != 0;
}

/* Whether every option the attribute sets already holds in the part. */
bool already_holds(const tt_net_rendition *rendition, const tt_text_font *f)
{
    // The rendition must already have a text part here, as it is read without a test.
    const tt_text_rendition *t = rendition->text;
    const uint32_t m = f->mask;
    // A number and its units are compared as a pair, since the same number in other units is
    // another size.
    if ((m & TEXT_FONT_SIZE) && (t->size != f->size || t->size_units != f->size_units))
        return false;
    if ((m & TEXT_FONT_SIZE_TOLERANCE) &&
        (t->size_tolerance != f->size_tolerance || t->size_tolerance_units != f->size_tolerance_units))
        return false;
    if ((m & TEXT_FONT_TRANSFORMS) && t->transforms_mode != f->transforms)
        return false;
    if ((m & TEXT_FONT_WIDTH_SCALE) && t->width_scale != f->width_scale)
        return false;
    if ((m & TEXT_FONT_LINE_SPACING) && t->line_spacing != f->line_spacing)
        return false;
    if ((m & TEXT_FONT_SLANT) && t->slant != f->slant)
        return false;
    if ((m & TEXT_FONT_EXTRA_SPACE) && (t->extra_space != f->extra_space || t->extra_space_units != f->extra_space_units))
        return false;
    if ((m & TEXT_FONT_GREEKING_LIMIT) &&
        (t->greeking_limit != f->greeking_limit || t->greeking_units != f->greeking_limit_units))
        return false;
    if ((m & TEXT_FONT_GREEKING_MODE) && t->greeking_mode != f->greeking_mode)
        return false;
    // The word must equal -1 or 0 exactly, so a part holding 1 for "on" counts as different and is
    // rewritten as -1.
    for (const tt_text_flag &flag : text_flags)
        if ((m & flag.bit) && t->*flag.word != ((f->values & flag.bit) ? -1 : 0))
            return false;
    if (m & TEXT_FONT_RENDERER) {
        // An unset choice leaves the part's own entry in force, so it cannot make the two differ.
        for (int i = 0; i < 2; ++i)
            if (f->renderers[i] != TEXT_FONT_CHOICE_UNSET && t->renderers[i] != f->renderers[i])
                return false;
        // Units of zero mean that no cutoff is given, and the part then keeps the one it has.
        if (f->renderer_cutoff_units &&
            (t->renderer_limit != f->renderer_cutoff || t->renderer_limit_units != f->renderer_cutoff_units))
            return false;
    }
    // The part stores resolved preferences, so the attribute's choice is resolved before
    // comparing. If the display's preference changes, folding the same attribute can therefore
    // find a difference again.
    if (m & TEXT_FONT_PREFERENCE) {
        for (int i = 0; i < 2; ++i)
            if (f->preferences[i] != TEXT_FONT_CHOICE_UNSET &&
                t->preferences[i] != resolve_preference(rendition, f->preferences[i]))
                return false;
        if (f->preference_cutoff_units &&
            (t->preference_limit != f->preference_cutoff || t->preference_limit_units != f->preference_cutoff_units))
            return false;
    }
    if (m & TEXT_FONT_ROTATION) {
        const bool follows = follows_path(f);
        // Exact float comparison works because the same path gives the same angle each time, so a
        // repeated fold finds the value it stored.
        if ((t->rotation_follows_path != 0) != follows || t->rotation != rotation_of(t, f, follows))
            return false;
    }
    // A different attribute with an equal name list counts as already held. The lists are compared
    // only when the pointers differ and the held object really is a text font attribute.
    if (f->names && t->font != &f->header) {
        const tt_text_font *held =
            t->font && t->font->type == TYPE_TEXT_FONT ? reinterpret_cast<const tt_text_font *>(t->font) : nullptr;
        if (!held || !equal_font_name_lists(held->names, f->names))
            return false;
    }
    return true;
}

} // namespace

tt_net_rendition *rendition_apply_text_font(tt_net_rendition *rendition, const tt_object_header *attribute)
{
    if (!rendition || !attribute || attribute->type != TYPE_TEXT_FONT)
        return rendition;
    const auto *f = reinterpret_cast<const tt_text_font *>(attribute);
    // This test has to come before modify_text_rendition, which may copy; it is what keeps an
    // unchanged fold free of allocation.
    if (already_holds(rendition, f))
        return rendition;

    rendition = modify_text_rendition(rendition);
    // The text part is fetched again from the answered rendition, because the modifier may have
    // put a new root or part in place of the one compared above.
    tt_text_rendition *t = rendition->text;
    const uint32_t m = f->mask;
    if (m & TEXT_FONT_SIZE) {
        t->size = f->size;
        t->size_units = f->size_units;
    }
    if (m & TEXT_FONT_SIZE_TOLERANCE) {
        t->size_tolerance = f->size_tolerance;
        t->size_tolerance_units = f->size_tolerance_units;
    }
    if (m & TEXT_FONT_TRANSFORMS)
        t->transforms_mode = f->transforms;
    if (m & TEXT_FONT_WIDTH_SCALE)
        t->width_scale = f->width_scale;
    if (m & TEXT_FONT_LINE_SPACING)
        t->line_spacing = f->line_spacing;
    if (m & TEXT_FONT_SLANT)
        t->slant = f->slant;
    if (m & TEXT_FONT_EXTRA_SPACE) {
        t->extra_space = f->extra_space;
        t->extra_space_units = f->extra_space_units;
    }
    if (m & TEXT_FONT_GREEKING_LIMIT) {
        t->greeking_limit = f->greeking_limit;
        t->greeking_units = f->greeking_limit_units;
    }
    if (m & TEXT_FONT_GREEKING_MODE)
        t->greeking_mode = f->greeking_mode;
    for (const tt_text_flag &flag : text_flags)
        if (m & flag.bit)
            t->*flag.word = (f->values & flag.bit) ? -1 : 0;
    if (m & TEXT_FONT_RENDERER) {
        for (int i = 0; i < 2; ++i)
            if (f->renderers[i] != TEXT_FONT_CHOICE_UNSET)
                t->renderers[i] = f->renderers[i];
        if (f->renderer_cutoff_units) {
            t->renderer_limit = f->renderer_cutoff;
            t->renderer_limit_units = f->renderer_cutoff_units;
        }
    }
    if (m & TEXT_FONT_PREFERENCE) {
        for (int i = 0; i < 2; ++i)
            if (f->preferences[i] != TEXT_FONT_CHOICE_UNSET)
                t->preferences[i] = resolve_preference(rendition, f->preferences[i]);
        if (f->preference_cutoff_units) {
            t->preference_limit = f->preference_cutoff;
            t->preference_limit_units = f->preference_cutoff_units;
        }
    }
    if (m & TEXT_FONT_ROTATION) {
        const bool follows = follows_path(f);
        // The rotation is worked out from the part's path and its present angle, so it is read
        // before being overwritten.
        t->rotation = rotation_of(t, f, follows);
        t->rotation_follows_path = follows ? -1 : 0;
    }
    // The names are not governed by a mask bit. When another option has forced the write, an
    // attribute with equal names still replaces the one held.
    if (f->names && t->font != attribute) {
        // The part counts the attribute it draws with; the counts of
        // database objects move inside the reference-count section.
        tt_object_header *held = t->font;
        // The new attribute is counted and stored before the old one is released, so the part does
        // not point at a released object at any moment.
        add_reference(const_cast<tt_object_header *>(attribute));
        t->font = const_cast<tt_object_header *>(attribute);
        release_reference(held);
    }
    // Reached after every real change, even one of rotation alone, so the selected font does not
    // outlive the options it was chosen by.
    t->cached_font = nullptr;
    t->cached_font_data = 0;
    t->name_index = 0;
    t->fallback = 0;
    return rendition;
}
