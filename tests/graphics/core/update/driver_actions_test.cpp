// The driver action table: the standard values of the slots, filling a
// display's own table, the self-disabling defaults, derived tables of
// drawing passes and the window recreation default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/driver.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"

namespace {

// The first three are the ways a slot can be absent. NO_OP and RETURN_0 are callable and both
// answer zero, so only the address of the function tells them apart; OTHER is any real action.
enum slot_kind { NO_OP, RETURN_0, ABSENT_NULL, OTHER };

// A template, because each slot has a function pointer type of its own. Null is ruled out before
// the pointer is compared with the two shared functions.
template <typename Action>
slot_kind kind_of(Action action)
{
    if (!action)
        return ABSENT_NULL;
    if (action_is_no_op(action))
        return NO_OP;
    if (action_is_return_0(action))
        return RETURN_0;
    return OTHER;
}

class DriverActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Driver_Actions_Test");
    }
    void TearDown() override { TC_Reset_System(); }
};

// The absent values the device interface gives a slot that no standard
// action of the drawing subsystem has filled (independent of the table's
// code: taken from the interface's list of defaults).
TEST_F(DriverActionsTest, StandardTableHoldsTheAbsentValuesOfTheInterface)
{
    const tt_driver_actions &t = standard_driver_actions();
    EXPECT_STREQ(t.name, "driver");
    EXPECT_EQ(t.parent, nullptr);

    struct row {
        const char *slot;
        slot_kind actual;
        slot_kind expected;
    };
// Turns the slot name into text for the failure message and classifies the same slot in the table,
// so name and value cannot drift apart.
#define ROW(slot, expected) row{#slot, kind_of(t.slot), expected}
    const row rows[] = {
        ROW(get_physical_info, NO_OP),           ROW(draw_3d_nurbs_surface, NO_OP),
        ROW(draw_3d_fast_edges, ABSENT_NULL),    ROW(draw_3d_polyedge_variant, NO_OP),
        ROW(draw_3d_tristrip_variant, NO_OP),    ROW(draw_dc_polytriangle, NO_OP),
        ROW(draw_dc_colorized_polytriangle, NO_OP), ROW(draw_dc_gouraud_polytriangle, NO_OP),
        ROW(draw_dc_phong_polytriangle, NO_OP),  ROW(draw_dc_textured_polytriangle, NO_OP),
        ROW(draw_dc_phong_polyline, NO_OP),      ROW(draw_dc_textured_polyline, NO_OP),
        ROW(spare_slot_2, NO_OP),                ROW(spare_slot_3, NO_OP),
        ROW(spare_slot_4, NO_OP),                ROW(start_update, NO_OP),
        ROW(finish_update, NO_OP),               ROW(init_picture, NO_OP),
        ROW(finish_picture, NO_OP),              ROW(destroy_window, NO_OP),
        ROW(get_location_event, RETURN_0),       ROW(get_keyboard_event, RETURN_0),
        ROW(define_default_driver_fonts, NO_OP), ROW(enumerate_driver_fonts, NO_OP),
        ROW(define_driver_font, RETURN_0),       ROW(free_driver_font, NO_OP),
        ROW(choose_driver_font_name, RETURN_0),  ROW(render_driver_glyph, ABSENT_NULL),
        ROW(spare_slot_5, ABSENT_NULL),          ROW(spare_slot_6, ABSENT_NULL),
        ROW(optional_hook_1, ABSENT_NULL),       ROW(optional_hook_2, ABSENT_NULL),
        ROW(optional_hook_3, ABSENT_NULL),       ROW(free_display_list, ABSENT_NULL),
        ROW(begin_occlusion_query, ABSENT_NULL), ROW(end_occlusion_query, ABSENT_NULL),
        ROW(get_occlusion_query_result, ABSENT_NULL), ROW(create_window_image, ABSENT_NULL),
        ROW(save_window_image, ABSENT_NULL),     ROW(restore_window_image, ABSENT_NULL),
        ROW(free_window_image, ABSENT_NULL),     ROW(read_pixels, ABSENT_NULL),
        // Self-disabling and other real defaults are actions of their own.
        ROW(start_device, OTHER),                ROW(stop_device, OTHER),
        ROW(get_device_info, OTHER),             ROW(create_window, OTHER),
        ROW(move_window, OTHER),                 ROW(set_window_title, OTHER),
        ROW(draw_dc_text, OTHER),                ROW(spare_slot_1, OTHER),
        ROW(draw_dc_mapped_image, OTHER),        ROW(draw_dc_true_color_image, OTHER),
        ROW(set_color_map_entry, OTHER),         ROW(load_driver_font, OTHER),
        ROW(measure_driver_character, OTHER),    ROW(map_driver_character, OTHER),
        ROW(clear_depth_rectangle, OTHER),       ROW(flush_deferred_items, OTHER),
    };
#undef ROW
    // EXPECT and not ASSERT, so one run reports each slot that differs instead of stopping at the
    // first.
    for (const row &r : rows)
        EXPECT_EQ(r.actual, r.expected) << r.slot;
    // The default mapping hands the character back unchanged, here 0x41 for 0x41, and does not
    // need a display to do it.
    EXPECT_EQ(t.map_driver_character(nullptr, 0x41), 0x41);
}

TEST_F(DriverActionsTest, AbsentValuesAreDistinctAndAnswerZero)
{
    using action = driver_action_types::get_keyboard_event_action;
    // If both functions had the same address, action_is_no_op and action_is_return_0 could not
    // tell them apart and half of the table check above would mean nothing.
    EXPECT_NE(no_op_action<action>(), return_0_action<action>());
    int32_t key = 5, state = 6;
    EXPECT_EQ(no_op_action<action>()(nullptr, &key, &state), 0);
    EXPECT_EQ(return_0_action<action>()(nullptr, &key, &state), 0);
    // An absent action leaves its output arguments alone, so a caller must not expect them to be
    // filled: key is still 5.
    EXPECT_EQ(key, 5);
    // A value-initialised action is a null pointer, and that counts as absent too.
    EXPECT_TRUE(action_is_absent(action{}));
}

tt_driver_actions *g_filled = nullptr;
void marker_polyline(tt_net_rendition *, tt_object_header *) {}
tt_driver_actions *marking_filler(tt_driver_actions *actions)
{
    // Remembers the table it was given, which lets the test show that the filler works on the
    // caller's table and not on a copy.
    g_filled = actions;
    actions->draw_3d_polyline = marker_polyline;
    return actions;
}

TEST_F(DriverActionsTest, FillKeepsParentAndTheUnwrittenSlotsThenRunsTheFiller)
{
    tt_driver_actions table{};
    tt_driver_actions parent{};
    // These values are put in before the fill to see which survive. The parent and the two slots
    // 684 and 685 must stay as they are, while draw_3d_polyline starts as null so that its later
    // value can only come from the fill.
    table.parent = &parent;
    table.spare_slot_7 = no_op_action<driver_action_types::spare_slot_7_action>();
    table.delete_occlusion_query = return_0_action<driver_action_types::delete_occlusion_query_action>();
    table.draw_3d_polyline = nullptr;

    g_filled = nullptr;
    EXPECT_EQ(fill_default_actions(&table, marking_filler), &table);
    EXPECT_EQ(g_filled, &table);
    EXPECT_EQ(table.parent, &parent);
    EXPECT_STREQ(table.name, "driver");
    EXPECT_TRUE(action_is_no_op(table.spare_slot_7));
    EXPECT_TRUE(action_is_return_0(table.delete_occlusion_query));
    // The filler runs after the standard values are in place; in the other order its function
    // would be overwritten.
    EXPECT_EQ(table.draw_3d_polyline, marker_polyline);
    EXPECT_EQ(table.start_device, standard_driver_actions().start_device);

    // Without a filler the table keeps the standard values.
    tt_driver_actions plain{};
    EXPECT_EQ(fill_default_actions(&plain, nullptr), &plain);
    EXPECT_TRUE(action_is_no_op(plain.draw_dc_polytriangle));
    // The counterpart of the surviving slot above: the fill does not write this one, so in a
    // zeroed table it stays null.
    EXPECT_EQ(plain.spare_slot_7, nullptr);
}

/* A display with the standard table, as a driver without a filler makes it. */
struct plain_display {
    // The display record knows its driver, since destroying it clears driver.display. The object
    // must therefore stay where it is, and not be copied, while the record lives.
    tt_driver driver{};
    plain_display() { create_display_record(&driver, nullptr); }
    ~plain_display() { destroy_display_record(driver.display); }
    tt_display *display() const { return driver.display; }
};

/* The rendition a drawing slot receives: its first word is the display. */
struct fake_rendition {
    tt_display *display;
    // The cast holds only for actions that read nothing but the display from the rendition; one
    // that reads further would run past the end of this object.
    tt_net_rendition *get() { return reinterpret_cast<tt_net_rendition *>(this); }
};

TEST_F(DriverActionsTest, DeviceDefaultsDisableThemselvesOnFirstCall)
{
    plain_display p;
    tt_display *d = p.display();
    // A reference and not a copy: the defaults rewrite the slots of this very table, and the
    // checks have to see the new values.
    tt_driver_actions &own = d->own_actions;

    // The first call gives the default answer and puts a shared absent function into its own slot,
    // so later calls cost nothing. Defaults that return a value leave RETURN_0 behind, those that
    // return nothing leave NO_OP.
    EXPECT_EQ(own.start_device(d), 0);
    EXPECT_TRUE(action_is_return_0(own.start_device));
    own.stop_device(d);
    EXPECT_TRUE(action_is_no_op(own.stop_device));
    own.get_device_info(d);
    EXPECT_TRUE(action_is_no_op(own.get_device_info));
    EXPECT_EQ(own.create_window(d), 0u);
    EXPECT_TRUE(action_is_return_0(own.create_window));
    own.set_color_map_entry(d, 1.0f, 0.5f, 0.0f, 3);
    EXPECT_TRUE(action_is_no_op(own.set_color_map_entry));
    EXPECT_EQ(own.load_driver_font(d, "x", nullptr), nullptr);
    EXPECT_TRUE(action_is_return_0(own.load_driver_font));
}

TEST_F(DriverActionsTest, DrawingDefaultsDisableThemselvesInTheOwnTable)
{
    plain_display p;
    tt_display *d = p.display();
    fake_rendition r{d};
    // A pass is running: the slot of the own table is replaced, not the
    // one of the table in use.
    tt_driver_actions *pass = push_derived_actions(d, "text bounding");
    // The pushed table has copied the self-disabling default, so calling it here changes a table
    // other than the one it was called through.
    auto before = pass->draw_dc_text;
    const tt_dc_point at{1, 2, 0};
    pass->draw_dc_text(r.get(), &at, 0, nullptr);
    EXPECT_TRUE(action_is_no_op(d->own_actions.draw_dc_text));
    // The pass keeps the default and would simply run it again; tables pushed after it has been
    // popped copy the replaced slot.
    EXPECT_EQ(pass->draw_dc_text, before);

    d->own_actions.draw_dc_true_color_image(r.get(), &at, &at, 0, nullptr);
    EXPECT_TRUE(action_is_no_op(d->own_actions.draw_dc_true_color_image));
    d->own_actions.clear_depth_rectangle(r.get(), 0, 1, 0, 1);
    EXPECT_TRUE(action_is_no_op(d->own_actions.clear_depth_rectangle));

    // The first spare slot replaces itself in the table in use.
    pass->spare_slot_1(r.get());
    EXPECT_TRUE(action_is_no_op(pass->spare_slot_1));
    // The own table still has the original function, which is the reverse of what draw_dc_text did
    // above.
    EXPECT_FALSE(action_is_no_op(d->own_actions.spare_slot_1));
    pop_derived_actions(d);
}

TEST_F(DriverActionsTest, MeasuringWithoutDriverFontsAnswersMissingAndReplacesItselfOnce)
{
    plain_display p;
    tt_display *d = p.display();
    auto first = d->own_actions.measure_driver_character;
    // The first round calls the original default, the second the function that replaced it. Both
    // must give the same answer: return -1, width from 7 to 0, missing set to -1, and measured
    // left at 9.
    for (int call = 0; call < 2; ++call) {
        float width = 7.0f;
        int32_t missing = 0, measured = 9;
        EXPECT_EQ(d->own_actions.measure_driver_character(d, nullptr, 'A', &width, &missing, &measured), -1);
        EXPECT_EQ(width, 0.0f);
        EXPECT_EQ(missing, -1);
        EXPECT_EQ(measured, 9);
        EXPECT_NE(d->own_actions.measure_driver_character, first);
    }
    auto second = d->own_actions.measure_driver_character;
    float width = 0;
    int32_t missing = 0, measured = 0;
    d->own_actions.measure_driver_character(d, nullptr, 'B', &width, &missing, &measured);
    // A third call leaves the slot alone, so the replacement happens once and does not swing back
    // and forth.
    EXPECT_EQ(d->own_actions.measure_driver_character, second);
}

void marker_dc_polyline(tt_net_rendition *, int32_t, const tt_dc_point *) {}

TEST_F(DriverActionsTest, DerivedTablesNestAndUnwind)
{
    plain_display p;
    tt_display *d = p.display();
    ASSERT_EQ(d->actions, &d->own_actions);

    // The new table starts as a copy of the one in use, points to it as its parent, and becomes
    // the table in use.
    tt_driver_actions *cut = push_derived_actions(d, "cut geometry");
    EXPECT_EQ(d->actions, cut);
    EXPECT_EQ(cut->parent, &d->own_actions);
    EXPECT_STREQ(cut->name, "cut geometry");
    // Changed after the push, so the change reaches this table and those pushed on top of it, but
    // not the display's own table underneath.
    cut->draw_dc_polyline = marker_dc_polyline;

    tt_driver_actions *transparency = push_derived_actions(d, "transparency");
    EXPECT_EQ(transparency->parent, cut);
    EXPECT_EQ(transparency->draw_dc_polyline, marker_dc_polyline);  // copied from the table in use
    EXPECT_NE(d->own_actions.draw_dc_polyline, marker_dc_polyline);

    pop_derived_actions(d);
    EXPECT_EQ(d->actions, cut);
    pop_derived_actions(d);
    EXPECT_EQ(d->actions, &d->own_actions);
    // The own table is part of the display record and was never pushed, so popping must stop there
    // and not try to free it.
    pop_derived_actions(d);  // nothing to unwind
    EXPECT_EQ(d->actions, &d->own_actions);
    EXPECT_EQ(push_derived_actions(nullptr, "x"), nullptr);
}

/* What a lifted call saw: the name of the table in use, whether its
 * caller's table was on the side stack, and what the callee did. */
struct lift_probe {
    // The names are copied into strings, so they can still be compared after the tables that
    // carried them are gone.
    std::vector<std::string> in_use;
    std::vector<const tt_driver_actions *> lifted_top;
    bool pop_inside = false;   // the callee tries to pop the table it draws through
    bool push_inside = false;  // the callee pushes a table and leaves it
};
lift_probe *g_probe = nullptr;

// Notes what it sees before it pops or pushes, so the log describes the display as the callee
// found it, not as it left it.
void probe_dc_polyline(tt_net_rendition *rendition, int32_t, const tt_dc_point *)
{
    tt_display *d = rendition_display(rendition);
    g_probe->in_use.push_back(d->actions->name);
    g_probe->lifted_top.push_back(d->lifted_actions);
    if (g_probe->pop_inside)
        pop_derived_actions(d);
    if (g_probe->push_inside)
        push_derived_actions(d, "left behind");
}

void hand_to_parent(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    // While the parent's action runs, the calling table is taken off the display. Whatever that
    // action draws through d->actions then starts at the parent and does not come back to this
    // function, which would recurse.
    invoke_parent_action(rendition_display(rendition), &tt_driver_actions::draw_dc_polyline, rendition, count,
                         points);
}

void hand_below_cut(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    // The search goes by name, so this also works when further tables lie between the table in use
    // and "cut geometry".
    invoke_below_named_table(rendition_display(rendition), "cut geometry", &tt_driver_actions::draw_dc_polyline,
                             rendition, count, points);
}

/* The names of the tables from the table in use down to the own one. */
std::vector<std::string> chain_of(const tt_display *d)
{
    std::vector<std::string> names;
    for (const tt_driver_actions *t = d->actions; t; t = t->parent)
        names.push_back(t->name);
    return names;
}

TEST_F(DriverActionsTest, AParentActionDrawsThroughTheParentAndTheTablesGoBackAsTheyWere)
{
    plain_display p;
    tt_display *d = p.display();
    fake_rendition r{d};
    lift_probe probe;
    g_probe = &probe;
    tt_driver_actions *cut = push_derived_actions(d, "cut geometry");
    cut->draw_dc_polyline = probe_dc_polyline;
    tt_driver_actions *pass = push_derived_actions(d, "transparency");
    pass->draw_dc_polyline = hand_to_parent;

    const tt_dc_point pts[2] = {{0, 0, 0}, {1, 1, 0}};
    // The call enters through "transparency", whose slot passes it on to its parent, so the probe
    // runs as the action of "cut geometry".
    d->actions->draw_dc_polyline(r.get(), 2, pts);
    ASSERT_EQ(probe.in_use, (std::vector<std::string>{"cut geometry"}));
    EXPECT_EQ(probe.lifted_top[0], pass);  // lifted, not freed
    EXPECT_EQ(d->actions, pass);
    EXPECT_EQ(pass->parent, cut);
    // Once the call has returned, nothing may be left on the side stack, and the floor that guards
    // the table being drawn through is removed as well.
    EXPECT_EQ(d->lifted_actions, nullptr);
    EXPECT_EQ(d->lifted_floor, nullptr);

    // A callee that pops the table it draws through cannot free it, and a
    // table it leaves behind is dropped before the lifted one goes back.
    probe.pop_inside = probe.push_inside = true;
    d->actions->draw_dc_polyline(r.get(), 2, pts);
    EXPECT_EQ(chain_of(d), (std::vector<std::string>{"transparency", "cut geometry", "driver"}));
    EXPECT_EQ(d->lifted_actions, nullptr);

    // On the display's own table nothing is lifted: the own slot runs.
    probe = lift_probe{};
    pop_derived_actions(d);
    pop_derived_actions(d);
    d->own_actions.draw_dc_polyline = probe_dc_polyline;
    // The own table has no parent to pass the call to, so its own slot is called with the table
    // still in use, and the probe sees "driver".
    invoke_parent_action(d, &tt_driver_actions::draw_dc_polyline, r.get(), 2, pts);
    EXPECT_EQ(probe.in_use, (std::vector<std::string>{"driver"}));
    EXPECT_EQ(d->actions, &d->own_actions);
    // The probe is a local of this test, so the global must not keep its address.
    g_probe = nullptr;
}

TEST_F(DriverActionsTest, BelowANamedTableEveryTableAboveItIsLiftedAndPutBackInOrder)
{
    plain_display p;
    tt_display *d = p.display();
    fake_rendition r{d};
    lift_probe probe;
    g_probe = &probe;
    d->own_actions.draw_dc_polyline = probe_dc_polyline;
    // The slot is set before the next push, because "lighting" copies it from here and "text
    // bounding" copies it from "lighting". That is how a call on the topmost table reaches
    // hand_below_cut.
    push_derived_actions(d, "cut geometry")->draw_dc_polyline = hand_below_cut;
    push_derived_actions(d, "lighting");
    push_derived_actions(d, "text bounding");
    const std::vector<std::string> before = chain_of(d);

    const tt_dc_point pts[2] = {{0, 0, 0}, {1, 1, 0}};
    d->actions->draw_dc_polyline(r.get(), 2, pts);
    // Three tables are lifted for this call: "text bounding", "lighting" and "cut geometry"
    // itself. The named table is not the one drawn through; the one below it is.
    EXPECT_EQ(probe.in_use, (std::vector<std::string>{"driver"}));
    EXPECT_EQ(chain_of(d), before);
    EXPECT_EQ(d->lifted_actions, nullptr);

    // Nested: the callee lifts again from inside a lifted call.
    probe = lift_probe{};
    tt_driver_actions *outer = push_derived_actions(d, "outer");
    outer->draw_dc_polyline = hand_to_parent;  // -> "text bounding" -> ... -> below "cut geometry"
    // The first step lifts "outer" and runs the slot of "text bounding"; that one lifts three more
    // tables, so the probe runs with four on the side stack. They must go back in the reverse
    // order, or the chain below would be shuffled.
    d->actions->draw_dc_polyline(r.get(), 2, pts);
    EXPECT_EQ(probe.in_use, (std::vector<std::string>{"driver"}));
    std::vector<std::string> expected = before;
    expected.insert(expected.begin(), "outer");
    EXPECT_EQ(chain_of(d), expected);
    EXPECT_EQ(d->lifted_actions, nullptr);
    EXPECT_EQ(d->lifted_floor, nullptr);
    // Four pops match the four pushes: "outer", "text bounding", "lighting" and "cut geometry".
    for (int k = 0; k < 4; ++k)
        pop_derived_actions(d);
    EXPECT_EQ(d->actions, &d->own_actions);
    g_probe = nullptr;
}

std::vector<std::string> *g_window_calls = nullptr;
void log_destroy(tt_display *) { g_window_calls->push_back("destroy"); }
tt_window_handle log_create(tt_display *)
{
    g_window_calls->push_back("create");
    return 42;
}
// Fills in only the two window actions, so move_window and set_window_title keep the defaults that
// are being tested.
tt_driver_actions *window_filler(tt_driver_actions *actions)
{
    actions->destroy_window = log_destroy;
    actions->create_window = log_create;
    return actions;
}

TEST_F(DriverActionsTest, MovingOrRetitlingByDefaultRecreatesTheWindowAndRedrawsAll)
{
    std::vector<std::string> calls;
    g_window_calls = &calls;
    tt_driver driver{};
    ASSERT_EQ(create_display_record(&driver, window_filler), -1);
    tt_display *d = driver.display;
    // Starts with a handle other than 42, so the check below proves that the result of
    // create_window was stored in the display.
    d->window = 7;
    // The default returns the same change word that it leaves in change_word and
    // pending_change_word, so both the caller and the next update learn that everything has to be
    // drawn again.
    EXPECT_EQ(d->own_actions.move_window(d), 0x4119F);
    EXPECT_EQ(d->window, 42u);
    EXPECT_EQ(d->change_word, 0x4119F);
    EXPECT_EQ(d->pending_change_word, 0x4119F);
    EXPECT_EQ(d->own_actions.set_window_title(d), 0x4119F);
    // Each of the two calls destroys the old window before it creates the new one, which makes
    // four entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"destroy", "create", "destroy", "create"}));
    destroy_display_record(d);
    EXPECT_EQ(driver.display, nullptr);
    // Cleared only after the display record is gone, because log_destroy writes through this
    // pointer without a check.
    g_window_calls = nullptr;
}

} // namespace
