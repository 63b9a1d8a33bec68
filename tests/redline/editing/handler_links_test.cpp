/*
 * The markup and stamp edit handler links of a document's add-in data as
 * the add-in makes them, over the life of many tool dispatchers: tools of
 * one kind share an operator id, and the links must leave only the
 * dispatchers that are still alive when the document closes. Under the
 * address sanitizer a link that touches a freed dispatcher ends the test.
 */
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/view_events.h"
#include "redline/addin/document_data.h"
#include "redline/editing/markup_edit_handlers.h"
#include "redline/editing/stamp_edit_handlers.h"
#include "tests/redline/operators/operators_fixture.h"

namespace {

using namespace operators_test;

/* A document opened after the add-in's own edit handler links were put in
 * the hooks, so that its add-in data holds them. */
class HandlerLinksTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        RedlineHooks &h = Hooks();
        h.makeMarkupEditHolder = nullptr;
        h.makeStampEditHolder = nullptr;
        InstallHooks();
        linked = documents->OpenDocument("addin_sample.tsf", "opengl", 0);
        ASSERT_NE(linked, nullptr);
        frame->SetCurrentView(linked->GetView());
        RedlineDocumentData *data = CurrentDocumentData(addin);
        ASSERT_NE(data, nullptr);
        ASSERT_NE(dynamic_cast<MarkupEditHandlerLink *>(data->MarkupEdit()), nullptr);
        ASSERT_NE(dynamic_cast<StampEditHandlerLink *>(data->StampEdit()), nullptr);
    }

    void ClickOn(EDocument *target, Pixel p)
    {
        nevraview::DeliverViewEvent(target, ViewEvent::LeftDown, p.x, p.y, kLeft);
        nevraview::DeliverViewEvent(target, ViewEvent::LeftUp, p.x, p.y, 0);
    }

    EDocument *linked = nullptr;
};

TEST_F(HandlerLinksTest, ClosingAfterLineArcLineLeavesOnlyTheLiveDispatcher)
{
    EDocOperatorMgr *operators = linked->GetOperatorMgr();
    Command(33006);
    ASSERT_EQ(CurrentOperatorId(linked), LineOperatorId());
    Command(33012);
    ASSERT_EQ(CurrentOperatorId(linked), ArcOperatorId());
    // Three points that are not on one line finish the arc, which empties
    // the stack: both dispatchers go.
    ClickOn(linked, {width / 2 - 60, height / 2});
    ClickOn(linked, {width / 2, height / 2 - 40});
    ClickOn(linked, {width / 2 + 60, height / 2});
    ASSERT_EQ(operators->Depth(), 0u);
    // A second line tool has the first one's id.
    Command(33006);
    ASSERT_EQ(CurrentOperatorId(linked), LineOperatorId());
    auto *dispatcher = dynamic_cast<EOpEventDispatcher *>(operators->GetOperator());
    ASSERT_NE(dispatcher, nullptr);

    // The links leave the line that lives (and only it) when the add-in
    // data goes with the document; the line is then deleted with the
    // document's operators.
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(linked);
    linked = nullptr;
}

TEST_F(HandlerLinksTest, ADispatcherOffTheStackLosesTheHandlersWhenTheLinksGo)
{
    // A dispatcher of the document that its owner keeps, not the stack
    // (it is current only to be announced).
    EOpEventDispatcher owned(linked, true);
    owned.SetIsCurrentOperator(true);
    NevraEventInfo move;
    nevraview::ComputeEventPoints(linked->GetView(), width / 2, height / 2, move);
    // Over no markup the links' move handlers take nothing.
    EXPECT_EQ(owned.OnNoButtonDownAndMove(move), 0);
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(linked);
    linked = nullptr;
    // Their handlers left with the links: the move reaches none of them.
    EXPECT_EQ(owned.OnNoButtonDownAndMove(move), 0);
}

} // namespace
