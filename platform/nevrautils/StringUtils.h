/*
 * StringUtils.h - text helpers of the viewer's interface: bar-separated
 * resource texts, numbers in the user's language, right-to-left text of
 * old markup files and the user-interface language.
 *
 * The user's language is read from the environment in the form
 * "ll_CC.codeset@modifier": for the interface LC_ALL, then LC_MESSAGES,
 * then LANG; for numbers LC_ALL, then LC_NUMERIC, then LANG. "C",
 * "POSIX", unset and unknown languages mean US English.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class PLATFORM_EXPORT StringUtils {
public:
    /* Each "|" of text becomes a line break "\n", in place. */
    static void ReplaceBarsWithNewlines(EString &text);
    /* Rewrites a number formatted in the C locale (digits, "." as the
     * decimal point, optional sign, exponent and trailing unit text) in
     * place so that its decimal point is the user's language's (","
     * for the languages that write one). Text without a decimal point
     * between digits is left alone. */
    static void ConvertNumericStringToCurrentLanguage(EString &text);
};

class PLATFORM_EXPORT Utils {
public:
    /* Converts length UTF-16 units of right-to-left text in as old markup
     * files store it (logical order) into display order: each line is
     * mirrored, and within it every stretch of left-to-right characters
     * (letters of other scripts and digits, with the blanks and
     * punctuation between them) keeps its inner order. out receives the
     * length units and a terminator (it must hold length + 1). With
     * reverse_lines the lines ("\n"-separated) come in reverse order.
     * Answers the number of units written, or 0 on failure: a null
     * pointer, a length below 1, or text holding no right-to-left letter
     * (Hebrew, Arabic and their neighbours; the caller then reverses the
     * text itself). */
    static int ConvertR2L4OldData(char16_t *out, const char16_t *in, int length, bool reverse_lines);

    /* The user-interface language as a language id: the primary language
     * in the low 10 bits and the sub-language in the bits above (English
     * (US) 0x0409, Chinese simplified 0x0804, Chinese traditional 0x0404,
     * Hebrew 0x040D, Japanese 0x0411, Korean 0x0412 ...). */
    static uint16_t GetSystemDefaultUILanguge();
    /* The same for a locale name such as "zh_CN.UTF-8" (for tests and for
     * callers that know the locale). */
    static uint16_t LanguageIdFromLocale(const char *locale);

    /* Opens topic of help file. There is no help viewer: the file and the
     * topic are written to stderr and kept for LastHelpTopic. The two flags
     * (show the contents, keep the window on top) change nothing here.
     * Answers true. */
    static bool DisplayHelpTopic(const EString &file, const EString &topic, bool contents, bool on_top);
    /* The file and topic of the last DisplayHelpTopic, and how many there
     * were. */
    static int LastHelpTopic(EString &file, EString &topic);
};
