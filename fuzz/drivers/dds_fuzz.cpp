// Fuzz target: the DDS loader over file bytes, with and without flip. A
// file it takes has the faces and levels its header asks for, each within
// the loader's caps and no larger than the bytes given; a cube's blur
// keeps every level's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "opengl/opengl_dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (bool flip : {false, true}) {
        DDSImage image;
        if (!image.load_bytes(data, size, flip)) {
            if (image.valid)
                std::abort();
            continue;
        }
        if (image.faces.size() != (image.cubemap ? 6u : 1u))
            std::abort();
        for (const DDSTexture &face : image.faces) {
            if (face.width() <= 0 || face.width() > DDS_MAX_SIDE || face.height() <= 0 ||
                face.height() > DDS_MAX_SIDE || face.depth() <= 0 || face.depth() > DDS_MAX_DEPTH)
                std::abort();
            // Rows may be padded to 4 bytes: a row of 1 byte takes 4.
            if (face.size() == 0 || face.size() > 4 * size)
                std::abort();
            for (const DDSSurface &level : face.mipmaps)
                if (level.size() == 0 || level.width() > face.width() || level.height() > face.height())
                    std::abort();
        }
        if (image.cubemap && !image.compressed && image.components == 3) {
            const size_t before = image.faces[0].size();
            blur_cube_level(2, image, 0);
            blur_cube_level(1, image, 1);
            if (image.faces[0].size() != before)
                std::abort();
        }
    }
    return 0;
}
