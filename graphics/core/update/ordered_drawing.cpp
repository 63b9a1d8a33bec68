/*
 * ordered_drawing.cpp - deferred lists and the ordered-drawing queue of a
 * display (see ordered_drawing.h).
 *
 * Relies on the display record (its work queues, change word, the queue
 * pointer and its actions), the net rendition (drawing flags, the ordered
 * weights of the effects part, the transform part's camera and matrices,
 * the window's pixel rectangle) and the bounding volumes of the database.
 * Runs on the thread that updates the display; nothing here is shared.
 */
#include "update/ordered_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "database/bounding.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Indices of the ordered weights in the effects part. */
enum ordered_weight { WEIGHT_VOLUME, WEIGHT_EXTENT, WEIGHT_DISTANCE, WEIGHT_DIVERGENCE, WEIGHT_DENSITY, WEIGHT_PRIORITY };

/* A corner whose clip code has this bit lies behind the eye. */
constexpr uint8_t CLIP_BEHIND_EYE = 0x10;

// Converts the radians that atan2 returns, used for both the angle off the view axis and the field
// angle.
constexpr float RADIANS_TO_DEGREES = 57.29577951308232f;

/* The transform-and-clip routine of a transform state: (transform part,
 * count, points, matrix elements, clip rectangle, points out, w out,
 * clip codes out) -> points inside the view. */
using tt_transform_clip_routine = int32_t (*)(const tt_transform_rendition *transform, int32_t count,
                                              const float *points, const float *matrix, const float *clip,
                                              float *out, float *w, uint8_t *codes);

// Reads flag word 0, whereas deferred_list_for reads word 1. A rendition without a flags part
// counts as having no flags set.
uint32_t drawing_flags(const tt_net_rendition *rendition)
{
    return rendition->flags ? rendition->flags->words[0] : 0;
}

// Finds the segment an item belongs to: the item itself when it is a segment, otherwise its direct
// owner. The search goes up one level only, and null comes back for a null item or an owner of
// another type.
tt_segment *segment_of(tt_object_header *item)
{
    if (!item)
        return nullptr;
    if (item->type == TYPE_SEGMENT)
        return reinterpret_cast<tt_segment *>(item);
    if (item->owner && item->owner->type == TYPE_SEGMENT)
        return reinterpret_cast<tt_segment *>(item->owner);
    return nullptr;
}

/* The item's volume in object coordinates; false when it has none. */
bool item_volume(const tt_net_rendition *rendition, tt_object_header *item, tt_bounding *volume)
{
    // Cleared first so that the form reads 0 on the paths that return without filling the volume
    // in.
    std::memset(volume, 0, sizeof *volume);
    if (item->type == TYPE_SEGMENT) {
        auto *segment = reinterpret_cast<tt_segment *>(item);
        // DEFERRAL_ALTERNATIVE_VOLUME in flag word 0 switches a segment from its bounds to its
        // geometry_bounds. Either may be null or have form 0, and both cases count as having no
        // volume.
        const tt_bounding *own = (drawing_flags(rendition) & DEFERRAL_ALTERNATIVE_VOLUME) ? segment->geometry_bounds
                                                                                          : segment->bounds;
        if (!own || own->form == 0)
            return false;
        copy_bounding_volume(volume, own);
        return true;
    }
    // Geometry has to pass both tests: the computation must report success and the result must
    // have a form.
    return compute_geometry_bounding(item, volume) != 0 && volume->form != 0;
}

/* The corners of a volume (4 for a rectangle, else 8; a sphere gives its
 * enclosing cube). */
int32_t volume_corners(const tt_bounding &v, float corners[8][3])
{
    // Each form is first reduced to a low and a high value per axis, so a single loop can build
    // the corners of them all.
    float lo[3], hi[3];
    int32_t count = 8;
    if (v.form == 1) {
        lo[0] = v.rectangle.x_min, hi[0] = v.rectangle.x_max;
        lo[1] = v.rectangle.y_min, hi[1] = v.rectangle.y_max;
        lo[2] = hi[2] = 0;
        count = 4;
    } else if (v.form == 2) {
        for (int k = 0; k < 3; ++k)
            lo[k] = v.cuboid.min[k], hi[k] = v.cuboid.max[k];
    } else {
        // Any form other than 1 or 2 is read as a sphere, so callers must rule out form 0
        // beforehand, as item_volume does.
        for (int k = 0; k < 3; ++k)
            lo[k] = v.sphere.centre[k] - v.sphere.radius, hi[k] = v.sphere.centre[k] + v.sphere.radius;
    }
    // The bits of the index pick low or high per axis: corner 5 (binary 101) is high x, low y,
    // high z. A rectangle stops at index 3, so its z bit is never set and z stays 0.
    for (int32_t i = 0; i < count; ++i) {
        corners[i][0] = (i & 1) ? hi[0] : lo[0];
        corners[i][1] = (i & 2) ? hi[1] : lo[1];
        corners[i][2] = (i & 4) ? hi[2] : lo[2];
    }
    return count;
}

/* How much of the window the volume covers on the screen, 0 to 1. */
float screen_extent_fraction(const tt_net_rendition *rendition, const tt_bounding &volume)
{
    // Takes the volume in object coordinates, because the complete matrix is applied here. Without
    // that matrix or a window the extent counts as 0.
    const tt_transform_rendition *transform = rendition->transform;
    if (!transform || !transform->complete || !rendition->window)
        return 0;
    float corners[8][3], out[8][3], w[8];
    // Zeroed because the fallback transform_points call writes no clip codes; every corner then
    // counts as being in front of the eye.
    uint8_t codes[8] = {};
    const int32_t count = volume_corners(volume, corners);
    const int32_t *window = rendition->window->pixel_rectangle;
    // The order is x low, x high, y low, y high, as the clamps further down rely on.
    const float clip[4] = {static_cast<float>(window[0]), static_cast<float>(window[1]),
                           static_cast<float>(window[2]), static_cast<float>(window[3])};
    tt_transform_clip_routine routine = nullptr;
    tt_world *world = _TOLVAR;
    const int32_t state = transform->projection_mode;
    // The projection mode indexes a table of six routines, so a value outside 0 to 5 must not
    // reach it. Without a routine the corners go through the plain matrix transform.
    if (world && state >= 0 && state < 6)
        routine = reinterpret_cast<tt_transform_clip_routine>(world->transform_routines[state]);
    if (routine)
        routine(transform, count, &corners[0][0], transform->complete->elements, clip, &out[0][0], w, codes);
    else
        transform_points(count, &corners[0][0], transform->complete->elements, &out[0][0]);

    bool behind = false, any = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Corners behind the eye are left out of the screen box, since their projected positions
        // would distort it; they are only remembered for the correction at the end.
        if (codes[i] & CLIP_BEHIND_EYE) {
            behind = true;
            continue;
        }
        if (!any) {
            x0 = x1 = out[i][0];
            y0 = y1 = out[i][1];
            any = true;
        }
        x0 = std::min(x0, out[i][0]), x1 = std::max(x1, out[i][0]);
        y0 = std::min(y0, out[i][1]), y1 = std::max(y1, out[i][1]);
    }
    float f = 0;
    if (any) {
        // Clamping to the window makes the box count only what can be seen. A box wholly outside
        // collapses onto an edge and, through the + 1 below, still counts as at least one pixel
        // wide and high.
        x0 = std::clamp(x0, clip[0], clip[1]), x1 = std::clamp(x1, clip[0], clip[1]);
        y0 = std::clamp(y0, clip[2], clip[3]), y1 = std::clamp(y1, clip[2], clip[3]);
        // Pixel bounds are inclusive, hence the + 1. In a window of 0 to 99 both ways, a box from
        // 10 to 29 by 0 to 49 gives 20 * 50 / 10000 = 0.1.
        const float window_area = (clip[1] - clip[0] + 1) * (clip[3] - clip[2] + 1);
        if (window_area > 0)
            f = ((x1 - x0 + 1) * (y1 - y0 + 1)) / window_area;
    }
    // With a corner behind the eye the box underestimates the coverage, so the result moves
    // halfway to 1: 0.1 becomes 0.55, and a volume with every corner behind gets 0.5.
    if (behind)
        f += (1 - f) / 2;
    return f;
}

} // namespace

/* ---- deferred lists ---- */

int32_t deferred_list_for(const tt_net_rendition *rendition)
{
    // The passes requested (flag word 1) choose: the folding requests
    // quick moves and hidden surfaces there before any pass is in force.
    const uint32_t flags = rendition->flags ? rendition->flags->words[1] : 0;
    // Window passes win over the other two requests. The hidden list is chosen only when the
    // hidden pass is requested without the general one; no request at all gives the general list.
    if (flags & DEFERRAL_WINDOW_PASSES)
        return DEFERRED_WINDOW_LIST;
    if ((flags & DEFERRAL_GENERAL_PASS) || !(flags & DEFERRAL_HIDDEN_PASS))
        return DEFERRED_GENERAL_LIST;
    return DEFERRED_HIDDEN_LIST;
}

// The record takes a reference on the rendition, which free_deferred_record gives back, so the
// rendition outlives its caller's use of it. The item is held by pointer only, without a
// reference. The marker keeps the display's change word as it was at this moment.
tt_deferred_record *new_deferred_record(tt_net_rendition *rendition, tt_object_header *item)
{
    auto *record = static_cast<tt_deferred_record *>(pool_alloc_zeroed(sizeof(tt_deferred_record)));
    record->marker = rendition->display ? rendition->display->change_word : 0;
    record->item = item;
    record->rendition = rendition;
    ++rendition->reference_count;
    return record;
}

void free_deferred_record(tt_deferred_record *record)
{
    if (!record)
        return;
    // Must come before the record's own memory is released, since the rendition pointer is read
    // from it.
    free_net_rendition(record->rendition);
    pool_free(sizeof(tt_deferred_record), record);
}

// Appends in constant time: the tail holds the address of the link to fill next, first the head
// and later the next field of the last record. The list takes over the record.
void append_deferred_record(tt_display *display, int32_t list, tt_deferred_record *record)
{
    tt_display_queue &queue = display->queues[list];
    // A null tail means nothing has been appended yet, so the first record goes into the head.
    if (!queue.tail)
        queue.tail = &queue.head;
    // A record drained from the priority queue arrives here too, so its link is cleared to end the
    // list.
    record->next = nullptr;
    *queue.tail = record;
    queue.tail = reinterpret_cast<void **>(&record->next);
}

void push_deferred_item(tt_net_rendition *rendition, tt_object_header *item)
{
    append_deferred_record(rendition->display, deferred_list_for(rendition), new_deferred_record(rendition, item));
}

/* ---- the queue ---- */

tt_priority_queue *new_priority_queue(int32_t capacity)
{
    // At least one slot, so that doubling the capacity always makes room.
    capacity = std::max(capacity, 1);
    auto *queue = static_cast<tt_priority_queue *>(pool_alloc_zeroed(sizeof(tt_priority_queue)));
    queue->records = static_cast<tt_deferred_record **>(pool_alloc(sizeof(tt_deferred_record *) * capacity));
    queue->priorities = static_cast<float *>(pool_alloc(sizeof(float) * capacity));
    queue->capacity = capacity;
    return queue;
}

void grow_priority_queue(tt_priority_queue *queue, int32_t capacity)
{
    // Never drops below the current count, so the copies below fit even if a smaller capacity is
    // asked for.
    capacity = std::max(capacity, std::max(queue->count, 1));
    auto *records = static_cast<tt_deferred_record **>(pool_alloc(sizeof(tt_deferred_record *) * capacity));
    auto *priorities = static_cast<float *>(pool_alloc(sizeof(float) * capacity));
    std::memcpy(records, queue->records, sizeof(tt_deferred_record *) * queue->count);
    std::memcpy(priorities, queue->priorities, sizeof(float) * queue->count);
    // The pool is told the size of each block when it is freed, so the old capacity must stay in
    // place until both arrays are released.
    pool_free(sizeof(tt_deferred_record *) * queue->capacity, queue->records);
    pool_free(sizeof(float) * queue->capacity, queue->priorities);
    queue->records = records;
    queue->priorities = priorities;
    queue->capacity = capacity;
}

// Records and priorities are parallel arrays and must move together, or a record would take on
// another's priority.
void swap_queue_entries(tt_priority_queue *queue, int32_t i, int32_t j)
{
    std::swap(queue->records[i], queue->records[j]);
    std::swap(queue->priorities[i], queue->priorities[j]);
}

// Inserts into a binary max-heap kept in an array, where the parent of entry i is (i - 1) / 2. The
// queue takes over the record.
void push_priority_queue(tt_priority_queue *queue, tt_deferred_record *record, float priority)
{
    if (queue->count == queue->capacity)
        grow_priority_queue(queue, queue->capacity * 2);
    int32_t i = queue->count++;
    queue->records[i] = record;
    queue->priorities[i] = priority;
    // The new entry rises while its parent is strictly smaller. Pushing 7 onto 5, 3, 4 puts it at
    // index 3; it passes 3 at index 1, then 5 at index 0, giving 7, 5, 4, 3.
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!(queue->priorities[parent] < queue->priorities[i]))
            break;
        swap_queue_entries(queue, parent, i);
        i = parent;
    }
}

// Removes the record with the highest priority and hands it to the caller, or returns null when
// empty. Equal priorities come out in no promised order.
tt_deferred_record *pop_priority_queue(tt_priority_queue *queue)
{
    if (queue->count == 0)
        return nullptr;
    tt_deferred_record *top = queue->records[0];
    const int32_t last = --queue->count;
    // The last entry fills the hole at the root and sinks, changing places with its larger child
    // until neither child exceeds it. When the only entry was taken there is nothing to restore.
    if (last > 0) {
        queue->records[0] = queue->records[last];
        queue->priorities[0] = queue->priorities[last];
        int32_t i = 0;
        for (;;) {
            const int32_t left = 2 * i + 1, right = left + 1;
            int32_t larger = i;
            if (left < last && queue->priorities[left] > queue->priorities[larger])
                larger = left;
            if (right < last && queue->priorities[right] > queue->priorities[larger])
                larger = right;
            if (larger == i)
                break;
            swap_queue_entries(queue, i, larger);
            i = larger;
        }
    }
    return top;
}

// Releases the arrays and the queue but not the records still in it, so the queue should be
// drained first.
void free_priority_queue(tt_priority_queue *queue)
{
    if (!queue)
        return;
    pool_free(sizeof(tt_deferred_record *) * queue->capacity, queue->records);
    pool_free(sizeof(float) * queue->capacity, queue->priorities);
    pool_free(sizeof(tt_priority_queue), queue);
}

/* ---- ordered drawing ---- */

float ordered_item_priority(const tt_net_rendition *rendition, tt_object_header *item)
{
    const float *w = rendition->effects ? rendition->effects->heuristics : nullptr;
    if (!w)
        return 0;
    float p = 0;
    // Finding and converting the volume is skipped when no weight depends on it.
    const bool needs_volume =
        w[WEIGHT_VOLUME] != 0 || w[WEIGHT_EXTENT] != 0 || w[WEIGHT_DISTANCE] != 0 || w[WEIGHT_DIVERGENCE] != 0;
    tt_bounding volume{};
    if (needs_volume && item_volume(rendition, item, &volume)) {
        const tt_transform_rendition *transform = rendition->transform;
        tt_bounding sphere{};
        tt_bounding world_volume{};
        if (transform && transform->modelling)
            transform_bounding_volume(&volume, transform->modelling->elements, &world_volume);
        else
            copy_bounding_volume(&world_volume, &volume);
        // Radius and centre are taken from a sphere in world coordinates, to match the camera. A
        // conversion that returns 0 is still accepted if the result has form 3.
        const bool has_sphere = convert_bounding_volume(3, &sphere, &world_volume) != 0 || sphere.form == 3;
        if (w[WEIGHT_VOLUME] != 0 && has_sphere)
            p = w[WEIGHT_VOLUME] * sphere.sphere.radius;
        if (w[WEIGHT_EXTENT] != 0)
            p += w[WEIGHT_EXTENT] * screen_extent_fraction(rendition, volume);
        const tt_camera *camera = transform ? transform->camera : nullptr;
        // The distance divides below and sets the eye position, so a camera with none leaves out
        // both camera terms.
        if (camera && has_sphere && camera->distance > 0) {
            float offset[3], depth = 0;
            for (int k = 0; k < 3; ++k) {
                offset[k] = sphere.sphere.centre[k] - camera->target[k];
                // The signed depth of the centre beyond the target along the view direction, which
                // holds for a direction of unit length.
                depth += offset[k] * camera->direction[k];
            }
            // Nearer items gain and farther ones lose, measured at the sphere's near side. With
            // weight 2, distance 10 and radius 1, depth 5 gives -0.8 and depth -5 gives +1.2.
            if (w[WEIGHT_DISTANCE] != 0)
                p -= w[WEIGHT_DISTANCE] * (depth - sphere.sphere.radius) / camera->distance;
            if (w[WEIGHT_DIVERGENCE] != 0) {
                float across = 0;
                for (int k = 0; k < 3; ++k) {
                    // Removing the part along the view direction leaves the offset across it,
                    // whose length tells how far the item is from the view axis.
                    const float d = offset[k] - depth * camera->direction[k];
                    across += d * d;
                }
                const float l = std::sqrt(across);
                const float half_field = std::min(camera->field_width, camera->field_height) * 0.5f;
                float ratio = 0;
                // In perspective the ratio compares angles seen from the eye, which lies the
                // camera distance before the target; otherwise it compares plain lengths. A ratio
                // of 0 is the centre of the view and 1 the edge of the smaller field.
                if (camera->projection == PROJECTION_PERSPECTIVE) {
                    const float field_angle = std::atan2(half_field, camera->distance) * RADIANS_TO_DEGREES;
                    if (field_angle != 0)
                        ratio = std::atan2(l, depth + camera->distance) * RADIANS_TO_DEGREES / field_angle;
                } else if (half_field != 0) {
                    ratio = l / half_field;
                }
                // Adds the full weight on the view axis, nothing at the edge of the field and a
                // negative amount beyond it.
                p += (1 - ratio) * w[WEIGHT_DIVERGENCE];
            }
        }
    }
    // Kept outside the volume block so that items without a volume are still ordered by their
    // segment's priority.
    if (w[WEIGHT_PRIORITY] != 0)
        if (tt_segment *segment = segment_of(item))
            p += w[WEIGHT_PRIORITY] * static_cast<float>(segment->priority);
    return p;
}

void queue_ordered_item(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_display *display = rendition->display;
    // An item with no segment is not ordered: it is drawn at once, or dropped if the display has
    // no draw_segment action.
    if (!segment_of(item)) {
        auto draw = display->actions ? display->actions->draw_segment : nullptr;
        if (!action_is_absent(draw))
            draw(rendition, item);
        return;
    }
    // The priority is fixed here; later changes to the camera or the weights don't reorder what is
    // already queued.
    const float priority = ordered_item_priority(rendition, item);
    if (!display->ordered_queue)
        display->ordered_queue = new_priority_queue(PRIORITY_QUEUE_START);
    push_priority_queue(display->ordered_queue, new_deferred_record(rendition, item), priority);
}

// Moves the records from the heap to the general deferred list, highest priority first, whichever
// list deferred_list_for would choose. Ownership of each record passes to that list.
void drain_ordered_items(tt_net_rendition *rendition)
{
    tt_display *display = rendition->display;
    tt_priority_queue *queue = display->ordered_queue;
    if (!queue)
        return;
    while (tt_deferred_record *record = pop_priority_queue(queue))
        append_deferred_record(display, DEFERRED_GENERAL_LIST, record);
    free_priority_queue(queue);
    // Cleared so that the next queue_ordered_item starts a new queue instead of using the freed
    // one.
    display->ordered_queue = nullptr;
}
