/*
 * section_definition.h - the stored definition of a section plane, the
 * text the plane keeps as the "definition" user option of its segment,
 * read and written without a view or a graphics manager.
 *
 * The text reads
 *   "offset.x offset.y offset.z normal.x normal.y normal.z side#centre.x
 *    centre.y centre.z#grid hidden#cut faces shown"
 * with six decimals for every number and 1 or 0 for the flags. Texts
 * arrive from ".markup" files with comments of any length.
 */
#pragma once

#include <string>

#include "platform/base/export.h"

struct SectionDefinition {
    float offset[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    bool side = false;
    float centre[3] = {0, 0, 0};
    bool gridHidden = false;
    bool cutFacesShown = false;
};

/* Reads text into definition. The parts between "#" signs count with
 * empty ones skipped: the first gives the offset, the normal and the side
 * (a value above 0 is true), the second, when it reads as three numbers,
 * the centre (kept as definition holds it otherwise), the third the grid
 * flag (hidden when nonzero, shown without it). The cut-face flag is never
 * read: the view says whether cut faces show. False, definition untouched,
 * for a null text or one whose first part does not give seven numbers.
 * The text is read where it lies, whatever its length. */
REDLINE_EXPORT bool ParseSectionDefinition(char const *text, SectionDefinition &definition);

/* The text of definition as the plane stores it (without the option
 * name). */
REDLINE_EXPORT std::string FormatSectionDefinition(SectionDefinition const &definition);
