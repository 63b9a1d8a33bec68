/*
 * make_sample_tsf - writes TSF documents in the viewer's document layout
 * (docs/document-layout.md).
 *
 *   make_sample_tsf FILE              the sample document: a cube shell with
 *                                     coloured faces (red towards +z and -z,
 *                                     green towards x, blue towards y), a
 *                                     square polyline around it and a text
 *   make_sample_tsf --sphere N FILE   a document holding the benchmarks'
 *                                     sphere grid of N x N points (N = 709
 *                                     gives the 1M-triangle bench shell)
 *
 * Exit code 0 when the file was written, 1 on a write failure, 2 on bad
 * arguments.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/core/sphere_grid.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace {

/* The cube of side 2 about the origin, one colour per face. */
void insert_cube()
{
    float const points[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                            -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    // Outward faces: -z, +z, -y, +y, -x, +x.
    int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                             4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5};
    TC_Key const cube = TC_KInsert_Shell(8, points, static_cast<int32_t>(sizeof faces / sizeof faces[0]), faces);
    float const colours[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f,
                             0.0f, 0.0f, 0.9f, 0.0f, 0.8f, 0.0f, 0.0f, 0.8f, 0.0f};
    TC_MSet_Face_Colors_By_Value(cube, 6, colours);
}

void insert_sample_container()
{
    insert_cube();
    float const ring[] = {-1.5f, -1.5f, 0, 1.5f, -1.5f, 0, 1.5f, 1.5f, 0, -1.5f, 1.5f, 0, -1.5f, -1.5f, 0};
    TC_Set_Color("lines=yellow, text=white");
    TC_Insert_Polyline(5, ring);
    TC_Insert_Text(0, -1.3, 0, "Nevra sample");
}

void insert_sphere_container(int n)
{
    bench_shell const shell = make_sphere_grid(n);
    TC_Set_Color("faces=red");
    TC_KInsert_Shell(shell.point_count, shell.points.data(), static_cast<int32_t>(shell.faces.size()),
                     shell.faces.data());
}

int usage()
{
    std::fprintf(stderr, "usage: make_sample_tsf FILE\n       make_sample_tsf --sphere N FILE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int sphere = 0;
    char const *file = nullptr;
    if (argc == 2 && argv[1][0] != '-') {
        file = argv[1];
    } else if (argc == 4 && std::strcmp(argv[1], "--sphere") == 0) {
        char *end = nullptr;
        long const n = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end || n < 2 || n > 4096)
            return usage();
        sphere = static_cast<int>(n);
        file = argv[3];
    } else {
        return usage();
    }

    // The layout: the document's tree below a scratch segment, which the
    // file does not name; a reader puts its contents below its model.
    TC_Open_Segment("/document");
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
    if (status != TK_Complete && status != TK_Normal) {
        std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", file);
        return 1;
    }
    std::printf("make_sample_tsf: wrote %s\n", file);
    return 0;
}
