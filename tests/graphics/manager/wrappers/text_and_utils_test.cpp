/*
 * A segment's text group and the whole-system utilities: the text
 * attribute wrappers over the very segment wrapper, measuring in the
 * segment (opened for the call) and along a key path, outputs left alone
 * by an invalid wrapper, the device information of a segment's display,
 * field parsing, the clock and the memory figures, and every utility's
 * default on a thread without a manager.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "graphics/manager/EDbUtils.h"
#include "wrapper_fixture.h"

namespace {

using wrapper_test::text_of;
using wrapper_test::WrapperTest;

/* How many segments the pathname names, asked of the core. */
int segments_named(char const *pathname)
{
    ::TC_Begin_Segment_Search(pathname);
    int32_t count = 0;
    ::TC_Show_Segment_Count(&count);
    ::TC_End_Segment_Search();
    return count;
}

/* Records the measuring and device-information calls and answers the
 * measuring itself (no display is started in these tests). */
class TextRecorder : public wrapper_test::RecordingManager {
public:
    struct Measure {
        std::string segment;     // the pathname argument
        std::string open;        // the segment open during the call
        std::vector<TC_Key> keys;
        std::string text;
    };
    std::vector<Measure> measures;
    std::vector<std::string> device_displays, device_items;
    float answer_width = 12.5f, answer_height = 5.25f;

    void TC_Compute_Text_Extent(const char *segment, EString const &text, float *x_size, float *y_size) override
    {
        char open[1024] = "";
        ::TC_Show_Pathname_Expansion(".", open);
        measures.push_back({segment, open, {}, text.GetAsUTF8()});
        *x_size = answer_width;
        *y_size = answer_height;
    }
    void TC_Compute_Text_Extent_By_Path(int32_t count, const TC_Key *keys, EString const &text, float *x_size,
                                        float *y_size) override
    {
        measures.push_back({"", "", std::vector<TC_Key>(keys, keys + count), text.GetAsUTF8()});
        *x_size = answer_width;
        *y_size = answer_height;
    }
    void TC_Show_Device_Info(const char *display, const char *item, EString &value) override
    {
        device_displays.push_back(display);
        device_items.push_back(item);
        NevraTolvarManager::TC_Show_Device_Info(display, item, value);
    }
};

class TextAndUtils : public WrapperTest {
protected:
    TextRecorder *text_recorder()
    {
        if (!texts) {
            texts = new TextRecorder;
            session->context->SetGraphicsManager(texts);
            manager = texts;
            recording = texts;
        }
        return texts;
    }

    TextRecorder *texts = nullptr;
};

/* Each attribute wrapper of the group refers to the segment wrapper the
 * group came from, not to a copy. */
TEST_F(TextAndUtils, TheGroupsWrappersReferToTheSegmentWrapper)
{
    EDbEnSegment const segment(EString("/texts"));
    EDbText const text = segment.Text();
    struct Case {
        EDbAttribute::EDbAttributeType type;
        EDbEnSegment const *segment;
    } const cases[] = {
        {text.Alignment().GetAttributeType(), &text.Alignment().GetSegment()},
        {text.Font().GetAttributeType(), &text.Font().GetSegment()},
        {text.Path().GetAttributeType(), &text.Path().GetSegment()},
        {text.Region().GetAttributeType(), &text.Region().GetSegment()},
        {text.Spacing().GetAttributeType(), &text.Spacing().GetSegment()},
    };
    EDbAttribute::EDbAttributeType const expected[] = {
        EDbAttribute::TextAlignmentAttribute, EDbAttribute::TextFontAttribute, EDbAttribute::TextPathAttribute,
        EDbAttribute::TextRegionAttribute, EDbAttribute::TextSpacingAttribute};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(cases[i].type, expected[i]) << i;
        EXPECT_EQ(cases[i].segment, &segment) << i;
    }
    // And they set the attributes of that segment.
    text.Alignment().Set(EString("v<"));
    text.Path().Set(EGeoPoint(0, 1, 0));
    char alignment[64] = "";
    float path[3] = {};
    ::TC_Open_Segment("/texts");
    ::TC_Show_Text_Alignment(alignment);
    ::TC_Show_Text_Path(&path[0], &path[1], &path[2]);
    ::TC_Close_Segment();
    EXPECT_EQ(std::string(alignment).rfind("v<", 0), 0u) << alignment;
    EXPECT_EQ(path[1], 1.0f);
}

TEST_F(TextAndUtils, ExtentsAreMeasuredInTheSegment)
{
    TextRecorder *m = text_recorder();
    EDbEnSegment const segment(EString("/measured"));
    float width = -1, height = -1;
    segment.Text().GetExtents(EString("abc"), width, height);
    EXPECT_EQ(width, 12.5f);
    EXPECT_EQ(height, 5.25f);
    ASSERT_EQ(m->measures.size(), 1u);
    EXPECT_EQ(m->measures[0].segment, ".");
    EXPECT_EQ(m->measures[0].open, "/measured");
    EXPECT_EQ(m->measures[0].text, "abc");
    // The segment is closed again.
    int32_t open = -1;
    ::TC_Begin_Open_Segment_Search();
    ::TC_Show_Open_Segment_Count(&open);
    ::TC_End_Open_Segment_Search();
    EXPECT_EQ(open, 0);
}

TEST_F(TextAndUtils, ExtentsOfAnInvalidSegmentLeaveWidthAndHeight)
{
    TextRecorder *m = text_recorder();
    EDbEnSegment const invalid;
    float width = 7, height = 9;
    invalid.Text().GetExtents(EString("abc"), width, height);
    EXPECT_EQ(width, 7.0f);
    EXPECT_EQ(height, 9.0f);
    EXPECT_TRUE(m->measures.empty());
}

TEST_F(TextAndUtils, ExtentsAlongAPathPassThePathWithNoSegmentOpened)
{
    TextRecorder *m = text_recorder();
    EDbEnSegment const scene(EString("/view/scene"));
    EDbEnSegment const view(EString("/view"));
    TC_Key const path[2] = {scene.GetID(), view.GetID()};
    float width = -1, height = -1;
    EDbText::GetExtentsAlongPath(2, path, EString("xyz"), width, height);
    EXPECT_EQ(width, 12.5f);
    EXPECT_EQ(height, 5.25f);
    ASSERT_EQ(m->measures.size(), 1u);
    EXPECT_EQ(m->measures[0].keys, (std::vector<TC_Key>{scene.GetID(), view.GetID()}));
    EXPECT_EQ(m->measures[0].text, "xyz");
}

TEST_F(TextAndUtils, DeviceInfoAsksForTheSegmentsPath)
{
    TextRecorder *m = text_recorder();
    EDbEnSegment const display(EString("/driver/none/window"));
    EDbUtils::ShowDeviceInfo(display, EString("exists"));
    EDbUtils::ShowDeviceInfo(EDbEnSegment(), EString("exists"));
    EXPECT_EQ(m->device_displays, (std::vector<std::string>{"/driver/none/window", ""}));
    EXPECT_EQ(m->device_items, (std::vector<std::string>{"exists", "exists"}));
}

/* The fields of "a, (b,c) ,d" at the comma: a parenthesised comma does not
 * split, blanks at a field's ends go, negative indices count from the end. */
TEST_F(TextAndUtils, ParseStringAnswersWhetherTheFieldExists)
{
    struct Case {
        int index;
        bool found;
        char const *field;
    } const cases[] = {
        {0, true, "a"}, {1, true, "(b,c)"}, {2, true, "d"}, {-1, true, "d"}, {-3, true, "a"}, {3, false, nullptr},
        {-4, false, nullptr},
    };
    for (Case const &c : cases) {
        EString out("unchanged");
        EXPECT_EQ(EDbUtils::ParseString(EString("a, (b,c) ,d"), EString(","), c.index, out), c.found) << c.index;
        if (c.found) {
            EXPECT_EQ(text_of(out), c.field) << c.index;
        }
    }
}

TEST_F(TextAndUtils, ClockMemoryAndReset)
{
    float const before = EDbUtils::ShowTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    float const after = EDbUtils::ShowTime();
    EXPECT_GE(after - before, 0.1f) << "seconds";
    EXPECT_LT(after - before, 60.0f);

    long allocated = -1, in_use = -1;
    EDbEnSegment(EString("/memory")).InsertMarker(EGeoPoint(0, 0, 0));
    EDbUtils::ShowMemoryUsage(allocated, in_use);
    EXPECT_GT(in_use, 0);
    EXPECT_GE(allocated, in_use);

    EDbEnSegment(EString("/before/reset"));
    ASSERT_EQ(segments_named("/before/reset"), 1);
    EDbUtils::ResetSystem();
    EXPECT_EQ(segments_named("/before/reset"), 0);
}

class WrapperNoManagerUtils : public WrapperTest {};

TEST_F(WrapperNoManagerUtils, UtilitiesAndTextAnswerDefaults)
{
    EDbEnSegment const segment(EString("/existing"));
    std::thread([&] {
        EXPECT_EQ(EDbUtils::ShowTime(), 0.0f);
        long allocated = -1, in_use = -1;
        EDbUtils::ShowMemoryUsage(allocated, in_use);
        EXPECT_EQ(allocated, -1);
        EXPECT_EQ(in_use, -1);
        EString out("kept");
        EXPECT_FALSE(EDbUtils::ParseString(EString("a,b"), EString(","), 0, out));
        EXPECT_EQ(text_of(out), "kept");
        EXPECT_EQ(text_of(EDbUtils::ShowDeviceInfo(segment, EString("exists"))), "");
        EDbUtils::ResetSystem();
        EDbUtils::UpdateDisplay();
        float width = 3, height = 4;
        segment.Text().GetExtents(EString("abc"), width, height);
        TC_Key const key = segment.GetID();
        EDbText::GetExtentsAlongPath(1, &key, EString("abc"), width, height);
        EXPECT_EQ(width, 3.0f);
        EXPECT_EQ(height, 4.0f);
    }).join();
    EXPECT_EQ(segments_named("/existing"), 1) << "no reset happened";
}

} // namespace
