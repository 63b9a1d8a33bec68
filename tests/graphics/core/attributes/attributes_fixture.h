// Shared fixture of the attribute store, reconciliation and deletion
// tests: a fresh system per test, attribute records made through their own
// modules' builders, and helpers that build scenes through the database
// routines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/color_attribute.h"
#include "attributes/fill_patterns.h"
#include "attributes/sizes.h"
#include "attributes/user_options.h"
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
#include "tolvar.h"

namespace attribute_testing {

/* A colour setting of one red node over `targets`, as TC_Set_Color parses
 * "<targets>=red" (the node is copied by the builder). */
struct red_setting {
    tt_color_node node{};
    tt_color color{};
    explicit red_setting(uint32_t targets)
    {
        node.targets = targets;
        node.kind = COLOR_NODE_RGB;
        node.rgb[0] = 1;
        color.targets_set = color.targets_given = targets;
        color.nodes = &node;
    }
};

/* The kinds of record set_value (below) makes, each through its own
 * module's builder, and what the value means for each:
 *   - line and edge weights: the weight, a bare number;
 *   - window patterns: the pattern code;
 *   - colours: the colour targets, each given red;
 *   - user values: the value.
 * The records are the modules' own, freed, read and merged by the
 * modules' own routines: a fixture that put records of its own in their
 * place would never run those routines, and a fault in them would pass.
 *
 * value_of answers the value set_value gave a record (for colours, the
 * targets it holds a value for); -1 for a record of another kind. */
inline int32_t value_of(const tt_object_header *record)
{
    if (!record)
        return -1;
    switch (record->type) {
    case TYPE_LINE_WEIGHT:
    case TYPE_EDGE_WEIGHT:
        return static_cast<int32_t>(reinterpret_cast<const tt_size *>(record)->value);
    case TYPE_WINDOW_PATTERN:
        return reinterpret_cast<const tt_pattern_code *>(record)->code;
    case TYPE_COLOR:
        return static_cast<int32_t>(reinterpret_cast<const tt_color *>(record)->targets_set);
    case TYPE_USER_VALUE:
        return static_cast<int32_t>(reinterpret_cast<const tt_user_value *>(record)->value);
    default:
        return -1;
    }
}

class AttributeStoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks_ = core_hooks;
        TC_Reset_System();
        enter_routine("Attribute_Test");
        root_ = root_segment(true);
    }

    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_hooks_;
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

    /* Sets a record of `type` made from `value` (see value_of) on a
     * segment, through the store as the type's entry point would. */
    static void set_value(tt_object_header *target, int type, int32_t value)
    {
        switch (type) {
        case TYPE_LINE_WEIGHT:
        case TYPE_EDGE_WEIGHT: {
            const tt_size_value size{static_cast<float>(value), SIZE_UNIT_NONE};
            set_segment_attribute(target, tt_set_request{static_cast<uint8_t>(type), build_size, &size});
            break;
        }
        case TYPE_WINDOW_PATTERN:
            set_segment_attribute(target, tt_set_request{TYPE_WINDOW_PATTERN, build_window_pattern, &value});
            break;
        case TYPE_COLOR: {
            const red_setting setting(static_cast<uint32_t>(value));
            set_segment_attribute(target, tt_set_request{TYPE_COLOR, build_color, &setting.color});
            break;
        }
        case TYPE_USER_VALUE:
            TC_Open_Segment_By_Key(target->key);
            TC_Set_User_Value(value);
            TC_Close_Segment();
            break;
        default:
            ADD_FAILURE() << "set_value makes no records of type " << type;
        }
    }

    /* The value of the live record of `type` on a segment, -1 for none. */
    static int32_t local_value(const tt_segment *segment, int type)
    {
        return value_of(find_live_attribute(segment->attributes, type));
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
};

} // namespace attribute_testing
