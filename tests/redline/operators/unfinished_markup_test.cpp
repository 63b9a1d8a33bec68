// What a markup tool has drawn and what it has not finished, as a save
// and the close question see them: every line the line tool makes (alone
// or in a chain) marks the model changed; a save while the arc tool sweeps
// its arc, or while the curve tool adds points, writes the finished items
// only, the tool's unfinished item back in the comment after the save and
// the gesture going on to a finished item.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/markup_file.h"
#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/markup_read_back.h"

namespace {

using namespace operators_test;

class UnfinishedMarkupTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Pixels of the lower left quarter, away from the model, so that
        // no press snaps.
        K = {width / 4, height * 3 / 4};
        R = {K.x + 60, K.y};
        T = {K.x, K.y - 60};
        M = {K.x + 42, K.y - 42};
        A = {width / 10, height / 10};
        B = {width / 5, height / 10};
        for (Pixel p : {K, R, T, M, A, B})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    bool Modified() { return model->GetModified(0) && model->GetModified(1); }
    void ClearModified()
    {
        model->SetModified(0, false);
        model->SetModified(1, false);
    }

    /* The last names of every segment a markup file holds, read back. */
    std::vector<std::string> SavedNames(char const *file)
    {
        std::vector<std::string> names;
        TK_Status const status = markup_read_back::read_markup_into("/markup read back", file, view);
        EXPECT_EQ(status, TK_Complete);
        manager->TC_Begin_Segment_Search("/markup read back/...");
        EString found;
        while (manager->TC_Find_Segment(found)) {
            std::string const path = text_of(found);
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        manager->TC_End_Segment_Search();
        manager->TC_Delete_Segment("/markup read back");
        return names;
    }

    /* Whether names holds name; a file gives names back in lower case. */
    static bool Has(std::vector<std::string> const &names, std::string const &name)
    {
        auto lower = [](std::string text) {
            for (char &c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        for (std::string const &n : names)
            if (lower(n) == lower(name))
                return true;
        return false;
    }

    Pixel K{}, R{}, T{}, M{}, A{}, B{};
};

TEST_F(UnfinishedMarkupTest, EveryLineMadeMarksTheModelChangedAloneOrInAChain)
{
    Command(33006);
    Drag(A, B);
    ASSERT_NE(Child(OpenComment(), "line_1"), -1);
    // The saved state: then one more line, by a drag and by a chain of
    // clicks, each a change.
    ClearModified();
    Drag(K, R);
    ASSERT_NE(Child(OpenComment(), "line_2"), -1);
    EXPECT_TRUE(Modified()) << "a second line by a drag";
    ClearModified();
    Click(K);
    Deliver(ViewEvent::Move, T);
    Click(T);
    ASSERT_NE(Child(OpenComment(), "line_3"), -1);
    EXPECT_TRUE(Modified()) << "a line of a chain";
    ClearModified();
    Deliver(ViewEvent::Move, M);
    Click(M);
    ASSERT_NE(Child(OpenComment(), "line_4"), -1);
    EXPECT_TRUE(Modified()) << "the chain's next line";
    EXPECT_EQ(CurrentId(), LineOperatorId()) << "the line tool stays";
}

TEST_F(UnfinishedMarkupTest, ASaveWhileAnArcIsSweptWritesTheFinishedItemsAndTheSweepGoesOn)
{
    Command(33006);
    Drag(A, B);
    Command(33012);
    ASSERT_EQ(CurrentId(), ArcOperatorId());
    Click(K);
    Deliver(ViewEvent::Move, {K.x + 30, K.y});
    Click(R);
    Deliver(ViewEvent::Move, M);
    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1);
    ASSERT_NE(Child(comment, "EOpArc"), -1) << "the arc swept so far shows in the comment";

    ASSERT_TRUE(SaveMarkup(EString("sweeping.markup"), EString("All Reviews")));
    std::vector<std::string> const saved = SavedNames("sweeping.markup");
    EXPECT_TRUE(Has(saved, "line_1")) << "the finished line is saved";
    EXPECT_FALSE(Has(saved, "EOpArc")) << "nothing of the arc being swept";
    EXPECT_FALSE(Has(saved, "arc_1"));
    EXPECT_NE(Child(comment, "EOpArc"), -1) << "the sweep shows again after the save";
    EXPECT_FALSE(AnyBelow(model->GetModelKey(), "unfinished markup"));

    Deliver(ViewEvent::Move, T);
    Click(T);
    TC_Key const arc = Child(comment, "arc_1");
    ASSERT_NE(arc, -1) << "the sweep goes on to the arc";
    EXPECT_EQ(Items(arc, "circular arc").size(), 1u);
    EXPECT_EQ(Child(comment, "EOpArc"), -1);
    ASSERT_TRUE(SaveMarkup(EString("swept.markup"), EString("All Reviews")));
    std::vector<std::string> const swept = SavedNames("swept.markup");
    EXPECT_TRUE(Has(swept, "line_1"));
    EXPECT_TRUE(Has(swept, "arc_1"));
    std::filesystem::remove("sweeping.markup");
    std::filesystem::remove("swept.markup");
}

TEST_F(UnfinishedMarkupTest, ASaveWhileACurveIsDrawnWritesNoneOfIt)
{
    Command(33006);
    Drag(A, B);
    Command(33008);
    ASSERT_EQ(CurrentId(), CurveOperatorId());
    Drag(K, R);
    Drag(R, T);
    TC_Key const comment = OpenComment();
    ASSERT_NE(Child(comment, "curve"), -1) << "the curve drawn so far shows in the comment";

    ASSERT_TRUE(SaveMarkup(EString("drawing.markup"), EString("All Reviews")));
    std::vector<std::string> const saved = SavedNames("drawing.markup");
    EXPECT_TRUE(Has(saved, "line_1"));
    EXPECT_FALSE(Has(saved, "curve")) << "nothing of the curve being drawn";
    EXPECT_FALSE(Has(saved, "curve_1"));
    EXPECT_NE(Child(comment, "curve"), -1) << "the curve shows again after the save";

    // A press away from the last stroke's end finishes it.
    Pixel const away{K.x - 60, K.y};
    ASSERT_FALSE(Snaps(away));
    Deliver(ViewEvent::LeftDown, away, kLeft);
    Deliver(ViewEvent::LeftUp, away);
    TC_Key const curve = Child(comment, "curve_1");
    ASSERT_NE(curve, -1);
    EXPECT_EQ(Items(curve, "nurbs curve").size(), 1u);
    EXPECT_EQ(Child(comment, "curve"), -1);
    std::filesystem::remove("drawing.markup");
}

TEST_F(UnfinishedMarkupTest, AToolLeftWhileItsItemIsSetAsideTakesItAlong)
{
    Command(33012);
    Click(K);
    Deliver(ViewEvent::Move, {K.x + 30, K.y});
    Click(R);
    Deliver(ViewEvent::Move, M);
    TC_Key const comment = OpenComment();
    TC_Key const band = Child(comment, "EOpArc");
    ASSERT_NE(band, -1);
    Hooks().setUnfinishedMarkupAside(document, true);
    EXPECT_EQ(Child(comment, "EOpArc"), -1) << "set aside";
    document->GetOperatorMgr()->ClearOperatorStack(true);
    EXPECT_FALSE(TolvarUtils::IsValidSegmentKey(band)) << "gone with the tool";
    manager->TC_Open_Segment("/include library");
    EXPECT_FALSE(TolvarUtils::SegmentExists("unfinished markup"));
    manager->TC_Close_Segment();
    // Taken back with no tool: nothing happens.
    Hooks().setUnfinishedMarkupAside(document, false);
    EXPECT_EQ(Child(comment, "EOpArc"), -1);
}

/* The viewer's save of the whole document (event 158, then 159 once the
 * file is written) sets what the tool has not finished aside as a markup
 * save does: while the document is written the comment holds the finished
 * line alone; afterwards the sweep shows again and goes on to its arc. */
TEST_F(UnfinishedMarkupTest, TheDocumentsOwnSaveSetsTheUnfinishedItemAsideToo)
{
    struct Saving {
        EDocument *document;
        EFile *file;
    };
    Command(33006);
    Drag(A, B);
    Command(33012);
    Click(K);
    Deliver(ViewEvent::Move, {K.x + 30, K.y});
    Click(R);
    Deliver(ViewEvent::Move, M);
    TC_Key const comment = OpenComment();
    ASSERT_NE(Child(comment, "EOpArc"), -1) << "the arc swept so far shows in the comment";

    EAppEvent saving(&nevraview::kEventDocumentSaving, nullptr, Saving{document, nullptr});
    CurrentEventSource()->Send(&saving);
    EXPECT_EQ(Child(comment, "EOpArc"), -1) << "nothing of the sweep while the document is written";
    EXPECT_NE(Child(comment, "line_1"), -1) << "the finished line stays";
    EAppEvent saved(&nevraview::kEventDocumentSaved, nullptr, document);
    CurrentEventSource()->Send(&saved);
    EXPECT_NE(Child(comment, "EOpArc"), -1) << "the sweep shows again once it is written";

    Deliver(ViewEvent::Move, T);
    Click(T);
    EXPECT_NE(Child(comment, "arc_1"), -1) << "the sweep goes on to the arc";
}

} // namespace
