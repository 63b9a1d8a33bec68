/*
 * shell.h - TK_Shell, the shell record 'S': points and a face list with
 * every per-point, per-face and per-edge attribute of TK_Polyhedron.
 *
 * Layout after the opcode: option byte, option word (option bit 0x80), the
 * key's file index (unless option bit 0x10, a first write), the level, then
 * one of: nothing (placeholder, word 0x0002), a collection (word 0x0001),
 * compressed points and a plain face list (scheme 1), plain points and a
 * plain face list (scheme 4, no scheme byte) or the connectivity block
 * (scheme 5: scheme byte, length, block, then the points as floats when
 * they are not in the block); then the attribute section with option bit
 * 0x08. A bounding-box proxy (option bit 0x20) holds only the level and a
 * box.
 *
 * The plain face list is a scheme byte 1, a byte length and the list packed
 * at 8, 16 or 32 bits a value (one width byte first), signed when it holds
 * negative counts. Face lists read from a file are checked entry by entry:
 * counts must fit the list and point indices lie below the point count.
 */
#pragma once

#include <cstdint>

#include "graphics/stream/polyhedron.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT TK_Shell : public TK_Polyhedron {
public:
    enum {
        /* Compression schemes of the shell. */
        Scheme_Compressed_Points = 1,
        Scheme_Plain = 4,
        Scheme_Connectivity = 5,
        /* Face lists shorter than this are never connectivity-compressed. */
        Min_Compressed_Face_List = 150,
        /* Largest face list and connectivity block a reader accepts. */
        Max_Face_List = 1 << 28,
        Max_Block_Bytes = 1 << 30
    };

    /* TK_Polyhedron('S') with no face list, then Reset. */
    TK_Shell();
    ~TK_Shell() override;

    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Writes the shell (or its instance record); see shell.cpp for the
     * decisions taken before the first byte. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Sub-stage 0, face list freed and empty, level 0, then the base. */
    void Reset() override;
    /* The edges of every face and hole (or, with option bit 0x04, of every
     * strip and fan) as (smaller, larger) pairs, sorted, duplicates
     * dropped. An empty face list answers 1; allocation failure 1. */
    int enumerate_edges() override;

    /* Allocates a face list of length integers when none exists (contents
     * undefined); answers nonzero when the face list is still null. */
    int set_faces(int length);
    int GetFaceListLength() const { return m_flist_length; }
    int *GetFaceList() { return m_flist; }
    int const *GetFaceList() const { return m_flist; }
    signed char GetLevel() const { return m_lod; }
    void SetLevel(signed char level) { m_lod = level; }
    unsigned char GetScheme() const { return m_compression_scheme; }

    /* ---- the shell's own operations ---- */
    virtual TK_Status read_advanced(BStreamFileToolkit &tk);
    virtual TK_Status read_uncompressed_points(BStreamFileToolkit &tk);
    virtual TK_Status read_uncompressed_faces(BStreamFileToolkit &tk);
    virtual TK_Status read_bounding_only(BStreamFileToolkit &tk);
    /* Runs the connectivity compressor into the work buffer: 0 when the
     * block is ready (work buffer used = its length), 9 when the plain
     * layout must be used. Only a ready block counts: a block that ran out
     * of room falls back as a failure does. */
    virtual int compress_advanced(BStreamFileToolkit &tk);
    virtual TK_Status write_advanced(BStreamFileToolkit &tk);
    virtual TK_Status write_uncompressed_points(BStreamFileToolkit &tk);
    virtual TK_Status write_uncompressed_faces(BStreamFileToolkit &tk);
    virtual TK_Status write_bounding_only(BStreamFileToolkit &tk);

protected:
    /* The block capacity compress_advanced gives the compressor: the size
     * bound (a test may give less to exercise the fallback). */
    virtual int connectivity_block_capacity(int bound) const { return bound; }
    /* Packs the face list into m_packed (width byte and values); false on
     * allocation failure. */
    bool pack_faces(BStreamFileToolkit &tk);
    /* Checks the face list against the point count (and option bit 0x04). */
    bool face_list_valid() const;
    int variant() const { return (m_options & Option_First_Write) ? -1 : m_lod; }

    int m_flist_length = 0;
    int *m_flist = nullptr;
    signed char m_lod = 0;
    int m_shell_substage = 0;
    int m_block_length = 0;
    int m_index = 0;
    unsigned char *m_packed = nullptr; // plain face list being written
    int m_packed_length = 0;
};
