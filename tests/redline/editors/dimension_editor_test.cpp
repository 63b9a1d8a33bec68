/*
 * The editor of a dimension stored in a comment, on the generated part: a
 * distance filed by the Dimension tool is reloaded live, its text dragged
 * and edited, and written back in place of the stored copy; editors that
 * never loaded, and editors of items outside any "measurements", leave
 * everything as it was.
 */
#include "redline/editors/dimension_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "redline/addin/addin_lookups.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/editing/markup_edit_handlers.h"
#include "redline/editors/markup_editors.h"
#include "redline/operators/markup_operator.h"
#include "tests/redline/operators/dimension_fixture.h"
#include "tests/redline/markup_read_back.h"

namespace {

using namespace dimension_test;

/* Applies the dialog to the editor when it closes, as the edit handlers
 * do. */
class Applier : public ESheetDialogResponder {
public:
    // Does nothing while no editor is set, so a dismissal that comes before the assignment changes
    // no dimension.
    void SheetDialogDismissed(ESheetDialog *dialog) override
    {
        if (editor)
            editor->ApplyTextDialog(dialog);
    }
    // Not owned: the test that sets it also deletes the editor, and must set it before the dialog
    // can close.
    EModifyMarkup *editor = nullptr;
};

/* Where the stored distance's text was placed: below the measured edge,
 * half way along it, off the part. */
float const kPlace[3] = {0.0f, part_box::y0 - 0.01f, part_box::z1};

// Every test starts from one distance stored under the comment's "measurements", with its key,
// name and result text noted so that later checks can tell whether the stored copy was touched.
class DimensionEditorTest : public DimensionRunTest {
protected:
    void SetUp() override
    {
        DimensionRunTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so it has to be asked
        // for here before the view and document are used.
        if (HasFatalFailure())
            return;
        comment = MakeComment();
        ASSERT_NE(comment, -1);
        MeasureDistance(kCornerA, kCornerB, kPlace, "42");
        // The measuring tool must no longer be the current operator, or the presses of a test
        // could still reach it.
        ASSERT_NE(CurrentId(), DimensionOperatorId());
        measurements = Child(comment, "measurements");
        ASSERT_NE(measurements, -1);
        // Exactly one child is required here, so its name identifies the dimension and a later
        // count of one shows that storing back added no second copy.
        std::vector<std::string> const inside = Children(measurements);
        ASSERT_EQ(inside.size(), 1u);
        name = inside[0];
        stored = Child(measurements, name.c_str());
        storedResult = Result(stored);
        ASSERT_FALSE(storedResult.empty());
        // Measuring ran commands of its own; with the log emptied, Placed() counts what the editor
        // under test runs and nothing from the set-up.
        context->GetCommandRunner()->ClearExecuted();
    }

    // Counts the placing commands by name in the runner's log: 0 means nothing has been stored
    // back since set-up, 1 that it happened once.
    int Placed()
    {
        std::vector<std::string> const &done = context->GetCommandRunner()->Executed();
        return int(std::count(done.begin(), done.end(), std::string("ECmdPlaceDimension")));
    }

    // Returns the options as one text, so the tests look for a single option with find(); the
    // buffer starts empty.
    std::string RenderingOptions(TC_Key segment)
    {
        char options[1024] = "";
        TC_Open_Segment_By_Key(segment);
        TC_Show_Rendering_Options(options);
        TC_Close_Segment();
        return options;
    }

    /* The event the view makes at world point p, the camera as it is. */
    NevraEventInfo EventAtWorld(float const *p, int dx = 0)
    {
        // A copy, because the conversion below writes its pixels over its own input and the
        // caller's point must stay as it was.
        float pixel[3] = {p[0], p[1], p[2]};
        TC_Open_Segment_By_Key(view->GetSceneKey());
        TC_Compute_Coordinates(".", "world", pixel, "local pixels", pixel);
        TC_Close_Segment();
        NevraEventInfo event;
        // The point is rounded to a whole pixel first and dx added after, so a dx of 30 is exactly
        // 30 pixels to the right of the point's own pixel. The result holds for the present
        // camera; after a Look() the event has to be made again.
        nevraview::ComputeEventPoints(view, int32_t(std::lround(pixel[0])) + dx, int32_t(std::lround(pixel[1])),
                                      event);
        return event;
    }

    TC_Key comment = -1;
    TC_Key measurements = -1;
    // The key of the copy made at set-up. Once an editor has stored the dimension back, the tests
    // look the child up again by name instead of relying on this key.
    TC_Key stored = -1;
    std::string name;
    std::string storedResult;
};

TEST_F(DimensionEditorTest, TheFactoryMakesTheDimensionEditorForTypeEight)
{
    std::unique_ptr<EModifyMarkup> editor(CreateMarkupEditor(comment, view, 8, stored, addin));
    // The cast gives null if the factory chose another class for type 8; ownership stays with the
    // unique_ptr.
    auto *dimension = dynamic_cast<EModifyDimension *>(editor.get());
    ASSERT_NE(dimension, nullptr);
    EXPECT_TRUE(dimension->Located().Found());
    EXPECT_EQ(dimension->Located().dimensionKey, stored);
    EXPECT_EQ(dimension->Located().measurementsKey, measurements);
}

TEST_F(DimensionEditorTest, AnEditorThatNeverBeganADragStoresNothing)
{
    {
        // The inner block ends the editor's life before the checks, since it is the destructor
        // that stores a dimension back.
        EModifyDimension editor(view, addin, stored, comment);
        EXPECT_EQ(editor.Dimension(), nullptr);
        EXPECT_EQ(editor.DimensionManager(), nullptr);
    }
    EXPECT_EQ(Placed(), 0);
    EXPECT_EQ(Result(stored), storedResult);
    EXPECT_EQ(Visibility(stored), "") << "the stored copy stays shown";
    EXPECT_FALSE(SceneHasMeasurements());
}

TEST_F(DimensionEditorTest, AnItemOutsideAnyMeasurementsLoadsAndStoresNothing)
{
    // The item goes directly into the comment, as a sibling of "measurements" and not below it,
    // which is why the editor cannot locate a dimension for it.
    TC_Open_Segment_By_Key(comment);
    TC_Key const item = TC_KOpen_Segment("text_9");
    TC_Insert_Text(0, 0, 0, "note");
    TC_Close_Segment();
    TC_Close_Segment();

    {
        EModifyDimension editor(view, addin, item, comment);
        EXPECT_FALSE(editor.Located().Found());
        // A whole gesture is run, since the first press is what loads a dimension; here press,
        // move and release must each pass without one.
        NevraEventInfo event = EventAtWorld(kCornerA);
        editor.BeginDrag(event.viewpoint_point, event);
        editor.Drag(event.viewpoint_point, event);
        editor.EndDrag(event.viewpoint_point, event);
        EXPECT_EQ(editor.Dimension(), nullptr);
        EXPECT_EQ(editor.DimensionManager(), nullptr) << "nothing loaded";
    }
    EXPECT_EQ(Placed(), 0);
    EXPECT_FALSE(SceneHasMeasurements()) << "no live copy was made";
    EXPECT_EQ(Visibility(stored), "");
    EXPECT_EQ(Result(stored), storedResult);
}

TEST_F(DimensionEditorTest, DraggingTheTextRebuildsItLiveAndStoresItBackInPlace)
{
    // Held by a plain pointer so that the test can choose the moment of destruction and check the
    // state just before and just after it.
    auto *editor = new EModifyDimension(view, addin, stored, comment);
    // The first press loads the stored dimension; the camera then looks
    // at its text.
    NevraEventInfo away = EventAtWorld(kCornerA);
    // This press is at a measured corner, not on the text: loading does not depend on what was
    // hit. It is released again below so that the real drag starts fresh.
    editor->BeginDrag(away.viewpoint_point, away);
    EDimension *live = editor->Dimension();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(Visibility(stored), AsShown("off"));
    EXPECT_NE(RenderingOptions(stored).find("attribute lock"), std::string::npos);
    EXPECT_TRUE(SceneHasMeasurements());
    // SegmentExists gets a bare name, which is resolved in the open segment, so the scene and its
    // "measurements" are opened first.
    TC_Open_Segment_By_Key(view->GetSceneKey());
    TC_Open_Segment("measurements");
    EXPECT_TRUE(TolvarUtils::SegmentExists(name.c_str())) << "rebuilt under the scene's measurements";
    TC_Close_Segment();
    TC_Close_Segment();
    editor->EndDrag(away.viewpoint_point, away);

    // Copied out by value, because the drag changes the live shape's own array and the old place
    // is needed for the comparison.
    float const text[3] = {live->shape->textPosition[0], live->shape->textPosition[1],
                           live->shape->textPosition[2]};
    // The camera has to move before the press is computed, as the event's pixel is derived from
    // the camera in force at that moment.
    Look(text[0], text[1], text[2]);
    NevraEventInfo press = EventAtWorld(text);
    editor->BeginDrag(press.viewpoint_point, press);
    EXPECT_TRUE(live->shape->textGrabbed) << "the press is on the text dot";
    NevraEventInfo moved = EventAtWorld(text, 30);
    editor->Drag(moved.viewpoint_point, moved);
    editor->EndDrag(moved.viewpoint_point, moved);
    EXPECT_FALSE(live->shape->textGrabbed);
    float const now[3] = {live->shape->textPosition[0], live->shape->textPosition[1],
                          live->shape->textPosition[2]};
    // Sums the shifts along x and y, so a move along either axis is enough; z is left out.
    EXPECT_GT(std::fabs(now[0] - text[0]) + std::fabs(now[1] - text[1]), 1e-4f) << "the text moved";
    EXPECT_EQ(Placed(), 0) << "stored back only when the editor goes";

    delete editor; // the selection is cleared
    EXPECT_EQ(Placed(), 1);
    std::vector<std::string> const inside = Children(measurements);
    ASSERT_EQ(inside.size(), 1u) << "in place of the stored copy";
    EXPECT_EQ(inside[0], name);
    TC_Key const back = Child(measurements, name.c_str());
    EXPECT_EQ(Visibility(back), "") << "shown again";
    std::string const result = Result(back);
    EXPECT_NE(result, storedResult) << "the new text position is kept";
    // Compares what stands before " dim - ", while the whole texts must differ by the check above.
    // If the marker were absent from both, substr would return them whole and the two checks could
    // not both hold.
    EXPECT_EQ(result.substr(0, result.find(" dim - ")), storedResult.substr(0, storedResult.find(" dim - ")))
        << "the same number, factor and picks";
    std::vector<std::string> const texts = TextsBelow(back);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "42"), texts.end());
}

TEST_F(DimensionEditorTest, EditingTheTextChangesOnlyTheValueText)
{
    auto *editor = new EModifyDimension(view, addin, stored, comment);
    NevraEventInfo away = EventAtWorld(kCornerA);
    // A press and release at one spot, with no Drag between, is enough to load the dimension and
    // leaves its text unmoved.
    editor->BeginDrag(away.viewpoint_point, away);
    editor->EndDrag(away.viewpoint_point, away);
    EDimension *live = editor->Dimension();
    ASSERT_NE(live, nullptr);
    auto *distance = dynamic_cast<EDistanceDimShape *>(live->shape);
    ASSERT_NE(distance, nullptr);
    float const value = distance->value;

    Applier applier;
    applier.editor = editor;
    int const answered = script.answered;
    // The answer is queued before EditText opens the dialog, which the script then closes with it;
    // the count going up by one proves that the dialog was really shown.
    script.Queue(Answer{true, std::string("43")});
    editor->EditText(&applier, 0);
    EXPECT_EQ(script.answered, answered + 1);
    EXPECT_EQ(text_of(live->valueText), "43");
    EXPECT_EQ(distance->value, value) << "the measured value stays";
    delete editor;
    TC_Key const back = Child(measurements, name.c_str());
    std::vector<std::string> const texts = TextsBelow(back);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "43"), texts.end());
    std::string const result = Result(back);
    // The record keeps the measured number, 0.100000, although the text shown now reads 43.
    EXPECT_NE(result.find("dim - 'distance#0.100000 "), std::string::npos) << result;
}

TEST_F(DimensionEditorTest, ADragOnTheTextThroughTheEditHandlersMovesItAndClearingStoresItBack)
{
    auto link = std::make_unique<MarkupEditHandlerLink>(document);
    MarkupEditHandlers *handlers = link->Handlers();
    document->GetOperatorMgr()->SetOperator(new EOpCameraMove(document, addin));
    // The camera on the value text's place: on the dimension line, which
    // the handlers pick, where the text's select dot is drawn.
    float const text[3] = {kPlace[0], kPlace[1], kPlace[2]};
    Look(text[0], text[1], text[2]);
    // The drag begins with the first move of the held button.
    nevraview::DeliverViewEvent(document, ViewEvent::LeftDown, mCentreX, mCentreY, platform::ui::kMouseLeft);
    nevraview::DeliverViewEvent(document, ViewEvent::Move, mCentreX + 1, mCentreY, platform::ui::kMouseLeft);
    EXPECT_EQ(handlers->Kind(), -11);
    // This editor belongs to the handlers, so the test never deletes it; the clearing event below
    // makes them let it go.
    auto *editor = dynamic_cast<EModifyDimension *>(handlers->Editor());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->Dimension(), nullptr);
    // Valid only as long as the editor lives, so every use of it comes before the clearing event.
    EDimShape *live = editor->Dimension()->shape;
    EXPECT_TRUE(live->textGrabbed) << "the press is on the text dot";
    EXPECT_EQ(Visibility(stored), AsShown("off"));
    EXPECT_NE(RenderingOptions(stored).find("attribute lock"), std::string::npos);
    // The offsets count from the centre and do not add up: the pointer goes to 1, 10 and 30 pixels
    // right of the press, and is released at 30.
    for (int dx : {10, 30})
        nevraview::DeliverViewEvent(document, ViewEvent::Move, mCentreX + dx, mCentreY, platform::ui::kMouseLeft);
    nevraview::DeliverViewEvent(document, ViewEvent::LeftUp, mCentreX + 30, mCentreY, 0);
    ASSERT_EQ(handlers->Editor(), editor) << "a dimension's editor stays after the drag";
    EXPECT_FALSE(live->textGrabbed);
    EXPECT_GT(std::fabs(live->textPosition[0] - text[0]), 1e-4f) << "the text moved along x";
    EXPECT_EQ(Placed(), 0);

    // Clearing the selection ends the editor, and with it comes the one placing command that the
    // drag itself did not run.
    EAppEvent clear(&nevraview::kEventViewer106, nullptr);
    CurrentEventSource()->Send(&clear);
    EXPECT_EQ(handlers->Editor(), nullptr);
    EXPECT_EQ(Placed(), 1);
    std::vector<std::string> const inside = Children(measurements);
    ASSERT_EQ(inside.size(), 1u) << "in place of the stored copy";
    TC_Key const back = Child(measurements, name.c_str());
    EXPECT_EQ(Visibility(back), "");
    EXPECT_NE(Result(back), storedResult);
    document->GetOperatorMgr()->ClearOperatorStack(true);
    link.reset();
}

TEST_F(DimensionEditorTest, TheStoredRecordSurvivesAMarkupFileUnchanged)
{
    // Edited first, so that the record is the one the editor stored back.
    auto *editor = new EModifyDimension(view, addin, stored, comment);
    NevraEventInfo away = EventAtWorld(kCornerA);
    editor->BeginDrag(away.viewpoint_point, away);
    editor->EndDrag(away.viewpoint_point, away);
    delete editor;
    TC_Key const back = Child(measurements, name.c_str());
    std::string const result = Result(back);
    ASSERT_FALSE(result.empty());
    // Takes the last part of the path: "a/b/c" gives "c". A path with no slash is kept whole,
    // because npos + 1 wraps to 0.
    std::string const comment_name = PathOf(comment).substr(PathOf(comment).rfind('/') + 1);

    ASSERT_TRUE(SaveMarkup(EString("dimension.markup"), EString("All Reviews")));
    // Read below a segment of its own, so the copy from the file cannot be confused with the
    // comment still in the document.
    TK_Status const status = markup_read_back::read_markup_into("/markup read back", "dimension.markup", view);
    ASSERT_EQ(status, TK_Complete);
    std::string const pattern = "/markup read back/.../" + comment_name + "/measurements/" + name;
    TC_Begin_Segment_Search(pattern.c_str());
    char found[4096];
    std::vector<std::string> paths;
    while (TC_Find_Segment(found))
        paths.push_back(found);
    TC_End_Segment_Search();
    // None would mean that the record was lost on the way, two that it was written or read twice.
    ASSERT_EQ(paths.size(), 1u);
    TC_Key const read = TC_KOpen_Segment(paths[0].c_str());
    TC_Close_Segment();
    EXPECT_EQ(Result(read), result);
    TC_Delete_Segment("/markup read back");
    std::filesystem::remove("dimension.markup");
}

} // namespace
