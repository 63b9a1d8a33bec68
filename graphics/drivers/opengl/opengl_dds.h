/*
 * opengl_dds.h - the DDS texture loader of the material shaders: a file
 * read into one face (2D map) or six faces (cube map) with their mip
 * levels, optionally flipped for GL's bottom-up rows, the upload of a face,
 * and the seam-aware box blur of an environment cube.
 *
 * The reader trusts nothing the header declares: every level is checked
 * against the bytes the file really holds before it is allocated, the
 * sizes are capped (DDS_MAX_SIDE, DDS_MAX_DEPTH, DDS_MAX_FILE_BYTES) and a
 * mip count longer than the full chain is refused, so a truncated or lying
 * file is refused without a large allocation.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/* Largest width or height, depth, and file the loader accepts. */
constexpr int32_t DDS_MAX_SIDE = 16384;
constexpr int32_t DDS_MAX_DEPTH = 2048;
constexpr size_t DDS_MAX_FILE_BYTES = size_t(256) << 20;

class DDSSurface {
public:
    DDSSurface() = default;
    DDSSurface(int32_t width, int32_t height, int32_t depth, size_t size);
    DDSSurface(const DDSSurface &other);
    DDSSurface &operator=(const DDSSurface &other);
    DDSSurface(DDSSurface &&) noexcept = default;
    DDSSurface &operator=(DDSSurface &&) noexcept = default;
    virtual ~DDSSurface() = default;

    /* Drops the pixels and sets new sizes with size bytes (zeroed). */
    void create(int32_t width, int32_t height, int32_t depth, size_t size);
    void clear();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t depth() const { return depth_; }
    size_t size() const { return size_; }
    uint8_t *data() { return pixels_.get(); }
    const uint8_t *data() const { return pixels_.get(); }

private:
    int32_t width_ = 0, height_ = 0, depth_ = 0;
    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
};

class DDSTexture : public DDSSurface {
public:
    using DDSSurface::DDSSurface;
    ~DDSTexture() override = default;

    /* Mip level 1 first. */
    std::vector<DDSSurface> mipmaps;
};

class DDSImage {
public:
    virtual ~DDSImage() = default;

    /* Reads a DDS file; false (and not valid) for a missing, damaged,
     * truncated or unsupported file. */
    bool load(const std::string &path, bool flip);
    /* The same over bytes in memory. */
    bool load_bytes(const uint8_t *bytes, size_t size, bool flip);
    /* Base level as GL level 0, mip level i as level i + 1. */
    bool upload_face(int32_t face, uint32_t target) const;
    void clear();

    uint32_t format = 0;        // GL pixel format
    int32_t components = 0;
    bool compressed = false;
    bool cubemap = false;
    bool volume = false;
    bool valid = false;
    std::vector<DDSTexture> faces;  // 6 for a cube map: +X, -X, +Y, -Y, +Z, -Z
};

/* Separable box filter of radius r over a 3-byte RGB surface: rows, then
 * columns; the window is clipped to the surface. dest gets source's size. */
void box_blur(DDSSurface &dest, const DDSSurface &source, int32_t radius);

/* Blurs one level (0 = base) of the six faces of an uncompressed RGB cube
 * image with square faces of one size, the border of each face filled from
 * its neighbours in GL's cube-map orientation. Other images are left alone. */
void blur_cube_level(int32_t radius, DDSImage &image, int32_t level);

/* The largest level the calling thread's last load allocated, in bytes
 * (how tests see that a lying header allocates nothing large). */
size_t dds_largest_level_bytes();

/* Vertical flip of one level in place (exposed for the tests). */
void flip_dds_surface(DDSSurface &surface, uint32_t format, bool compressed);
