/*
 * EDbUserOptions.cpp - the two user-option stores of a segment and the
 * wrapper that combines them.
 *
 * An option is written as the name, "=" and the value between back quotes
 * with every back quote inside it doubled; read back, the core answers the
 * value with its quotes, the manager takes the outer two away and the
 * doubling is undone here, so a value reads back exactly as it was set
 * whatever commas, equals signs, parentheses or quotes it holds. Whether an
 * option is set is decided by the names of the store's items alone, read
 * with their quotes, so that text inside another option's value never
 * counts.
 */
#include "graphics/manager/EDbUserOptions.h"

#include <string>
#include <string_view>

#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/attribute_support.h"
#include "graphics/manager/option_items.h"

namespace {

/* How close, in units in the last place, an older option text must lie to
 * the origin. */
constexpr int kOriginUlps = 2000;

/* Whether the option text `options` holds an item named `name` (ignoring
 * case) that has a value. A text whose quotes or parentheses do not close
 * holds none. */
bool names_option(EString const &options, EString const &name)
{
    std::u16string const text = options.GetAsUTF16();
    bool balanced = true;
    std::vector<std::u16string_view> const items = option_items::split(std::u16string_view(text), &balanced);
    if (!balanced)
        return false;
    for (std::u16string_view item : items) {
        bool has_value = false;
        std::u16string const item_name = option_items::item_name(item, &has_value);
        if (has_value && !item_name.empty() && EString(item_name).CompareNoCase(name) == 0)
            return true;
    }
    return false;
}

/* A value as the store answers it (outer back quotes already taken away)
 * with its doubled back quotes read as one, in the value's own form. */
EString undoubled(EString const &shown)
{
    if (shown.IsUnicode()) {
        std::u16string const wide = shown.GetAsUTF16();
        return EString(option_items::unquoted_inside(std::u16string_view(wide)));
    }
    std::string const narrow = shown.GetAsMBCS();
    return EString(option_items::unquoted_inside(std::string_view(narrow)));
}

} // namespace

/* ---- the narrow store ---- */

EDbAtUserOptions::EDbAtUserOptions(EDbEnSegment const &segment)
    : EDbAttribute(UserOptionsAttribute, segment, EString("user options"))
{
}

bool EDbAtUserOptions::IsAttributeSet() const
{
    if (!EDbAttribute::IsAttributeSet())
        return false;
    int32_t length = 0;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_User_Options_Length(&length); });
    return length > 0;
}

bool EDbAtUserOptions::IsOptionSet(EString const &name) const
{
    if (!IsAttributeSet() || name.RequiresUnicode())
        return false;
    EString options;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_User_Options(options); });
    return names_option(options, name);
}

EString EDbAtUserOptions::GetOption(EString const &name) const
{
    EString value;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_One_User_Option(name.GetAsMBCS(), value); });
    return undoubled(value);
}

void EDbAtUserOptions::SetOption(EString const &name, EString const &value) const
{
    std::string item = name.GetAsMBCS();
    item += '=';
    item += option_items::quoted_value(std::string_view(value.GetAsMBCS()));
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_User_Options(item.c_str()); });
}

void EDbAtUserOptions::UnSetOption(EString const &name) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_User_Option(name.GetAsMBCS()); });
}

EString EDbAtUserOptions::GetAllOptions() const
{
    EString options;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_User_Options(options); });
    return options;
}

/* ---- the unicode store ---- */

EDbAtUnicodeOptions::EDbAtUnicodeOptions(EDbEnSegment const &segment)
    : EDbAttribute(UnicodeOptionsAttribute, segment, EString("user options"))
{
}

bool EDbAtUnicodeOptions::IsAttributeSet() const
{
    if (!EDbAttribute::IsAttributeSet())
        return false;
    int32_t length = 0;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_Unicode_Options_Length(&length); });
    return length > 0;
}

bool EDbAtUnicodeOptions::IsOptionSet(EString const &name) const
{
    if (!IsAttributeSet())
        return false;
    EString options;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_Unicode_Options(options); });
    return names_option(options, name);
}

EString EDbAtUnicodeOptions::GetOption(EString const &name) const
{
    EString value;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_One_Unicode_Option(name, value); });
    return undoubled(value);
}

void EDbAtUnicodeOptions::SetOption(EString const &name, EString const &value) const
{
    std::u16string item = name.GetAsUTF16();
    item += u'=';
    item += option_items::quoted_value(std::u16string_view(value.GetAsUTF16()));
    EString const text(item);
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Unicode_Options(text); });
}

void EDbAtUnicodeOptions::UnSetOption(EString const &name) const
{
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_UnSet_One_Unicode_Option(name); });
}

EString EDbAtUnicodeOptions::GetAllOptions() const
{
    EString options;
    on_set_attribute(*this, [&](ITolvarManager *m) { m->TC_Show_Unicode_Options(options); });
    return options;
}

/* ---- both stores ---- */

EDbUserOptions::EDbUserOptions(EDbEnSegment const &segment) : mUserOptions(segment), mUnicodeOptions(segment) {}

bool EDbUserOptions::IsOptionSet(EString const &name) const
{
    return mUserOptions.IsOptionSet(name) || mUnicodeOptions.IsOptionSet(name) ||
           ConvertTextSegmentOption(name, true);
}

bool EDbUserOptions::GetOption(EString const &name, EString &value) const
{
    if (mUserOptions.IsOptionSet(name)) {
        value = mUserOptions.GetOption(name);
        return true;
    }
    if (mUnicodeOptions.IsOptionSet(name)) {
        value = mUnicodeOptions.GetOption(name);
        return true;
    }
    // The older form is converted once; asking again reads the option it
    // became (the subsegment is gone, so this does not go round again).
    if (ConvertTextSegmentOption(name, true))
        return GetOption(name, value);
    return false;
}

void EDbUserOptions::Set(EString const &text) const
{
    int const equals = text.Find(EString("="));
    if (equals < 0)
        return;
    SetOption(text.Left(equals), text.Mid(equals + 1));
}

void EDbUserOptions::SetOption(EString const &name, EString const &value) const
{
    UnSetOption(name);
    if (name.RequiresUnicode() || value.RequiresUnicode())
        mUnicodeOptions.SetOption(name, value);
    else
        mUserOptions.SetOption(name, value);
}

void EDbUserOptions::UnSetOption(EString const &name) const
{
    if (mUserOptions.IsOptionSet(name))
        mUserOptions.UnSetOption(name);
    if (mUnicodeOptions.IsOptionSet(name))
        mUnicodeOptions.UnSetOption(name);
    ConvertTextSegmentOption(name, false);
}

bool EDbUserOptions::ConvertTextSegmentOption(EString const &name, bool convert) const
{
    EDbEnSegment const &segment = mUserOptions.GetSegment();
    if (!segment.DoesSubSegmentExist(name))
        return false;
    EDbEnSegment holder = segment.GetSubSegment(name);
    EDbEntityVec texts;
    holder.EntitySearch(texts, EDbEntity::TextType, EString("."));
    EDbEntity const *first = texts.GetAt(0);
    if (!first)
        return false;
    EDbEnText const text(first->GetID());
    if (!text.GetPosition().Equals(EGeoPoint(0.0f, 0.0f, 0.0f), kOriginUlps))
        return false;
    if (convert) {
        EString const value = text.GetText();
        holder.Delete();
        SetOption(name, value);
    } else {
        holder.Delete();
    }
    return true;
}
