// Callback points: binding names to points, showing and removing them,
// merging with what a segment binds already, folding into the drawing
// state, the root's defaults and the segment activity notification.
#include <string>
#include <vector>

#include "../draw/draw_context_fixture.h"
#include "attributes/callbacks.h"
#include "attributes/net_lookup.h"
#include "update/fan_out.h"
#include "update/attribute_folding.h"

namespace {

void routine_a() {}
void routine_b() {}

std::vector<float> g_triangles;
// Notes just the x of the first corner, enough to tell the triangles of a strip apart when its
// points have different x values. Its signature is not that of TC_Callback_Routine, hence the cast
// where it is defined.
void triangle_routine(tt_net_rendition *, const tt_dc_point *points) { g_triangles.push_back(points[0].x); }

// The arguments of one notification: the segment and its change word before and after.
struct activity_call {
    tt_segment *segment;
    uint32_t old_word;
    uint32_t new_word;
};
std::vector<activity_call> g_activity;
void activity_routine(tt_segment *segment, uint32_t old_word, uint32_t new_word)
{
    g_activity.push_back({segment, old_word, new_word});
}

class CallbacksTest : public DrawContextTest {
protected:
    // The names must exist before a test binds them, as a binding to an unknown name is refused.
    // /scene is left open for the whole test; one that closes it has to open it again, because
    // TearDown closes it.
    void SetUp() override
    {
        DrawContextTest::SetUp();
        TC_Define_Callback_Name("a", routine_a);
        TC_Define_Callback_Name("b", routine_b);
        TC_Open_Segment("/scene");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        DrawContextTest::TearDown();
    }

    static std::string shown()
    {
        // The buffer is filled beforehand, so "untouched" coming back means that the call wrote
        // nothing.
        char text[512] = "untouched";
        TC_Show_Callback(text);
        return text;
    }
    static std::string shown_one(const char *point)
    {
        char text[256] = "untouched";
        TC_Show_One_Callback(point, text);
        return text;
    }
    /* The open segment's own callback record (not counted), or null. */
    static tt_callback *record()
    {
        // The look-up hands out a counted reference. It is given back at once, so the returned
        // pointer is good just as long as the segment keeps the record, and the tests' reference
        // counts are not disturbed.
        tt_object_header *found = find_local_attribute(TYPE_CALLBACK, nullptr);
        if (found)
            release_reference(found);
        return reinterpret_cast<tt_callback *>(found);
    }
};

// Plurals are accepted and shown as singulars, names come back in lower case, and the output
// follows the points' own order. In the first case both entries mean the same point, so the later
// name, b, wins.
TEST_F(CallbacksTest, BindingsAreShownByTheirSingularKeyword)
{
    struct show_case {
        const char *set;
        const char *shown;
    } cases[] = {
        {"draw dc line=a,draw dc lines=b", "draw dc line=b"},
        {"hlr markers=a", "hlr marker=a"},
        {"select segment tree=a", "select segment tree=a"},
        {"select polygons=b, draw dc polylines=a", "select 3d polygon=b,draw dc polyline=a"},
        {"draw dc markers = A , no redraw", "draw dc marker=a"},
        {"segment activity change=b", "segment activity change=b"},
    };
    for (const show_case &c : cases) {
        // A set merges with what is bound already; without this, each case would also show the
        // bindings of the cases before it.
        TC_UnSet_Callback();
        TC_Set_Callback(c.set);
        EXPECT_EQ(shown(), c.shown) << c.set;
    }
    EXPECT_EQ(shown_one("draw dc line"), "untouched") << "not bound here";
    EXPECT_EQ(shown_one("segment activity change"), "b");
}

TEST_F(CallbacksTest, NoRedrawGoesToEveryBindingOfTheCall)
{
    // The option stands in the middle on purpose: it must reach the binding before it as well as
    // the one after it.
    TC_Set_Callback("draw dc line=a, no redraw, draw dc edge=b");
    ASSERT_NE(record(), nullptr);
    for (const tt_callback_binding *b = record()->bindings; b; b = b->next)
        EXPECT_EQ(b->no_redraw, -1) << b->point;
    TC_Set_Callback("draw dc face=a");
    // Point 4 is the face. It was bound by a call without the option, and does not pick it up from
    // the bindings already there.
    EXPECT_EQ(find_callback_binding(record()->bindings, 4)->no_redraw, 0);
}

TEST_F(CallbacksTest, SettingTheSameBindingsAgainLeavesTheRecord)
{
    TC_Set_Callback("draw dc line=a, draw dc edge=b");
    tt_callback *first = record();
    ASSERT_NE(first, nullptr);
    TC_Set_Callback("draw dc edges=b");
    // A call that names just some of the bindings still counts as no change if those agree.
    EXPECT_EQ(record(), first) << "every binding already there with the same name";
    TC_Set_Callback("draw dc edge=a");
    EXPECT_NE(record(), first);
    EXPECT_EQ(shown(), "draw dc edge=a,draw dc line=a") << "new bindings replace old ones of their point";
}

TEST_F(CallbacksTest, AnUndefinedNameChangesNothing)
{
    TC_Set_Callback("draw dc line=a");
    tt_callback *first = record();
    TC_Set_Callback("draw dc edge=b, draw dc face=nobody");
    // The edge binding in the same call was valid, yet it is not applied: a call is taken whole or
    // not at all.
    EXPECT_EQ(record(), first);
    EXPECT_EQ(shown(), "draw dc line=a");
    TC_Set_Callback("draw dc nothing=a");  // not a point
    EXPECT_EQ(shown(), "draw dc line=a");
}

TEST_F(CallbacksTest, ADeletedNameIsDroppedAtTheNextMerge)
{
    TC_Define_Callback_Name("gone", routine_a);
    TC_Set_Callback("draw dc line=gone, draw dc edge=a");
    TC_UnDefine_Callback_Name("gone");
    // Undefining removes the name from look-up, but the binding's own reference keeps the
    // definition alive and showable.
    EXPECT_EQ(shown(), "draw dc edge=a,draw dc line=gone") << "the binding holds the definition until a merge";
    TC_Set_Callback("draw dc face=b");
    EXPECT_EQ(shown(), "draw dc edge=a,draw dc face=b");
}

// On a point bound in both lists the local name wins, so the face goes to a and not to b. Inputs
// are left intact, and the merged list takes references of its own.
TEST_F(CallbacksTest, MergeAndCopyKeepPointOrderAndCountNames)
{
    tt_callback_binding *local = nullptr, *inherited = nullptr;
    ASSERT_TRUE(parse_callback_bindings("draw dc face=a, hlr marker=a", &local));
    ASSERT_TRUE(parse_callback_bindings("draw dc marker=b, draw dc face=b, finish picture=b", &inherited));
    tt_object_header *a = local->name;
    // This count already includes the two held by the local list. Merging adds two for a, at
    // points 4 and 46, and copying the result adds two more.
    const uint32_t before = a->reference_count;
    tt_callback_binding *merged = merge_callback_bindings(local, inherited);
    std::vector<std::pair<int32_t, tt_object_header *>> got;
    for (const tt_callback_binding *b = merged; b; b = b->next)
        got.emplace_back(b->point, b->name);
    tt_object_header *b_name = inherited->name;
    const std::vector<std::pair<int32_t, tt_object_header *>> expected{{1, b_name}, {4, a}, {46, a}, {49, b_name}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(a->reference_count, before + 2);
    tt_callback_binding *copy = copy_callback_bindings(merged);
    EXPECT_EQ(a->reference_count, before + 4);
    free_callback_bindings(copy);
    free_callback_bindings(merged);
    EXPECT_EQ(a->reference_count, before);
    free_callback_bindings(local);
    free_callback_bindings(inherited);
    EXPECT_FALSE(parse_callback_bindings("draw dc line=a, draw dc edge=nobody", &local));
    EXPECT_EQ(local, nullptr);
    // The failing text binds a before it reaches the unknown name, so that reference must have
    // been given back. The difference of 2 is just the freed local list.
    EXPECT_EQ(a->reference_count, before - 2) << "a failed parse holds nothing";
}

TEST_F(CallbacksTest, UnSetOneTakesSinglePointsOff)
{
    TC_Set_Callback("draw dc line=a, draw dc edge=b, finish picture=a");
    TC_UnSet_One_Callback("draw dc lines, finish picture");
    EXPECT_EQ(shown(), "draw dc edge=b");
    TC_UnSet_One_Callback("draw dc face");  // not bound: nothing
    EXPECT_EQ(shown(), "draw dc edge=b");
    TC_UnSet_One_Callback("draw dc edge");
    // No empty record is left behind, so Show finds nothing to write.
    EXPECT_EQ(record(), nullptr) << "the last binding takes the record with it";
    EXPECT_EQ(shown(), "untouched");
}

// A strip of n points has n - 2 triangles. The five points here give three, starting at points 0,
// 1 and 2, whose x values are 0, 1 and 2.
TEST_F(CallbacksTest, ABoundTriangleRoutineReceivesTheStripOneTriangleAtATime)
{
    TC_Define_Callback_Name("tri", reinterpret_cast<TC_Callback_Routine>(triangle_routine));
    TC_Set_Callback("draw dc triangle=tri, draw dc line=null");
    take(rendition_apply_attributes(context_, segment("/scene")->attributes, FOLD_WHOLE_LIST));
    EXPECT_EQ(context_->callbacks->routines[7], nullptr) << "\"null\" keeps the system's own action";
    // The state keeps, beside the routine, the segment whose record bound it.
    EXPECT_EQ(context_->callbacks->owners[11], segment("/scene"));
    const tt_dc_point strip[5] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 0}};
    g_triangles.clear();
    fan_out_3d_polytriangle(context_, 5, strip);
    EXPECT_EQ(g_triangles, (std::vector<float>{0, 1, 2}));
}

TEST_F(CallbacksTest, TheRootBindsEveryDrawingPointToNull)
{
    // Show reads the open segment, so /scene has to make way for the root. It is opened again at
    // the end for TearDown to close.
    TC_Close_Segment();
    TC_Open_Segment("/");
    for (const char *point : {"draw dc line", "draw segment tree", "draw 3d geometry", "draw window"})
        EXPECT_EQ(shown_one(point), "null") << point;
    tt_net_rendition *r = rendition_apply_attributes(context_, segment("/")->attributes, FOLD_WHOLE_LIST);
    for (int point = 1; point < RENDITION_CALLBACK_SLOTS; ++point)
        EXPECT_EQ(r->callbacks->routines[point], nullptr) << point;
    take(r);
    TC_Close_Segment();
    TC_Open_Segment("/scene");
}

TEST_F(CallbacksTest, ActivityChangesCallTheSegmentsOwnRoutine)
{
    TC_Define_Callback_Name("act", reinterpret_cast<TC_Callback_Routine>(activity_routine));
    TC_Set_Callback("segment activity change=act");
    tt_segment *s = segment("/scene");
    ASSERT_NE(s->segment_flags & SEGMENT_ACTIVITY_CALLBACK, 0u);
    g_activity.clear();
    // Cleared so that the colour change starts from a zero word, which the first call must report
    // as the old one.
    s->header.change_flags = 0;
    TC_Set_Color("lines=red");
    // One set may notify more than once; the checks below look at the first call.
    ASSERT_FALSE(g_activity.empty());
    EXPECT_EQ(g_activity.front().segment, s);
    EXPECT_EQ(g_activity.front().old_word, 0u);
    EXPECT_NE(g_activity.front().new_word, 0u);
    // Emptied before the binding is removed, so the final check covers the removal itself as well
    // as the colour change after it.
    g_activity.clear();
    TC_UnSet_Callback();
    TC_Set_Color("lines=blue");
    EXPECT_TRUE(g_activity.empty()) << "no binding, no call";
}

TEST_F(CallbacksTest, CopiedSegmentsKeepTheirBindings)
{
    TC_Set_Callback("draw dc line=a, finish picture=b");
    TC_Close_Segment();
    TC_Copy_Segment("/scene", "/copy");
    TC_Open_Segment("/copy");
    EXPECT_EQ(shown(), "draw dc line=a,finish picture=b");
    TC_Close_Segment();
    TC_Open_Segment("/scene");
}

} // namespace
