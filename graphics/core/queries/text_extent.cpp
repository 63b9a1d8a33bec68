/*
 * text_extent.cpp - how large a string would be drawn on the display that
 * shows a segment: the TC_Compute_Text_Extent entry points.
 *
 * The display measures (request 33, update/display_query_payloads.h) in
 * the net text attributes of the segment or key path it is given; this
 * file finds the started display, converts the caller's text into the
 * core's 16-bit codes and turns the display's answer into the two sizes.
 * A key path that ends at a text item measures that item's own string.
 *
 * Threading: the display reads records and net attributes while it
 * measures, so the outermost entry holds the shared side of the database
 * lock (full threading mode) while it asks; an entry called from inside
 * another entry point runs under its caller's hold and takes nothing of
 * its own. The display is found (and started) before the lock is taken,
 * and held by a counted reference until the answer.
 */
#include "attributes/driver.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/object.h"
#include "queries/key_path_entries.h"
#include "queries/outermost_section.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display_query_payloads.h"
#include "update/driver_lookup.h"

namespace {

/* Writes a size to an output the caller may have left null. */
void put(float *out, float value)
{
    if (out)
        *out = value;
}

/* Asks the display for the extent of request->text and writes the sizes:
 * the width plus the x addition (0 for an empty text or no width), the
 * height plus the y addition (0 for no height); both 0 when the display
 * does not answer. */
void measure(tt_driver *driver, tt_text_extent_request *request, float *x_size, float *y_size)
{
    const int32_t answer = send_driver_request_with(driver, DRIVER_REQUEST_TEXT_EXTENT, request);
    float x = 0.0f, y = 0.0f;
    if (answer != 0) {
        if (request->text->length > 0 && request->width != 0.0f)
            x = request->width + request->x_addition;
        if (request->height != 0.0f)
            y = request->height + request->y_addition;
    }
    put(x_size, x);
    put(y_size, y);
}

/* The encoding of the caller's text: the world's default for the plain
 * forms, else the one its word names (unicode when no word is given);
 * ENCODING_NONE for a word that names none. */
tt_text_encoding caller_encoding(bool named, const char *word)
{
    if (!named) {
        const tt_world *world = _TOLVAR;
        return world && world->text_encoding ? world->text_encoding : ENCODING_LATIN1;
    }
    return word ? parse_encoding_name(word) : ENCODING_UNICODE;
}

/* Measures caller text of `encoding` for the display of `driver`. */
void measure_caller_text(tt_driver *driver, tt_text_extent_request *request, tt_text_encoding encoding,
                         const void *text, float *x_size, float *y_size)
{
    if (encoding == ENCODING_NONE) {
        put(x_size, 0.0f);
        put(y_size, 0.0f);
        return;
    }
    tt_internal_text converted{nullptr, 0};
    encode_text(&converted, text, encoding);
    request->text = &converted;
    request->encoding = encoding;
    measure(driver, request, x_size, y_size);
    free_counted_wide_text(&converted);
}

/* A counted reference dropped when the holder goes. */
struct tt_held_reference {
    tt_object_header *object = nullptr;
    explicit tt_held_reference(tt_object_header *o) : object(o)
    {
        if (object)
            add_reference(object);
    }
    ~tt_held_reference() { release_reference(object); }
    tt_held_reference(const tt_held_reference &) = delete;
    tt_held_reference &operator=(const tt_held_reference &) = delete;
};

void extent_by_pathname(const char *routine, const char *segment, bool named, const char *encoding_word,
                        const void *text, float *x_size, float *y_size)
{
    tt_thread_context *context = enter_routine(routine);
    // The display is found before the lock is taken: the pathname walk
    // marks the segments it passes, which a reader may not do.
    tt_segment *found = nullptr;
    tt_driver *driver = find_net_started_driver(&found, segment ? segment : ".");
    if (!driver)
        return;
    const tt_held_reference driver_hold(&driver->header);
    const tt_held_reference segment_hold(found ? &found->header : nullptr);
    tt_outermost_shared_section lock(context);
    if (!live(&driver->header) || !driver->display || (found && !live(&found->header)))
        return;
    tt_text_extent_request request{};
    request.segment = found;
    measure_caller_text(driver, &request, caller_encoding(named, encoding_word), text, x_size, y_size);
}

void extent_by_path(const char *routine, int32_t count, const TC_Key *keys, bool named, const char *encoding_word,
                    const void *text, float *x_size, float *y_size)
{
    tt_thread_context *context = enter_routine(routine);
    tt_key_path_entries path;
    if (!path.convert(count, keys))
        return;
    // A display not started yet is started before the lock is taken.
    tt_segment *innermost = nullptr;
    tt_driver *driver = find_started_driver_by_path(path.entries(), path.count(), &innermost);
    if (!driver)
        return;
    const tt_held_reference driver_hold(&driver->header);
    tt_outermost_shared_section lock(context);
    if (!live(&driver->header) || !driver->display || !path.convert(count, keys))
        return;
    tt_text_extent_request request{};
    tt_object_header *last = path.last();
    request.segment = as_segment(last && is_geometry_type(last->type) ? last->owner : last);
    const bool item = last && last->type == TYPE_TEXT;
    if (item)
        path.drop_last();  // the item is measured, in the attributes of the path above it
    if (path.count() > 0) {
        request.path = path.entries();
        request.path_count = path.count();
    }
    if (!item) {
        measure_caller_text(driver, &request, caller_encoding(named, encoding_word), text, x_size, y_size);
        return;
    }
    // The item's own codes, read in place: they stay the item's.
    const auto *own = reinterpret_cast<const tt_text *>(last);
    const tt_internal_text codes{own->codes, own->codes ? own->character_count : 0};
    request.text = &codes;
    request.encoding = own->encoding;
    measure(driver, &request, x_size, y_size);
}

} // namespace

TC_API void TC_Compute_Text_Extent(const char *segment, const char *text, float *x_size, float *y_size)
{
    extent_by_pathname("Compute_Text_Extent", segment, false, nullptr, text, x_size, y_size);
}

TC_API void TC_Compute_Text_Extent_With_Encoding(const char *segment, const char *encoding, const void *text,
                                                 float *x_size, float *y_size)
{
    extent_by_pathname("Compute_Text_Extent_With_Encoding", segment, true, encoding, text, x_size, y_size);
}

TC_API void TC_Compute_Text_Extent_By_Path(int32_t count, const TC_Key *keys, const char *text, float *x_size,
                                           float *y_size)
{
    extent_by_path("Compute_Text_Extent_By_Path", count, keys, false, nullptr, text, x_size, y_size);
}

TC_API void TC_Compute_Text_Extent_With_Encoding_By_Path(int32_t count, const TC_Key *keys, const char *encoding,
                                                         const void *text, float *x_size, float *y_size)
{
    extent_by_path("Compute_Text_Extent_With_Encoding_By_Path", count, keys, true, encoding, text, x_size,
                   y_size);
}
