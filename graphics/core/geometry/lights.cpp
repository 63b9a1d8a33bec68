/*
 * lights.cpp - the light record's insertion, options, show entries and the
 * moving of distant lights.
 *
 * Options are parsed before the database lock is taken; the item is made
 * and linked under the exclusive side, as every insert.
 */
#include "geometry/lights.h"

#include <cmath>
#include <cstring>

#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/options.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

constexpr double PI = 3.14159265358979323846;

/* A light's change word after a move, and the mark of its segment. */
constexpr uint32_t CHANGED_LIGHT_MOVED = CHANGED_POINTS_EDITED;                                   // 0x4159A
constexpr uint32_t MARK_LIGHT_MOVED = MARK_ITEMS_REBUILD | CHANGED_LIGHTING | CHANGED_RENDITION;  // 0x84939B
// Both masks are composed of flags defined elsewhere; a change to one of those flags stops the
// build here instead of silently altering what a moved light marks.
static_assert(CHANGED_LIGHT_MOVED == 0x4159A && MARK_LIGHT_MOVED == 0x84939B, "light marks");

// The release procedure for lights of every kind. It frees what the light owns before the record
// itself: an area light's points go straight back to the pool, while the attributes are handed to
// release_held together with the pending list.
void free_light(tt_object_header *object, tt_release_list *pending)
{
    auto *light = reinterpret_cast<tt_light *>(object);
    // The pool is told the size again, so point_count must still be the count the array was
    // allocated with.
    if (light->kind == LIGHT_AREA && light->points && light->point_count > 0)
        pool_free(sizeof(float) * 3 * static_cast<size_t>(light->point_count), light->points);
    for (tt_object_header *a = light->geometry.attributes, *next; a; a = next) {
        // The link is read before the release, because the attribute may be gone afterwards.
        next = a->next;
        release_held(pending, a);
    }
    pool_free(sizeof(tt_light), object);
}

const tt_release_registration light_release(TYPE_LIGHT, free_light);

/* The copy owns an area light's points. */
tt_object_header *copy_light(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_light *>(source);
    auto *copy = static_cast<tt_light *>(pool_copy(source, sizeof(tt_light)));
    // The byte copy brought the source's pointer along. It is cleared first so that two lights
    // never own, and later free, the same array.
    copy->points = nullptr;
    if (from->kind == LIGHT_AREA)
        copy->points =
            copy_pool_array(from->points, 3 * static_cast<size_t>(from->point_count > 0 ? from->point_count : 0));
    // Without an array the count must be 0 too, since the show entries and free_light size their
    // work from it.
    if (!copy->points && from->kind == LIGHT_AREA)
        copy->point_count = 0;
    return &copy->geometry.header;
}

const tt_geometry_copy_registration light_copy(TYPE_LIGHT, copy_light);

/* ---- option tables ---- */

constexpr int32_t SPOT_CAMERA_RELATIVE = LIGHT_OPTION_CAMERA_RELATIVE;
constexpr int32_t SPOT_EDGE_SHARPNESS = LIGHT_OPTION_EDGE_SHARPNESS;
constexpr int32_t SPOT_ILLUMINATION_CONE = LIGHT_OPTION_ILLUMINATION_CONE;
constexpr int32_t SPOT_CONCENTRATION = LIGHT_OPTION_CONCENTRATION;

// Several spellings share one unit code. The percent sign is accepted here and not for the cone,
// because a percentage is taken of the outer half angle, which the cone itself defines.
constexpr tt_option_keyword SHARPNESS_UNIT_ROWS[] = {
    option_row(LIGHT_UNIT_PERCENT, "%", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_DEGREES, "deg", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_DEGREES, "degree", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_DEGREES, "degrees", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_FIELD_RELATIVE, "fru", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_FIELD_RELATIVE, "field relative units", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table SHARPNESS_UNITS = {sizeof SHARPNESS_UNIT_ROWS / sizeof SHARPNESS_UNIT_ROWS[0],
                                                     SHARPNESS_UNIT_ROWS};
constexpr tt_option_keyword CONE_UNIT_ROWS[] = {
    option_row(LIGHT_UNIT_DEGREES, "deg", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_DEGREES, "degree", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_DEGREES, "degrees", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_FIELD_RELATIVE, "fru", OPTION_NONE, 0, 0),
    option_row(LIGHT_UNIT_FIELD_RELATIVE, "field relative units", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table CONE_UNITS = {sizeof CONE_UNIT_ROWS / sizeof CONE_UNIT_ROWS[0], CONE_UNIT_ROWS};

// The codes are the LIGHT_OPTION_ bits themselves, which lets the parser set a code directly in
// option_flags. Two names with one code, such as "inner cone" and "edge sharpness", write the same
// fields, so the later one in the list wins.
constexpr tt_option_keyword SPOT_ROWS[] = {
    option_row(SPOT_EDGE_SHARPNESS, "edge sharpness", OPTION_UNITS, 1, 0, &SHARPNESS_UNITS),
    option_row(SPOT_EDGE_SHARPNESS, "inner cone", OPTION_UNITS, 1, 0, &SHARPNESS_UNITS),
    option_row(SPOT_ILLUMINATION_CONE, "illumination cone", OPTION_UNITS, 1, 0, &CONE_UNITS),
    option_row(SPOT_ILLUMINATION_CONE, "outer cone", OPTION_UNITS, 1, 0, &CONE_UNITS),
    option_row(SPOT_CONCENTRATION, "concentration", OPTION_NUMBER, 1, 0),
    option_row(SPOT_CAMERA_RELATIVE, "camera relative", OPTION_NONE, 0, 1),
    option_row(SPOT_CAMERA_RELATIVE, "camera-relative", OPTION_NONE, 0, 1),
};

constexpr tt_option_keyword AREA_ROWS[] = {
    option_row(LIGHT_OPTION_BRIGHT_SIDE, "bright side", OPTION_NAME, 1, 0),
};

// Read in both directions: from name to code when options are parsed, from code to name when they
// are shown.
struct tt_bright_side_name {
    const char *name;
    uint16_t side;
};
constexpr tt_bright_side_name bright_sides[] = {
    {"front", LIGHT_BRIGHT_FRONT}, {"back", LIGHT_BRIGHT_BACK}, {"both", LIGHT_BRIGHT_BOTH}};

/* A half angle from a cone value: field relative units (a diameter at the
 * target, or the angle itself for a camera-relative light) or degrees.
 * False when the value is out of range. */
bool half_angle_of(float value, uint8_t unit, bool camera_relative, double distance, float *angle)
{
    // The range tests in this function are written as negated comparisons so that a NaN fails them
    // as well.
    if (unit == LIGHT_UNIT_FIELD_RELATIVE) {
        if (!(value >= 0))
            return false;
        if (camera_relative) {
            *angle = value;
        } else {
            // The value is the width across the target, so half of it and the distance form a
            // right triangle. A value of 20 at distance 10 gives acos(10 / sqrt(200)), which is 45
            // degrees.
            const double half = value / 2.0;
            *angle = static_cast<float>(std::acos(distance / std::sqrt(distance * distance + half * half)) * 180.0 / PI);
        }
        return true;
    }
    // Degrees give the full opening of the cone, so 30 is stored as a half angle of 15 and the
    // upper limit of 360 becomes 180.
    if (!(value >= 0 && value <= 360))
        return false;
    *angle = value / 2;
    return true;
}

// Tells whether the points all lie in the z = 0 plane, which the insert passes on as the flat
// argument of link_light. Negative zero counts as zero; a NaN does not.
bool all_zero_z(int32_t count, const float *points)
{
    for (int32_t i = 0; i < count; ++i)
        if (points[3 * i + 2] != 0.0f)
            return false;
    return true;
}

/* Links a made light into the open segment and counts it; answers its
 * key, or -1 when the target took nothing (the light is then freed). */
TC_Key link_light(tt_thread_context *context, tt_light *light, bool flat)
{
    tt_object_header *linked = nullptr;
    TC_Key key = NO_KEY;
    {
        // The inner block ends the section before the failure path and the return. Its destructor
        // leaves the lock and may run the continuous update, so the light must be complete when
        // link_light is called.
        tt_geometry_insert_section section;
        tt_object_header *target = insert_target(context);
        // A light goes into a segment only, not into a level of detail.
        if (target && target->open_kind == OPEN_SEGMENT) {
            linked = link_new_geometry(target, &light->geometry.header, flat ? -1 : 0, MARK_OWNER_FACES);
            if (linked) {
                // The count goes to the owner that the linking set, and is changed under the same
                // lock as the link.
                add_light_count(reinterpret_cast<tt_segment *>(linked->owner), 1);
                // The key is read before the section ends: once the lock
                // is left, another thread may flush the light and an
                // update free it.
                key = linked->internal_key;
            }
        }
    }
    // A light that was not linked is known to this thread alone, so its reference can be dropped
    // outside the lock.
    if (!linked)
        release_reference(&light->geometry.header);
    return key;
}

// Makes an unlinked light marked as new geometry. The caller fills in the fields of its kind
// before passing it to link_light; the kind decides which of them the show, copy and release code
// uses.
tt_light *new_light(int32_t kind)
{
    auto *light = reinterpret_cast<tt_light *>(new_object(sizeof(tt_light), TYPE_LIGHT, nullptr));
    light->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    light->kind = kind;
    return light;
}

/* The distant light's direction and unit direction; false for a zero
 * direction. */
bool set_direction(tt_light *light, double x, double y, double z)
{
    const float d[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    // The length comes from the floats that are stored, so the unit direction agrees with them,
    // and the squares are formed in double so that large floats do not overflow. For (0, 3, 4) the
    // length is 5 and the unit direction (0, 0.6, 0.8). The light is untouched when false is
    // returned.
    const double length = std::sqrt(double{d[0]} * d[0] + double{d[1]} * d[1] + double{d[2]} * d[2]);
    if (!(length > 0))
        return false;
    for (int i = 0; i < 3; ++i) {
        light->direction[i] = d[i];
        light->unit_direction[i] = static_cast<float>(d[i] / length);
    }
    return true;
}

TC_Key insert_distant(const char *routine, double x, double y, double z)
{
    tt_thread_context *context = enter_routine(routine);
    const double length = std::sqrt(x * x + y * y + z * z);
    // Tested before prepare_insert_target, so that a refused direction does not open a segment as
    // a side effect. The negated form refuses a NaN too.
    if (!(length > 0))
        return NO_KEY;
    prepare_insert_target(context);
    tt_light *light = new_light(LIGHT_DISTANT);
    set_direction(light, x, y, z);
    return link_light(context, light, light->unit_direction[2] == 0.0f);
}

/* The light of `kind` that `key` names, inside the show or move frame. */
tt_light *light_of(TC_Key key, int32_t kind)
{
    // All the light kinds share TYPE_LIGHT, so the type check alone would let a spot light's key
    // through to a distant light's entry. The answer may be used only while the caller's lock is
    // held.
    auto *light = reinterpret_cast<tt_light *>(find_item_of_type(key, TYPE_LIGHT));
    return light && light->kind == kind ? light : nullptr;
}

/* Appends formatted text to [out, end); false when it does not fit. */
bool append(char *&out, char *end, const char *format, const void *argument)
{
    // The write position moves only on success, so after a failure the caller still stands at the
    // end of the last piece that fitted.
    char *after = core_formatter(out, end, format, argument);
    if (!after)
        return false;
    out = after;
    return true;
}

/* The spot light's options text (without a trailing comma). */
void format_spot_options(const tt_light *light, char *out, size_t size)
{
    char *p = out;
    // The last byte is kept out of the range given to the formatter, which leaves room for the
    // terminator written at the end.
    char *end = out + size - 1;
    bool ok = true;
    if (light->option_flags & LIGHT_OPTION_CAMERA_RELATIVE)
        ok = append(p, end, "camera relative,", nullptr);
    // Only options whose flag is set are written, so a default is not reported as if it had been
    // given. The value is the cone as the caller stated it, in its own unit, not the derived half
    // angle.
    if (ok && (light->option_flags & LIGHT_OPTION_ILLUMINATION_CONE))
        ok = append(p, end, "illumination cone=%f", &light->cone) &&
             append(p, end, light->cone_unit == LIGHT_UNIT_FIELD_RELATIVE ? " fru," : " degrees,", nullptr);
    // Each step runs only while the earlier ones fitted; the first piece that does not fit ends
    // the text.
    if (ok && (light->option_flags & LIGHT_OPTION_EDGE_SHARPNESS))
        ok = append(p, end, "edge sharpness=%f", &light->sharpness) &&
             append(p, end,
                    light->sharpness_unit == LIGHT_UNIT_FIELD_RELATIVE ? " fru,"
                    : light->sharpness_unit == LIGHT_UNIT_DEGREES      ? " degrees,"
                                                                       : "%%,",
                    nullptr);
    if (ok && (light->option_flags & LIGHT_OPTION_CONCENTRATION))
        ok = append(p, end, "concentration=%f,", &light->concentration);
    // The final comma goes; a light given no options has no text at all.
    if (p > out)
        --p;
    *p = '\0';
}

} // namespace

// Parses into a local description and copies it to the output only after every check has passed,
// so a result of -1 leaves the output as it was. Takes no lock, which lets the insert entry call
// it before anything is opened or linked.
int32_t parse_spot_light_options(const float *position, tt_spot_light_description *out, const float *target,
                                 const char *text)
{
    tt_spot_light_description d{};
    // The values used for options not given. They yield an outer half angle of 30 / 2 = 15 degrees
    // and an inner one of 80 * 15 * 0.01 = 12, and set no option flags. A null text skips the
    // parser and gets exactly these.
    d.sharpness = 80;
    d.sharpness_unit = LIGHT_UNIT_PERCENT;
    d.cone = 30;
    d.cone_unit = LIGHT_UNIT_DEGREES;
    d.concentration = 1;
    tt_option_list *items = nullptr;
    if (text && !option_parser(text, keyword_table(SPOT_ROWS, sizeof SPOT_ROWS / sizeof SPOT_ROWS[0]), &items, 0))
        return -1;
    for (const tt_option_list *item = items; item; item = item->next) {
        const int32_t code = item->row->code;
        if (code == SPOT_CAMERA_RELATIVE) {
            // Items are applied in list order, so the last of several camera relative items
            // decides, whether plain or negated.
            if (item->negated)
                d.option_flags &= static_cast<uint16_t>(~LIGHT_OPTION_CAMERA_RELATIVE);
            else
                d.option_flags |= LIGHT_OPTION_CAMERA_RELATIVE;
            continue;
        }
        // An item without a value changes nothing: the default stays and its flag is not set.
        if (item->value_count < 1 || !item->values)
            continue;
        if (code == SPOT_CONCENTRATION) {
            d.concentration = *static_cast<const float *>(item->values);
        } else {
            // The value's type follows from the row: the cone and sharpness rows use OPTION_UNITS,
            // a number with a unit, while concentration is a plain float. A new row needs a
            // matching read here.
            const auto *units = static_cast<const tt_option_units *>(item->values);
            if (code == SPOT_ILLUMINATION_CONE) {
                d.cone = units->value;
                d.cone_unit = static_cast<uint8_t>(units->units);
            } else {
                d.sharpness = units->value;
                d.sharpness_unit = static_cast<uint8_t>(units->units);
            }
        }
        d.option_flags |= static_cast<uint16_t>(code);
    }
    // The description holds copied numbers only, nothing that points into the list, so the list
    // can go before the checks below and their early returns.
    free_option_list(items);

    const bool camera_relative = (d.option_flags & LIGHT_OPTION_CAMERA_RELATIVE) != 0;
    const double dx = double{target[0]} - position[0], dy = double{target[1]} - position[1],
                 dz = double{target[2]} - position[2];
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Field relative units are turned into angles through the distance, and a zero distance could
    // end in 0 / 0 there. A camera-relative light does not use the distance, so its position and
    // target may coincide.
    if (!camera_relative && distance == 0)
        return -1;
    // The outer angle must come first, because a sharpness in percent is a share of it.
    if (!half_angle_of(d.cone, d.cone_unit, camera_relative, distance, &d.outer_half_angle))
        return -1;
    if (d.sharpness_unit == LIGHT_UNIT_PERCENT) {
        if (!(d.sharpness >= 0 && d.sharpness <= 100))
            return -1;
        d.inner_half_angle = d.sharpness * d.outer_half_angle * 0.01f;
    } else if (!half_angle_of(d.sharpness, d.sharpness_unit, camera_relative, distance, &d.inner_half_angle)) {
        return -1;
    }
    if (!(d.concentration >= 0))
        return -1;
    *out = d;
    return 0;
}

// As for spot lights, both outputs are written only on success. Without a text the side is the
// front and no flag is set, so the show entries write no options for it.
int32_t parse_area_light_options(uint16_t *bright_side, uint16_t *option_flags, const char *text)
{
    uint16_t side = LIGHT_BRIGHT_FRONT;
    uint16_t flags = 0;
    tt_option_list *items = nullptr;
    if (text && !option_parser(text, keyword_table(AREA_ROWS, sizeof AREA_ROWS / sizeof AREA_ROWS[0]), &items, 0))
        return -1;
    int32_t result = 0;
    for (const tt_option_list *item = items; item && result == 0; item = item->next) {
        const auto *value = static_cast<const tt_counted_text *>(item->values);
        // Each item counts as failed until a name matches, so an unknown side, a missing value or
        // a negated item ends the loop with -1.
        result = -1;
        if (item->negated || item->value_count < 1 || !value || !value->text)
            break;
        // The lengths are compared first: this keeps memcmp within both texts and stops "fro" from
        // matching "front". The comparison is exact, letter case included.
        for (const tt_bright_side_name &b : bright_sides)
            if (std::strlen(b.name) == static_cast<size_t>(value->length) &&
                std::memcmp(b.name, value->text, static_cast<size_t>(value->length)) == 0) {
                side = b.side;
                flags |= LIGHT_OPTION_BRIGHT_SIDE;
                result = 0;
            }
    }
    // Reached on success and failure alike, so the list is released on both paths once parsing has
    // succeeded.
    free_option_list(items);
    if (result == 0) {
        *bright_side = side;
        *option_flags = flags;
    }
    return result;
}

// The longest text, "bright side=front", takes 18 bytes with its terminator, so the callers' 32
// byte buffers hold it. A longer name in bright_sides would need this checked again.
void format_bright_side(const tt_light *light, char *out)
{
    out[0] = '\0';
    if (!(light->option_flags & LIGHT_OPTION_BRIGHT_SIDE))
        return;
    for (const tt_bright_side_name &b : bright_sides)
        if (b.side == light->bright_side) {
            std::strcpy(out, "bright side=");
            std::strcat(out, b.name);
        }
}

/* ---- entry points ---- */

TC_API void TC_Insert_Distant_Light(double x, double y, double z) { insert_distant("Insert_Distant_Light", x, y, z); }

TC_API TC_Key TC_KInsert_Distant_Light(double x, double y, double z)
{
    return insert_distant("KInsert_Distant_Light", x, y, z);
}

TC_API TC_Key TC_KInsert_Local_Light(double x, double y, double z)
{
    tt_thread_context *context = enter_routine("KInsert_Local_Light");
    prepare_insert_target(context);
    tt_light *light = new_light(LIGHT_LOCAL);
    light->position[0] = static_cast<float>(x);
    light->position[1] = static_cast<float>(y);
    light->position[2] = static_cast<float>(z);
    // The light counts as flat only when its stored z is exactly zero, judged after the narrowing
    // to float.
    return link_light(context, light, light->position[2] == 0.0f);
}

TC_API TC_Key TC_KInsert_Spot_Light(const float *position, const float *target, const char *options)
{
    tt_thread_context *context = enter_routine("KInsert_Spot_Light");
    if (!position || !target)
        return NO_KEY;
    tt_spot_light_description d{};
    // Options that do not parse end the call here, before a segment could be opened or a light
    // made.
    if (parse_spot_light_options(position, &d, target, options) != 0)
        return NO_KEY;
    prepare_insert_target(context);
    tt_light *light = new_light(LIGHT_SPOT);
    std::memcpy(light->position, position, sizeof light->position);
    std::memcpy(light->target, target, sizeof light->target);
    light->option_flags = d.option_flags;
    light->cone = d.cone;
    light->cone_unit = d.cone_unit;
    light->sharpness = d.sharpness;
    light->sharpness_unit = d.sharpness_unit;
    light->concentration = d.concentration;
    light->inner_half_angle = d.inner_half_angle;
    light->outer_half_angle = d.outer_half_angle;
    // The spot light is flat only when both ends lie in the z = 0 plane; a lamp at z = 5 aimed at
    // a target at z = 0 is not.
    return link_light(context, light, position[2] == 0.0f && target[2] == 0.0f);
}

TC_API TC_Key TC_KInsert_Area_Light(int32_t count, const float *points, const char *options)
{
    tt_thread_context *context = enter_routine("KInsert_Area_Light");
    // A count below 1 would size the copy of the points from nothing.
    if (count < 1 || !points || static_cast<size_t>(count) > SIZE_MAX / 12)
        return NO_KEY;
    uint16_t side = 0, flags = 0;
    if (parse_area_light_options(&side, &flags, options) != 0)
        return NO_KEY;
    prepare_insert_target(context);
    tt_light *light = new_light(LIGHT_AREA);
    light->point_count = count;
    // The light keeps its own copy, so the caller's array is not needed after the call. The size
    // must stay the same sum free_light uses.
    light->points = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(count)));
    std::memcpy(light->points, points, sizeof(float) * 3 * static_cast<size_t>(count));
    light->bright_side = side;
    light->option_flags = flags;
    return link_light(context, light, all_zero_z(count, points));
}

TC_API void TC_Show_Distant_Light(TC_Key key, float *x, float *y, float *z)
{
    enter_routine("Show_Distant_Light");
    // The shared side is held to the end of the function, so the light found by light_of stays
    // valid while its fields are copied. When the key does not fit, the outputs keep their
    // previous values.
    tt_shared_database_section lock;
    if (tt_light *light = light_of(key, LIGHT_DISTANT)) {
        *x = light->direction[0];
        *y = light->direction[1];
        *z = light->direction[2];
    }
}

TC_API void TC_Show_Local_Light(TC_Key key, float *x, float *y, float *z)
{
    enter_routine("Show_Local_Light");
    tt_shared_database_section lock;
    if (tt_light *light = light_of(key, LIGHT_LOCAL)) {
        *x = light->position[0];
        *y = light->position[1];
        *z = light->position[2];
    }
}

TC_API void TC_Show_Spot_Light(TC_Key key, float *position, float *target, char *options)
{
    enter_routine("Show_Spot_Light");
    tt_shared_database_section lock;
    tt_light *light = light_of(key, LIGHT_SPOT);
    if (!light)
        return;
    if (position)
        std::memcpy(position, light->position, sizeof light->position);
    if (target)
        std::memcpy(target, light->target, sizeof light->target);
    // The text is built in a local buffer first and reaches the caller's buffer only through
    // copy_result_string.
    if (options) {
        char text[256];
        format_spot_options(light, text, sizeof text);
        copy_result_string(options, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
}

TC_API void TC_Show_Area_Light(TC_Key key, int32_t *count, float *points, char *options)
{
    enter_routine("Show_Area_Light");
    tt_shared_database_section lock;
    tt_light *light = light_of(key, LIGHT_AREA);
    if (!light)
        return;
    if (count)
        *count = light->point_count;
    // The caller's array must hold three floats for each point; TC_Show_Area_Light_Count gives the
    // number to size it by.
    if (points && light->points)
        std::memcpy(points, light->points, sizeof(float) * 3 * static_cast<size_t>(light->point_count));
    if (options) {
        char text[32];
        format_bright_side(light, text);
        copy_result_string(options, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
}

TC_API void TC_Show_Area_Light_Count(TC_Key key, int32_t *count, char *options)
{
    enter_routine("Show_Area_Light_Count");
    tt_shared_database_section lock;
    tt_light *light = light_of(key, LIGHT_AREA);
    if (!light)
        return;
    *count = light->point_count;
    if (options) {
        char text[32];
        format_bright_side(light, text);
        copy_result_string(options, text, static_cast<int32_t>(std::strlen(text)), -1);
    }
}

TC_API void TC_Move_Distant_Light(TC_Key key, double x, double y, double z)
{
    enter_routine("Move_Distant_Light");
    // A zero or NaN direction is dropped before the lock is taken, so the light keeps its old
    // direction and no change is marked.
    if (!(std::sqrt(x * x + y * y + z * z) > 0))
        return;
    tt_geometry_insert_section section;
    // Refusal is tested before the key is looked up, since a refused section gives no right to
    // change the light. Every return from here on still runs the section's destructor.
    tt_light *light = section.refused() ? nullptr : light_of(key, LIGHT_DISTANT);
    if (!light)
        return;
    set_direction(light, x, y, z);
    // Added to the change word, so marks still waiting from earlier changes are kept.
    light->geometry.header.change_flags |= CHANGED_LIGHT_MOVED;
    auto *segment = reinterpret_cast<tt_segment *>(light->geometry.header.owner);
    // The flag is only raised here. A light moved from (1, 0, 0) to (0, 0, 1) gets it and keeps it
    // when moved back. The segment is told only if it does not already contain something out of
    // plane.
    if (light->unit_direction[2] != 0.0f && !(light->geometry.header.flags & GEOMETRY_OUT_OF_PLANE)) {
        light->geometry.header.flags |= GEOMETRY_OUT_OF_PLANE;
        if (segment && !(segment->contains & CONTAINS_OUT_OF_PLANE))
            propagate_contains_flags(segment, CONTAINS_OUT_OF_PLANE);
    }
    // The whole mask is compared, so a segment with only some of the bits is marked again, while
    // one that already has them all is skipped.
    if (segment && (segment->header.change_flags & MARK_LIGHT_MOVED) != MARK_LIGHT_MOVED)
        mark_changed_and_update(&segment->header, MARK_LIGHT_MOVED);
}
