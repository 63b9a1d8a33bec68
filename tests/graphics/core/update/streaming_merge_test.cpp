// Flushing a streaming segment: its chain of nested segments goes, and the
// attributes set along the chain fold back into the segment with the
// later settings winning (rendering options and visibility option by
// option, user options entry by entry, modelling matrices composed), one
// record per type in type order, the segment still streaming; a chain as
// long as a stream of a hundred thousand attribute changes flushes
// without recursion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/change_words.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/streaming_merge.h"

namespace {

class StreamingMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // The flush's merge is this unit's.
        ASSERT_EQ(core_hooks.deletion.merge_attribute_records, &merge_streaming_attribute_records);
    }
    void TearDown() override { TC_Reset_System(); }

    static void line() { TC_Insert_Line(0, 0, 0, 1, 1, 0); }
    // A line linked where the open streaming segment inserts now, as an
    // insert does but without marking the change.
    static void unmarked_line()
    {
        tt_object_header *item = new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr);
        item->change_flags = CHANGED_NEW_GEOMETRY;
        link_new_geometry(current_context()->open_top, item, 1, 0);
    }

    static std::string text_of(void (*show)(char *))
    {
        char buffer[4096] = "<nothing>";
        show(buffer);
        return buffer;
    }

    static std::vector<int> live_types(const tt_segment *s)
    {
        std::vector<int> types;
        for (const tt_object_header *a = s->attributes; a; a = a->next)
            if (!(a->flags & OBJECT_DELETED))
                types.push_back(a->type);
        return types;
    }

    static size_t chain_length(const tt_segment *s)
    {
        size_t n = 0;
        for (const tt_segment *q = as_segment(s->contents); q; q = as_segment(q->contents))
            ++n;
        return n;
    }
};

TEST_F(StreamingMergeTest, FlushFoldsTheChainAndMergesEachTypeOnce)
{
    TC_Open_Segment("/stream");
    tt_segment *s = find_one_segment("/stream");
    TC_Set_Streaming_Mode("on");
    TC_Set_Rendering_Options("face displacement=3, general displacement=5");
    TC_Set_Visibility("faces=off, edges=on");
    TC_Set_User_Options("a=1, b=2");
    TC_Translate_Object(1, 0, 0);
    line();
    TC_Set_Rendering_Options("face displacement=7");
    TC_Set_Visibility("faces=on, markers=off");
    TC_Set_User_Options("b=3, c=4");
    TC_Translate_Object(0, 2, 0);
    line();
    TC_Set_Line_Weight(2);
    line();
    ASSERT_EQ(chain_length(s), 2u);

    TC_Flush_Geometry(".");
    EXPECT_EQ(s->contents, nullptr);
    EXPECT_EQ(s->geometry, nullptr);
    EXPECT_TRUE(s->segment_flags & SEGMENT_STREAMING);
    // One record per type, in type order, the streaming record among them
    // with the segment itself as the place inserts land.
    const std::vector<int> types = live_types(s);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_EQ(std::adjacent_find(types.begin(), types.end()), types.end());
    auto *mode = reinterpret_cast<tt_streaming_mode *>(find_live_attribute(s->attributes, TYPE_STREAMING_MODE));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->current, s);

    // Later values win, earlier ones stay where the later record is silent.
    char value[256] = "";
    TC_Show_One_Rendering_Option("face displacement", value);
    EXPECT_STREQ(value, "7");
    std::strcpy(value, "");
    TC_Show_One_Rendering_Option("general displacement", value);
    EXPECT_STREQ(value, "5");
    std::strcpy(value, "");
    TC_Show_One_Visibility("faces", value);
    EXPECT_STREQ(value, "on");
    std::strcpy(value, "");
    TC_Show_One_Visibility("edges", value);
    EXPECT_STREQ(value, "on");
    std::strcpy(value, "");
    TC_Show_One_Visibility("markers", value);
    EXPECT_STREQ(value, "off");
    EXPECT_EQ(text_of(TC_Show_User_Options), "a=1,b=3,c=4");
    float matrix[16];
    TC_Show_Modelling_Matrix(matrix);
    EXPECT_FLOAT_EQ(matrix[12], 1.0f);
    EXPECT_FLOAT_EQ(matrix[13], 2.0f);

    // The segment streams on: new geometry lands in it, and the next
    // attribute after it starts a new nested segment.
    line();
    EXPECT_NE(s->geometry, nullptr);
    TC_Set_Line_Weight(3);
    EXPECT_EQ(chain_length(s), 1u);
    TC_Close_Segment();
}

TEST_F(StreamingMergeTest, RenderingOptionMasksUnite)
{
    TC_Open_Segment("/masks");
    tt_segment *s = find_one_segment("/masks");
    TC_Set_Streaming_Mode("on");
    TC_Set_Rendering_Options("force grayscale");
    line();
    TC_Set_Rendering_Options("no local viewer");
    line();
    TC_Flush_Geometry(".");
    ASSERT_EQ(s->contents, nullptr);
    const std::string shown = text_of(TC_Show_Rendering_Options);
    EXPECT_NE(shown.find("force grayscale"), std::string::npos) << shown;
    EXPECT_NE(shown.find("no local viewer"), std::string::npos) << shown;
    TC_Close_Segment();
}

TEST_F(StreamingMergeTest, AChainOfAHundredThousandSegmentsFlushesWithoutRecursion)
{
    constexpr int chain = 100000;
    TC_Open_Segment("/long");
    tt_segment *s = find_one_segment("/long");
    TC_Set_Streaming_Mode("on");
    // Each piece of geometry, then an attribute, nests one segment deeper.
    // The geometry is linked without change marks, so that the flush is
    // the work of this test (building with marks is the next test's).
    for (int i = 0; i < chain; ++i) {
        unmarked_line();
        TC_Set_User_Value(i);
    }
    unmarked_line();
    ASSERT_EQ(chain_length(s), static_cast<size_t>(chain));
    TC_Flush_Geometry(".");
    EXPECT_EQ(s->contents, nullptr);
    EXPECT_EQ(s->geometry, nullptr);
    intptr_t value = -1;
    TC_Show_User_Value(&value);
    EXPECT_EQ(value, chain - 1);
    TC_Close_Segment();
}

TEST_F(StreamingMergeTest, AHundredThousandMarkedInsertsBuildTheChainInLinearTime)
{
    // Each insert and each attribute marks its change as a program's
    // would. A mark that walked the whole path above the segment it marks
    // would make the chain cost minutes; one level at a time it costs
    // about as much as the same inserts into one segment. The chain is
    // built once on its own and once under a segment that is included
    // from elsewhere, where the marks carry their full bits up to the
    // included segment.
    constexpr int chain = 100000;
    for (const bool included : {false, true}) {
        const char *path = included ? "/included/marked" : "/marked";
        TC_Open_Segment(path);
        tt_segment *s = find_one_segment(path);
        ASSERT_NE(s, nullptr);
        if (included) {
            TC_Open_Segment("/viewer");
            TC_Include_Segment("/included");
            TC_Close_Segment();
        }
        TC_Set_Streaming_Mode("on");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < chain; ++i) {
            line();
            TC_Set_User_Value(i);
        }
        line();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(chain_length(s), static_cast<size_t>(chain)) << path;
        EXPECT_LT(seconds, 30.0) << path << ": " << seconds << " s";

        // The last insert was marked where it landed, and the change
        // reached the root.
        tt_segment *deepest = s;
        while (tt_segment *next = as_segment(deepest->contents))
            deepest = next;
        EXPECT_TRUE(deepest->header.change_flags & CHANGED_REDRAW) << path;
        EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_BELOW) << path;
        EXPECT_NE(_TOLVAR->pending_changes, 0) << path;
        if (included) {
            // The included segment keeps the full bits up to itself.
            tt_segment *top = find_one_segment("/included");
            ASSERT_NE(top, nullptr);
            EXPECT_TRUE(top->header.change_flags & CHANGED_REDRAW) << path;
        }
        TC_Flush_Geometry(".");
        EXPECT_EQ(s->contents, nullptr) << path;
        TC_Close_Segment();
    }
}

} // namespace
