/*
 * driver_actions.cpp - the standard action table, the self-disabling
 * defaults, fill_default_actions and the derived tables of drawing passes.
 *
 * The standard table is built once, on first use, so that units of the
 * drawing subsystem may register their standard actions from their static
 * registrations in any order.
 */
#include "update/driver_actions.h"

#include <cstring>

#include "update/image_rows.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/display.h"

const char *const DRIVER_ACTIONS_NAME = "driver";

namespace {

using namespace driver_action_types;

template <typename Action>
Action no_op_of(Action tt_driver_actions::*)
{
    return no_op_action<Action>();
}
template <typename Action>
Action return_0_of(Action tt_driver_actions::*)
{
    return return_0_action<Action>();
}

/* The display's own table, reached from a rendition. */
tt_driver_actions *own_actions_of(tt_net_rendition *rendition)
{
    tt_display *display = rendition_display(rendition);
    return display ? &display->own_actions : nullptr;
}

/* ---- self-disabling defaults ----
 * Each overwrites its own slot in the display's own copy on its first call,
 * so that the feature tests see the feature as absent from then on. */

int32_t first_start_device(tt_display *display)
{
    if (display)
        display->own_actions.start_device = return_0_action<start_device_action>();
    return 0;
}

void first_stop_device(tt_display *display)
{
    if (display)
        display->own_actions.stop_device = no_op_action<stop_device_action>();
}

void first_get_device_info(tt_display *display)
{
    if (display)
        display->own_actions.get_device_info = no_op_action<get_device_info_action>();
}

tt_window_handle first_create_window(tt_display *display)
{
    if (display)
        display->own_actions.create_window = return_0_action<create_window_action>();
    return 0;
}

void first_set_color_map_entry(tt_display *display, float, float, float, int32_t)
{
    if (display)
        display->own_actions.set_color_map_entry = no_op_action<set_color_map_entry_action>();
}

tt_driver_font *first_load_driver_font(tt_display *display, const char *, tt_font_request *)
{
    if (display)
        display->own_actions.load_driver_font = return_0_action<load_driver_font_action>();
    return nullptr;
}

/* The rendition-first self-disabling entries share one shape: replace the
 * slot of the display's own copy by the no-op of its type. */
template <auto Slot, typename... Args>
void disable_on_first_call(tt_net_rendition *rendition, Args...)
{
    if (tt_driver_actions *own = own_actions_of(rendition))
        own->*Slot = no_op_of(Slot);
}

template <auto Slot, typename Action>
struct self_disabling;
template <auto Slot, typename... Args>
struct self_disabling<Slot, void (*)(tt_net_rendition *, Args...)> {
    static void first_call(tt_net_rendition *rendition, Args... args) { disable_on_first_call<Slot>(rendition, args...); }
};

template <auto Slot>
constexpr auto self_disabling_action()
{
    using Action = std::remove_reference_t<decltype(std::declval<tt_driver_actions>().*Slot)>;
    return &self_disabling<Slot, Action>::first_call;
}

/* Without a driver font nothing can be measured: width 0, the character
 * missing; the first call puts a routine of the same answer in its place. */
int32_t no_driver_character(tt_display *, tt_font_request *, int32_t, float *width, int32_t *missing, int32_t *)
{
    if (width)
        *width = 0.0f;
    if (missing)
        *missing = -1;
    return -1;
}

int32_t first_measure_driver_character(tt_display *display, tt_font_request *request, int32_t character,
                                       float *width, int32_t *missing, int32_t *measured)
{
    if (display)
        display->own_actions.measure_driver_character = no_driver_character;
    return no_driver_character(display, request, character, width, missing, measured);
}

/* The first spare slot disables itself in the table in use and then calls
 * what it put there. */
void first_spare_slot_1(tt_net_rendition *rendition)
{
    tt_display *display = rendition_display(rendition);
    if (!display || !display->actions)
        return;
    display->actions->spare_slot_1 = no_op_action<spare_slot_1_action>();
    display->actions->spare_slot_1(rendition);
}

/* The standard table: the defaults of every slot. Slots whose standard
 * action belongs to the drawing subsystem hold the no-op until that
 * subsystem registers its action. */
tt_driver_actions make_standard_table()
{
    tt_driver_actions t{};
    t.parent = nullptr;
    t.name = DRIVER_ACTIONS_NAME;
#define TT_STANDARD_NO_OP(name, result, parameters) t.name = no_op_action<name##_action>();
    TT_DRIVER_ACTION_SLOTS(TT_STANDARD_NO_OP)
#undef TT_STANDARD_NO_OP

    t.start_device = first_start_device;
    t.stop_device = first_stop_device;
    t.get_device_info = first_get_device_info;
    t.create_window = first_create_window;
    t.move_window = [](tt_display *display) { return recreate_display_window(display); };
    t.set_window_title = [](tt_display *display) { return recreate_display_window(display); };

    t.draw_3d_fast_edges = nullptr;
    t.draw_dc_image = choose_dc_image_routine;
    t.draw_dc_text = self_disabling_action<&tt_driver_actions::draw_dc_text>();
    t.spare_slot_1 = first_spare_slot_1;
    t.draw_dc_bitmap_row = self_disabling_action<&tt_driver_actions::draw_dc_bitmap_row>();
    t.draw_dc_mapped_rows = self_disabling_action<&tt_driver_actions::draw_dc_mapped_rows>();
    t.draw_dc_mapped_image = self_disabling_action<&tt_driver_actions::draw_dc_mapped_image>();
    t.spare_slot_8 = self_disabling_action<&tt_driver_actions::spare_slot_8>();
    t.draw_dc_true_color_image = self_disabling_action<&tt_driver_actions::draw_dc_true_color_image>();

    t.get_location_event = return_0_action<get_location_event_action>();
    t.get_keyboard_event = return_0_action<get_keyboard_event_action>();
    t.set_color_map_entry = first_set_color_map_entry;
    t.define_driver_font = return_0_action<define_driver_font_action>();
    t.load_driver_font = first_load_driver_font;
    t.measure_driver_character = first_measure_driver_character;
    t.choose_driver_font_name = return_0_action<choose_driver_font_name_action>();
    t.map_driver_character = identity_driver_character;
    t.render_driver_glyph = nullptr;
    t.clear_depth_rectangle = self_disabling_action<&tt_driver_actions::clear_depth_rectangle>();
    t.spare_slot_5 = nullptr;
    t.spare_slot_6 = nullptr;
    t.optional_hook_1 = nullptr;
    t.optional_hook_2 = nullptr;
    t.optional_hook_3 = nullptr;
    t.free_display_list = nullptr;
    t.spare_slot_7 = nullptr;
    t.begin_occlusion_query = nullptr;
    t.end_occlusion_query = nullptr;
    t.get_occlusion_query_result = nullptr;
    t.delete_occlusion_query = nullptr;
    t.create_window_image = nullptr;
    t.save_window_image = nullptr;
    t.restore_window_image = nullptr;
    t.free_window_image = nullptr;
    t.read_pixels = nullptr;
    return t;
}

} // namespace

tt_driver_actions &standard_actions_for_registration()
{
    static tt_driver_actions table = make_standard_table();
    return table;
}

const tt_driver_actions &standard_driver_actions() { return standard_actions_for_registration(); }

tt_driver_actions *fill_default_actions(tt_driver_actions *actions, tt_driver_filler filler)
{
    if (!actions)
        return nullptr;
    // The parent word, spare_slot_7 and delete_occlusion_query keep what
    // the record holds.
    tt_driver_actions *parent = actions->parent;
    spare_slot_7_action spare_7 = actions->spare_slot_7;
    delete_occlusion_query_action delete_query = actions->delete_occlusion_query;
    *actions = standard_driver_actions();
    actions->parent = parent;
    actions->spare_slot_7 = spare_7;
    actions->delete_occlusion_query = delete_query;
    return filler ? filler(actions) : actions;
}

tt_driver_actions *push_derived_actions(tt_display *display, const char *pass_name)
{
    if (!display)
        return nullptr;
    tt_driver_actions *in_use = display->actions ? display->actions : &display->own_actions;
    auto *derived = static_cast<tt_driver_actions *>(pool_alloc(sizeof(tt_driver_actions)));
    std::memcpy(static_cast<void *>(derived), in_use, sizeof(tt_driver_actions));
    derived->parent = in_use;
    derived->name = pass_name;
    display->actions = derived;
    return derived;
}

void pop_derived_actions(tt_display *display)
{
    if (!display || !display->actions || !display->actions->parent)
        return;
    // The floor of a lift is the table a lifted one returns onto.
    if (display->lifted_actions && display->actions == display->lifted_floor)
        return;
    tt_driver_actions *derived = display->actions;
    display->actions = derived->parent;
    pool_free(sizeof(tt_driver_actions), derived);
}

lifted_actions_scope::lifted_actions_scope(tt_display *display, const char *name) : display_(display)
{
    if (!display_)
        return;
    if (!display_->actions)
        display_->actions = &display_->own_actions;
    previous_floor_ = display_->lifted_floor;
    for (;;) {
        tt_driver_actions *top = display_->actions;
        if (!top->parent)
            break;
        display_->actions = top->parent;
        top->parent = display_->lifted_actions;
        display_->lifted_actions = top;
        ++count_;
        if (!name || (top->name && std::strcmp(top->name, name) == 0))
            break;
    }
    if (count_)
        display_->lifted_floor = display_->actions;
}

lifted_actions_scope::~lifted_actions_scope()
{
    if (!display_)
        return;
    if (count_ == 0)
        return;
    // Tables the called action pushed and left are dropped, so that the
    // lifted ones go back exactly onto the table they were lifted from.
    while (display_->actions != display_->lifted_floor && display_->actions->parent) {
        tt_driver_actions *left = display_->actions;
        display_->actions = left->parent;
        pool_free(sizeof(tt_driver_actions), left);
    }
    for (int32_t k = 0; k < count_ && display_->lifted_actions; ++k) {
        tt_driver_actions *lifted = display_->lifted_actions;
        display_->lifted_actions = lifted->parent;
        lifted->parent = display_->actions;
        display_->actions = lifted;
    }
    display_->lifted_floor = display_->lifted_actions ? previous_floor_ : nullptr;
}

const tt_driver_actions *lifted_actions_scope::in_use() const
{
    return display_ ? display_->actions : &standard_driver_actions();
}

tt_display *rendition_display(const tt_net_rendition *rendition)
{
    if (!rendition)
        return nullptr;
    // The display is the rendition's first word.
    tt_display *display;
    std::memcpy(&display, rendition, sizeof display);
    return display;
}

int32_t recreate_display_window(tt_display *display)
{
    if (!display)
        return 0;
    display->own_actions.destroy_window(display);
    free_display_caches(display);
    display->window = 0;
    display->window = display->own_actions.create_window(display);
    display->change_word = DISPLAY_REDRAW_ALL;
    display->pending_change_word = DISPLAY_REDRAW_ALL;
    return DISPLAY_REDRAW_ALL;
}

int32_t identity_driver_character(tt_net_rendition *, int32_t character) { return character; }
