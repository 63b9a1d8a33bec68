/*
 * shell_codec.h - the shell connectivity codec: an Edgebreaker coding of a
 * triangulated shell's connectivity with its points and vertex normals
 * quantised and predicted across the traversal, stored as one block.
 *
 * Block: a header (20 bytes in scheme 0, 24 in schemes 1 and 2), the
 * operations (one byte each), the lists section (32-bit integers), then the
 * points section (schemes 0 and 1) or the vertex values section (scheme 2)
 * and, in scheme 1, the normals section. Sections start on multiples of 4.
 * The scheme follows the target file version: 0 up to 650, 1 up to 905,
 * 2 from 906 on.
 *
 * The codec is self-contained: plain records and functions, success as a
 * positive result and failure as 0, and no toolkit. Every allocation of a
 * call goes through the memory hooks that call was given (a per-call
 * record), so calls on different threads never share state. A call given
 * no allocate and no free hook takes its working arrays from blocks its
 * thread keeps between calls (a large shell's arrays run to tens of
 * megabytes, and fresh pages cost more to touch than the coding itself);
 * shell_codec_working_memory counts them and
 * shell_codec_release_working_memory gives them back.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/export.h"

/* Memory hooks of one compress or decompress call: the allocate hook
 * (size, user value) -> memory or null, the free hook (memory, user value),
 * a third hook called with the user value once when the call ends, and the
 * user value passed as last argument of every hook call. A null hook means
 * the default: malloc, free, nothing. */
using shell_codec_allocate = void *(*)(size_t size, void *user);
using shell_codec_free = void (*)(void *memory, void *user);
using shell_codec_third = void (*)(void *user);

struct shell_codec_hooks {
    shell_codec_allocate allocate = nullptr;
    shell_codec_free release = nullptr;
    shell_codec_third third = nullptr;
    void *user = nullptr;
};

/* Options of the compressor. -1 (or -1.0) selects a field's default. */
struct shell_codec_options {
    int point_bits[3] = {-1, -1, -1};  // quantisation bits per axis (11)
    int normal_bits[3] = {-1, -1, -1}; // bits of normals per axis (11); read above version 650
    float allowance = -1.0f;           // room for added vertices, x point count (1.5)
    float const *box = nullptr;        // caller's point box (6 floats), not stored in the block
    int flags = -1;                    // 0x20: strip mode (0)
    shell_codec_hooks hooks;           // memory hooks
    int target_version = -1;           // file version written for (100000)
};

/* Options of the decompressor: a box standing for a block that carries
 * none, and the memory hooks. */
struct shell_decode_options {
    float const *box = nullptr;
    shell_codec_hooks hooks;
};

/* Flags of shell_codec_options. */
constexpr int SHELL_CODEC_STRIPS = 0x20;

/* Results of the compressor. */
constexpr int SHELL_CODEC_FAILED = 0;
constexpr int SHELL_CODEC_READY = 1;
constexpr int SHELL_CODEC_OUT_OF_SPACE = 4;

/* Header layout. */
constexpr int SHELL_HEADER_SHORT = 20; // scheme 0
constexpr int SHELL_HEADER_LONG = 24;  // schemes 1 and 2

/* Whether compression may be tried and how large the block may grow: 1
 * when it may, else 0. Refuses a face list longer than 8 entries per point
 * (integer division), a negative face count, a face count running past
 * the list or a point index outside 0..point_count-1 (strip mode counts
 * strips the same way). bound (when not null) receives
 * 18 T + 2 trunc(12 f points) + 82 bytes, T the triangle count and f the
 * allowance factor, capped at INT32_MAX (refused beyond). point_count_out
 * (when not null) receives the point count. */
TOLVAR_EXPORT int shell_connectivity_size_bound(shell_codec_options const *options,
                                                int face_list_length, int *bound,
                                                int point_count, int const *face_list,
                                                int *point_count_out);

/* Compresses a shell: face list (for each face its vertex count then its
 * vertex numbers; in strip mode strips), points (3 floats each, or null),
 * normals (3 floats each, or null) into block, whose capacity *block_length
 * gives on entry and which receives the bytes written on success. Returns
 * 1 (ready), 0 (failure: the caller stores the shell plainly) or 4 (the
 * block ran out of room). vertex_count receives the decoded shell's point
 * count and vertex_order (point_count entries) the input vertex of each
 * decoded point. */
TOLVAR_EXPORT int compress_shell_connectivity(int point_count, float const *points,
                                              float const *normals, int face_list_length,
                                              int const *face_list, int *block_length,
                                              unsigned char *block, int *vertex_count,
                                              int *vertex_order,
                                              shell_codec_options const *options);

/* What a block's header declares, checked against the block's length.
 * Answers 1 and fills header when the header is sound (scheme 0..2, every
 * length non-negative and every section inside block_length bytes, point
 * count at most max_points and at most three per operation, so 0 in a
 * block of no operations), else 0. */
struct shell_block_header {
    int scheme = 0;
    int points_mode = 0;
    int normals_mode = 0;
    int operation_count = 0;
    int lists_length = 0;
    int points_length = 0;
    int point_count = 0;
    int normals_length = 0;
    int header_length = 0;
};
TOLVAR_EXPORT int shell_block_read_header(unsigned char const *block, int block_length,
                                          int max_points, shell_block_header *header);

/* Decompresses block (block_length bytes). The caller allocates points
 * (header point count x 3 floats, or null when the block has no points),
 * normals (the same, when the block has them) and face_list with room for
 * 4 x the operation count integers, passed in *face_list_length. On return
 * *point_count is the header's point count, *face_list_length the final
 * face list's length and *strips_built whether the face list holds
 * rebuilt triangle strips. Returns 1 on success, 0 on failure: every
 * length, count, list entry, operation and vertex number is checked
 * against the block and the arrays before it is used. */
TOLVAR_EXPORT int decompress_shell_connectivity(unsigned char const *block, int block_length,
                                                int *point_count, float *points,
                                                float *normals, bool *strips_built,
                                                int *face_list_length, int *face_list,
                                                shell_decode_options const *options);

/* Bytes of working memory the codec keeps between calls, over every
 * thread: blocks of earlier calls made with the default hooks, waiting for
 * the next call on their thread. Calls running now hold theirs outside
 * this figure. */
TOLVAR_EXPORT int64_t shell_codec_working_memory();

/* Gives back (frees) the working memory every thread keeps, for a caller
 * purging memory; calls running meanwhile keep the blocks they hold and
 * give them to their thread's store when done. Answers the bytes freed. A
 * thread's kept memory is also freed when the thread ends. */
TOLVAR_EXPORT int64_t shell_codec_release_working_memory();
