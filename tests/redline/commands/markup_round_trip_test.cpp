/*
 * Markup items written by the insert commands survive a saved ".markup"
 * file: saved with all reviews, the document closed and opened again, the
 * file loaded beside it and merged, the items hold the same points.
 */
#include "tests/redline/commands/commands_fixture.h"

#include <filesystem>

#include "platform/nevraview/markup_loader.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_merge.h"
#include "redline/commands/shape_commands.h"

namespace commands_test {
namespace {

using MarkupRoundTripTest = CommandsTest;

TEST_F(MarkupRoundTripTest, ShapesKeepTheirPointsThroughASavedMarkupFile)
{
    // The review's Info text is written by hand below the model segment. Two segments are opened
    // here, one inside the other, hence the two closes.
    manager->TC_Open_Segment_By_Key(model->GetModelKey());
    manager->TC_Open_Segment("Reviews/Review1/Info");
    manager->TC_Insert_Text(0, 0, 0, EString("NAME-Ann"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    TC_Key const comment = make_comment("Comment1-1");
    TC_Key const arc = make(comment, "arc_1");
    TC_Key const rectangle = make(comment, "rectangle_1");
    TC_Key const line = make(comment, "line_1");
    // The coordinates are sums of powers of two, such as 0.625 = 1/2 + 1/8, so a float holds them
    // exactly and the checks at the end can ask for equality.
    float const a[3] = {0.125f, 0.5f, 0}, b[3] = {0.25f, 0.625f, 0}, c[3] = {0.375f, 0.5f, 0};
    // A rectangle 0.75 by 0.25 at z = 0.5; the fifth point repeats the first to close it.
    float const outline[15] = {0, 0, 0.5f, 0, 0.25f, 0.5f, 0.75f, 0.25f, 0.5f, 0.75f, 0, 0.5f, 0, 0, 0.5f};
    float const from[3] = {-0.5f, -0.25f, 0.125f}, to[3] = {0.5f, 0.75f, -0.125f};
    ECmdInsertArc insert_arc(document, arc, a, b, c, true);
    run(insert_arc);
    ECmdInsertPolyline insert_rectangle(5, document, rectangle, outline, true);
    run(insert_rectangle);
    // The line command takes the stored relative path, where the other two take the segment's key.
    ECmdInsertLine insert_line(document, MakeRelativeSegmentPath(document, line), from, to);
    run(insert_line);

    SaveAllReviews(addin, nullptr);
    char const file[] = "addin_sample-tsf.All Reviews.markup";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The view leaves the frame before its document closes. Keys taken so far belong to the closed
    // document, so the items are found again by name below.
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(document);
    document = Open();
    ASSERT_NE(document, nullptr);
    view = document->GetView();
    EXPECT_EQ(LoadMarkupBesideDocument(document, context->GetMessageSink(), context->GetEventSource()), 1);
    MergeLoadedMarkup(view, true);
    // Removed once merged and before the checks on the items, so that a failure there leaves no
    // file behind for a later run.
    std::filesystem::remove(file);

    TC_Key const loaded = child(sheet_reviews(), "comment1-1");
    ASSERT_NE(loaded, -1);
    // Gives the first piece of geometry of the type in the item itself, or -1 if there is none.
    // The search and the segment are closed on both outcomes.
    auto first_of = [&](TC_Key item, char const *type) {
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Begin_Contents_Search(".", type);
        EString found_type;
        TC_Key found = -1;
        if (!manager->TC_Find_Contents(found_type, &found))
            found = -1;
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        return found;
    };
    TC_Key const loaded_arc = first_of(child(loaded, "arc_1"), "circular arc");
    ASSERT_NE(loaded_arc, -1);
    float p[3][3];
    manager->TC_Show_Circular_Arc(loaded_arc, p[0], p[1], p[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[0][i], a[i]);
        EXPECT_EQ(p[1][i], b[i]);
        EXPECT_EQ(p[2][i], c[i]);
    }
    TC_Key const loaded_rectangle = first_of(child(loaded, "rectangle_1"), "polyline");
    ASSERT_NE(loaded_rectangle, -1);
    int32_t count = 0;
    float points[15] = {};
    manager->TC_Show_Polyline(loaded_rectangle, &count, points);
    // The count is settled first, because the loop compares 5 x 3 = 15 floats.
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(points[i], outline[i]) << i;
    TC_Key const loaded_line = first_of(child(loaded, "line_1"), "line");
    ASSERT_NE(loaded_line, -1);
    float l[6];
    manager->TC_Show_Line(loaded_line, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
    // The start point lies in l[0] to l[2] and the end point in l[3] to l[5].
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l[i], from[i]);
        EXPECT_EQ(l[3 + i], to[i]);
    }
}

} // namespace
} // namespace commands_test
