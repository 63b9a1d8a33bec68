/*
 * image_records.h - raster images: 'i' Image (position, size, pixel
 * format, an optional name and display size, and the pixels stored raw,
 * run-length coded, as JPEG or as a reference to an outside image) and
 * 0x14 Thumbnail (a small raw preview of the whole file). Images with an
 * alpha channel travel as a JPEG colour plane and a separate alpha plane.
 */
#pragma once

#include <memory>

#include "graphics/stream/field_script.h"
#include "platform/base/export.h"

/* Pixel formats (low four bits of the format byte). */
enum TK_Image_Formats {
    TKO_Image_Mapped = 0,    // "mapped 8", 1 byte per pixel
    TKO_Image_Mapped_16 = 1, // 2 bytes
    TKO_Image_RGB = 2,       // 3 bytes
    TKO_Image_RGBA = 3,      // 4 bytes
    TKO_Image_BGRA = 4,      // 4 bytes
    TKO_Image_ARGB = 5,      // 4 bytes, alpha first: handed in only, written as rgba
    TKO_Image_Format_Mask = 0x0F,
    TKO_Image_Invalid = 0xFF
};

/* Options (high four bits of the format byte). */
enum TK_Image_Options {
    TKO_Image_Explicit_Size = 0x10,
    TKO_Image_Local_Texture = 0x20,
    TKO_Image_Is_Named = 0x80,
    TKO_Image_Options_Mask = 0xF0
};

/* Compressions. */
enum TK_Image_Compression {
    TKO_Compression_None = 0,
    TKO_Compression_RLE = 1,
    TKO_Compression_JPEG = 2,
    TKO_Compression_Reference = 99
};

/* Thumbnail formats. */
enum TK_Thumbnail_Formats { TKO_Thumbnail_RGB = 0, TKO_Thumbnail_RGBA = 1, TKO_Thumbnail_Invalid = 0xFF };

/* A growable byte buffer for compressed pixel data. */
class TOLVAR_EXPORT TK_Image_Data_Buffer {
public:
    TK_Image_Data_Buffer() = default;
    ~TK_Image_Data_Buffer();
    TK_Image_Data_Buffer(TK_Image_Data_Buffer const &) = delete;
    TK_Image_Data_Buffer &operator=(TK_Image_Data_Buffer const &) = delete;

    /* Makes the buffer size bytes long, keeping min(old, size) bytes; used
     * is unchanged. Answers false when memory ran out (buffer unchanged). */
    bool Resize(unsigned int size);
    /* Resize to Size() + size. */
    bool Expand(unsigned int size);
    /* Frees the bytes; size and used 0. */
    void Reset();
    unsigned char *Buffer() { return m_buffer; }
    unsigned char const *Buffer() const { return m_buffer; }
    unsigned int Size() const { return m_size; }
    unsigned int &Used() { return m_used; }
    unsigned int Used() const { return m_used; }

private:
    unsigned char *m_buffer = nullptr;
    unsigned int m_size = 0;
    unsigned int m_used = 0;
};

/* 'i' Image. */
class TOLVAR_EXPORT TK_Image : public TK_Field_Script_Handler {
public:
    enum { Max_Name = 255, Max_Reference = 65535 };
    /* Largest pixel count a record may hold. */
    static constexpr long long Max_Pixels = 1LL << 24;

    TK_Image();
    ~TK_Image() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Writes the record for the toolkit's target version. An argb image
     * travels as rgba, which every reader of the format takes: the
     * record's own pixels are turned into that order (alpha last) and its
     * format becomes rgba. A stream never carries argb, and reading one
     * that names it fails as any unknown format does. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Buffers emptied, pixels, name and reference freed, size -1 x -1,
     * position 0, options and compression 0, format and bytes format 255. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Replaces the pixels by size bytes, copied when given; bytes_format
     * is the compression they are in. JPEG bytes (2) also fill buffer 0
     * and set compression, format and size from the JPEG header. */
    void SetBytes(int size, char const *bytes = nullptr,
                  unsigned char bytes_format = TKO_Compression_None)
    {
        set_data(size, reinterpret_cast<unsigned char const *>(bytes), bytes_format);
    }
    /* The pixels. Those of a referenced image read from a stream are the
     * reading toolkit's shared placeholder (see decompress_image): the
     * const form reads them in place, the other first gives the record
     * its own copy (null when memory ran out). */
    unsigned char const *GetBytes() const { return m_bytes; }
    unsigned char *GetBytes();
    /* Copies the name and sets the named option (null clears both). */
    void SetName(char const *name);
    /* Sizes the name to length characters; named when length > 0. */
    void SetName(int length);
    char const *GetName() const { return m_name; }
    void SetReference(char const *reference);
    void SetReference(int length);
    char const *GetReference() const { return m_reference; }
    void SetPosition(float x, float y, float z) { m_position[0] = x; m_position[1] = y; m_position[2] = z; }
    void SetPosition(float const *p) { SetPosition(p[0], p[1], p[2]); }
    float const *GetPosition() const { return m_position; }
    void SetSize(int width, int height) { m_size[0] = width; m_size[1] = height; }
    void SetSize(int const *s) { SetSize(s[0], s[1]); }
    int const *GetSize() const { return m_size; }
    void SetFormat(int format) { m_format = static_cast<unsigned char>(format & TKO_Image_Format_Mask); }
    int GetFormat() const { return m_format; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options & TKO_Image_Options_Mask); }
    int GetOptions() const { return m_options; }
    void SetCompression(int compression) { m_compression = static_cast<unsigned char>(compression); }
    int GetCompression() const { return m_compression; }
    void SetExplicitSize(float width, float height, int width_units, int height_units);
    float const *GetExplicitSize() const { return m_explicit_size; }
    unsigned char const *GetExplicitUnits() const { return m_explicit_units; }
    /* Bytes per pixel of a format; 0 for an unknown one. */
    static int BytesPerPixel(int format);

protected:
    void set_data(int size, unsigned char const *bytes, unsigned char bytes_format);
    /* Compresses the pixels into buffer i as the compression and format
     * ask; falls back to raw pixels (compression 0) when that is not
     * possible or not smaller. Always TK_Normal. */
    TK_Status compress_image(BStreamFileToolkit &tk, int i);
    /* Fills the pixels from buffer i; a referenced image, whose pixels live
     * in another file, reads as an 8-pixel checkerboard, built once per
     * format and size and shared with the toolkit and every record after
     * that asks for the same. Pixels decoded or built beyond the bytes the
     * record carries are charged to the toolkit's expansion account first
     * (BStreamFileToolkit::ChargeExpansion). */
    TK_Status decompress_image(BStreamFileToolkit &tk, int i);
    /* Reads the JPEG header of buffer 0: compression 2, format 2 and the
     * size on success (0); 1 when it is no JPEG. */
    int read_jpeg_header();
    /* Allocates zeroed pixels for the format and size (checked). */
    bool allocate_pixels();
    /* Turns an argb record into rgba for writing: its own pixels
     * reordered (alpha last), format rgba. False when the pixels of a
     * shared placeholder could not be copied. */
    bool argb_as_rgba();
    /* Frees owned pixels or lets go of shared ones; no pixels after. */
    void release_pixels();
    /* Pixel bytes for the format and size; -1 when out of range. */
    long long pixel_bytes() const;
    /* Reads a 32-bit size and then that many bytes into buffer i, growing
     * it as they arrive. */
    void get_buffer(BStreamFileToolkit &tk, int i);

    unsigned char *m_bytes = nullptr;
    int m_bytes_size = 0;
    int m_bytes_capacity = 0;
    std::shared_ptr<unsigned char[]> m_shared; // holds m_bytes when shared
    char *m_name = nullptr;
    int m_name_length = 0;
    char *m_reference = nullptr;
    int m_reference_length = 0;
    float m_position[3] = {0, 0, 0};
    int m_size[2] = {-1, -1};
    unsigned char m_format = TKO_Image_Invalid;
    unsigned char m_options = 0;
    unsigned char m_compression = TKO_Compression_None;
    unsigned char m_bytes_format = TKO_Image_Invalid;
    float m_explicit_size[2] = {0, 0};
    unsigned char m_explicit_units[2] = {6, 6};
    TK_Image_Data_Buffer m_work_area[2];
    unsigned char m_flag = 0;       // alpha-plane flag being read
    int m_data_size = 0;            // size of the buffer being read
};

/* 0x14 Thumbnail: 1 to 256 pixels each way, RGB or RGBA, raw. */
class TOLVAR_EXPORT TK_Thumbnail : public TK_Field_Script_Handler {
public:
    TK_Thumbnail() : TK_Field_Script_Handler(0x14) {}
    ~TK_Thumbnail() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Does nothing: a thumbnail is for file browsers. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant = -1) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *special) override;
    /* Pixels freed, size -1 x -1, format 255. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetSize(int width, int height) { m_size[0] = width; m_size[1] = height; }
    void SetSize(int const *s) { SetSize(s[0], s[1]); }
    int const *GetSize() const { return m_size; }
    void SetFormat(int format) { m_format = static_cast<unsigned char>(format); }
    int GetFormat() const { return m_format; }
    /* Replaces the pixels by size bytes, copied when given. */
    void SetBytes(int size, unsigned char const *bytes = nullptr);
    unsigned char const *GetBytes() const { return m_bytes; }

protected:
    int bytes_per_pixel() const { return m_format == TKO_Thumbnail_RGBA ? 4 : 3; }

    unsigned char *m_bytes = nullptr;
    int m_bytes_size = 0;
    int m_size[2] = {-1, -1};
    unsigned char m_format = TKO_Thumbnail_Invalid;
};
