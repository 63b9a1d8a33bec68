/*
 * The attribute wrappers: the guards (an empty text, an attribute that is
 * not set, an invalid segment wrapper), the colour by value, the window
 * frame's exact answer, the attribute locks taken away one type at a time,
 * and the values each wrapper sets reading back.
 */
#include <cmath>
#include <functional>

#include "wrapper_fixture.h"

namespace {

using wrapper_test::text_of;
using wrapper_test::WrapperTest;

// Sets attributes through the segment wrappers and reads them back through the wrappers, through
// the core, or from what the recording manager noted. Its call counts show whether a guard stopped
// an operation before it reached the manager, and its preset answers replace what the core would
// say. Where the core decides how a text is written back, a second segment is given the expected
// state directly and the two texts are compared. Own values and net values, which include what a
// segment inherits, are checked apart by means of child segments.
class AttributeWrappers : public WrapperTest {};

TEST_F(AttributeWrappers, EmptyTextSkipsOnlyTheGuardedSetters)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/empty text"));
    segment.Color().Set(EString(""));
    EXPECT_EQ(m->calls("TC_Set_Color"), 0);
    segment.EdgePattern().Set(EString(""));
    // The edge pattern has no guard for empty text, so the call reaches the manager, unlike the
    // colour above.
    EXPECT_EQ(m->calls("TC_Set_Edge_Pattern"), 1);
    segment.Color().Set(EString("edges=red"));
    // The count is still 1 after two colour calls because the empty one never arrived.
    EXPECT_EQ(m->calls("TC_Set_Color"), 1);
    EXPECT_EQ(text_of(segment.Color().GetOne(EString("edges"))), "red");
}

TEST_F(AttributeWrappers, SetOneByValueUsesProportionsInRgb)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/by value"));
    segment.Color().SetOne(EString("faces"), EColor(255, 0, 0));
    ASSERT_EQ(m->calls("TC_Set_Color_By_Value"), 1);
    EXPECT_EQ(m->by_value_which, "faces");
    EXPECT_EQ(m->by_value_space, "RGB");
    // The components 0 to 255 are passed on as proportions, 255 / 255 = 1.0.
    EXPECT_NEAR(m->by_value[0], 1.0, 1e-6);
    EXPECT_EQ(m->by_value[1], 0.0);
    EXPECT_EQ(m->by_value[2], 0.0);

    EColor const faces = segment.Color().GetOneByValue(EString("faces"));
    EXPECT_EQ(faces.GetRed(), 255);
    EXPECT_EQ(faces.GetGreen(), 0);
    // Only three numbers travel by value, so the alpha read back is full opacity.
    EXPECT_EQ(faces.GetAlpha(), 255);
    // 128 / 255 in and out again.
    segment.Color().SetOne(EString("edges"), EColor(0, 128, 0));
    // 128 / 255 is about 0.50196 and has no exact binary form. The way back has to round, since
    // cutting off a product just under 128 would give 127.
    EXPECT_EQ(segment.Color().GetOneByValue(EString("edges")).GetGreen(), 128);
    // The sub-segment sets no colour itself; the net query finds the red of the segment above it.
    EXPECT_EQ(segment.GetSubSegment(EString("below")).Color().GetOneNetByValue(EString("faces")).GetRed(), 255);

    // Nothing set: opaque black.
    EDbEnSegment bare(EString("/bare"));
    // The answer for an unset colour looks the same as black that was set, so a caller who needs
    // the difference has to ask IsAttributeSet.
    EColor const none = bare.Color().GetOneByValue(EString("faces"));
    EXPECT_EQ(none.GetRed(), 0);
    EXPECT_EQ(none.GetAlpha(), 255);
    EXPECT_EQ(text_of(bare.Color().Get()), "");
}

TEST_F(AttributeWrappers, ColourByValueOfTheWholeAttribute)
{
    EDbEnSegment segment(EString("/whole colour"));
    segment.Color().SetOne(EString("faces"), EString("blue"));
    EString types("untouched");
    EColor color(1, 2, 3);
    segment.Color().GetByValue(types, color);
    // Set as "faces" and answered in the singular, replacing the earlier text.
    EXPECT_EQ(text_of(types), "face");
    EXPECT_EQ(color.GetBlue(), 255);
    EXPECT_EQ(color.GetRed(), 0);
    segment.Color().UnSetOne(EString("faces"));
    EXPECT_FALSE(segment.Color().IsAttributeSet());
    // Without a colour the outputs stay as they were.
    EString kept("kept");
    EColor kept_color(1, 2, 3);
    // Unlike GetOneByValue, which answers black, this form writes nothing when there is no colour,
    // so callers have to initialise both arguments.
    segment.Color().GetByValue(kept, kept_color);
    EXPECT_EQ(text_of(kept), "kept");
    EXPECT_EQ(kept_color.GetRed(), 1);
}

TEST_F(AttributeWrappers, LineWeightNotSetIsZeroWithoutAsking)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/weights"));
    EXPECT_EQ(segment.LineWeight().Get(), 0.0f);
    // The wrapper finds out that nothing is set and answers 0 itself; the show operation is not
    // called.
    EXPECT_EQ(m->calls("TC_Show_Line_Weight"), 0);
    segment.LineWeight().Set(2.5f);
    EXPECT_EQ(segment.LineWeight().Get(), 2.5f);
    EXPECT_EQ(m->calls("TC_Show_Line_Weight"), 1);
    segment.LineWeight().UnSet();
    EXPECT_EQ(segment.LineWeight().Get(), 0.0f);
    // Still 1 from the read while the weight was set: after UnSet the wrapper again answers
    // without asking.
    EXPECT_EQ(m->calls("TC_Show_Line_Weight"), 1);

    segment.EdgeWeight().Set(3);
    EXPECT_EQ(segment.EdgeWeight().Get(), 3.0f);
    segment.EdgeWeight().UnSet();
    EXPECT_EQ(segment.EdgeWeight().Get(), 0.0f);
    segment.MarkerSize().Set(1.5f);
    EXPECT_EQ(segment.MarkerSize().Get(), 1.5f);
}

TEST_F(AttributeWrappers, WindowFrameIsOnOnlyForExactlyOn)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/frame"));
    segment.WindowFrame().Set(true);
    EXPECT_TRUE(segment.WindowFrame().Get());
    // The preset answers differ from "on" only in letter case or by a trailing blank, which shows
    // that the comparison is exact.
    for (char const *answer : {"On", "ON", "on ", "off"}) {
        m->window_frame_answer = answer;
        EXPECT_FALSE(segment.WindowFrame().Get()) << answer;
    }
    m->window_frame_answer = "on";
    EXPECT_TRUE(segment.WindowFrame().Get());
}

/* The rendering options a segment shows, or "" when it has none. */
std::string rendering_options_of(EDbEnSegment const &segment)
{
    return text_of(segment.RenderingOptions().Get());
}

TEST_F(AttributeWrappers, UnSetOneAttributeLockKeepsTheOtherTypes)
{
    struct Row {
        char const *locked;    // what the segment locks first
        char const *expected;  // what it locks afterwards ("" for nothing)
    };
    // Covers a lock in the middle, alone, absent, doubled and in other letter case. In the last
    // row the item with a value, "visibility=edges", has to stay whole.
    Row const rows[] = {
        {"color,selectability,visibility", "color,visibility"},
        {"selectability", ""},
        {"color", "color"},
        {"selectability,selectability", ""},
        {"SELECTABILITY,color", "color"},
        {"visibility=edges,selectability", "visibility=edges"},
    };
    int n = 0;
    for (Row const &row : rows) {
        EDbEnSegment segment(EString(("/locks" + std::to_string(n)).c_str()));
        // The counter goes up only here, so both segments of a row carry the same number,
        // "/locks0" with "/reference0", and no row sees the locks of another.
        EDbEnSegment reference(EString(("/reference" + std::to_string(n++)).c_str()));
        // The parentheses keep the commas inside the lock's value; without them they would
        // separate rendering options.
        segment.RenderingOptions().Set(EString((std::string("attribute lock=(") + row.locked + ")").c_str()));
        // With nothing expected the reference stays without options and shows "", the same as a
        // segment whose last lock was taken away.
        if (*row.expected)
            reference.RenderingOptions().Set(EString((std::string("attribute lock=(") + row.expected + ")").c_str()));
        segment.RenderingOptions().UnSetOneAttributeLock(EString("selectability"));
        EXPECT_EQ(rendering_options_of(segment), rendering_options_of(reference)) << row.locked;
    }
}

TEST_F(AttributeWrappers, UnSetOneAttributeLockLeavesOtherRenderingOptions)
{
    EDbEnSegment segment(EString("/lock and more"));
    segment.RenderingOptions().Set(EString("attribute lock=(color,selectability),debug=3"));
    segment.RenderingOptions().UnSetOneAttributeLock(EString("selectability"));
    EDbEnSegment reference(EString("/lock and more reference"));
    // Only one type remains, written here without parentheses; both spellings have to read back
    // alike, and debug=3 has to survive the change to the lock.
    reference.RenderingOptions().Set(EString("attribute lock=color,debug=3"));
    EXPECT_EQ(rendering_options_of(segment), rendering_options_of(reference));
    EXPECT_EQ(text_of(segment.RenderingOptions().GetOne(EString("debug"))), "3");
}

TEST_F(AttributeWrappers, UnSetOneAttributeLockOfAListThatEveryItemMatches)
{
    // A list whose items all name the type: the lock goes, and no empty
    // list is set in its place.
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/all match"));
    segment.RenderingOptions().SetOneAttributeLock(EString("selectability"));
    // Forgets what SetOneAttributeLock recorded, so that the empty list checked below speaks of
    // the unset alone.
    m->rendering_options_set.clear();
    // Replaces the core's answer with a list naming the type twice, once with a capital, so that
    // removing the matches leaves no item at all.
    m->rendering_options_answer = "attribute lock=(selectability,Selectability)";
    segment.RenderingOptions().UnSetOneAttributeLock(EString("selectability"));
    EXPECT_EQ(m->calls("TC_UnSet_One_Rendering_Option"), 1);
    EXPECT_TRUE(m->rendering_options_set.empty());
    // Has to come before the last check, which would otherwise read the preset text and not the
    // segment's real state.
    m->rendering_options_answer.reset();
    EXPECT_EQ(rendering_options_of(segment), "");
}

TEST_F(AttributeWrappers, AttributeLocksSetAndUnset)
{
    EDbEnSegment segment(EString("/lock one"));
    segment.RenderingOptions().SetOneAttributeLock(EString("color"));
    // Adds to the lock on colour and does not replace it, as the comparison with the two-item list
    // shows.
    segment.RenderingOptions().SetOneAttributeLock(EString("visibility"));
    EDbEnSegment reference(EString("/lock one reference"));
    reference.RenderingOptions().Set(EString("attribute lock=(color,visibility)"));
    EXPECT_EQ(rendering_options_of(segment), rendering_options_of(reference));
    segment.RenderingOptions().UnSetAttributeLock();
    EXPECT_EQ(rendering_options_of(segment), "");
    // Without rendering options there is nothing to unset.
    EDbEnSegment bare(EString("/lock none"));
    bare.RenderingOptions().UnSetOneAttributeLock(EString("color"));
    EXPECT_EQ(rendering_options_of(bare), "");
}

TEST_F(AttributeWrappers, TransformNotSetIsTheIdentity)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/transform"));
    EXPECT_TRUE(segment.Transform().Get().IsIdentity());
    // The identity comes from the wrapper; the manager is not asked for a matrix.
    EXPECT_EQ(m->calls("TC_Show_Modelling_Matrix"), 0);
    EGeoMatrix moved;
    moved.SetTranslation(EGeoPoint(1, 2, 3));
    segment.Transform().Set(moved);
    EXPECT_TRUE(segment.Transform().Get().Equals(moved));
    segment.Transform().Translate(EGeoPoint(1, 0, 0));
    // Translate works on top of the matrix already there: x was 1 and moves by 1 to 2.
    EXPECT_EQ(segment.Transform().Get().GetTranslation().x, 2);
    EDbEnSegment child = segment.GetSubSegment(EString("child"));
    // The child has no matrix of its own, so its net one is the parent's, while Get on the child
    // still answers the identity.
    EXPECT_EQ(child.Transform().GetNet().GetTranslation().x, 2);
    EXPECT_TRUE(child.Transform().Get().IsIdentity());
    // The path runs from the innermost segment outwards, the child first. Its y of 2 comes from
    // the parent's translation (1, 2, 3).
    TC_Key const path[2] = {child.GetID(), segment.GetID()};
    EXPECT_EQ(EDbAtTransform::GetAlongPath(2, path).GetTranslation().y, 2);
    segment.Transform().UnSet();
    EXPECT_TRUE(segment.Transform().Get().IsIdentity());
    segment.Transform().Scale(2, 2, 2);
    // The scale follows an UnSet, so it starts from the identity and the first diagonal element is
    // exactly 2.
    EXPECT_EQ(segment.Transform().Get().GetAt(0, 0), 2);

    // A quarter turn about z takes x to y.
    EGeoMatrix const turn = EDbAtTransform::ComputeOffaxisRotation(EGeoPoint(0, 0, 1), 90);
    EGeoPoint const y = turn.TransformPoint(EGeoPoint(1, 0, 0));
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly zero in
    // floating point.
    EXPECT_NEAR(y.x, 0, 1e-6);
    EXPECT_NEAR(y.y, 1, 1e-6);
}

TEST_F(AttributeWrappers, TextSettersAndGetters)
{
    EDbEnSegment segment(EString("/text and more"));
    // Setter and getter are stored as functions so that they run in the loop, one row after the
    // other, and not while the table is built.
    struct Row {
        std::function<void()> set;
        std::function<EString()> get;
        char const *expected;
    };
    // The expected text is what the core gives back, which need not be what was set: "no hidden
    // surfaces" reads as "off" under its name, and the alignment "<^" returns as "^<[".
    Row const rows[] = {
        {[&] { segment.Visibility().Set(EString("faces=off")); }, [&] { return segment.Visibility().GetOne(EString("faces")); }, "off"},
        {[&] { segment.Selectability().Set(EString("edges=on")); }, [&] { return segment.Selectability().Get(); }, "edges=on"},
        {[&] { segment.Heuristics().Set(EString("no hidden surfaces")); }, [&] { return segment.Heuristics().GetOne(EString("hidden surfaces")); }, "off"},
        {[&] { segment.LinePattern().Set(EString("---")); }, [&] { return segment.LinePattern().Get(); }, "---"},
        {[&] { segment.MarkerSymbol().Set(EString("*")); }, [&] { return segment.MarkerSymbol().Get(); }, "*"},
        {[&] { EDbAtTextAlignment(segment).Set(EString("<^")); }, [&] { return EDbAtTextAlignment(segment).Get(); }, "^<["},
    };
    for (Row const &row : rows) {
        row.set();
        EXPECT_EQ(text_of(row.get()), row.expected);
    }
    // The child inherits what the segment sets.
    EDbEnSegment child = segment.GetSubSegment(EString("child"));
    // GetOneNet includes what the parent sets, whereas GetOne below looks at the child alone and
    // answers an empty text.
    EXPECT_EQ(text_of(child.Visibility().GetOneNet(EString("faces"))), "off");
    EXPECT_EQ(text_of(child.Visibility().GetOne(EString("faces"))), "");
    segment.Visibility().UnSetOne(EString("faces"));
    EXPECT_EQ(text_of(segment.Visibility().GetOne(EString("faces"))), "");

    EXPECT_EQ(text_of(segment.Selectability().SaveToString()), "edges=on");
    // Restoring an empty text removes the attribute, so a saved state of "not set" can be restored
    // as well.
    segment.Selectability().RestoreFromString(EString(""));
    EXPECT_FALSE(segment.Selectability().IsAttributeSet());
    segment.Selectability().RestoreFromString(EString("faces=on"));
    EXPECT_EQ(text_of(segment.Selectability().Get()), "faces=on");

    segment.Handedness().SetLeft();
    EXPECT_TRUE(segment.Handedness().IsLeft());
    EXPECT_FALSE(segment.Handedness().IsRight());
    segment.Handedness().SetRight();
    EXPECT_TRUE(segment.Handedness().IsRight());

    EDbAtTextPath(segment).Set(EGeoPoint(-1, 0, 0));
    EXPECT_EQ(EDbAtTextPath(segment).Get().x, -1);

    segment.Window().Set(-0.5f, 0.5f, -0.25f, 0.25f);
    // Starts from 9, a value outside the window that was set, so an output left unwritten would be
    // noticed.
    float l = 9, r = 9, b = 9, t = 9;
    segment.Window().Get(l, r, b, t);
    EXPECT_EQ(l, -0.5f);
    EXPECT_EQ(t, 0.25f);
}

/* What a segment shows through a text query of the core, asked directly. */
template <class Show>
std::string core_text(EDbEnSegment const &segment, Show show)
{
    // Starts empty, so a query that writes nothing yields "". Going around the wrapper's getter
    // keeps an error there from hiding one in the setter.
    char text[4096] = "";
    ::TC_Open_Segment_By_Key(segment.GetID());
    show(text);
    ::TC_Close_Segment();
    return text;
}

TEST_F(AttributeWrappers, MoreSettersReachTheCore)
{
    EDbEnSegment segment(EString("/more"));
    segment.Condition().SetOne(EString("red"));
    EXPECT_EQ(core_text(segment, ::TC_Show_Conditions), "red");
    segment.Condition().SetOne(EString("blue"));
    // An empty name removes nothing; "red" goes only with the next call, which leaves "blue".
    segment.Condition().UnSetOne(EString(""));
    segment.Condition().UnSetOne(EString("red"));
    EXPECT_EQ(core_text(segment, ::TC_Show_Conditions), "blue");

    segment.DriverOptions().Set(EString("selection proximity=0.5"));
    EXPECT_EQ(text_of(segment.DriverOptions().Get()), core_text(segment, ::TC_Show_Driver_Options));
    // Needed beside the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(text_of(segment.DriverOptions().Get()).empty());
    EXPECT_EQ(text_of(segment.DriverOptions().GetOne(EString("selection proximity"))),
              core_text(segment, [](char *t) { ::TC_Show_One_Driver_Option("selection proximity", t); }));

    segment.WindowPattern().Set(EString("clear"));
    EXPECT_EQ(text_of(segment.WindowPattern().Get()), "clear");
    // The empty text is held back by the wrapper, so "clear" stays in force.
    segment.WindowPattern().Set(EString(""));
    EXPECT_EQ(text_of(segment.WindowPattern().Get()), "clear");

    EDbAtTextFont(segment).Set(EString("size=0.25 oru"));
    EXPECT_EQ(text_of(EDbAtTextFont(segment).Get()), core_text(segment, ::TC_Show_Text_Font));
    EXPECT_FALSE(text_of(EDbAtTextFont(segment).GetOne(EString("size"))).empty());

    EDbAtTextSpacing(segment).Set(1.5f);
    float spacing = 0;
    ::TC_Open_Segment_By_Key(segment.GetID());
    ::TC_Show_Text_Spacing(&spacing);
    ::TC_Close_Segment();
    EXPECT_EQ(spacing, 1.5f);

    segment.LineWeight().SetVariable(EString("2 pixels"));
    EXPECT_EQ(core_text(segment, ::TC_Show_Variable_Line_Weight),
              "2 pixels");

    segment.Heuristics().Set(EString("no hidden surfaces"));
    // The option was set in its negated form but is removed by its bare name, without the "no".
    segment.Heuristics().UnSetOne(EString("hidden surfaces"));
    EXPECT_EQ(text_of(segment.Heuristics().GetOne(EString("hidden surfaces"))), "");
    segment.RenderingOptions().Set(EString("debug=5"));
    segment.RenderingOptions().UnSetOne(EString("debug"));
    EXPECT_EQ(rendering_options_of(segment), "");
    // The option is set nowhere here any more, so the test does not fix a text but requires the
    // wrapper and the core to give the same net answer.
    EXPECT_EQ(text_of(segment.GetSubSegment(EString("child")).RenderingOptions().GetOneNet(EString("debug"))),
              core_text(segment.GetSubSegment(EString("child")),
                        [](char *t) { ::TC_Show_One_Net_Rendering_Option("debug", t); }));
}

TEST_F(AttributeWrappers, ClipRegionServesIndexZero)
{
    EDbEnSegment segment(EString("/clip"));
    std::vector<EGeoPoint> untouched{EGeoPoint(9, 9, 9)};
    // Index 0 without a clip region empties the caller's vector, so the old point must not
    // survive.
    segment.ClipRegion().GetOne(0, untouched, EString(""));
    EXPECT_TRUE(untouched.empty());

    std::vector<EGeoPoint> const triangle{EGeoPoint(-0.5f, -0.5f, 0), EGeoPoint(0.5f, -0.5f, 0),
                                          EGeoPoint(0, 0.5f, 0)};
    segment.ClipRegion().Add(std::vector<EGeoPoint>(), EString(""));
    // Adding a region without points sets nothing.
    EXPECT_FALSE(segment.ClipRegion().IsAttributeSet());
    segment.ClipRegion().Add(triangle, EString(""));
    ASSERT_TRUE(segment.ClipRegion().IsAttributeSet());
    std::vector<EGeoPoint> kept{EGeoPoint(7, 7, 7)};
    // For an index other than 0 the vector is left as it was, in contrast to index 0, where it is
    // cleared.
    segment.ClipRegion().GetOne(1, kept, EString(""));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].x, 7);
    std::vector<EGeoPoint> read;
    segment.ClipRegion().GetOne(0, read, EString(""));
    // Fatal, because the lines after it index the vector.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].x, 0.5f);
    EXPECT_EQ(read[2].y, 0.5f);
    segment.ClipRegion().Unset();
    EXPECT_FALSE(segment.ClipRegion().IsAttributeSet());
}

TEST_F(AttributeWrappers, InvalidSegmentMakesEveryOperationANoOp)
{
    wrapper_test::RecordingManager *m = recorder();
    // Counted before the first operation and compared at the end, to show that an invalid wrapper
    // creates no segment on the way.
    int const segments = wrapper_test::segment_count();
    EDbEnSegment none;
    none.Color().Set(EString("red"));
    none.Color().SetOne(EString("faces"), EColor(1, 2, 3));
    // On a valid segment this empty text would reach the manager, so the count of 0 below is due
    // to the segment check alone.
    none.EdgePattern().Set(EString(""));
    none.RenderingOptions().UnSetOneAttributeLock(EString("color"));
    none.Transform().Set(EGeoMatrix());
    EXPECT_EQ(m->calls("TC_Set_Color"), 0);
    EXPECT_EQ(m->calls("TC_Set_Color_By_Value"), 0);
    EXPECT_EQ(m->calls("TC_Set_Edge_Pattern"), 0);
    // Taking a lock away begins by reading the present options; for an invalid segment even that
    // read is left out.
    EXPECT_EQ(m->calls("TC_Show_Rendering_Options"), 0);
    EXPECT_FALSE(none.Color().IsAttributeSet());
    EXPECT_EQ(text_of(none.Visibility().GetOneNet(EString("faces"))), "");
    EXPECT_TRUE(none.Transform().GetNet().IsIdentity());
    float l = 4;
    float r = 4, b = 4, t = 4;
    none.Window().Get(l, r, b, t);
    // The window's outputs keep their values, while the clip region's vector below is emptied even
    // though the segment is invalid.
    EXPECT_EQ(l, 4);
    std::vector<EGeoPoint> points{EGeoPoint()};
    none.ClipRegion().GetOne(0, points, EString(""));
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(wrapper_test::segment_count(), segments);
}

} // namespace
