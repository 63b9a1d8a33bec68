/*
 * sample_document.h - documents in the viewer's document layout
 * (docs/document-layout.md), written as TSF files: the sample document
 * and a document holding the benchmarks' sphere grid. Shared by the
 * make_sample_tsf tool, the viewer's tests and its benchmark.
 */
#pragma once

#include "bench/core/sphere_grid.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace sample_document {

/* The cube of side 2 about the origin, its faces red, its edges off (the
 * middle of a face stays the face's colour). */
inline void insert_cube()
{
    float const points[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                            -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    // Outward faces: -z, +z, -y, +y, -x, +x.
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                             4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
    TC_Open_Segment("cube");
    TC_Set_Color("faces = red");
    TC_Set_Visibility("edges = off");
    TC_Insert_Shell(8, points, static_cast<int32_t>(sizeof faces / sizeof faces[0]), faces);
    TC_Close_Segment();
}

inline void insert_sample_container()
{
    insert_cube();
    float const ring[] = {-1.5f, -1.5f, 0, 1.5f, -1.5f, 0, 1.5f, 1.5f, 0, -1.5f, 1.5f, 0, -1.5f, -1.5f, 0};
    TC_Set_Color("lines=yellow, text=white");
    TC_Insert_Polyline(5, ring);
    TC_Insert_Text(0, -1.3, 0, "Nevra sample");
}

inline void insert_sphere_container(int n)
{
    bench_shell const shell = make_sphere_grid(n);
    TC_Set_Color("faces=red");
    TC_Set_Visibility("edges = off");
    TC_KInsert_Shell(shell.point_count, shell.points.data(), static_cast<int32_t>(shell.faces.size()),
                     shell.faces.data());
}

/* Writes the sample document (sphere 0) or a document holding the sphere
 * grid of sphere x sphere points to file; true when the file was written.
 * The document's tree is built below a scratch segment, which the file
 * does not name (a reader puts its contents below its model), and deleted
 * again. */
inline bool write(char const *file, int sphere = 0)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = part");
    TC_Open_Segment("sheet");
    if (sphere)
        insert_sphere_container(sphere);
    else
        insert_sample_container();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

} // namespace sample_document
