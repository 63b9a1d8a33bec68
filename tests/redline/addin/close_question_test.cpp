/*
 * The question a frame asks before it closes, as the viewer's document
 * session asks it with the markup add-in answering whether a save can
 * keep anything (event 2019): the document opened by the session as the
 * program opens it, the markup changed through the add-in's own commands
 * and tools, and the session asked whether the frame may close. A
 * scripted answer (Cancel) stands in for the person: a question asked
 * takes it and keeps the frame open, no question leaves it queued.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/nevraview/document_session.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevraview/view_events.h"
#include "platform/ui/controls/common_dialogs.h"
#include "redline/commands/delete_commands.h"
#include "redline/addin/markup_file.h"
#include "redline/commands/markup_command.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

namespace ui = platform::ui;

class CloseQuestionTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
        StartGraphics();
        UseOwnCommandsAndTools();
        ui::clear_scripted_answers();
        // The session opens the document as the program does; without a
        // display it also writes the document's picture.
        setenv("NEVRAVIEWER_PNG", "close_question.png", 1);
        session = std::make_unique<nevraview::DocumentSession>(context, frame->GetWindow());
        ASSERT_EQ(session->Run("addin_sample.tsf", true), 0);
        document = session->Application()->GetActiveDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(frame->GetCurrentView(), document->GetView());
    }

    void TearDown() override
    {
        ui::clear_scripted_answers();
        if (session)
            session->CloseDocuments();
        frame->SetCurrentView(nullptr);
        session.reset();
        unsetenv("NEVRAVIEWER_PNG");
        AddInTest::TearDown();
    }

    /* Whether asking the frame to close asks the person first: the
     * question takes the scripted Cancel and keeps the frame. */
    bool AsksBeforeClosing()
    {
        ui::clear_scripted_answers();
        ui::ScriptedAnswer cancel;
        cancel.kind = ui::ScriptedKind::MessageBox;
        cancel.result = ui::kIdCancel;
        ui::push_scripted_answer(cancel);
        bool const may_close = session->MayClose();
        bool const asked = ui::scripted_answers_left(ui::ScriptedKind::MessageBox) == 0;
        EXPECT_NE(may_close, asked) << "a question answered Cancel keeps the frame; none closes it";
        ui::clear_scripted_answers();
        return asked;
    }

    /* A new comment through the add-in's New Comment: the reviewer's
     * review made with it when there was none. */
    void NewComment() { addin->OnCommand(0, 33005, 0); }

    /* A line drawn with the line tool across the lower left of the view. */
    void DrawLine()
    {
        addin->OnCommand(0, 33006, 0);
        int32_t const x = 40, y = 300;
        nevraview::DeliverViewEvent(document, nevraview::ViewEvent::LeftDown, x, y, ui::kMouseLeft);
        for (int i = 1; i <= 4; ++i)
            nevraview::DeliverViewEvent(document, nevraview::ViewEvent::Move, x + 20 * i, y, ui::kMouseLeft);
        nevraview::DeliverViewEvent(document, nevraview::ViewEvent::LeftUp, x + 80, y, 0);
        document->GetOperatorMgr()->ClearOperatorStack(true);
    }

    /* The keys of the reviews below the model's "Reviews". */
    std::vector<TC_Key> Reviews()
    {
        ITolvarManager *manager = TolvarUtils::Manager();
        std::vector<TC_Key> keys;
        manager->TC_Open_Segment_By_Key(document->GetModel()->GetModelKey());
        if (TolvarUtils::SegmentExists("Reviews")) {
            manager->TC_Begin_Contents_Search("Reviews", "subsegments");
            EString type;
            TC_Key key = -1;
            while (manager->TC_Find_Contents(type, &key))
                keys.push_back(key);
            manager->TC_End_Contents_Search();
        }
        manager->TC_Close_Segment();
        return keys;
    }

    std::unique_ptr<nevraview::DocumentSession> session;
    EDocument *document = nullptr;
};

TEST_F(CloseQuestionTest, AsOpenedNothingIsAsked)
{
    EXPECT_FALSE(AsksBeforeClosing());
}

TEST_F(CloseQuestionTest, TheQuestionIsAskedOnlyWhereASaveCanKeepWhatChanged)
{
    struct Case {
        char const *name;
        std::function<void()> steps;
        bool asks;
    };
    Case const cases[] = {
        {"a new comment", [&] { NewComment(); }, true},
        {"a new comment with saving switched off",
         [&] {
             addin->OnCommand(0, 33120, 0);
             NewComment();
         },
         false},
        {"saving switched off after the comment was made",
         [&] {
             NewComment();
             addin->OnCommand(0, 33120, 0);
         },
         false},
        {"saving switched off and on again", [&] {
             addin->OnCommand(0, 33120, 0);
             NewComment();
             addin->OnCommand(0, 33120, 1);
         },
         true},
        {"the only review deleted: no review left",
         [&] {
             NewComment();
             std::vector<TC_Key> const reviews = Reviews();
             ASSERT_EQ(reviews.size(), 1u);
             ECmdDeleteMarkup remove(document, reviews[0]);
             RunCommand(remove);
             ASSERT_TRUE(Reviews().empty());
         },
         false},
        {"a line after a save", [&] {
             NewComment();
             DrawLine();
             session->MarkupSaved();
             ASSERT_FALSE(AsksBeforeClosing()) << "saved: nothing to ask";
             DrawLine();
         },
         true},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the document as opened, saving on.
        session->CloseDocuments();
        frame->SetCurrentView(nullptr);
        addin->OnCommand(0, 33120, 1);
        ASSERT_EQ(session->Run("addin_sample.tsf", true), 0);
        document = session->Application()->GetActiveDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_FALSE(AsksBeforeClosing()) << "as opened";
        c.steps();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(document->GetModel()->MarkupChanged()) << "the markup changed";
        EXPECT_EQ(AsksBeforeClosing(), c.asks);
    }
}

/* The bytes of the document's picture as the headless viewer writes it. */
std::string picture_of(EDocument *document, char const *name)
{
    std::string const file = std::string("close_question_") + name + ".png";
    if (document->GetModel()->Write(file.c_str(), document->GetView(), 400, 300) != OutputOK)
        return std::string();
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The lines and polylines at and below a segment. */
int lines_below(TC_Key segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment_By_Key(segment);
    manager->TC_Begin_Contents_Search("...", "lines,polylines");
    int32_t count = 0;
    manager->TC_Show_Contents_Count(&count);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    return count;
}

TEST_F(CloseQuestionTest, ACancelledCloseLeavesTheMarkupAsItShowedAndASavedMarkupReadsBackWholeAfterTheClose)
{
    NewComment();
    DrawLine();
    TC_Key const comment = document->GetView()->GetReviewState().openCommentKey;
    ASSERT_NE(comment, -1);
    ASSERT_GT(lines_below(comment), 0);
    std::string const before = picture_of(document, "before");
    ASSERT_FALSE(before.empty());

    // Cancelled: the document stays as the person saw it.
    ASSERT_TRUE(AsksBeforeClosing());
    EXPECT_EQ(document->GetView()->GetReviewState().openCommentKey, comment);
    EXPECT_TRUE(TolvarUtils::IsSegmentVisible(comment));
    EXPECT_TRUE(picture_of(document, "after_cancel") == before) << "the picture changed";

    // Saved, closed and opened again with the file beside the document:
    // the comment comes back with its line.
    char const *const markup = "addin_sample-tsf.All Reviews.markup";
    struct Removed {
        char const *file;
        ~Removed() { std::remove(file); }
    } const gone_after{markup};
    ASSERT_TRUE(SaveMarkup(EString(markup), EString("All Reviews")));
    int const lines = lines_below(comment);
    session->CloseDocuments();
    frame->SetCurrentView(nullptr);
    ASSERT_EQ(session->Run("addin_sample.tsf", true), 0);
    document = session->Application()->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    EDynList comments;
    NevraCommentHelper::GetAllComments(document->GetView(), comments, false);
    ASSERT_EQ(comments.Count(), 1);
    EXPECT_EQ(lines_below(comments.At(0)), lines);
}

} // namespace
