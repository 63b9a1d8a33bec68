/*
 * The add-in's per-document data: made when a document is, found again
 * for the frame's current view, and destroyed, in order, when the
 * document goes.
 */
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
using addin_test::count_of;

// Checks who owns what when documents open, close or outlive the add-in. Opening a document makes
// it current and hangs a RedlineDocumentData on it with the manager's address as the key;
// CurrentDocumentData goes from the frame's view to that data. Holders, buttons and operators
// write a line to the shared calls() log as they end, so a test clears the log after its setup and
// then compares order or counts. While the add-in lives, the view is taken off the frame before
// its document is closed.
TEST_F(AddInTest, EachDocumentHasItsDataAndTheCurrentViewPicksIt)
{
    EDocument *first = Open();
    EDocument *second = Open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    DocumentDataManager &manager = addin->DocumentData();
    EXPECT_EQ(manager.Count(), 2u);
    RedlineDocumentData *a = manager.DataOf(first);
    RedlineDocumentData *b = manager.DataOf(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Document(), first);
    EXPECT_EQ(first->GetCustomData(&manager), a);

    frame->SetCurrentView(first->GetView());
    EXPECT_EQ(CurrentDocumentData(addin), a);
    frame->SetCurrentView(second->GetView());
    EXPECT_EQ(CurrentDocumentData(addin), b);
    frame->SetCurrentView(nullptr);
    EXPECT_EQ(CurrentDocumentData(addin), nullptr);
    // A view no document shows has no data, and looking does not add any.
    TolvarModel model;
    TolvarView stray(&model, "null", 0);
    frame->SetCurrentView(&stray);
    EXPECT_EQ(CurrentDocumentData(addin), nullptr);
    EXPECT_EQ(manager.Count(), 2u);
    // The stray view is a local of this test, so the frame has to let go of it before the body
    // ends.
    frame->SetCurrentView(nullptr);
}

TEST_F(AddInTest, TheDataMakesItsHoldersAndGivesTheOverlayButtonsToTheDocument)
{
    // Logs its own name when destroyed, which puts the buttons into the same sequence as the
    // data's holders. The name is kept as a bare pointer, which holds because string literals are
    // passed.
    struct Button : EDocUICommand {
        explicit Button(char const *name) : name(name) {}
        ~Button() override { calls().push_back(std::string(name) + " button gone"); }
        char const *name;
    };
    // Both hooks are set before Open(), because the buttons are asked for while the document's
    // data is made.
    Hooks().makeCrossSectionOverlayButton = [](EDocument *) -> EDocUICommand * { return new Button("section"); };
    Hooks().makeExplodeOverlayButton = [](EDocument *) -> EDocUICommand * { return new Button("explode"); };
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    RedlineDocumentData *data = CurrentDocumentData(addin);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->StampEdit(), nullptr);
    EXPECT_NE(data->MarkupEdit(), nullptr);
    EXPECT_NE(data->SectionHandles(), nullptr);
    EXPECT_NE(data->MoveComponent(), nullptr);
    // Opening makes no measure state; it appears once the Measure command has run, as the next
    // test shows.
    EXPECT_EQ(data->MeasureState(), nullptr);
    EDocUI_Cmd_Mgr *commands = document->UI()->CmdMgr();
    // The cast proves that the object under 1003 is the hook's own button and not some other
    // command with that number.
    EXPECT_NE(dynamic_cast<Button *>(commands->GetCommand(1003)), nullptr);
    EXPECT_STREQ(dynamic_cast<Button *>(commands->GetCommand(1003))->name, "section");
    EXPECT_STREQ(dynamic_cast<Button *>(commands->GetCommand(1004))->name, "explode");

    // The document, not the data, owns the buttons; the data goes at 146,
    // the buttons with the document after it.
    calls().clear();
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(document);
    // The holders go in the reverse of the order they are checked above, and 1004 goes before
    // 1003. The whole log is compared, so an extra or repeated destruction fails too.
    EXPECT_EQ(calls(), (std::vector<std::string>{"mover gone", "section handles gone", "markup edit gone",
                                                 "stamp edit gone", "explode button gone", "section button gone"}));
    EXPECT_EQ(addin->DocumentData().Count(), 0u);
}

TEST_F(AddInTest, ClosingADocumentEndsItsMeasureOperatorBeforeTheEngineStateGoes)
{
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    // Command 33037 starts the Measure operator and makes the state that the close has to take
    // down after it.
    addin->OnCommand(0, 33037, 0);
    RedlineDocumentData *data = CurrentDocumentData(addin);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->MeasureState(), nullptr);
    EXPECT_EQ(data->MeasureState()->Document(), document);
    ASSERT_EQ(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), MeasureOperatorId());
    calls().clear();
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(document);
    std::vector<std::string> const &log = calls();
    // Gives the position of an entry, or the log's size when it is missing. A missing "measure
    // state gone" would thus seem to come last and pass the comparison, which is why both counts
    // are asserted first.
    auto at = [&](char const *what) { return std::find(log.begin(), log.end(), what) - log.begin(); };
    ASSERT_EQ(count_of("end 33037"), 1);
    ASSERT_EQ(count_of("measure state gone"), 1);
    EXPECT_LT(at("end 33037"), at("measure state gone"));
    // The data's holders are already gone when the operator is ended, so ending it must not need
    // them.
    EXPECT_LT(at("stamp edit gone"), at("end 33037"));
}

TEST_F(AddInTest, TheDataOfAClosedDocumentIsDeletedOnceAndNeverFoundAgain)
{
    EDocument *first = Open();
    ASSERT_NE(first, nullptr);
    DocumentDataManager &manager = addin->DocumentData();
    calls().clear();
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(first);
    EXPECT_EQ(count_of("mover gone"), 1);
    EXPECT_EQ(count_of("stamp edit gone"), 1);
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(manager.DataOf(first), nullptr);

    // The new document may get the freed address of the first, so the checks look at what the data
    // points to and at the count, not at whether the pointers differ.
    EDocument *second = Open();
    ASSERT_NE(second, nullptr);
    RedlineDocumentData *data = CurrentDocumentData(addin);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Document(), second);
    EXPECT_EQ(manager.Count(), 1u);
}

TEST_F(AddInTest, DocumentsStillOpenLoseTheirDataWithTheAddIn)
{
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    // Taken while the add-in is there; after the release this address serves just as the key to
    // ask the document with.
    DocumentDataManager *manager = &addin->DocumentData();
    calls().clear();
    context->GetAddInRegistry()->ReleaseAll();
    addin = nullptr;
    EXPECT_EQ(count_of("mover gone"), 1);
    EXPECT_EQ(document->GetCustomData(manager), nullptr);
    // Closing it afterwards reaches no add-in.
    documents->CloseDocument(document);
    // Still one: the close found no data left to delete a second time.
    EXPECT_EQ(count_of("mover gone"), 1);
}

TEST_F(AddInTest, SheetDialogsOpenThroughTheCurrentDocumentsData)
{
    EXPECT_FALSE(LaunchSheetDialog(nullptr));
    ASSERT_NE(Open(), nullptr);
    // The current document's data launches it; a null dialog does not open.
    EXPECT_NE(CurrentDocumentData(addin), nullptr);
    // Asked again with a current document, so that the refusal comes from the null dialog and not
    // from a lack of data.
    EXPECT_FALSE(LaunchSheetDialog(nullptr));
}

} // namespace
