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
 *                                     gives the 1M-triangle bench shell),
 *                                     closed along its seam and at its
 *                                     poles (N at least 3)
 *   make_sample_tsf --assembly FILE   an assembly with three components
 *   make_sample_tsf --drawing FILE    a drawing with three layers
 *   make_sample_tsf --part FILE       a part: a box with a through hole,
 *                                     its faces, edges and exact geometry
 *   make_sample_tsf --part --shell N FILE
 *                                     the part with the sphere grid of
 *                                     N x N points as its body (N = 709
 *                                     for the benchmark)
 *   make_sample_tsf --views FILE      a drawing sheet with two views
 *   make_sample_tsf --two-boxes FILE  an assembly of two boxes, each a
 *                                     component whose body has faces and
 *                                     edges; they touch, so an explode
 *                                     pushes them apart
 *
 * Exit code 0 when the file was written, 1 on a write failure, 2 on bad
 * arguments.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/named_files.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make_sample_tsf FILE\n       make_sample_tsf --sphere N FILE\n"
                         "       make_sample_tsf --assembly FILE\n       make_sample_tsf --drawing FILE\n"
                         "       make_sample_tsf --part [--shell N] FILE\n       make_sample_tsf --views FILE\n"
                         "       make_sample_tsf --motion FILE\n       make_sample_tsf --two-boxes FILE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // A write past a file-size limit fails as a write, never kills the tool.
    platform::files::ignore_file_size_signal();
    int sphere = 0;
    char const *file = nullptr;
    if (argc == 3 && (std::strcmp(argv[1], "--assembly") == 0 || std::strcmp(argv[1], "--drawing") == 0)) {
        bool const drawing = argv[1][2] == 'd';
        if (!sample_document::write_v2(argv[2], drawing)) {
            std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("make_sample_tsf: wrote %s\n", argv[2]);
        return 0;
    }
    if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--part") == 0) {
        int shell = 0;
        if (argc == 5) {
            char *end = nullptr;
            long const n = std::strtol(argv[3], &end, 10);
            if (std::strcmp(argv[2], "--shell") != 0 || end == argv[3] || *end || n < 2 || n > 4096)
                return usage();
            shell = static_cast<int>(n);
        }
        char const *out = argv[argc - 1];
        if (!sample_document::write_part(out, shell)) {
            std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", out);
            return 1;
        }
        std::printf("make_sample_tsf: wrote %s\n", out);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--two-boxes") == 0) {
        if (!sample_document::write_two_boxes(argv[2])) {
            std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("make_sample_tsf: wrote %s\n", argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--motion") == 0) {
        if (!sample_document::write_motion_assembly(argv[2])) {
            std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("make_sample_tsf: wrote %s\n", argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--views") == 0) {
        if (!sample_document::write_views(argv[2])) {
            std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("make_sample_tsf: wrote %s\n", argv[2]);
        return 0;
    }
    if (argc == 2 && argv[1][0] != '-') {
        file = argv[1];
    } else if (argc == 4 && std::strcmp(argv[1], "--sphere") == 0) {
        char *end = nullptr;
        long const n = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end || n < 3 || n > 4096)
            return usage();
        sphere = static_cast<int>(n);
        file = argv[3];
    } else {
        return usage();
    }
    if (!sample_document::write(file, sphere)) {
        std::fprintf(stderr, "make_sample_tsf: cannot write %s\n", file);
        return 1;
    }
    std::printf("make_sample_tsf: wrote %s\n", file);
    return 0;
}
