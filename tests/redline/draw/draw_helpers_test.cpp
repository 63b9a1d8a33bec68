/*
 * The markup drawing helpers: the snap marker, arrow heads, markup fonts
 * and right-to-left text, texts at points and by key, and the stored
 * wrap options of text-bearing items.
 */
#include "tests/redline/draw/drawing_fixture.h"

#include <cmath>
#include <cstdlib>

#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_text.h"
#include "redline/draw/snap_highlight.h"

namespace commands_test {
namespace {

using SnapHighlightTest = DrawingTest;

/* The window diagonal in viewpoint units, from the window's corners. */
float diagonal(ITolvarManager *manager, TolvarView *view)
{
    // The outer window runs from -1 to 1 on both axes, so these two points are opposite corners of
    // it.
    float const low[3] = {-1, -1, 0}, high[3] = {1, 1, 0};
    float a[3], b[3];
    // The path "." in the conversions is relative to the open segment, so the scene has to be open
    // around both of them.
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Compute_Coordinates(".", "outer window", low, "viewpoint", a);
    manager->TC_Compute_Coordinates(".", "outer window", high, "viewpoint", b);
    manager->TC_Close_Segment();
    // Only x and y count; depth would add to the length without changing the size on the screen.
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

TEST_F(SnapHighlightTest, ShowDrawsADiscOfTheWindowsSizeInItsColour)
{
    // The marker's radius is a fixed share of the window: were the diagonal 2.5 viewpoint units,
    // the radius would be 0.01.
    float const expected_radius = 0.004f * diagonal(manager, view);
    // With a radius of zero, the distance checks below would accept a disc shrunk to its centre.
    ASSERT_GT(expected_radius, 0);
    struct Case {
        bool flag;
        float face[3];
    };
    // The flag picks the face colour: white when false, yellow when true. The edges are black
    // either way.
    for (Case const &c : {Case{false, {1, 1, 1}}, Case{true, {1, 1, 0}}}) {
        // The marker lives for one pass of the loop, so the segment looked up below belongs to
        // this case and not to the one before.
        ESnapHighlight marker(view);
        float const point[3] = {0.1f, -0.05f, 0.2f};
        marker.Show(point, c.flag);
        EXPECT_TRUE(marker.IsShown());
        EXPECT_NEAR(marker.Radius(), expected_radius, 1e-7f);
        TC_Key const segment = child(view->GetSceneKey(), "HIGHLIGHT_SEG");
        ASSERT_NE(segment, -1);
        manager->TC_Open_Segment_By_Key(segment);
        EString space;
        // The values start at -1, outside the colour range, so a colour that was never read cannot
        // pass for black.
        float face[3] = {-1, -1, -1}, edge[3] = {-1, -1, -1};
        manager->TC_Show_One_Color_By_Value("faces", space, face);
        manager->TC_Show_One_Color_By_Value("edges", space, edge);
        manager->TC_Close_Segment();
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(face[i], c.face[i]) << c.flag << " " << i;
            EXPECT_FLOAT_EQ(edge[i], 0.0f) << i;
        }
        // The core may word a visibility differently from the text it was given, so both sides are
        // compared as the core stores them.
        EXPECT_EQ(visibility(segment), stored_visibility("faces=on,edges=on", "lighting=off"));
        // One disc around the point, in the plane of the screen.
        auto const circles = contents(segment, "circle");
        ASSERT_EQ(circles.size(), 1u);
        float world[3][3];
        manager->TC_Show_Circle(circles[0], world[0], world[1], world[2]);
        // Three points on the rim fix the circle. Each must lie one radius from the point in x and
        // y and at the point's own depth, which together hold only for a disc parallel to the
        // screen.
        for (auto &w : world) {
            float p[3];
            to_viewpoint(w, p);
            EXPECT_NEAR(std::hypot(p[0] - point[0], p[1] - point[1]), expected_radius, 1e-5f);
            EXPECT_NEAR(p[2], point[2], 1e-5f);
        }
    }
    // Each marker took its segment with it.
    EXPECT_EQ(child(view->GetSceneKey(), "HIGHLIGHT_SEG"), -1);
}

// Hiding before the first Show must not create the segment. Hiding after it keeps the segment and
// removes only the circle, so a later Show or snap finds the segment still there.
TEST_F(SnapHighlightTest, HideEmptiesAndASnapWithoutPointLeavesNoMarker)
{
    ESnapHighlight marker(view);
    marker.Hide();
    EXPECT_FALSE(marker.IsShown());
    EXPECT_EQ(child(view->GetSceneKey(), "HIGHLIGHT_SEG"), -1);

    float const point[3] = {0, 0, 0};
    marker.Show(point, false);
    marker.Hide();
    EXPECT_FALSE(marker.IsShown());
    TC_Key const segment = child(view->GetSceneKey(), "HIGHLIGHT_SEG");
    ASSERT_NE(segment, -1);
    EXPECT_TRUE(contents(segment, "circle").empty());

    // Far outside the model: nothing near the pointer.
    float const window[3] = {0.99f, 0.99f, 0};
    float at[3] = {5, 6, 7};
    // The same array serves as both point arguments. Its 5 still standing afterwards shows that a
    // miss leaves the caller's first coordinate alone.
    EXPECT_FALSE(marker.SnapToClosestPoint(window, at, at, false));
    EXPECT_FALSE(marker.IsShown());
    EXPECT_EQ(at[0], 5);
    EXPECT_TRUE(contents(segment, "circle").empty());
}

/* The tools make a marker as they start: it picks nothing then. On a
 * large shell the first pick under a camera makes what later picks keep
 * (seconds on a million triangles); the viewer makes it while it is idle,
 * and a tool chosen answers at once. */
TEST_F(SnapHighlightTest, MakingTheMarkerPicksNothing)
{
    auto hit_keys = [&] {
        int32_t count = 0;
        manager->TC_Show_Selection_Keys_Count(&count);
        return count;
    };
    // A pick over the whole view hits the model; its hits, read to the
    // end, leave no selection.
    manager->TC_Open_Segment_By_Key(view->GetViewKey());
    manager->TC_Compute_Selection_By_Area(".", ".", "v", -1.0, 1.0, -1.0, 1.0);
    manager->TC_Close_Segment();
    // Without a hit here, the zero counted after the marker is made would prove nothing, since a
    // pick might simply find no geometry.
    ASSERT_GT(hit_keys(), 0) << "a pick over the view finds the model";
    // Each call takes one hit off the selection, and 0 means none is left. The count must be back
    // at zero before the marker is made, or old hits would be taken for its own.
    while (manager->TC_Find_Related_Selection() != 0) {
    }
    ASSERT_EQ(hit_keys(), 0);

    ESnapHighlight marker(view);
    EXPECT_EQ(hit_keys(), 0) << "the marker's start made a pick";
}

using ArrowHeadTest = DrawingTest;

// The head is a triangle whose first vertex is the tip and whose other two are the ends of its
// base. Its size comes from the item's text font, and the points are compared in viewpoint units.
TEST_F(ArrowHeadTest, HeadIsAsLongAsTheFontSizeAndHalfAsWide)
{
    set_font(item, "name=arial, size=0.04 oru");
    float const f = 0.04f;
    // The tail lies (-0.3, 0.4) from the tip, a leader of length 0.5, so its direction is (-0.6,
    // 0.8).
    float const tip[3] = {0.1f, 0.05f, 0}, tail[3] = {-0.2f, 0.05f + 0.4f, 0};
    InsertArrowHead(tip, tail, view, item);

    TC_Key const filled = child(item, "Filled");
    ASSERT_NE(filled, -1);
    auto const polygons = contents(filled, "polygon");
    ASSERT_EQ(polygons.size(), 1u);
    int32_t count = 0;
    float world[9] = {};
    manager->TC_Show_Polygon(polygons[0], &count, world);
    ASSERT_EQ(count, 3);
    float p[3][3];
    for (int i = 0; i < 3; ++i)
        to_viewpoint(world + 3 * i, p[i]);
    expect_point(p[0], tip, 1e-5f, "tip");
    // The base's middle lies f back from the tip along the leader.
    float const length = std::hypot(0.3f, 0.4f);
    float const middle[3] = {(p[1][0] + p[2][0]) / 2, (p[1][1] + p[2][1]) / 2, 0};
    // With f = 0.04 the base's middle is (0.1 - 0.024, 0.05 + 0.032) = (0.076, 0.082), and the
    // base is 0.02 wide.
    float const expected_middle[3] = {tip[0] - f * 0.3f / length, tip[1] + f * 0.4f / length, 0};
    expect_point(middle, expected_middle, 1e-5f, "base middle");
    EXPECT_NEAR(std::hypot(p[1][0] - p[2][0], p[1][1] - p[2][1]), 0.5f * f, 1e-5f);
    EXPECT_EQ(visibility(filled), stored_visibility("geometry=on", "lighting=off, cutting planes=off"));
}

TEST_F(ArrowHeadTest, NoHeadForCoincidentPointsOrALeaderAlongTheViewingAxis)
{
    set_font(item, "name=arial, size=0.04 oru");
    float const tip[3] = {0.1f, 0.1f, 0.1f};
    // The first tail is 0.0005 from the tip, which still counts as the same point. The second
    // differs only in depth, so the leader has no length on the screen and gives the head no
    // direction.
    float const cases[][3] = {{0.1f + 0.0005f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.9f}};
    for (auto const &tail : cases) {
        InsertArrowHead(tip, tail, view, item);
        EXPECT_EQ(child(item, "Filled"), -1) << tail[0] << " " << tail[2];
    }
}

/* Sets the locale variables for one test and puts them back. */
class LocaleScope {
public:
    explicit LocaleScope(char const *lang)
    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so all three are cleared before LANG
        // is set; otherwise the machine's own settings could decide the language.
        for (char const *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            char const *value = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may not survive
            // the changes to the environment that follow.
            saved.push_back({name, value ? value : "", value != nullptr});
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope()
    {
        for (auto const &s : saved) {
            // A variable that was set but empty is put back as empty, and one that was absent is
            // removed again.
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    struct Saved {
        char const *name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
};

using MarkupFontTest = DrawingTest;

TEST_F(MarkupFontTest, FaceReordersUnderARightToLeftInterfaceLanguageItCovers)
{
    struct Case {
        char const *lang;
        char const *face;
        bool reorders;
    };
    // "Arial" resolves to Liberation Sans, which has Hebrew letters and no
    // Arabic ones; DejaVu Sans has both.
    Case const cases[] = {
        {"he_IL.UTF-8", "Arial", true},       {"en_US.UTF-8", "Arial", false},
        {"de_DE.UTF-8", "Arial", false},      {"ar_EG.UTF-8", "Arial", false},
        {"ar_EG.UTF-8", "DejaVu Sans", true}, {"en_US.UTF-8", "DejaVu Sans", false},
    };
    for (Case const &c : cases) {
        // The language changes between cases that ask about the same face, so an answer remembered
        // per face alone would fail here.
        LocaleScope locale(c.lang);
        EXPECT_EQ(FontNeedsReordering(EString(c.face)), c.reorders) << c.lang << " " << c.face;
    }
}

TEST_F(MarkupFontTest, FindMarkupFontGivesTheSizeAndOnRequestTheFace)
{
    // The font is set on the comment and asked for on the item below it, so the lookup has to take
    // inherited attributes into account.
    set_font(comment, "name='Times New Roman', size=0.03 oru");
    EString face("unchanged");
    EXPECT_FLOAT_EQ(FindMarkupFont(&face, item), 0.03f);
    EXPECT_EQ(text_of(face), "Times New Roman");
    // A caller that wants only the size may pass null for the face.
    EXPECT_FLOAT_EQ(FindMarkupFont(nullptr, item), 0.03f);
    // The text dialog reaches it through its slot.
    ASSERT_NE(Hooks().findMarkupFont, nullptr);
    EString dialog_face("menu face");
    // The slot takes the key first and the face second, the reverse of the function called above.
    EXPECT_FLOAT_EQ(Hooks().findMarkupFont(item, &dialog_face), 0.03f);
    EXPECT_EQ(text_of(dialog_face), "Times New Roman");
}

TEST_F(MarkupFontTest, RightToLeftTextIsReorderedAndOtherTextReversed)
{
    // Hebrew letters with a number: the letters are put in display order,
    // the digits keep theirs.
    EString hebrew(u"\u05D0\u05D1 12");
    // The input is alef, bet, space, 12. In display order the number comes first, then the space,
    // bet and alef, with 12 not turned into 21.
    EString expected(u"12 \u05D1\u05D0");
    ConvertRightToLeft(hebrew);
    EXPECT_EQ(hebrew.GetAsSTLU16String(), expected.GetAsSTLU16String());
    EString latin("abc");
    ConvertRightToLeft(latin);
    EXPECT_EQ(text_of(latin), "cba");
    EString empty;
    ConvertRightToLeft(empty);
    EXPECT_TRUE(empty.IsEmpty());
    ASSERT_NE(Hooks().convertRightToLeft, nullptr);
    EString through_hook("xy");
    Hooks().convertRightToLeft(through_hook);
    EXPECT_EQ(text_of(through_hook), "yx");
}

TEST_F(MarkupFontTest, TextBoxIsMeasuredOnAStartedDisplay)
{
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    // The empty text's sizes start at -1, so the zeros expected below must have been written by
    // the call.
    float one_w = 0, one_h = 0, two_w = 0, two_h = 0, empty_w = -1, empty_h = -1;
    MeasureTextBox(EString("wide line"), 0.05f, one_w, one_h, EString("Arial"));
    MeasureTextBox(EString("wide line\nwide line"), 0.05f, two_w, two_h, EString("Arial"));
    MeasureTextBox(EString(""), 0.05f, empty_w, empty_h, EString("Arial"));
    manager->TC_Close_Segment();
    EXPECT_GT(one_w, 0.05f);
    EXPECT_GT(one_h, 0);
    EXPECT_FLOAT_EQ(two_w, one_w);
    // A line break adds a second line of the same height and leaves the width that of the widest
    // line.
    EXPECT_NEAR(two_h, 2 * one_h, 1e-5f);
    EXPECT_EQ(empty_w, 0);
    EXPECT_EQ(empty_h, 0);
}

using MarkupTextTest = DrawingTest;

TEST_F(MarkupTextTest, TextAtAPointComesBackByItsKey)
{
    // These coordinates are exact binary fractions, which is why the position can be compared with
    // a tolerance of zero.
    float const at[3] = {0.25f, -0.5f, 0.125f};
    manager->TC_Open_Segment_By_Key(item);
    InsertTextAtPoint(at, EString("note"));
    manager->TC_Close_Segment();
    auto const keys = contents(item, "text");
    ASSERT_EQ(keys.size(), 1u);
    float back[3] = {0, 0, 0};
    EXPECT_EQ(text_of(ShowTextAtKey(keys[0], back)), "note");
    expect_point(back, at, 0, "position");
}

TEST_F(MarkupTextTest, WrapOptionsAreReadAsStored)
{
    struct Case {
        char const *options;
        bool autowrap;
        char const *format;
        int right, bottom;
    };
    // Only the word "on" turns wrapping on, and without it the stored format and size are ignored.
    // A missing format reads as "1", text that is no number gives a size of 0, and a lone number
    // is the width with height 0.
    Case const cases[] = {
        {"autowrap=on, wrapformat=10, wrapsize='120 40'", true, "10", 120, 40},
        {"autowrap=off, wrapformat=10, wrapsize='120 40'", false, "1", 0, 0},
        {"autowrap=on, wrapsize='abc'", true, "1", 0, 0},
        {"autowrap=on, wrapsize='7'", true, "1", 7, 0},
        {"autowrap=yes, wrapsize='5 5'", false, "1", 0, 0},
        {"other=1", false, "1", 0, 0},
    };
    for (Case const &c : cases) {
        // Each case gets a fresh segment, deleted at the end of the pass, so options from one case
        // cannot show up in the next.
        TC_Key const stored = make(comment, "stored");
        manager->TC_Open_Segment_By_Key(stored);
        manager->TC_Set_User_Options(c.options);
        manager->TC_Close_Segment();
        EString format("unset");
        // The format and the rectangle start with values no case expects, so every default has to
        // be written by the call.
        platform::Rect wrap{11, 12, 13, 14};
        EXPECT_EQ(ReadWrapOptions(format, wrap, stored), c.autowrap) << c.options;
        EXPECT_EQ(text_of(format), c.format) << c.options;
        EXPECT_EQ(wrap.left, 0) << c.options;
        EXPECT_EQ(wrap.top, 0) << c.options;
        EXPECT_EQ(wrap.right, c.right) << c.options;
        EXPECT_EQ(wrap.bottom, c.bottom) << c.options;
        manager->TC_Delete_By_Key(stored);
    }
    // No user options at all.
    EString format;
    platform::Rect wrap{1, 2, 3, 4};
    EXPECT_FALSE(ReadWrapOptions(format, wrap, item));
    EXPECT_EQ(text_of(format), "1");
    EXPECT_EQ(wrap.right, 0);
}

TEST_F(MarkupTextTest, WrittenWrapOptionsReadBack)
{
    // The rectangle goes in as corners and comes back as a size at the origin: 130 - 10 = 120 wide
    // and 60 - 20 = 40 high.
    WriteWrapOptions(item, true, EString("1101"), 10, 20, 130, 60);
    EXPECT_EQ(option(item, "autowrap"), "on");
    EString format;
    platform::Rect wrap;
    EXPECT_TRUE(ReadWrapOptions(format, wrap, item));
    EXPECT_EQ(text_of(format), "1101");
    EXPECT_EQ(wrap.right, 120);
    EXPECT_EQ(wrap.bottom, 40);
}

} // namespace
} // namespace commands_test
