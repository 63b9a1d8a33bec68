// Shared fixture of the attribute store, reconciliation and deletion
// tests: a fresh system per test, small attribute records of our own, and
// helpers that build scenes through the database routines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "database/change_marks.h"
#include "database/delete.h"
#include "database/detach.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "attributes/reconcile.h"
#include "database/segments.h"
#include "runtime/world.h"

namespace attribute_testing {

/* A test attribute record: the header and one value; for colours the
 * value is the targets word (given and set alike). */
struct test_attribute {
    tt_object_header header;
    int32_t value;
    uint32_t targets_given;
};

inline void free_test_attribute(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(test_attribute), object);
}

/* Builder: makes a record of the requested value unless the old one has
 * it already. */
inline tt_object_header *build_test_attribute(tt_segment *, tt_object_header *old, const void *data)
{
    const int32_t value = *static_cast<const int32_t *>(data);
    if (old && reinterpret_cast<test_attribute *>(old)->value == value)
        return nullptr;
    auto *record = static_cast<test_attribute *>(pool_alloc_zeroed(sizeof(test_attribute)));
    record->value = value;
    record->targets_given = static_cast<uint32_t>(value);
    return &record->header;
}

inline void read_test_color(const tt_object_header *record, tt_attribute_view *view)
{
    auto *r = reinterpret_cast<const test_attribute *>(record);
    view->color.targets_given = r->targets_given;
    view->color.targets_set = static_cast<uint32_t>(r->value);
}

inline void write_test_targets(tt_object_header *record, uint32_t mask)
{
    reinterpret_cast<test_attribute *>(record)->targets_given = mask;
}

/* Geometry is freed through release routines the geometry code installs;
 * until it does, the tests install plain ones for the items they make.
 * Includes, style references and levels of detail use the core's own. */
inline void free_polyline(tt_object_header *object, tt_release_list *pending)
{
    auto *line = reinterpret_cast<tt_polyline *>(object);
    for (tt_object_header *a = line->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    pool_free(sizeof(tt_polyline), object);
}

inline void free_light(tt_object_header *object, tt_release_list *pending)
{
    auto *light = reinterpret_cast<tt_light *>(object);
    for (tt_object_header *a = light->geometry.attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
    pool_free(sizeof(tt_light), object);
}

class AttributeStoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        install(TYPE_POLYLINE, free_polyline);
        install(TYPE_LIGHT, free_light);
        // These types are set with the test records above: the modules'
        // own release routines, readers and merges would read them as
        // their own records, so the fixture takes their slots while it runs.
        for (int type : {TYPE_COLOR, TYPE_WINDOW_PATTERN, TYPE_CAMERA, TYPE_USER_OPTIONS, TYPE_USER_VALUE,
                         TYPE_TEXT_FONT, TYPE_LINE_WEIGHT, TYPE_WINDOW, TYPE_RENDERING_OPTIONS}) {
            set_release_routine(type, free_test_attribute);
            set_attribute_reader(type, nullptr);
            core_hooks.net_merges[type] = nullptr;
        }
        set_window_fields_reader(nullptr);
        previous_color_reader_ = set_attribute_reader(TYPE_COLOR, read_test_color);
        previous_writer_ = set_targets_given_writer(write_test_targets);
        previous_window_hooks_ = core_hooks.window_color;  // they read the colour module's records
        set_window_color_hooks(nullptr);
        previous_color_merge_ = core_hooks.net_merges[TYPE_COLOR];
        core_hooks.net_merges[TYPE_COLOR] = nullptr;
        enter_routine("Attribute_Test");
        root_ = root_segment(true);
    }

    void TearDown() override
    {
        TC_Reset_System();
        set_attribute_reader(TYPE_COLOR, previous_color_reader_);
        set_targets_given_writer(previous_writer_);
        set_window_color_hooks(&previous_window_hooks_);
        core_hooks.net_merges[TYPE_COLOR] = previous_color_merge_;
        for (auto &[type, routine] : installed_)
            set_release_routine(type, routine);
        core_hooks = saved_hooks_;
    }

    void install(int type, tt_release_routine routine)
    {
        tt_release_routine old = set_release_routine(type, routine);
        if (old) {
            set_release_routine(type, old);  // the module's own routine stays
            return;
        }
        installed_.emplace_back(type, nullptr);
    }

    static tt_thread_context *context() { return current_context(); }

    static tt_segment *segment(const char *path)
    {
        TC_Create_Segment(path);
        return find_one_segment(path);
    }

    /* An empty polyline linked into a segment (or the top open entry). */
    static tt_object_header *insert_line(tt_object_header *target)
    {
        auto *line = new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr);
        line->change_flags = CHANGED_NEW_GEOMETRY;
        return link_new_geometry(target, line, 1, CHANGED_NEW_GEOMETRY);
    }

    static tt_object_header *insert_light(tt_segment *target)
    {
        auto *light = new_object(sizeof(tt_light), TYPE_LIGHT, nullptr);
        light->change_flags = CHANGED_NEW_GEOMETRY;
        tt_object_header *linked = link_new_geometry(&target->header, light, 1, CHANGED_NEW_GEOMETRY);
        if (linked)
            add_light_count(target, 1);  // as the light insertion does
        return linked;
    }

    /* An include of `target` at the head of `includer`'s contents. */
    static tt_include *include(tt_segment *includer, tt_segment *target)
    {
        auto *inc = reinterpret_cast<tt_include *>(new_object(sizeof(tt_include), TYPE_INCLUDE, &includer->header));
        inc->header.change_flags = CHANGED_NEW_RECORD;
        add_reference(&target->header);
        inc->included = &target->header;
        inc->header.next = includer->contents;
        inc->header.back = &includer->contents;
        if (includer->contents)
            includer->contents->back = &inc->header.next;
        includer->contents = &inc->header;
        inc->referrer_next = target->referrers;
        inc->referrer_back = &target->referrers;
        if (target->referrers)
            reinterpret_cast<tt_include *>(target->referrers)->referrer_back = &inc->referrer_next;
        target->referrers = &inc->header;
        // What an include carries into its includer.
        if (!(target->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)) && target->light_count > 0)
            add_light_count(includer, target->light_count);
        return inc;
    }

    /* A style reference on `styled` naming `source`, first in its list. */
    static tt_style_reference *style(tt_segment *styled, tt_segment *source)
    {
        auto *ref = reinterpret_cast<tt_style_reference *>(
            new_object(sizeof(tt_style_reference), TYPE_STYLE, &styled->header));
        ref->header.change_flags = CHANGED_NEW_RECORD;
        add_reference(&source->header);
        ref->source = &source->header;
        ref->header.next = styled->attributes;
        ref->header.back = &styled->attributes;
        if (styled->attributes)
            styled->attributes->back = &ref->header.next;
        styled->attributes = &ref->header;
        ref->referrer_next = source->referrers;
        ref->referrer_back = &source->referrers;
        if (source->referrers)
            reinterpret_cast<tt_include *>(source->referrers)->referrer_back = &ref->referrer_next;
        source->referrers = &ref->header;
        return ref;
    }

    /* Sets a test attribute of `type` with `value` on a segment. */
    static void set_value(tt_object_header *target, int type, int32_t value)
    {
        set_segment_attribute(target, tt_set_request{static_cast<uint8_t>(type), build_test_attribute, &value});
    }

    /* What an update leaves: change words cleared, deleted objects gone. */
    void finish_update() { clear_change_flags(root_); }

    static std::vector<int> attribute_types(tt_object_header *list)
    {
        std::vector<int> types;
        for (tt_object_header *a = list; a; a = a->next)
            types.push_back((a->flags & OBJECT_DELETED) ? -a->type - 100 : a->type);
        return types;
    }

    static bool alive(TC_Key internal_key) { return find_internal_key_object(internal_key) != nullptr; }

    tt_segment *root_ = nullptr;
    tt_core_hooks saved_hooks_{};
    tt_attribute_reader previous_color_reader_ = nullptr;
    tt_targets_given_writer previous_writer_ = nullptr;
    std::vector<std::pair<int, tt_release_routine>> installed_;
    tt_window_color_hooks previous_window_hooks_{};
    tt_net_merge previous_color_merge_ = nullptr;
};

} // namespace attribute_testing
