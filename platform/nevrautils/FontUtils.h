/*
 * FontUtils.h - the text font of a segment, the box a text needs, the
 * English name of a font, and the clean-up of font option strings.
 *
 * Sizes are measured by the graphics core (TC_Compute_Text_Extent) in the
 * display's text units; until the driver answers text extents, they are 0.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class PLATFORM_EXPORT FontUtils {
public:
    /* Reads the inherited text font of the segment of key through the
     * thread's manager: its first font name into name (quotes removed;
     * empty when none is set) and its size, answered in the unit `unit`
     * names: 0 points, 1 pixels, 2 window-relative, 3 object-relative
     * ("oru"), other values as 3. A size in another unit than the one asked
     * for, or no size at all, answers 0. A key that names no segment
     * answers 0 with an empty name. */
    static float FindFontNameAndSize(TC_Key key, EString &name, int unit);

    /* The width and height the text needs at size (object-relative units)
     * in the font: each line ("\n" separates them) is measured by the core
     * (TC_Compute_Text_Extent) in a scratch segment below the open segment
     * that sets the font at that size; the widest line gives the width,
     * the lines' heights add up; the core's window units are turned into
     * the units of the size (one line's height being the size), so the
     * box scales with the text on screen and is the same however large
     * the window. The scratch segment is deleted again. 0
     * for an empty text, without a manager, and while the core answers no
     * extents. */
    static void CalcTextBox(const EString &text, float size, float &width, float &height, const EString &font);

    /* The English name of a font family: the family name with the
     * suffixes the markup font specification adds removed ("-GDI-VECTOR",
     * "-ITALIC", "-BOLD", without regard to case) and quotes trimmed. */
    static EString GetEnglishFontName(const EString &font);
};

class PLATFORM_EXPORT EFontMapper {
public:
    /* Rewrites a text font option string (as TC_Show_Text_Font answers it)
     * so that it can be set again: every font name in a "name=" value is
     * put in single quotes (a quote inside the name doubled), and quotes
     * around names that have them already are kept as they are. Other
     * options are left alone. Answers the rewritten text. */
    static EString FixQuotesOnFontString(const EString &text);
};
