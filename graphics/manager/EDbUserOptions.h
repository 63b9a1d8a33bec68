/*
 * EDbUserOptions.h - a segment's user options: the application's own named
 * values, kept by the graphics core in two stores per segment, the narrow
 * user options and the unicode options (UTF-16) for names or values that
 * need wide characters.
 *
 * EDbAtUserOptions and EDbAtUnicodeOptions wrap one store each (the pattern
 * of EDbAttribute.h, guards V and S as marked); EDbUserOptions, which
 * EDbEnSegment::UserOptions() hands out, combines both: it picks the store
 * by the characters of the name and value, looks in both when reading, and
 * converts the older form of an option (a subsegment named after it that
 * holds the value as one text at the origin) into a user option.
 *
 * The wrappers write an option as the name, "=" and the value between back
 * quotes, a back quote inside the value doubled (the core's grammar reads a
 * doubled quote as one), so that commas, equals signs, parentheses and
 * quotes of a value stay inside it; GetOption undoes the doubling and
 * answers exactly the value that was set. A name the grammar cannot hold
 * as it is (one with a comma, an equals sign, a quote or a parenthesis, or
 * blanks at its ends) is written between back quotes too.
 */
#pragma once

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EString.h"

/* "user options", the narrow store. */
class TOLVAR_EXPORT EDbAtUserOptions : public EDbAttribute {
public:
    explicit EDbAtUserOptions(EDbEnSegment const &segment);

    /* V; the store holds something: the base test, then
     * TC_Show_User_Options_Length above 0. */
    bool IsAttributeSet() const override;
    /* Whether an option of that name with a value is set, decided by the
     * names of the store's options (ignoring case); never by text inside a
     * value. False when the store is empty and for a name that needs wide
     * characters. */
    bool IsOptionSet(EString const &name) const;
    /* V, S; the value of the option (TC_Show_One_User_Option); empty when
     * it is not set. */
    EString GetOption(EString const &name) const;
    /* V; sets the option to value (TC_Set_User_Options). */
    void SetOption(EString const &name, EString const &value) const;
    /* V, S; TC_UnSet_One_User_Option(name). */
    void UnSetOption(EString const &name) const;
    /* V, S; the store's options as one text (TC_Show_User_Options). */
    EString GetAllOptions() const;
};

/* "user options", the unicode store; names and values go to the manager as
 * EStrings, their wide text kept. */
class TOLVAR_EXPORT EDbAtUnicodeOptions : public EDbAttribute {
public:
    explicit EDbAtUnicodeOptions(EDbEnSegment const &segment);

    /* V; the base test, then TC_Show_Unicode_Options_Length above 0. */
    bool IsAttributeSet() const override;
    /* As EDbAtUserOptions::IsOptionSet over the unicode store. */
    bool IsOptionSet(EString const &name) const;
    /* V, S; TC_Show_One_Unicode_Option. */
    EString GetOption(EString const &name) const;
    /* V; TC_Set_Unicode_Options of the item. */
    void SetOption(EString const &name, EString const &value) const;
    /* V, S; TC_UnSet_One_Unicode_Option(name). */
    void UnSetOption(EString const &name) const;
    /* V, S; TC_Show_Unicode_Options. */
    EString GetAllOptions() const;
};

/* Both stores of one segment wrapper (which must outlive this value). */
class TOLVAR_EXPORT EDbUserOptions {
public:
    explicit EDbUserOptions(EDbEnSegment const &segment);

    /* True when the user store has the name, else when the unicode store
     * has it, else when an older text subsegment of that name converts. */
    bool IsOptionSet(EString const &name) const;
    /* The value from the user store, else from the unicode store, else
     * from a converted text subsegment, and true; false with value
     * untouched when the option is set nowhere. */
    bool GetOption(EString const &name, EString &value) const;
    /* Splits text at its first "=" into name and value and sets that; a
     * text without "=" changes nothing. */
    void Set(EString const &text) const;
    /* Removes the option everywhere, then stores it in the unicode store
     * when the name or the value needs wide characters, else in the user
     * store. */
    void SetOption(EString const &name, EString const &value) const;
    /* Removes the option from both stores and deletes an older text
     * subsegment of that name. */
    void UnSetOption(EString const &name) const;

private:
    /* The older form of the option: when the segment has a subsegment named
     * `name` whose first text lies at (0, 0, 0), converts it (convert true:
     * deletes the subsegment and sets the text as the option) or deletes it
     * (convert false), and answers true; false otherwise, changing
     * nothing. */
    bool ConvertTextSegmentOption(EString const &name, bool convert) const;

    EDbAtUserOptions mUserOptions;
    EDbAtUnicodeOptions mUnicodeOptions;
};
