/*
 * input_events.cpp - keyboard and locater input as events, and the input
 * string's editing (see input_events.h).
 *
 * The input string lives in the driver record (tt_driver_keyboard_input):
 * pool memory of capacity + 1 characters, the position of the typing
 * point and the history the event code keeps (newest first; the entry
 * being recalled is an index into it). A pending hexadecimal entry shows
 * a progress mark (a character worth 257 times the digits typed) at the typing
 * point, which does not move until the fourth digit makes the character.
 */
#include "update/input_events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "attributes/driver.h"
#include "attributes/driver_events.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/options.h"
#include "database/segments.h"
#include "geometry/string_cursors.h"
#include "geometry/text.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

// Four digits of four bits fill one char16_t exactly, so a finished hex_value is at most 0xFFFF
// and the cast to a character loses nothing.
constexpr int32_t HEX_DIGITS_FOR_A_CHARACTER = 4;
// One, two and three digits show as 257, 514 and 771. The fourth digit makes the character itself,
// so it has no mark.
constexpr char16_t HEX_MARK_STEP = 257;
constexpr char16_t BLANK = 32;
constexpr char16_t WIDE_BLANK = 0x8140;  // the blank of the Japanese double-byte encodings
constexpr float DEPTH_RANGE = 1e30f;

/* ---- the selection event record ---- */

void free_selection_event(tt_object_header *object, tt_release_list *pending)
{
    // The cast relies on the event, and the object header inside it, being the first member of
    // tt_selection_event. A member placed ahead of it would break this cast and the ones that make
    // the record.
    auto *e = reinterpret_cast<tt_selection_event *>(object);
    if (e->driver)
        release_held(pending, &e->driver->header);
    if (e->target)
        release_held(pending, &e->target->header);
    if (e->start_segment)
        release_held(pending, &e->start_segment->header);
    // The hit list and the heap are reached through the record, so they have to go before its
    // memory does.
    release_selection_hits(e, pending);
    pool_free(sizeof *e, e);
}

// Constructing this static object ties the type number to the function above. Nothing else here
// refers to it, yet without it the type would lose this release function.
const tt_release_registration selection_release(TYPE_SELECTION_EVENT, free_selection_event);

/* ---- the input string ---- */

tt_driver_keyboard_input &input_of(tt_driver *driver) { return driver->keyboard; }

// Makes room for `length` characters and a closing zero, keeping the present text. Capacity starts
// at 32 and doubles, so a length of 70 goes through 64 to 128. The buffer may be replaced, so a
// pointer into k.text must not be kept across a call.
void reserve_input(tt_driver_keyboard_input &k, int32_t length)
{
    if (k.text && length <= k.capacity)
        return;
    int32_t capacity = k.capacity > 0 ? k.capacity : 32;
    while (capacity < length)
        capacity *= 2;
    auto *text = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * (static_cast<size_t>(capacity) + 1)));
    if (k.text && k.length > 0)
        std::memcpy(text, k.text, sizeof(char16_t) * static_cast<size_t>(k.length));
    text[k.length] = 0;
    // The old block is given back with the size it was allocated with, so k.capacity must still
    // hold the old value here.
    if (k.text)
        pool_free(sizeof(char16_t) * (static_cast<size_t>(k.capacity) + 1), k.text);
    k.text = text;
    k.capacity = capacity;
}

tt_string_cursor *echo_cursor_of(const tt_driver *driver)
{
    return reinterpret_cast<tt_string_cursor *>(driver->in_force.echo_cursor);
}

/* Lets go of a deleted echo cursor in both settings; its enables leave the
 * string-event count. Answers the count left. */
int32_t drop_echo_cursor(tt_driver *driver)
{
    // Both values are read before the loop because its first pass clears them in in_force, while
    // the requested setting still has to be compared and reduced by the same amount. With 3 string
    // enables, 2 of them from the echo cursor, 1 is left.
    tt_object_header *cursor = driver->in_force.echo_cursor;
    const int32_t enables = driver->in_force.echo_enables;
    for (tt_driver_input_settings *set : {&driver->in_force, &driver->requested}) {
        if (set->echo_cursor == cursor) {
            set->echo_cursor = nullptr;
            set->string_enables = std::max(0, set->string_enables - enables);
            set->echo_enables = 0;
            // One reference is given back for each setting that named the cursor, so two go when
            // both did.
            release_reference(cursor);
        }
    }
    return driver->in_force.string_enables;
}

/* The input string follows the echo text and its cursor. */
void follow_echo_text(tt_driver *driver, const tt_string_cursor *cursor, const tt_text *text)
{
    tt_driver_keyboard_input &k = input_of(driver);
    const int32_t count = text->character_count;
    // The lengths are compared first, so memcmp runs only over characters both strings have. A
    // string that already agrees is left alone and just the position is taken over.
    const bool same = k.length == count &&
                      (count == 0 || (k.text && std::memcmp(k.text, text->codes, sizeof(char16_t) * count) == 0));
    if (!same) {
        reserve_input(k, count);
        if (count > 0)
            std::memcpy(k.text, text->codes, sizeof(char16_t) * static_cast<size_t>(count));
        k.length = count;
        k.text[count] = 0;
    }
    k.position = std::min(string_cursor_position(cursor), k.length);
}

// Index 0 is the newest entry. An index past the end runs the chain down to null. A negative index
// skips the loop and would leave the newest entry, so it is turned into null separately; the Up
// and Down keys rely on both cases.
tt_string_history_entry *history_entry(const tt_driver *driver, int32_t index)
{
    auto *entry = static_cast<tt_string_history_entry *>(driver->keyboard.history);
    for (int32_t i = 0; entry && i < index; ++i)
        entry = entry->next;
    return index < 0 ? nullptr : entry;
}

/* Takes the progress mark of a pending hexadecimal entry off the string. */
void drop_hex_mark(tt_driver *driver)
{
    tt_driver_keyboard_input &k = input_of(driver);
    if (k.hex_digits > 0) {
        // The mark stands at the typing point, not before it, so one character is deleted at the
        // position and the position stays.
        const int32_t position = k.position;
        k.hex_digits = 0;
        k.hex_value = 0;
        edit_input_string(driver, position, 1, 0, nullptr, position);
    }
    k.hex_digits = 0;
    k.hex_value = 0;
}

// Deletes the full length from position 0 and inserts the new characters in the same edit.
// `characters` must not point into the input buffer, which the edit may move or overwrite; null
// with a count of 0 empties the string.
void replace_whole_input(tt_driver *driver, const char16_t *characters, int32_t count)
{
    tt_driver_keyboard_input &k = input_of(driver);
    edit_input_string(driver, 0, k.length, count, characters, count);
}

// Gives 0 to 15, so 'b' and 'B' both give 11, and -1 for a key that is no hexadecimal digit.
int32_t hex_digit(int32_t key)
{
    if (key >= '0' && key <= '9')
        return key - '0';
    if (key >= 'A' && key <= 'F')
        return key - 'A' + 10;
    if (key >= 'a' && key <= 'f')
        return key - 'a' + 10;
    return -1;
}

/* The key table index of a key code: 256 + the low byte for the special
 * keys 0x80nn, 0 for any other code above 255 (a 16-bit character),
 * else the code. */
int32_t key_table_index(int32_t key)
{
    // For example, 0x8001 (left arrow) gives 257, 'A' gives 65, and the 16-bit character 0x3042
    // gives 0. Key 0 also gives 0, so callers that must tell it from a character test the key as
    // well.
    const int32_t high = (key >> 8) & 0xFF;
    if (high == 0x80)
        return 0x100 + (key & 0xFF);
    return high != 0 ? 0 : key & 0xFF;
}

// Makes a string event from the input string as it stands, with its own reference on the driver,
// and queues it. The Enter key calls this before commit_typed_string, so the event is built from
// the line just typed.
tt_object_header *queue_string_event(tt_driver *driver, int32_t encoding)
{
    tt_world *world = _TOLVAR;
    auto *e = reinterpret_cast<tt_string_event *>(
        new_object(sizeof(tt_string_event), TYPE_STRING_EVENT, &world->header));
    add_reference(&driver->header);
    e->driver = driver;
    const tt_driver_keyboard_input &k = driver->keyboard;
    e->text = make_counted_wide_text(k.text, k.length);
    e->encoding = encoding;
    queue_event(&e->event);
    return &e->event.header;
}

/* A key of the other encodings that takes part in hexadecimal entry. */
void hexadecimal_key(tt_driver *driver, int32_t key, int32_t echo_encoding)
{
    tt_driver_keyboard_input &k = input_of(driver);
    const int32_t digit = hex_digit(key);
    // A key that is no digit gives up the pending entry, and the digits typed so far are lost. A
    // blank is then entered as well; another key enters nothing.
    if (digit < 0) {
        drop_hex_mark(driver);
        if (key == BLANK) {
            const char16_t blank =
                echo_encoding == ENCODING_JEC || echo_encoding == ENCODING_EUC ? WIDE_BLANK : BLANK;
            edit_input_string(driver, k.position, 0, 1, &blank, k.position + 1);
        }
        return;
    }
    const int32_t shown = k.hex_digits;  // progress marks shown: 0 or 1
    // Digits come in highest first: 3, 0, 4, 2 take the value through 3, 48 and 772 to 12354,
    // which is 0x3042.
    k.hex_value = k.hex_value * 16 + digit;
    ++k.hex_digits;
    const int32_t position = k.position;
    if (k.hex_digits < HEX_DIGITS_FOR_A_CHARACTER) {
        const auto mark = static_cast<char16_t>(HEX_MARK_STEP * k.hex_digits);
        // The first digit inserts a mark and the second and third replace it. The position stays
        // on the mark, which is where the next digit and drop_hex_mark expect to find it.
        edit_input_string(driver, position, shown > 0 ? 1 : 0, 1, &mark, position);
        return;
    }
    // The third digit left one mark at the position, so both edits below delete exactly one
    // character there.
    const auto character = static_cast<char16_t>(k.hex_value);
    k.hex_digits = 0;
    k.hex_value = 0;
    // A zero character would end the text early: "0000" enters nothing.
    if (character == 0)
        edit_input_string(driver, position, 1, 0, nullptr, position);
    else
        edit_input_string(driver, position, 1, 1, &character, position + 1);
}

/* Cuts the history of every driver of the world's first driver list to
 * `limit` entries (the "string history limit" changed). */
void trim_string_histories(int32_t limit)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return;
    for (auto *d = reinterpret_cast<tt_driver *>(world->driver_list); d; d = d->next_driver) {
        // The cell is the pointer that leads to an entry, at first the list head itself, so
        // cutting needs no special case for the head. With a limit of 2 and five entries it moves
        // past two and the loop below frees three; a limit of 0 frees them all.
        auto **cell = reinterpret_cast<tt_string_history_entry **>(&d->keyboard.history);
        for (int32_t kept = 0; *cell && kept < limit; ++kept)
            cell = &(*cell)->next;
        while (tt_string_history_entry *entry = *cell) {
            *cell = entry->next;
            free_counted_wide_text(&entry->text);
            pool_free(sizeof *entry, entry);
        }
        // An index at or beyond the limit would name a freed entry, so recall starts afresh.
        if (d->keyboard.recalled >= limit)
            d->keyboard.recalled = -1;
    }
}

// Its constructor hands the trimmer over during static initialisation, so the option code can
// reach it without naming this module.
struct tt_input_events_registration {
    tt_input_events_registration() { set_string_history_trimmer(trim_string_histories); }
} input_events_registration;

} // namespace

// The key handling here changes the input string through this one function, which keeps string,
// typing point and echo text in step. `characters` must not point into k.text, because
// reserve_input may free that buffer before the copy.
int32_t edit_input_string(tt_driver *driver, int32_t position, int32_t delete_count, int32_t insert_count,
                          const char16_t *characters, int32_t new_position)
{
    tt_driver_keyboard_input &k = input_of(driver);
    // Position is held first because the delete limit depends on it: in a string of 5, position 3
    // with a count of 10 deletes 2.
    position = std::clamp(position, 0, k.length);
    delete_count = std::clamp(delete_count, 0, k.length - position);
    if (!characters || insert_count < 0)
        insert_count = 0;
    tt_string_cursor *cursor = echo_cursor_of(driver);
    // The echo text gets the same held position and counts as the string below, so the two stay
    // equal. A call with both counts at 0, as the arrow keys make, only moves the cursor.
    if (tt_text *text = string_cursor_text(cursor)) {
        if (delete_count > 0 || insert_count > 0)
            edit_text_characters(0, characters, text, position, delete_count, insert_count);
        move_string_cursor(cursor, new_position);
    }
    const int32_t length = k.length - delete_count + insert_count;
    reserve_input(k, length);
    // The tail moves before the new characters are written, or they could overwrite it. In
    // "abcde", replacing 2 characters at position 1 by "X" moves "de" from 3 to 2 and gives
    // "aXde". The ranges may overlap, hence memmove.
    std::memmove(k.text + position + insert_count, k.text + position + delete_count,
                 sizeof(char16_t) * static_cast<size_t>(k.length - position - delete_count));
    if (insert_count > 0)
        std::memcpy(k.text + position, characters, sizeof(char16_t) * static_cast<size_t>(insert_count));
    k.length = length;
    k.text[length] = 0;
    k.position = std::clamp(new_position, 0, length);
    return k.position;
}

// The echo text is matched first, then the editing keys are handled alike for every encoding, and
// what remains is entered as a Latin-1 character, a 16-bit character or a hexadecimal digit. Enter
// is the one key that answers an event.
tt_object_header *process_keyboard_input(tt_driver *driver, int32_t key, int32_t key_encoding)
{
    if (!driver)
        return nullptr;
    tt_driver_keyboard_input &k = input_of(driver);
    // Guarantees a buffer ending in zero even before anything was typed, so Enter on an empty line
    // has a text to hand over.
    reserve_input(k, k.length);
    // The echo text's encoding rules the editing; without an echo text the
    // keys edit as plain one-byte text, and the string event says 0.
    int32_t echo_encoding = 0;
    if (tt_string_cursor *cursor = echo_cursor_of(driver)) {
        const tt_text *text = string_cursor_text(cursor);
        if (!text) {
            // The echo text is gone. When no string enables remain after its cursor is dropped,
            // the key is discarded and the driver is marked to have its settings applied again;
            // otherwise the key still edits, without an echo.
            if (drop_echo_cursor(driver) == 0) {
                driver->state |= DRIVER_SETTINGS_PENDING | DRIVER_KEYBOARD_REAPPLY;
                _TOLVAR->event_settings_changed = -1;
                return nullptr;
            }
        } else {
            echo_encoding = text->encoding;
            // The text or its cursor may have changed since the last key, so the input string is
            // brought level before the key is applied.
            follow_echo_text(driver, cursor, text);
        }
    }
    const int32_t editing = echo_encoding == 0 ? ENCODING_LATIN1 : echo_encoding;

    switch (key) {
    case KEY_BACKSPACE:
    case KEY_DELETE:
        // With an entry pending, the mark goes and all its digits with it, not just the last one.
        // Otherwise the character before the typing point goes; at position 0 nothing happens.
        if (k.hex_digits > 0)
            edit_input_string(driver, k.position, 1, 0, nullptr, k.position);
        else if (k.position > 0)
            edit_input_string(driver, k.position - 1, 1, 0, nullptr, k.position - 1);
        k.hex_digits = 0;
        k.hex_value = 0;
        return nullptr;
    case KEY_ENTER: {
        drop_hex_mark(driver);
        tt_object_header *event = queue_string_event(driver, echo_encoding);
        commit_typed_string(driver);
        return event;
    }
    case KEY_DELETE_TO_START:
        drop_hex_mark(driver);
        // The characters before the typing point go and those after it stay. The mark was dropped
        // first, since it stands at that point and would otherwise be left in the string.
        edit_input_string(driver, 0, k.position, 0, nullptr, 0);
        return nullptr;
    case KEY_LEFT:
        drop_hex_mark(driver);
        if (k.position > 0)
            edit_input_string(driver, k.position, 0, 0, nullptr, k.position - 1);
        return nullptr;
    case KEY_RIGHT:
        drop_hex_mark(driver);
        if (k.position < k.length)
            edit_input_string(driver, k.position, 0, 0, nullptr, k.position + 1);
        return nullptr;
    case KEY_UP: {
        drop_hex_mark(driver);
        // A recalled index of -1 means no entry is recalled, so the first Up takes entry 0, the
        // newest. At the oldest entry the lookup gives null, and both index and line stay as they
        // are.
        const int32_t older = k.recalled < 0 ? 0 : k.recalled + 1;
        if (const tt_string_history_entry *entry = history_entry(driver, older)) {
            // The entry is copied first: the edit may move the input buffer.
            const std::vector<char16_t> text(entry->text.text, entry->text.text + entry->text.length);
            k.recalled = older;
            replace_whole_input(driver, text.data(), static_cast<int32_t>(text.size()));
        }
        return nullptr;
    }
    case KEY_DOWN: {
        drop_hex_mark(driver);
        // From entry 2 this goes to entry 1. From entry 0 it gives -1, for which history_entry
        // answers null; the line is then emptied and recall ends.
        const int32_t newer = k.recalled - 1;
        const tt_string_history_entry *entry = history_entry(driver, newer);
        if (entry) {
            const std::vector<char16_t> text(entry->text.text, entry->text.text + entry->text.length);
            k.recalled = newer;
            replace_whole_input(driver, text.data(), static_cast<int32_t>(text.size()));
        } else {
            k.recalled = -1;
            replace_whole_input(driver, nullptr, 0);
        }
        return nullptr;
    }
    default:
        break;
    }

    if (editing == ENCODING_LATIN1) {
        // Control codes and 127 to 160 enter nothing, and the special keys lie above 255, so those
        // not handled above are ignored too.
        if ((key >= 32 && key <= 126) || (key >= 161 && key <= 255)) {
            const auto character = static_cast<char16_t>(key);
            edit_input_string(driver, k.position, 0, 1, &character, k.position + 1);
        }
        return nullptr;
    }
    // True for a 16-bit character. Key 0 shares table index 0 and is kept out by the second test.
    if (key_table_index(key) == 0 && key != 0) {
        auto character = static_cast<char16_t>(key);
        // The single code is converted in place; an answer of 0 drops the key and leaves the
        // string untouched.
        if (key_encoding != editing &&
            convert_character_codes(&character, &character, key_encoding, 1, editing) == 0)
            return nullptr;
        if (character != 0)
            edit_input_string(driver, k.position, 0, 1, &character, k.position + 1);
        return nullptr;
    }
    hexadecimal_key(driver, key, editing);
    return nullptr;
}

// The button event and the string editing are independent: a key not enabled as a button still
// edits the string. The button pointer stays null then, and the string event is queued without
// being referred to.
void queue_keyboard_event(tt_driver *driver, int32_t key, int32_t modifiers)
{
    if (!driver)
        return;
    const int32_t index = key_table_index(key);
    const int32_t *enables = driver->in_force.key_enables;
    tt_button_event *button = nullptr;
    // Index 0 needs no enable, since 16-bit characters have no table entry of their own.
    if (index == 0 || (enables && enables[index] > 0)) {
        tt_world *world = _TOLVAR;
        button = reinterpret_cast<tt_button_event *>(
            new_object(sizeof(tt_button_event), TYPE_BUTTON_EVENT, &world->header));
        add_reference(&driver->header);
        button->driver = driver;
        button->key = key;
        button->modifiers = modifiers;
        queue_event(&button->event);
    }
    if (driver->in_force.string_enables > 0) {
        tt_object_header *string = process_keyboard_input(driver, key, ENCODING_LATIN1);
        if (string && button) {
            // The button event keeps a pointer of its own to the string event, so it takes a
            // reference of its own.
            add_reference(string);
            button->string_event = string;
        }
    }
}

// Works in a fixed order: store the report, turn a change of button state into a press or release,
// tell the tracking target, queue the location event, then run the selection. The location event
// comes first so that a successful selection can be attached to it.
void queue_location_event(uint32_t kind, tt_driver *driver, float x, float y, int32_t buttons)
{
    if (!driver)
        return;
    const auto previous = static_cast<uint32_t>(driver->locater_kind);
    if (kind == previous && x == driver->locater_x && y == driver->locater_y && buttons == driver->locater_buttons)
        return;
    // The kind is stored as reported, before it is rewritten to a press or release below, so the
    // next report is compared with the plain held or free state.
    driver->locater_kind = static_cast<int32_t>(kind);
    driver->locater_x = x;
    driver->locater_y = y;
    driver->locater_buttons = buttons;

    // The companion is the plain kind behind a press or release, for receivers that accept only
    // that one. It stays 0 when the state did not change. With nothing stored before (previous is
    // 0), the first report counts as a change.
    uint32_t companion = 0;
    if (kind == LOCATER_BUTTON_HELD &&
        (previous == 0 || (previous & (LOCATION_BUTTON_UP | LOCATION_MOTION)))) {
        kind = LOCATION_BUTTON_DOWN;
        companion = LOCATER_BUTTON_HELD;
    } else if (kind == LOCATER_NO_BUTTON &&
               (previous == 0 || (previous & (LOCATION_BUTTON_DOWN | LOCATION_STILL_DOWN)))) {
        kind = LOCATION_BUTTON_UP;
        companion = LOCATER_NO_BUTTON;
    }

    tt_driver *target = driver->in_force.selection_target;
    // A target flagged for others gets the report, except when it is this same driver and is also
    // flagged to track its own locater.
    if (target && (target->state & DRIVER_LOCATER_FOR_OTHERS) &&
        !(target == driver && (target->state & DRIVER_LOCATER_FOR_SELF))) {
        tt_locater_report report{x, y, buttons, kind};
        void *held = target->payload;
        // The report lives on the stack, so the target's former payload must be back in place
        // before this block ends.
        target->payload = &report;
        send_driver_request(target, DRIVER_REQUEST_TARGET_LOCATER);
        target->payload = held;
    }

    tt_world *world = _TOLVAR;
    const uint32_t wanted = driver->location_enables;
    tt_location_event *location = nullptr;
    // The press or release wins when both it and the companion are wanted, so one report queues at
    // most one location event.
    const uint32_t queued_kind = (wanted & kind) ? kind : companion;
    if ((wanted & kind) || (companion && (wanted & companion))) {
        location = reinterpret_cast<tt_location_event *>(
            new_object(sizeof(tt_location_event), TYPE_LOCATION_EVENT, &world->header));
        add_reference(&driver->header);
        location->driver = driver;
        location->x = x;
        location->y = y;
        location->buttons = buttons;
        location->kind = queued_kind;
        queue_event(&location->event);
    }

    if (!target || driver->in_force.selection_enables <= 0 ||
        !(target->selection_mask & kind || (companion && (target->selection_mask & companion))))
        return;
    auto *selection = reinterpret_cast<tt_selection_event *>(
        new_object(sizeof(tt_selection_event), TYPE_SELECTION_EVENT, &world->header));
    add_reference(&driver->header);
    selection->driver = driver;
    add_reference(&target->header);
    selection->target = target;
    // The box has no width or height, just the locater's point; the depth range of -1e30 to 1e30
    // keeps depth from narrowing it in practice.
    selection->x_range[0] = selection->x_range[1] = x;
    selection->y_range[0] = selection->y_range[1] = y;
    selection->z_range[0] = -DEPTH_RANGE;
    selection->z_range[1] = DEPTH_RANGE;
    selection->kind = (target->selection_mask & kind) ? kind : companion;
    selection->buttons = buttons;
    selection->region_kind = 1;
    void *held = target->payload;
    // The target fills the hit list of this very record, so the request has to be answered before
    // the hits are tested below.
    target->payload = selection;
    const int32_t answer = send_driver_request(target, DRIVER_REQUEST_SELECT);
    target->payload = held;
    // Nothing was found, so the unqueued event is let go, and its release function gives back the
    // driver and target references taken above.
    if (answer == 0 || !selection->hits) {
        release_reference(&selection->event.header);
        return;
    }
    queue_event(&selection->event);
    if (location) {
        // The location event refers to the selection event in addition to the queue, hence the
        // second reference.
        add_reference(&selection->event.header);
        location->selection_event = &selection->event.header;
    }
}
