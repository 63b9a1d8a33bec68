/*
 * display_records.h - the component records a comment keeps of how each
 * component of an assembly looked when the comment was made, as texts:
 *
 *   path=NAME[,vis=on|off][,transmission=T][,color=R G B]
 *       [,displaymode=MODE[,edgesinshaded=VALUE]]
 *       [,texname=NAME,texangle=ANGLE,texscale=SCALE]
 *       [,translation=X Y Z | ,matrix=M0 M1 ... M15]
 *
 * NAME is the component segment's last name. A value holding a comma,
 * "=" or a quote is written in double quotes, with a quote inside doubled.
 * Numbers are separated by blanks and read in the "C" numeric locale
 * whatever the process locale.
 * The records arrive from ".markup" files, so the reader takes any text.
 * Nothing here touches the scene.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace nevraview {

/* What one record asks of its component; each part only when its has_
 * flag is set. */
struct ComponentRecord {
    std::string path;
    bool has_visibility = false;
    bool visible = true;
    bool has_transmission = false;
    float transmission = 0;
    bool has_color = false;
    float color[3] = {0, 0, 0};
    bool has_display_mode = false;
    std::string display_mode;
    std::string edges_in_shaded;
    bool has_texture = false;
    std::string texture_name, texture_angle, texture_scale;
    bool has_translation = false;
    float translation[3] = {0, 0, 0};
    bool has_matrix = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

/* Reads a record of length bytes. Parts are "name=value" separated by
 * commas (a value in quotes, '"', "'" or "`", may hold commas, and reads
 * without its quotes), names compared without regard to case, in any
 * order. The record
 * is whole when: "path" is there and not empty; "vis" is "on" or "off"
 * (any case); "transmission" is one finite number, "color" three,
 * "translation" three and "matrix" sixteen, with nothing else in the value;
 * "displaymode" is not empty and "edgesinshaded" comes only with it;
 * "texname", "texangle" and "texscale" come together (the angle and scale
 * are kept as text and may be empty); "translation" and "matrix" do not
 * come together; no part is repeated and no other part is there. True and
 * record filled for a whole record; false (record untouched) for any other
 * text, so that a damaged record applies nothing. */
PLATFORM_EXPORT bool ParseComponentRecord(char const *text, size_t length, ComponentRecord *record);

/* One part of a record: its name and its value. */
struct ComponentRecordPart {
    std::string name;
    std::string value;
};

/* Reads a record given as its parts (names and values already split, as
 * the scene keeps them; a value may then hold commas), with the rules of
 * ParseComponentRecord. */
PLATFORM_EXPORT bool ParseComponentRecordParts(std::vector<ComponentRecordPart> const &parts,
                                               ComponentRecord *record);

} // namespace nevraview
