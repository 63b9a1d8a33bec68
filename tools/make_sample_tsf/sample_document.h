/*
 * sample_document.h - documents in the viewer's document layout
 * (docs/document-layout.md), written as TSF files: the sample document
 * and a document holding the benchmarks' sphere grid. Shared by the
 * make_sample_tsf tool, the viewer's tests and its benchmark; and the
 * version-2 documents: an assembly with components and a drawing with
 * layers.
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

/* A cube of side 2 about centre in the open segment. */
inline void insert_cube_at(float x, float y, float z)
{
    float const unit[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    float points[24];
    for (int i = 0; i < 8; ++i) {
        points[3 * i] = unit[3 * i] + x;
        points[3 * i + 1] = unit[3 * i + 1] + y;
        points[3 * i + 2] = unit[3 * i + 2] + z;
    }
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                             4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
    TC_Insert_Shell(8, points, static_cast<int32_t>(sizeof faces / sizeof faces[0]), faces);
}

/* The assembly's components (docs/document-layout.md, version 2):
 * "assem1", a red cube about the origin; "group/assem2", a green cube at
 * x = 3 whose faces let a fifth of the light through; "assem3", a blue
 * cube at x = -3, hidden by default, with a texture. Each shows its
 * declared default look. */
inline void insert_assembly_container()
{
    TC_Open_Segment("assem1");
    TC_Set_User_Options("defaultvisibility=on, defaulttransmission=\"0\", defaultcolor=\"1 0 0\"");
    TC_Set_Color("faces=(diffuse=R=1 G=0 B=0, transmission=R=0 G=0 B=0)");
    TC_Set_Visibility("edges=off");
    insert_cube_at(0, 0, 0);
    TC_Close_Segment();
    TC_Open_Segment("group");
    TC_Open_Segment("assem2");
    TC_Set_User_Options("defaulttransmission=\"0.2\", defaultcolor=\"0 1 0\"");
    TC_Set_Color("faces=(diffuse=R=0 G=1 B=0, transmission=R=0.2 G=0.2 B=0.2)");
    TC_Set_Visibility("edges=off");
    insert_cube_at(3, 0, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("assem3");
    TC_Set_User_Options("defaultvisibility=off, defaultcolor=\"0 0 1\", texname=wood, texangle=\"45\", "
                        "texscale=\"2\"");
    TC_Set_Color("faces=(diffuse=R=0 G=0 B=1, transmission=R=0 G=0 B=0)");
    TC_Set_Visibility("everything=off");
    insert_cube_at(-3, 0, 0);
    TC_Close_Segment();
}

/* The drawing's layers (docs/document-layout.md, version 2), below
 * "layers" in the sheet: "Outline" (a white square), "Notes" (a text,
 * hidden) and "Dimensions" (a yellow line). */
inline void insert_drawing_container()
{
    TC_Set_Color("lines=white, text=white");
    TC_Open_Segment("layers");
    TC_Open_Segment("outline");
    TC_Set_User_Options("layername=\"Outline\"");
    float const square[] = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0, -2, -2, 0};
    TC_Insert_Polyline(5, square);
    TC_Close_Segment();
    TC_Open_Segment("notes");
    TC_Set_User_Options("layername=\"Notes\"");
    TC_Set_Visibility("everything=off");
    TC_Insert_Text(0, 0, 0, "Note");
    TC_Close_Segment();
    TC_Open_Segment("dimensions");
    TC_Set_User_Options("layername=\"Dimensions\"");
    TC_Set_Color("lines=yellow");
    float const line[] = {-2, -2.5f, 0, 2, -2.5f, 0};
    TC_Insert_Polyline(2, line);
    TC_Close_Segment();
    TC_Close_Segment();
}

/* Writes a document of kind ("drawing" or "assembly") holding the
 * version-2 container of that kind to file; true when written. */
inline bool write_v2(char const *file, bool drawing)
{
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options(drawing ? "nevra type = drawing" : "nevra type = assembly");
    TC_Open_Segment("sheet");
    if (drawing)
        insert_drawing_container();
    else
        insert_assembly_container();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File(file);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    return status == TK_Complete || status == TK_Normal;
}

inline bool write_assembly(char const *file) { return write_v2(file, false); }
inline bool write_drawing(char const *file) { return write_v2(file, true); }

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
