/*
 * explode_assembly.h - a generated assembly to explode, in plain units
 * below the configuration's container "sheet":
 *
 * - "assemA", plate A: x and y from -10 to 10, z from 0 to 2, with a hole
 *   of radius 1 along z through (0, 0) (axis from the top down);
 * - "assemB", plate B lying on A: the same plate from z = 2 to 4, its hole
 *   on the same axis;
 * - "assemBolt", a bolt through both holes: x and y from -1 to 1, z from
 *   -2 to 5, its cylinder (radius 1) on the holes' axis;
 * - "assemRod", a rod three times longer in X than across: x from 4 to 16,
 *   y from -2 to 2, z from 3 to 7, reaching into plate B.
 *
 * The union of the boxes runs from (-10, -10, -2) to (16, 10, 7): the
 * assembly centre is (3, 0, 2.5).
 */
#pragma once

#include <initializer_list>
#include <string>

#include "tools/make_sample_tsf/sample_document.h"

namespace explode_assembly {

struct Box {
    float lo[3];
    float hi[3];
};

inline constexpr Box kPlateA{{-10, -10, 0}, {10, 10, 2}};
inline constexpr Box kPlateB{{-10, -10, 2}, {10, 10, 4}};
inline constexpr Box kBolt{{-1, -1, -2}, {1, 1, 5}};
inline constexpr Box kRod{{4, -2, 3}, {16, 2, 7}};

/* A body "body0" in the open segment: the box's shell and, with a hole,
 * a hole face along z through (0, 0) from top down. */
inline void insert_body(Box const &b, bool hole, float top, float bottom)
{
    TC_Open_Segment("body0");
    float const p[8][3] = {{b.lo[0], b.lo[1], b.lo[2]}, {b.hi[0], b.lo[1], b.lo[2]}, {b.hi[0], b.hi[1], b.lo[2]},
                           {b.lo[0], b.hi[1], b.lo[2]}, {b.lo[0], b.lo[1], b.hi[2]}, {b.hi[0], b.lo[1], b.hi[2]},
                           {b.hi[0], b.hi[1], b.hi[2]}, {b.lo[0], b.hi[1], b.hi[2]}};
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
    TC_Insert_Shell(8, &p[0][0], 30, faces);
    if (hole) {
        TC_Open_Segment("face0");
        std::string const options = "facetype=cylinder, axisstart=" + sample_document::numbers_text({0, 0, top}) +
                                    ", axisend=" + sample_document::numbers_text({0, 0, bottom}) +
                                    ", diameter=" + sample_document::numbers_text({2}) + ", hole=1";
        TC_Set_User_Options(options.c_str());
        TC_Close_Segment();
    }
    TC_Close_Segment();
}

/* One component: its path below "sheet" (a subassembly's components
 * below it, "subassem1/assemX"), its body's box and whether the body has
 * a hole along z through (0, 0). */
struct Part {
    char const *path;
    Box box;
    bool hole;
};

/* Writes an assembly of parts to file; true when written. */
inline bool write_parts(char const *file, std::initializer_list<Part> parts)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = assembly");
    TC_Open_Segment("sheet");
    for (Part const &part : parts) {
        TC_Open_Segment(part.path);
        insert_body(part.box, part.hole, part.box.hi[2], part.box.lo[2]);
        TC_Close_Segment();
    }
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file, sample_document::kExactPoints);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

/* Writes the plates, bolt and rod to file. */
inline bool write(char const *file)
{
    return write_parts(file, {{"assemA", kPlateA, true},
                              {"assemB", kPlateB, true},
                              {"assemBolt", kBolt, true},
                              {"assemRod", kRod, false}});
}

} // namespace explode_assembly
