/*
 * motion_assembly.h - an assembly for tests that move components: three
 * components whose bodies are the fixture generator's box with its hole
 * (part_box; faces with their plane, straight edges and the hole's two
 * circular edges).
 *
 * - "assem1": the box about the origin, no matrix of its own;
 * - "assem2": translated by kOffset2 (a modelling matrix of its own);
 * - "group/assem3": the group turned 90 degrees about z and then moved by
 *   kGroupOffset, the component itself without a matrix, so that moves
 *   of assem3 have to pass through its parent's frame.
 */
#pragma once

#include "tools/make_sample_tsf/sample_document.h"

namespace motion_assembly {

inline constexpr float kOffset2[3] = {0.2f, 0.0f, 0.0f};
inline constexpr float kGroupOffset[3] = {-0.2f, 0.0f, 0.0f};

/* Writes the assembly to file; true when written. */
inline bool write(char const *file)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = assembly");
    TC_Open_Segment("sheet");
    TC_Open_Segment("assem1");
    TC_Open_Segment("body0");
    sample_document::insert_box_body();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("assem2");
    TC_Translate_Object(kOffset2[0], kOffset2[1], kOffset2[2]);
    TC_Open_Segment("body0");
    sample_document::insert_box_body();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("group");
    TC_Rotate_Object(0, 0, 90);
    TC_Translate_Object(kGroupOffset[0], kGroupOffset[1], kGroupOffset[2]);
    TC_Open_Segment("assem3");
    TC_Open_Segment("body0");
    sample_document::insert_box_body();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file, sample_document::kExactPoints);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

} // namespace motion_assembly
