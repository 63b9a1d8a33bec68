/*
 * record_support.h - buffer growth and chunked reading shared by the
 * attribute, geometry and data record handlers.
 *
 * A record announces a count or length before its data. A damaged or
 * hostile stream may announce far more than it carries, so readers never
 * allocate the announced size at once: they read the data in chunks of at
 * most kReadChunkBytes and grow their arrays as the chunks arrive, so the
 * memory a handler holds follows what the stream really contains. Counts
 * and lengths themselves are refused above kMaxRecordCount, the format's
 * own limit for element counts. read_array and read_text wrap the chunked
 * reads for a handler's Read: one status, the memory failure reported.
 */
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/tsf_types.h"

/* The stages of a record's resumable switch on m_stage (a TK_Status
 * status in scope): a stage moves one field with expr, stops on anything
 * but TK_Normal, else counts the stage and falls into the next one.
 * TK_STAGE_IF moves its field only when cond holds (cond looks only at
 * fields earlier in the stream, so every call takes the same path). Every
 * stage before the first of these macros leaves m_stage on the next one. */
#define TK_STAGE(n, expr)                                                                   \
    case n:                                                                                 \
        if ((status = (expr)) != TK_Normal)                                                 \
            return status;                                                                  \
        ++m_stage;                                                                          \
        [[fallthrough]]
#define TK_STAGE_IF(n, cond, expr)                                                          \
    case n:                                                                                 \
        if ((cond) && (status = (expr)) != TK_Normal)                                       \
            return status;                                                                  \
        ++m_stage;                                                                          \
        [[fallthrough]]
/* The last stage: moves its field, then ends the record (m_stage -1). */
#define TK_STAGE_LAST(n, expr)                                                              \
    case n:                                                                                 \
        if ((status = (expr)) != TK_Normal)                                                 \
            return status;                                                                  \
        m_stage = -1;                                                                       \
        return TK_Normal
/* The tag after a written record, when tagging is on; ends the record. */
#define TK_TAG_STAGE(n)                                                                     \
    case n:                                                                                 \
        if (Tagging(tk) && (status = Tag(tk, -1)) != TK_Normal)                             \
            return status;                                                                  \
        m_stage = -1;                                                                       \
        return TK_Normal

namespace tk_record {

/* Largest count or length a record may announce. */
constexpr int kMaxRecordCount = 1 << 24;
/* Bytes moved per read while a large array arrives. */
constexpr int kReadChunkBytes = 4096;

/* Whether a count or length read from a stream is acceptable. */
inline bool count_ok(int n) { return n >= 0 && n <= kMaxRecordCount; }

/* Makes room for at least needed elements in array, keeping the content.
 * An element is width values of T (3 floats for a point); capacity,
 * needed and limit count elements. Growth doubles (from 16) but never
 * beyond limit unless needed is above it. Answers false when memory ran
 * out; array and capacity are then unchanged. T must be trivially
 * copyable: the array lives in malloc'd memory and is freed with free. */
template <class T>
bool reserve(T *&array, int &capacity, int needed, int limit, int width = 1)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (needed <= capacity && array != nullptr)
        return true;
    long long grown = capacity < 16 ? 16 : 2LL * capacity;
    if (grown > limit)
        grown = limit;
    if (grown < needed)
        grown = needed;
    if (grown < 1)
        grown = 1;
    if (grown > INT_MAX / (static_cast<long long>(sizeof(T)) * width))
        return false;
    T *fresh = static_cast<T *>(
        std::realloc(array, static_cast<size_t>(grown) * static_cast<size_t>(width) * sizeof(T)));
    if (fresh == nullptr)
        return false;
    array = fresh;
    capacity = static_cast<int>(grown);
    return true;
}

/* Frees a malloc'd array and empties it: array null, capacity and count
 * (or length) 0. */
template <class T>
void release(T *&array, int &capacity, int &count)
{
    std::free(array);
    array = nullptr;
    capacity = 0;
    count = 0;
}

/* Sets array to n elements of width values each (n below 0 counts as 0)
 * and copies values in when given. An array that already holds n
 * elements is kept, its content too when values is null; any other is
 * released and reserved afresh at exactly n elements. Answers false when
 * memory ran out; the array is then empty. */
template <class T>
bool assign(T *&array, int &capacity, int &count, int n, T const *values, int width)
{
    if (n < 0)
        n = 0;
    if (n != count || array == nullptr) {
        release(array, capacity, count);
        if (n > 0 && !reserve(array, capacity, n, n, width))
            return false;
        count = n;
    }
    if (values != nullptr && n > 0)
        std::memcpy(array, values, sizeof(T) * static_cast<size_t>(width) * static_cast<size_t>(n));
    return true;
}

/* Result of read_growing: every value read, a field status other than
 * TK_Normal, or an array that could not be grown (the caller reports it). */
enum class Grow { Done, Pending_Or_Error, Failed };

/* Reads total elements of width values of T into array from element
 * progress on, in chunks of at most kReadChunkBytes, growing the array
 * (reserve with limit total + slack) before each chunk. get(T *out, int n)
 * moves n values whole or not at all and answers their TK_Status. On Done
 * every element is in place and progress equals total; on
 * Pending_Or_Error status holds the field's status and progress says
 * where the next call resumes. */
template <class T, class Get>
Grow read_growing(Get &&get, T *&array, int &capacity, int total, int &progress, int slack,
                  TK_Status &status, int width = 1)
{
    int element_bytes = static_cast<int>(sizeof(T)) * width;
    int chunk = kReadChunkBytes / element_bytes > 0 ? kReadChunkBytes / element_bytes : 1;
    status = TK_Normal;
    while (progress < total) {
        int n = std::min(total - progress, chunk);
        if (!reserve(array, capacity, progress + n, total + slack, width))
            return Grow::Failed;
        status = get(array + static_cast<size_t>(progress) * width, n * width);
        if (status != TK_Normal)
            return Grow::Pending_Or_Error;
        progress += n;
    }
    return Grow::Done;
}

/* Reads a text of length characters into text (capacity counts
 * characters) with read_growing, then terminates it. get is as for
 * read_growing. Answers as read_growing does. */
template <class C, class Get>
Grow read_text_growing(Get &&get, C *&text, int &capacity, int length, int &progress,
                       TK_Status &status)
{
    Grow result = read_growing(get, text, capacity, length, progress, 1, status);
    if (result != Grow::Done)
        return result;
    if (!reserve(text, capacity, length + 1, length + 1))
        return Grow::Failed;
    text[length] = 0;
    return Grow::Done;
}

/* A Grow result as a handler's status: status itself while pending or
 * failed, tk's memory error when an array could not be grown. */
inline TK_Status grow_status(BStreamFileToolkit &tk, Grow result, TK_Status status)
{
    switch (result) {
    case Grow::Failed:
        return tk.Error(tk_msg::kRecordMemory);
    case Grow::Pending_Or_Error:
        return status;
    case Grow::Done:
        break;
    }
    return TK_Normal;
}

/* read_growing in a handler's terms: TK_Normal once every element is in
 * place, the field's status while it is pending or failed (progress says
 * where the next call resumes), and tk's error "memory allocation failure
 * while reading a record" when the array could not be grown. */
template <class T, class Get>
TK_Status read_array(BStreamFileToolkit &tk, Get &&get, T *&array, int &capacity, int total,
                     int &progress, int slack, int width = 1)
{
    TK_Status status = TK_Normal;
    Grow result = read_growing(get, array, capacity, total, progress, slack, status, width);
    return grow_status(tk, result, status);
}

/* read_text_growing in a handler's terms, answering as read_array does;
 * on TK_Normal text holds length characters and a terminator. */
template <class C, class Get>
TK_Status read_text(BStreamFileToolkit &tk, Get &&get, C *&text, int &capacity, int length,
                    int &progress)
{
    TK_Status status = TK_Normal;
    Grow result = read_text_growing(get, text, capacity, length, progress, status);
    return grow_status(tk, result, status);
}

/* Copies a terminated text into a fresh malloc'd buffer of length + 1
 * characters; null for a null text or when memory ran out. */
inline char *copy_text(char const *text, int &length)
{
    length = 0;
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT_MAX - 1))
        return nullptr;
    char *out = static_cast<char *>(std::malloc(n + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, text, n + 1);
    length = static_cast<int>(n);
    return out;
}

/* First byte of the escaped length form: the length itself up to 253,
 * 254 (a 16-bit length follows) up to 65535, 255 (a 32-bit length
 * follows) beyond. */
inline unsigned char escape_byte(int length)
{
    return length <= 253 ? static_cast<unsigned char>(length) : length <= 65535 ? 254 : 255;
}

/* Writes what follows the escape byte of length: a 16-bit length after
 * 254, a 32-bit one after 255, nothing below. put(value) moves one value
 * whole or not at all and answers its TK_Status. */
template <class Put>
TK_Status put_escaped_length(Put &&put, int length)
{
    if (length > 65535)
        return put(length);
    if (length > 253)
        return put(static_cast<unsigned short>(length));
    return TK_Normal;
}

/* Completes an escaped length whose first byte is already in length: reads
 * the 16-bit length after 254 or the 32-bit one after 255 (one above
 * kMaxRecordCount or negative is refused with bad_length); any other byte
 * is the length itself. get(value) moves one value whole or not at all and
 * answers its TK_Status; length is untouched until its value is whole. */
template <class Get>
TK_Status get_escaped_length(Get &&get, BStreamFileToolkit &tk, int &length,
                             char const *bad_length)
{
    TK_Status status = TK_Normal;
    if (length == 254) {
        unsigned short n = 0;
        if ((status = get(n)) != TK_Normal)
            return status;
        length = n;
    } else if (length == 255) {
        int n = 0;
        if ((status = get(n)) != TK_Normal)
            return status;
        if (!count_ok(n))
            return tk.Error(bad_length);
        length = n;
    }
    return TK_Normal;
}

} // namespace tk_record
