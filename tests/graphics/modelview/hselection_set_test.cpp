// Tests of the selection set and its two item kinds: the shared highlight
// style, key-path items highlighted by conditional styles, items
// highlighted by attribute changes, and the list's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HSelectionSet.h"
#include "tolvar.h"

// Checked at compile time. A memberwise copy would leave two sets holding the same items, each
// ready to delete them.
static_assert(!std::is_copy_constructible_v<HSelectionSet>, "a set owns its list and items");
static_assert(!std::is_copy_assignable_v<HSelectionSet>, "a set owns its list and items");

namespace {

// The show function reads the open segment, so it has to run between the open and the close. It
// gets no buffer length: the text and its terminating zero must fit in 8192 characters. The
// zero-filled buffer yields an empty string when nothing is written, which the tests compare with
// "".
std::string text_in(TC_Key segment, void (*show)(char *))
{
    std::vector<char> buffer(8192, '\0');
    TC_Open_Segment_By_Key(segment);
    show(buffer.data());
    TC_Close_Segment();
    return buffer.data();
}

std::string one_color(TC_Key segment, char const *target)
{
    std::vector<char> buffer(8192, '\0');
    TC_Open_Segment_By_Key(segment);
    TC_Show_One_Color(target, buffer.data());
    TC_Close_Segment();
    return buffer.data();
}

// Gathers the keys that one search yields for the filter. The tests mostly use the size of the
// result, for example to count the styles in a temporary segment. The finds must stay between the
// begin and end calls.
std::vector<TC_Key> contents(TC_Key segment, char const *filter)
{
    std::vector<TC_Key> keys;
    TC_Open_Segment_By_Key(segment);
    TC_Begin_Contents_Search(".", filter);
    // Receives the kind of each hit. The loop needs it for the call but keeps only the key.
    char type[256];
    TC_Key key = -1;
    while (TC_Find_Contents(type, &key))
        keys.push_back(key);
    TC_End_Contents_Search();
    TC_Close_Segment();
    return keys;
}

std::string name_of(TC_Key key)
{
    char text[4096] = {};
    TC_Show_Segment(key, text);
    return text;
}

// Gives a number rather than a yes or no, so that a test can tell one include from two, or show
// that a segment has been emptied (0).
int count_in(TC_Key segment, char const *types)
{
    TC_Open_Segment_By_Key(segment);
    int const n = TC_Show_Existence(types);
    TC_Close_Segment();
    return n;
}

// The main probe of these tests. Highlighting geometry moves it into another segment and
// unhighlighting moves it back, so a changed owner shows that the highlight is in place.
TC_Key owner(TC_Key key)
{
    return TC_KShow_Owner_By_Key(key);
}

/* A view that only records its signals. */
struct SignalLog {
    std::vector<int> signals;
    // Static, so that its address can be registered as a plain callback. The log passed at
    // registration comes back as the third argument, and the cast relies on it being a SignalLog.
    static bool record(int signal, void *, void *log)
    {
        static_cast<SignalLog *>(log)->signals.push_back(signal);
        return true;
    }
};

// Gives each test an empty scene, a view whose signals are logged and a selection set attached to
// that view. The tests select through the set and then inspect the scene itself: owners, styles,
// conditions and options.
class SelectionSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Segments such as /model/part are used by several tests; without the reset, geometry left
        // by one would upset the counts in the next.
        TC_Reset_System();
        // As the tests show, selecting sends 3, deselecting by key alone sends 4 and deselecting
        // everything sends 5. All three go into one log, so their order can be checked too.
        for (int s : {3, 4, 5})
            view_.SetSignalNotify(s, &SignalLog::record, &log_);
        set_ = new HSelectionSet(&view_);
        view_.SetSelection(set_);  // the view deletes it
        set_->Init();
    }
    void TearDown() override { TC_Reset_System(); }

    // Opening by path makes the segment on first use and reuses it later, so two calls with the
    // same path put two lines side by side in one segment. A different y keeps the lines apart.
    static TC_Key line_in(char const *segment, float y)
    {
        TC_Open_Segment(segment);
        TC_Key const key = TC_KInsert_Line(0, y, 0, 1, y, 0);
        TC_Close_Segment();
        return key;
    }

    // Declared before the view, so it is destroyed after it. The view holds a pointer to this log
    // for as long as it lives.
    SignalLog log_;
    HBaseView view_;
    HSelectionSet *set_ = nullptr;
};

TEST(SelectionSetBounds, EmptySetsAndIndicesPastTheEnd)
{
    TC_Reset_System();
    HSelectionSet set(nullptr);
    // These queries run before Init, so they must hold for a set that has only been constructed.
    EXPECT_EQ(set.GetSize(), 0u);
    EXPECT_EQ(set.GetAt(0), -1);
    EXPECT_EQ(set.GetSelectionItemAt(0), nullptr);
    set.Init();
    TC_Open_Segment("/bounds");
    TC_Key const line = TC_KInsert_Line(0, 0, 0, 1, 0, 0);
    TC_Close_Segment();
    // The last argument asks for a signal. It is false here because this set was built without a
    // view.
    set.Select(line, 0, nullptr, false);
    ASSERT_EQ(set.GetSize(), 1u);
    EXPECT_EQ(set.GetAt(0), line);
    // At and past the size: no item.
    for (unsigned int index : {1u, 2u, 1000u}) {
        EXPECT_EQ(set.GetAt(index), -1) << index;
        EXPECT_EQ(set.GetSelectionItemAt(index), nullptr) << index;
    }
    TC_Reset_System();
}

TEST_F(SelectionSetTest, TheHighlightStyleHasTheDefaultLookAndTransmissionOnlyWithAlpha)
{
    TC_Key const style = set_->GetHighlightStyle();
    ASSERT_NE(style, -1);
    EXPECT_NE(name_of(style).find("vyk_highlight_style_segment"), std::string::npos);
    float rgb[3] = {};
    char space[64] = "rgb";
    TC_Open_Segment_By_Key(style);
    TC_Show_One_Color_By_Value("faces", space, rgb);
    TC_Close_Segment();
    EXPECT_NEAR(rgb[0], 1.0f, 1e-3f);
    // 249 / 255 is about 0.976, so the default face colour is a yellow with slightly less green
    // than red.
    EXPECT_NEAR(rgb[1], 249 / 255.0f, 1e-3f);
    EXPECT_NEAR(rgb[2], 0.0f, 1e-3f);
    EXPECT_EQ(text_in(style, TC_Show_Color).find("transmission"), std::string::npos);
    EXPECT_NE(text_in(style, TC_Show_Rendering_Options).find("attribute lock"), std::string::npos);

    // The default look is checked above without any transmission; an alpha below 255 is what
    // brings it in.
    HPixelRGBA half{255, 249, 0, 128};
    set_->SetSelectionFaceColor(half);
    std::string const transmission = set_->TransmissionText();
    // An alpha of 128 is expected as 0.5000, which is 128 / 256. Dividing by 255 would give 0.5020
    // and fail the match.
    EXPECT_NE(transmission.find("geometry = (transmission=(R=0.5000 G=0.5000 B=0.5000))"), std::string::npos)
        << transmission;
    // Only the face colour was given an alpha, so the markers must stay at zero transmission.
    EXPECT_NE(transmission.find("markers = (transmission=(R=0.0000"), std::string::npos) << transmission;
    EXPECT_NE(text_in(style, TC_Show_Color).find("transmission"), std::string::npos);
}

TEST_F(SelectionSetTest, TwoItemsOfOneSegmentShareOneTemporarySegmentAndStyle)
{
    TC_Key const a = line_in("/model/part", 0);
    TC_Key const b = line_in("/model/part", 1);
    // Read before selecting, because afterwards the owner of the line is the temporary segment.
    TC_Key const part = owner(a);
    set_->Select(a, 0, nullptr, true);
    set_->Select(b, 0, nullptr, true);
    EXPECT_EQ(log_.signals, (std::vector<int>{3, 3}));
    ASSERT_EQ(set_->GetSize(), 2u);

    // The temporary segment now sits between the part and its lines: part, then temporary, then a
    // and b.
    TC_Key const temporary = owner(a);
    EXPECT_EQ(owner(b), temporary);
    EXPECT_EQ(owner(temporary), part);
    std::string const name = name_of(temporary);
    EXPECT_NE(name.find("vyk_temp_highlight_segment_common"), std::string::npos) << name;
    EXPECT_TRUE(set_->IsHighlightSegment(temporary));
    EXPECT_EQ(contents(temporary, "style").size(), 1u);
    EXPECT_TRUE(set_->IsSelected(a, 0, nullptr));
    // The item answers with the segment the line came from, although the line is currently stored
    // one level deeper.
    EXPECT_EQ(set_->GetSelectionItemAt(0)->GetSegmentKey(), part);

    // Deselecting one moves it home and leaves the segment to the other.
    set_->DeSelect(a, 0, nullptr, true);
    EXPECT_EQ(set_->GetSize(), 1u);
    EXPECT_EQ(owner(a), part);
    EXPECT_EQ(owner(b), temporary);
    EXPECT_EQ(contents(temporary, "style").size(), 1u);
    EXPECT_EQ(log_.signals, (std::vector<int>{3, 3}));  // no signal for this form

    set_->DeSelectAll();
    EXPECT_EQ(set_->GetSize(), 0u);
    EXPECT_EQ(owner(b), part);
    EXPECT_EQ(count_in(part, "subsegments"), 0) << "the emptied temporary segment is gone";
    EXPECT_EQ(log_.signals.back(), 5);
}

// Both paths end at the same line in the library, so moving the line alone cannot tell them apart.
// Each path has its own style in the temporary segment, and a condition on the including segment
// makes it take effect there.
TEST_F(SelectionSetTest, OneGeometryThroughTwoIncludePathsIsHighlightedPerPath)
{
    TC_Key const line = line_in("/library/part", 0);
    TC_Key const part = owner(line);
    TC_Key const start = TC_KCreate_Segment("/model");
    TC_Open_Segment("/model/left");
    TC_Key const left = TC_KInclude_Segment_By_Key(part);
    TC_Close_Segment();
    TC_Open_Segment("/model/right");
    TC_Key const right = TC_KInclude_Segment_By_Key(part);
    TC_Close_Segment();
    // A path lists the outer segment first and then the include key below it. The count passed
    // with it, 2, must match the array.
    long left_path[2] = {start, left};
    long right_path[2] = {start, right};

    set_->Select(line, 2, left_path, true);
    EXPECT_TRUE(set_->IsSelected(line, 2, left_path));
    EXPECT_FALSE(set_->IsSelected(line, 2, right_path));
    ASSERT_TRUE(set_->GetSelectionItemAt(0)->IsInstanced());
    // The instanced item has a temporary segment of its own key, and the
    // including segment of its path carries the condition.
    TC_Key const temporary = owner(line);
    EXPECT_NE(name_of(temporary).find("vyk_temp_highlight_segment_0x"), std::string::npos);
    // The owner of the include key is /model/left, the segment that holds the include. The right
    // one must have no condition, or its instance would light up as well.
    std::string const left_conditions = text_in(owner(left), TC_Show_Conditions);
    EXPECT_NE(left_conditions.find("vyk_select_"), std::string::npos) << left_conditions;
    EXPECT_EQ(text_in(owner(right), TC_Show_Conditions), "");

    set_->Select(line, 2, right_path, true);
    EXPECT_TRUE(set_->IsSelected(line, 2, right_path));
    // One style for each selected path, unlike the uninstanced items above, which share a single
    // one.
    EXPECT_EQ(contents(temporary, "style").size(), 2u);

    // Deselecting the left instance keeps the right one lit.
    set_->DeSelect(line, 2, left_path, true);
    EXPECT_FALSE(set_->IsSelected(line, 2, left_path));
    EXPECT_TRUE(set_->IsSelected(line, 2, right_path));
    EXPECT_EQ(text_in(owner(left), TC_Show_Conditions), "");
    // The line may go home only when the last path is deselected, since the right instance still
    // needs the temporary segment.
    EXPECT_EQ(owner(line), temporary);
    set_->DeSelect(line, 2, right_path, true);
    EXPECT_EQ(owner(line), part);
}

TEST_F(SelectionSetTest, DeselectingAKeyThatIsNotSelectedStillSignals)
{
    TC_Key const a = line_in("/model/part", 0);
    // This form takes just the key and signals even when it finds nothing to remove. The form with
    // a path, used above, sends no signal.
    set_->DeSelect(a, true);
    EXPECT_EQ(log_.signals, (std::vector<int>{4}));
    EXPECT_EQ(set_->GetSize(), 0u);
    set_->Select(a, 0, nullptr, true);
    set_->DeSelect(a, true);
    EXPECT_EQ(log_.signals, (std::vector<int>{4, 3, 4}));
    EXPECT_EQ(set_->GetSize(), 0u);
}

TEST_F(SelectionSetTest, ResetForgetsItemsWithoutUnhighlighting)
{
    TC_Key const a = line_in("/model/part", 0);
    TC_Key const part = owner(a);
    set_->Select(a, 0, nullptr, true);
    set_->Reset();
    EXPECT_EQ(set_->GetSize(), 0u);
    EXPECT_NE(owner(a), part) << "Reset leaves the highlight in the scene";
}

TEST_F(SelectionSetTest, DeletingTheSelectionDeletesTheObjects)
{
    TC_Key const a = line_in("/model/part", 0);
    TC_Key const b = line_in("/model/part", 1);
    TC_Key const part = owner(a);
    // The two Select forms put one item of each kind into the list, so a single DeleteSelection
    // has to handle both.
    set_->Select(a, 0, nullptr, true);
    set_->Select(b, "", -1, -1, true);
    EXPECT_TRUE(set_->DeleteSelection(false));
    EXPECT_EQ(set_->GetSize(), 0u);
    char status[64] = {};
    TC_Show_Key_Status(a, status);
    EXPECT_STREQ(status, "invalid");
    TC_Show_Key_Status(b, status);
    EXPECT_STREQ(status, "invalid");
    // The part must outlive its lines; only its geometry is gone, including what had been moved
    // out for highlighting.
    EXPECT_EQ(count_in(part, "geometry"), 0);
}

TEST_F(SelectionSetTest, DeletingAnInstancedItemMakesItsInstancePrivate)
{
    TC_Key const line = line_in("/library/part", 0);
    TC_Key const part = owner(line);
    TC_Key const start = TC_KCreate_Segment("/model");
    TC_Open_Segment("/model/left");
    TC_Key const left = TC_KInclude_Segment_By_Key(part);
    TC_Close_Segment();
    TC_Open_Segment("/model/right");
    TC_KInclude_Segment_By_Key(part);
    TC_Close_Segment();
    long left_path[2] = {start, left};
    set_->Select(line, 2, left_path, true);
    set_->DeleteSelection(false);
    // The left instance became a private copy whose line was deleted; the
    // library part and the right instance keep theirs.
    EXPECT_EQ(count_in(part, "geometry"), 1);
    // Creating a segment that already exists serves as a lookup here. The left segment went from
    // one include and no subsegment to no include and one subsegment, the private copy.
    TC_Key const left_segment = TC_KCreate_Segment("/model/left");
    EXPECT_EQ(count_in(left_segment, "includes"), 0);
    EXPECT_EQ(count_in(left_segment, "subsegments"), 1);
    EXPECT_EQ(count_in(TC_KCreate_Segment("/model/right"), "includes"), 1);
}

/* ---- items highlighted by attribute changes ---- */

TEST_F(SelectionSetTest, ASegmentWithoutLocalColourIsHighlightedAndRestored)
{
    TC_Key const segment = TC_KCreate_Segment("/model/plain");
    TC_Open_Segment_By_Key(segment);
    TC_Set_Line_Weight(3);
    TC_Close_Segment();
    set_->Select(segment, "/model/plain", -1, -1, true);
    EXPECT_TRUE(set_->IsSelected(segment));
    std::string const options = text_in(segment, TC_Show_User_Options);
    // Only attributes set on the segment itself are saved. It had a weight but no colour, so just
    // the weight is stored, and deselecting must end with no colour rather than a default one.
    EXPECT_EQ(options.find("origcolor"), std::string::npos) << options;
    EXPECT_NE(options.find("origlineweight"), std::string::npos) << options;
    EXPECT_EQ(count_in(segment, "color"), 1);

    set_->DeSelect(segment, true);
    EXPECT_FALSE(set_->IsSelected(segment));
    EXPECT_EQ(count_in(segment, "color"), 0) << "no local colour afterwards";
    // The saved values are removed with the highlight; a stale one could be taken for the original
    // at the next selection.
    EXPECT_EQ(text_in(segment, TC_Show_User_Options).find("orig"), std::string::npos);
    float weight = 0;
    TC_Open_Segment_By_Key(segment);
    TC_Show_Line_Weight(&weight);
    TC_Close_Segment();
    EXPECT_FLOAT_EQ(weight, 3.0f);
}

TEST_F(SelectionSetTest, ASegmentsOwnColourComesBack)
{
    TC_Key const segment = TC_KCreate_Segment("/model/red");
    TC_Open_Segment_By_Key(segment);
    TC_Set_Color("faces = red");
    TC_Close_Segment();
    std::string const before = one_color(segment, "faces");
    set_->Select(segment, "/model/red", -1, -1, true);
    EXPECT_NE(text_in(segment, TC_Show_User_Options).find("origcolor"), std::string::npos);
    // Shows that the highlight did change the colour. Without this, the final comparison would
    // pass even if selecting did nothing.
    EXPECT_NE(one_color(segment, "faces"), before);
    set_->DeSelect(segment, true);
    EXPECT_EQ(one_color(segment, "faces"), before);
}

TEST_F(SelectionSetTest, GeometryOfOneSegmentSharesItsHighlightSubsegment)
{
    TC_Key const a = line_in("/model/part", 0);
    TC_Key const b = line_in("/model/part", 1);
    TC_Key const part = owner(a);
    set_->Select(a, "", -1, -1, true);
    TC_Key const highlight = owner(a);
    EXPECT_NE(name_of(highlight).find("/highlight"), std::string::npos);
    EXPECT_EQ(owner(highlight), part);
    // The look is set when the subsegment is made; the second item finds
    // it as it is.
    TC_Open_Segment_By_Key(highlight);
    // Blue serves as a mark: if selecting the second line set the look again, the mark would be
    // overwritten and the check below would fail.
    TC_Set_Color("lines = blue");
    TC_Close_Segment();
    set_->Select(b, "", -1, -1, true);
    EXPECT_EQ(owner(b), highlight);
    EXPECT_NE(one_color(highlight, "lines").find("blue"), std::string::npos);
    EXPECT_TRUE(set_->IsSelected(a));
    // The item reports the part, not the highlight subsegment that holds the line at this point.
    EXPECT_EQ(set_->GetSelectionItemAt(0)->GetSegmentKey(), part);

    set_->DeSelectAll();
    EXPECT_EQ(owner(a), part);
    EXPECT_EQ(owner(b), part);
    EXPECT_FALSE(set_->IsSelected(a));
}

// Colouring the library segment would light up every place that includes it. The include in the
// scene is therefore replaced by a copy named tmp, which takes the colour, and deselecting puts
// the include back.
TEST_F(SelectionSetTest, ACuttingGridThroughAnIncludeIsHighlightedOnAPrivateCopy)
{
    float const origin[3] = {0, 0, 0}, first[3] = {1, 0, 0}, second[3] = {0, 1, 0};
    TC_Open_Segment("/library/fixture/grids");
    TC_Key const grid = TC_KInsert_Grid("quadrilateral", origin, first, second, 2, 2);
    TC_Close_Segment();
    TC_Key const fixture = TC_KCreate_Segment("/library/fixture");
    TC_Key const scene = TC_KCreate_Segment("/scene");
    TC_Open_Segment_By_Key(scene);
    TC_Key const include = TC_KInclude_Segment_By_Key(fixture);
    TC_Close_Segment();

    set_->Select(grid, "/library/fixture <<< /scene", include, scene, true);
    EXPECT_EQ(count_in(scene, "includes"), 0);
    TC_Open_Segment_By_Key(scene);
    // Must come before the create call below, which would make an empty tmp if none existed and so
    // hide the failure.
    ASSERT_GT(TC_QShow_Existence("tmp", "self"), 0);
    TC_Key const copy = TC_KCreate_Segment("tmp");
    intptr_t source = 0;
    TC_Open_Segment_By_Key(copy);
    // The copy carries the key of the segment it was made from, which links it to the include it
    // stands in for.
    EXPECT_NE(TC_Show_One_User_Index(HSELECTION_SOURCE_INDEX, &source), 0);
    TC_Close_Segment();
    TC_Close_Segment();
    EXPECT_EQ(source, fixture);
    EXPECT_EQ(count_in(copy, "color"), 1);
    EXPECT_EQ(count_in(fixture, "color"), 0) << "the library segment stays as it was";

    set_->DeSelect(grid, true);
    EXPECT_EQ(count_in(scene, "includes"), 1);
    TC_Open_Segment_By_Key(scene);
    EXPECT_EQ(TC_QShow_Existence("tmp", "self"), 0);
    TC_Close_Segment();
}

TEST_F(SelectionSetTest, UnhighlightingADeletedKeyDoesNothing)
{
    TC_Key const a = line_in("/model/part", 0);
    // The item is built directly and never joins the set's list, so the key can be deleted behind
    // its back and UnHighlight called on its own.
    HOldSelItem item(a, set_, "", -1, -1);
    TC_Delete_By_Key(a);
    EXPECT_FALSE(item.UnHighlight());
}

} // namespace
