/*
 * Saving reviews to ".markup" files: the default names, a save with
 * nothing to save, a save of one review among two (what the file holds,
 * what stays in the document, the scratch tree gone and event 102), and a
 * save of a document whose markup goes to a server folder through one
 * temporary file that does not remain; saves that fail (a disk that
 * takes no data, a file the saver may not write, a pipe) and keep the old
 * file; the merge of loaded markup; and the seeds of the markup loader's
 * fuzz target.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/manager/NevraTolvarManager.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "mdreader/EBitmap.h"
#include "platform/image/image.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/markup_selection.h"
#include "platform/nevrautils/NetUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/markup_merge.h"
#include "redline/addin/markup_record.h"
#include "redline/commands/picture_commands.h"
#include "tests/full_file_system.h"
#include "tests/saving_user.h"
#include "tests/graphics/stream/record_test_util.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/markup_read_back.h"

using namespace addin_test;
namespace fs = std::filesystem;

namespace {

/* A segment's name as the core keeps it: in lower case. */
std::string lower_name(std::string name)
{
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

class MarkupFileTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        manager = TolvarUtils::Manager();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        model_key = document->GetModel()->GetModelKey();
        container = view->GetActiveSheetKey();
        ASSERT_NE(container, -1);
        manager->TC_Open_Segment_By_Key(container);
        sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        context->GetEventSource()->ClearSent();
    }

    /* Opens the sample document again after it was closed. */
    void SetUp2()
    {
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        model_key = document->GetModel()->GetModelKey();
        container = view->GetActiveSheetKey();
        manager->TC_Open_Segment_By_Key(container);
        sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        context->GetEventSource()->ClearSent();
    }

    TC_Key MakeReview(char const *name, char const *reviewer)
    {
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment("Reviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Open_Segment("Info");
        manager->TC_Insert_Text(0, 0, 0, EString((std::string("NAME-") + reviewer).c_str()));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    TC_Key MakeComment(char const *name, int review, char const *title)
    {
        manager->TC_Open_Segment_By_Key(sheet_reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Set_User_Options(("review=reviews/review" + std::to_string(review)).c_str());
        manager->TC_Open_Segment("Title");
        manager->TC_Insert_Text(0, 0, 0, EString(title));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    std::string PathOf(TC_Key key)
    {
        EString path;
        manager->TC_Show_Segment(key, path);
        return path.GetAsUTF8();
    }

    int Sent(int32_t id)
    {
        int n = 0;
        for (auto const &e : context->GetEventSource()->Sent())
            n += e.id == id;
        return n;
    }

    /* The pathnames of every segment a markup file makes below a segment
     * of its own, relative to it. */
    std::vector<std::string> ReadBack(std::string const &file)
    {
        TK_Status const status = markup_read_back::read_markup_into("/markup read back", file.c_str(), view);
        EXPECT_EQ(status, TK_Complete) << file;
        std::vector<std::string> paths;
        manager->TC_Begin_Segment_Search("/markup read back/...");
        EString found;
        std::string const prefix = "/markup read back/";
        while (manager->TC_Find_Segment(found)) {
            std::string path = found.GetAsUTF8();
            if (path.compare(0, prefix.size(), prefix) == 0)
                paths.push_back(path.substr(prefix.size()));
        }
        manager->TC_End_Segment_Search();
        manager->TC_Delete_Segment("/markup read back");
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    /* The names of the segment's subsegments, sorted. */
    std::vector<std::string> Names(TC_Key segment)
    {
        std::vector<std::string> names;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Begin_Contents_Search(".", "subsegments");
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key)) {
            std::string path = PathOf(key);
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Option(TC_Key segment, char const *name)
    {
        manager->TC_Open_Segment_By_Key(segment);
        EString value;
        if (TolvarUtils::UserOptionExists(name))
            TolvarUtils::GetUserOption(name, value);
        manager->TC_Close_Segment();
        return value.GetAsUTF8() ? value.GetAsUTF8() : "";
    }

    /* The comment a comment answers: its "parentpath" resolved below the
     * model segment, as the review tree resolves it; -1 for none. */
    TC_Key ParentOf(TC_Key comment)
    {
        std::string const path = Option(comment, "parentpath");
        manager->TC_Open_Segment_By_Key(model_key);
        TC_Key key = -1;
        if (!path.empty() && TolvarUtils::SegmentExists(path.c_str())) {
            key = manager->TC_KOpen_Segment(path.c_str());
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return key;
    }

    /* Loaded markup as a read leaves it: "Markup" below the model segment
     * with a review of reviewer and the container's "SheetReviews". */
    TC_Key LoadedReview(char const *name, char const *reviewer)
    {
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment("Markup");
        manager->TC_Open_Segment("Reviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Open_Segment("Info");
        manager->TC_Insert_Text(0, 0, 0, EString((std::string("NAME-") + reviewer).c_str()));
        for (int i = 0; i < 5; ++i)
            manager->TC_Close_Segment();
        return key;
    }

    /* A loaded comment below "Markup" at the container's place. */
    TC_Key LoadedComment(char const *name, char const *options)
    {
        std::string path = PathOf(sheet_reviews);
        std::string model_path = PathOf(model_key);
        std::string below = path.substr(model_path.size() + 1);
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment(("Markup/" + below).c_str());
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Set_User_Options(options);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* The reviewer of the review the comment's "review" option names (the
     * text after "NAME-" in its "Info"); empty when there is none. */
    std::string ReviewerOf(TC_Key comment)
    {
        std::string const info = Option(comment, "review") + "/info";
        manager->TC_Open_Segment_By_Key(model_key);
        bool const found = info != "/info" && TolvarUtils::SegmentExists(info.c_str());
        manager->TC_Close_Segment();
        std::string const value = found ? TextIn(model_key, info.c_str()) : std::string();
        return value.rfind("NAME-", 0) == 0 ? value.substr(5) : std::string();
    }

    /* The first text of the segment at path below segment (made when
     * missing); empty when it holds none. */
    std::string TextIn(TC_Key segment, char const *path)
    {
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Open_Segment(path);
        manager->TC_Begin_Contents_Search(".", "text");
        EString type, text;
        TC_Key key = -1;
        float x, y, z;
        if (manager->TC_Find_Contents(type, &key))
            manager->TC_Show_Text(key, &x, &y, &z, text);
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return text.GetAsUTF8() ? text.GetAsUTF8() : "";
    }

    bool MarkupLeft()
    {
        manager->TC_Open_Segment_By_Key(model_key);
        bool left = TolvarUtils::SegmentExists("Markup");
        manager->TC_Close_Segment();
        return left;
    }

    static bool Has(std::vector<std::string> const &paths, std::string const &end)
    {
        for (auto const &p : paths)
            if (p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TC_Key model_key = -1;
    TC_Key container = -1;
    TC_Key sheet_reviews = -1;
};

} // namespace

TEST(MarkupFileNames, DefaultNames)
{
    struct Case {
        char const *document;
        char const *name;
    } const cases[] = {
        {"part.vprt", "part-vprt"},
        {"part.All Reviews.markup", "part"},
        {"part.Ann.MARKUP", "part"},
        {"drawing.v2.vdrw", "drawing-vdrw"},
        {"noextension", "noextension"},
        {"trailing.", "trailing."},
    };
    for (auto const &c : cases)
        EXPECT_STREQ(DefaultMarkupFileName(EString(c.document)).GetAsUTF8(), c.name) << c.document;
}

TEST_F(MarkupFileTest, NothingToSaveShowsTheFailureAndWritesNothing)
{
    testing::internal::CaptureStderr();
    SaveAllReviews(addin, new EString("empty"));
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("The markup could not be saved."), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists("empty.All Reviews.markup"));
    EXPECT_EQ(Sent(102), 0);
    EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
}

TEST_F(MarkupFileTest, SavingOneReviewLeavesTheOthersInPlace)
{
    TC_Key ann = MakeReview("Review1", "Ann");
    TC_Key bob = MakeReview("Review2", "Bob");
    TC_Key ann_comment = MakeComment("Comment1-1", 1, "first");
    TC_Key bob_comment = MakeComment("Comment2-1", 2, "second");
    std::string ann_path = PathOf(ann), bob_path = PathOf(bob);
    std::string ann_comment_path = PathOf(ann_comment), bob_comment_path = PathOf(bob_comment);

    ASSERT_TRUE(SaveMarkup(EString("bob.markup"), EString("BOB")));
    ASSERT_TRUE(fs::exists("bob.markup"));

    // Back under their old keys and names; the scratch tree is gone.
    EXPECT_EQ(PathOf(ann), ann_path);
    EXPECT_EQ(PathOf(bob), bob_path);
    EXPECT_EQ(PathOf(ann_comment), ann_comment_path);
    EXPECT_EQ(PathOf(bob_comment), bob_comment_path);
    EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
    EXPECT_EQ(Sent(102), 1);
    // The save asks for the view to be fitted: event 102 then fits it and
    // clears the request, leaving the change flag alone.
    EXPECT_FALSE(view->GetAutoLoadMarkup());
    EXPECT_FALSE(view->GetTolvarModel()->GetModified(0));

    std::vector<std::string> paths = ReadBack("bob.markup");
    std::string sheet_name = ann_comment_path.substr(0, ann_comment_path.rfind("/sheetreviews"));
    sheet_name = sheet_name.substr(sheet_name.rfind('/') + 1);
    EXPECT_TRUE(Has(paths, "reviews/review2")) << testing::PrintToString(paths);
    EXPECT_TRUE(Has(paths, sheet_name + "/sheetreviews/comment2-1")) << testing::PrintToString(paths);
    EXPECT_FALSE(Has(paths, "reviews/review1"));
    EXPECT_FALSE(Has(paths, "comment1-1"));
}

TEST_F(MarkupFileTest, SavingAllReviewsWritesEveryReview)
{
    MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    MakeComment("Comment1-1", 1, "first");
    MakeComment("Comment2-4", 2, "second");
    // Through the add-in's save-all row, which takes the name it is sent.
    addin->OnCommand(0, 33123, reinterpret_cast<intptr_t>(new EString("every")));
    std::vector<std::string> paths = ReadBack("every.All Reviews.markup");
    EXPECT_TRUE(Has(paths, "reviews/review1"));
    EXPECT_TRUE(Has(paths, "reviews/review2"));
    EXPECT_TRUE(Has(paths, "sheetreviews/comment1-1"));
    EXPECT_TRUE(Has(paths, "sheetreviews/comment2-4"));
}

TEST_F(MarkupFileTest, ServerDocumentsUploadThroughOneTemporaryFileThatGoes)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "first");
    fs::create_directories("server");
    fs::create_directories("temporary");
    std::string location = (fs::current_path() / "server" / "part.All Reviews.markup").string();
    view->SetUploadLocation(EString(location.c_str()), EString("user"), EString("password"), EString("folder"));
    char const *previous = std::getenv("TMPDIR");
    std::string saved = previous ? previous : "";
    setenv("TMPDIR", (fs::current_path() / "temporary").c_str(), 1);

    bool written = SaveMarkup(EString("local.markup"), EString("All Reviews"));

    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    view->SetUploadLocation(EString(""), EString(""), EString(""), EString(""));
    EXPECT_TRUE(written);
    EXPECT_FALSE(fs::exists("local.markup")) << "the local target is not written";
    ASSERT_TRUE(fs::exists(location));
    EXPECT_TRUE(Has(ReadBack(location), "sheetreviews/comment1-1"));
    EXPECT_TRUE(fs::is_empty("temporary")) << "no temporary file remains";
}

TEST_F(MarkupFileTest, LoadedCommentsOfAKnownReviewerJoinTheirReview)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "mine");
    TC_Key loaded = LoadedReview("Review4", "ANN");
    TC_Key clash = LoadedComment("Comment4-1", "review=reviews/review4,commentnumber=7");
    TC_Key moved = LoadedComment("Comment4-2", "review=reviews/review4,commentnumber=8");
    std::string parent = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1) + "/comment4-2";
    TC_Key reply =
        LoadedComment("Comment4-3", ("review=reviews/review4,commentnumber=9,parentpath=\"" + parent + "\"").c_str());
    (void)loaded;
    (void)clash;

    MergeLoadedMarkup(view, false);

    // Ask cleared: the clashing Comment4-1 is dropped; the others take the
    // existing review's number.
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment1-2", "comment1-3"}));
    EXPECT_EQ(PathOf(moved), PathOf(sheet_reviews) + "/comment1-2");
    EXPECT_EQ(PathOf(reply), PathOf(sheet_reviews) + "/comment1-3");
    EXPECT_EQ(Option(moved, "review"), "reviews/review1");
    std::string rewritten = Option(reply, "parentpath");
    EXPECT_NE(rewritten.find("comment1-2"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("comment4-2"), std::string::npos) << rewritten;
    EXPECT_FALSE(MarkupLeft());
    manager->TC_Open_Segment_By_Key(model_key);
    manager->TC_Open_Segment("Reviews");
    TC_Key reviews = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(Names(reviews), std::vector<std::string>{"review1"});
}

TEST_F(MarkupFileTest, AnAcceptedClashTakesTheNextNumber)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "mine");
    LoadedReview("Review3", "Ann");
    TC_Key clash = LoadedComment("Comment3-1", "review=reviews/review3,commentnumber=2");
    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdYes, "", {}});
    MergeLoadedMarkup(view, true);
    EXPECT_EQ(platform::ui::scripted_answers_left(platform::ui::ScriptedKind::MessageBox), 0u) << "asked";
    EXPECT_EQ(PathOf(clash), PathOf(sheet_reviews) + "/comment1-2");
}

TEST_F(MarkupFileTest, AcceptedClashesCountOnFromTheNumbersMergedBefore)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-2", 1, "two");
    MakeComment("Comment1-3", 1, "three");
    LoadedReview("Review3", "Ann");
    // Made in the order the merge takes them (their names' order).
    TC_Key free_number = LoadedComment("Comment3-10", "review=reviews/review3,commentnumber=5");
    TC_Key first_clash = LoadedComment("Comment3-2", "review=reviews/review3,commentnumber=6");
    TC_Key second_clash = LoadedComment("Comment3-3", "review=reviews/review3,commentnumber=7");
    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdYes, "", {}});
    MergeLoadedMarkup(view, true);
    // Comment 10 keeps its number; each accepted clash then takes one above
    // the highest of the review in the sheet at its turn, the numbers
    // merged before it counted.
    EXPECT_EQ(PathOf(free_number), PathOf(sheet_reviews) + "/comment1-10");
    EXPECT_EQ(PathOf(first_clash), PathOf(sheet_reviews) + "/comment1-11");
    EXPECT_EQ(PathOf(second_clash), PathOf(sheet_reviews) + "/comment1-12");
}

// The model's comment counter counts every comment filed, whether it
// kept its number or took a new one, and a new title taken at a clash in
// the middle of the merge is numbered from the counter as filed so far.
TEST_F(MarkupFileTest, TheCommentCounterCountsTheFiledCommentsAndANewTitleReadsItMidMerge)
{
    MakeReview("Review1", "Ann");
    TC_Key const namesake = MakeComment("Comment1-2", 1, "same title");
    LoadedReview("Review3", "Ann");
    TC_Key const kept = LoadedComment("Comment3-1", "review=reviews/review3,commentnumber=40");
    TC_Key const clash = LoadedComment("Comment3-2", "review=reviews/review3");
    manager->TC_Open_Segment_By_Key(clash);
    manager->TC_Open_Segment("Title");
    manager->TC_Insert_Text(0, 0, 0, EString("same title"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    ASSERT_EQ(Option(model_key, "commentcount"), "") << "no counter before the merge";

    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdYes, "", {}});
    MergeLoadedMarkup(view, true);

    EXPECT_EQ(PathOf(kept), PathOf(sheet_reviews) + "/comment1-1");
    EXPECT_EQ(Option(kept, "commentnumber"), "40");
    // The clash takes the next name and the counter's next number, one
    // above the 40 filed before it.
    EXPECT_EQ(PathOf(clash), PathOf(sheet_reviews) + "/comment1-3");
    EXPECT_EQ(Option(clash, "commentnumber"), "41");
    EXPECT_EQ(TextIn(namesake, "Title"), "same title");
    EXPECT_EQ(TextIn(clash, "Title"), "Comment 41");
    EXPECT_EQ(Option(model_key, "commentcount"), "42");
}

TEST_F(MarkupFileTest, ACommentNumberPastAnIntGetsANewNumber)
{
    MakeReview("Review1", "Ann");
    TC_Key loaded = LoadedReview("Review4", "Cy");
    TC_Key odd = LoadedComment("comment99999999999999999999-1", "review=reviews/review4");
    MergeLoadedMarkup(view, false);
    // Cy is a new reviewer: review 2, and the comment the first of it.
    EXPECT_EQ(PathOf(loaded).substr(PathOf(loaded).rfind('/') + 1), "review2");
    EXPECT_EQ(PathOf(odd), PathOf(sheet_reviews) + "/comment2-1");
    EXPECT_EQ(Option(odd, "review"), "reviews/review2");
    EXPECT_FALSE(MarkupLeft());
}

TEST_F(MarkupFileTest, DuplicateReviewsFoldIntoTheFirst)
{
    TC_Key first = MakeReview("Review1", "Ann");
    TC_Key second = MakeReview("Review2", "ANN");
    MakeComment("Comment1-1", 1, "a");
    TC_Key clash = MakeComment("Comment2-1", 2, "b");
    TC_Key other = MakeComment("Comment2-5", 2, "c");
    MergeDuplicateReviews(view);
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment1-2", "comment1-5"}));
    EXPECT_EQ(PathOf(clash), PathOf(sheet_reviews) + "/comment1-2");
    EXPECT_EQ(PathOf(other), PathOf(sheet_reviews) + "/comment1-5");
    EXPECT_EQ(Option(other, "review"), "reviews/review1");
    EXPECT_NE(PathOf(first), "");
    EXPECT_EQ(PathOf(second), "") << "the later review is deleted";
}

TEST_F(MarkupFileTest, DuplicateReviewsFoldInTheOrderOfTheirFirstReviews)
{
    // Ann's review comes first, Bo's second; the duplicates come in the
    // other order. Ann's duplicate folds first, so its comments take the
    // first new comment numbers, though Bo's duplicate comes before it.
    MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bo");
    TC_Key const bo_again = MakeReview("Review3", "bo");
    TC_Key const ann_again = MakeReview("Review4", "ANN");
    TC_Key const ann = MakeComment("Comment1-1", 1, "a");
    TC_Key const bo = MakeComment("Comment2-1", 2, "b");
    TC_Key const of_bo_again = MakeComment("Comment3-1", 3, "c");
    TC_Key const of_ann_again = MakeComment("Comment4-1", 4, "d");
    TC_Key const of_ann_again_2 = MakeComment("Comment4-2", 4, "e");
    MergeDuplicateReviews(view);
    struct Case {
        TC_Key comment;
        char const *name;
        char const *review;
        char const *number; // its "commentnumber"
    } const cases[] = {
        {ann, "comment1-1", "reviews/review1", ""},
        {bo, "comment2-1", "reviews/review2", ""},
        {of_ann_again, "comment1-2", "reviews/review1", "1"},
        {of_ann_again_2, "comment1-3", "reviews/review1", "2"},
        {of_bo_again, "comment2-2", "reviews/review2", "3"},
    };
    for (Case const &c : cases) {
        EXPECT_EQ(PathOf(c.comment), PathOf(sheet_reviews) + "/" + c.name);
        EXPECT_EQ(Option(c.comment, "review"), c.review) << c.name;
        EXPECT_EQ(Option(c.comment, "commentnumber"), c.number) << c.name;
    }
    EXPECT_EQ(PathOf(bo_again), "");
    EXPECT_EQ(PathOf(ann_again), "");
}

namespace {

/* A TSF stream of a header, the record bytes and a Termination record. */
std::vector<char> stream_with(Bytes const &record)
{
    Test_Toolkit writer;
    Tsf_Writer w(writer);
    w.header();
    std::vector<char> stream = w.finish();
    stream.insert(stream.end(), record.begin(), record.end());
    stream.push_back(0x00);
    return stream;
}

Bytes markup_record(int version, int closing)
{
    Bytes b = bytes({0x5B});
    put32(b, 9);
    put32(b, 241);
    put32(b, version);
    put8(b, closing);
    return b;
}

} // namespace

namespace {

/* A graphics manager that counts what the callers read of pathnames: the
 * calls that answer one and the bytes they answer. Everything else is the
 * real manager's. */
class PathnameCounter : public NevraTolvarManager {
public:
    size_t calls = 0;
    size_t bytes = 0;

    void TC_Show_Segment(TC_Key key, EString &pathname) override
    {
        NevraTolvarManager::TC_Show_Segment(key, pathname);
        Count(pathname);
    }
    int32_t TC_Find_Segment(EString &segment) override
    {
        int32_t const found = NevraTolvarManager::TC_Find_Segment(segment);
        if (found)
            Count(segment);
        return found;
    }
    void TC_Show_Owner_By_Key(TC_Key key, EString &owner) override
    {
        NevraTolvarManager::TC_Show_Owner_By_Key(key, owner);
        Count(owner);
    }
    void TC_Show_Pathname_Expansion(const char *pathname, EString &expansion) override
    {
        NevraTolvarManager::TC_Show_Pathname_Expansion(pathname, expansion);
        Count(expansion);
    }

private:
    void Count(EString const &text)
    {
        ++calls;
        bytes += text.GetAsUTF8() ? std::strlen(text.GetAsUTF8()) : 0;
    }
};

/* The merge's work, read by a counting manager that becomes the thread's
 * graphics manager (the context owns it from then on). The core's texts
 * are bounded as a program merging much would bound them (the manager's
 * text answers are buffers of the bound), by each test as its pathnames
 * need; the bound the test found is put back after it. */
class MergeWorkTest : public MarkupFileTest {
protected:
    void SetUp() override
    {
        MarkupFileTest::SetUp();
        char bound[64] = "";
        TC_Show_One_System_Option("c string length", bound);
        saved_bound = bound;
    }
    void TearDown() override
    {
        TC_Define_System_Options(saved_bound == "off" ? "no c string length"
                                                      : ("c string length = " + saved_bound).c_str());
        MarkupFileTest::TearDown();
    }
    std::string saved_bound;

    PathnameCounter &CountPathnames()
    {
        auto *counter = new PathnameCounter;
        context->SetGraphicsManager(counter);
        manager = TolvarUtils::Manager();
        return *counter;
    }

    /* The names from the model segment down to the container's
     * "SheetReviews". */
    std::vector<std::string> SheetReviewsNames()
    {
        std::string below = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1);
        std::vector<std::string> names;
        for (size_t at = 0;;) {
            size_t const slash = below.find('/', at);
            names.push_back(below.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            if (slash == std::string::npos)
                return names;
            at = slash + 1;
        }
    }
};

/* A tree below the model segment, made as the caller describes it through
 * open and close, with the segments it made counted. */
struct SceneTree {
    ITolvarManager *manager;
    size_t segments = 0;
    void open(std::string const &name)
    {
        manager->TC_Open_Segment(name.c_str());
        ++segments;
    }
    void close() { manager->TC_Close_Segment(); }
};

} // namespace

TEST_F(MergeWorkTest, MarkupNestedTenThousandDeepMergesInWorkLinearInItsSegments)
{
    // 10,000 levels above one comment and 10,000 below another (as its
    // parts): a walk that reads every segment's pathname reads about
    // 2 x 10,000^2 bytes. A ".markup" file may nest only a tenth as deep,
    // but the merge takes whatever lies below "Markup", so the tree is
    // made in place.
    constexpr int kDepth = 10000;
    TC_Define_System_Options("c string length = 32768");
    std::vector<std::string> const container = SheetReviewsNames();
    manager->TC_Open_Segment_By_Key(model_key);
    SceneTree tree{manager};
    tree.open("markup");
    tree.open("reviews");
    tree.open("review1");
    tree.close();
    tree.close();
    for (int i = 0; i < kDepth; ++i)
        tree.open("a");
    for (std::string const &name : container)
        tree.open(name);
    tree.open("comment1-1");
    tree.close();
    for (size_t i = 0; i < container.size() + kDepth; ++i)
        tree.close();
    for (std::string const &name : container)
        tree.open(name);
    tree.open("comment1-2");
    for (int i = 0; i < kDepth; ++i)
        tree.open("b");
    for (int i = 0; i < kDepth; ++i)
        tree.close();
    tree.close();
    for (size_t i = 0; i < container.size(); ++i)
        tree.close();
    tree.close();
    manager->TC_Close_Segment();
    ASSERT_TRUE(MarkupLeft());

    PathnameCounter &work = CountPathnames();
    MergeLoadedMarkup(view, false);
    size_t const calls = work.calls, bytes = work.bytes;
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment1-2"}));
    EXPECT_FALSE(MarkupLeft());
    EXPECT_LE(bytes, 16 * tree.segments) << calls << " pathnames read for " << tree.segments << " segments";
}

TEST_F(MergeWorkTest, ManyCommentsBelowALongDeepChainMergeInWorkLinearInTheTree)
{
    // A chain of 300 segments under names of 250 bytes, and 2,000
    // comments of review 1 in a "SheetReviews" at its bottom: every
    // comment's pathname there is 75 KB long, so a merge that reads each
    // comment's pathname reads 150 MB; the tree's names are 150 KB.
    constexpr int kDepth = 300, kComments = 2000;
    std::string const long_name(250, 'n');
    TC_Define_System_Options("c string length = 1048576");
    std::vector<std::string> const container = SheetReviewsNames();
    manager->TC_Open_Segment_By_Key(model_key);
    SceneTree tree{manager};
    tree.open("markup");
    tree.open("reviews");
    tree.open("review1");
    tree.open("info");
    manager->TC_Insert_Text(0, 0, 0, "NAME-Bo");
    tree.close();
    tree.close();
    tree.close();
    size_t name_bytes = 0;
    for (int i = 0; i < kDepth; ++i) {
        tree.open(long_name + std::to_string(i));
        name_bytes += long_name.size() + 4;
    }
    for (std::string const &name : container)
        tree.open(name);
    for (int i = 1; i <= kComments; ++i) {
        tree.open("comment1-" + std::to_string(i));
        manager->TC_Set_User_Options("review=reviews/review1");
        tree.close();
    }
    for (size_t i = 0; i < container.size() + kDepth; ++i)
        tree.close();
    tree.close();
    manager->TC_Close_Segment();

    PathnameCounter &work = CountPathnames();
    MergeLoadedMarkup(view, false);
    size_t const calls = work.calls, bytes = work.bytes;
    EXPECT_FALSE(MarkupLeft());
    // Each comment arrived, filed under Bo's review, new in the document
    // as review 1, in the container the names below the chain give.
    std::vector<std::string> const merged = Names(sheet_reviews);
    ASSERT_EQ(merged.size(), size_t(kComments));
    EXPECT_EQ(merged.front(), "comment1-1");
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    TC_Key const first = manager->TC_KOpen_Segment("comment1-1");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(ReviewerOf(first), "Bo");
    // A few short pathnames for each comment and for the segments whose
    // names were read.
    EXPECT_LE(bytes, 4 * name_bytes + 256 * size_t(kComments)) << calls << " pathnames read";
    // The document closes without the comments, which it would hide one
    // by one.
    manager->TC_Delete_By_Key(sheet_reviews);
}

TEST_F(MergeWorkTest, TwoThousandReviewsMergeInWorkLinearInReviewsAndComments)
{
    constexpr int kReviews = 2000;
    TC_Define_System_Options("c string length = 4096");
    MakeReview("Review1", "Ann");
    for (int i = 1; i <= kReviews; ++i) {
        std::string const number = std::to_string(i);
        LoadedReview(("Review" + number).c_str(), ("Reviewer " + number).c_str());
        // The comment's creation time tells whose it is.
        LoadedComment(("Comment" + number + "-1").c_str(),
                      ("review=reviews/review" + number + ",datetime=" + number).c_str());
    }
    PathnameCounter &work = CountPathnames();
    MergeLoadedMarkup(view, false);
    size_t const calls = work.calls, bytes = work.bytes;
    EXPECT_FALSE(MarkupLeft());
    // Each loaded review became a new one after the document's review 1,
    // numbered on in the order the merge took them, and its comment went
    // with it.
    std::vector<std::string> const merged = Names(sheet_reviews);
    ASSERT_EQ(merged.size(), size_t(kReviews));
    std::vector<bool> numbered(kReviews + 2, false);
    int wrong = 0;
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    std::vector<TC_Key> comments;
    for (std::string const &name : merged) {
        comments.push_back(manager->TC_KOpen_Segment(name.c_str()));
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    for (size_t i = 0; i < merged.size(); ++i) {
        int const review = std::atoi(merged[i].c_str() + 7);
        if (review >= 2 && review <= kReviews + 1)
            numbered[size_t(review)] = true;
        wrong += merged[i] != "comment" + std::to_string(review) + "-1" ||
                 ReviewerOf(comments[i]) != "Reviewer " + Option(comments[i], "datetime");
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(std::count(numbered.begin(), numbered.end(), true), kReviews) << "reviews 2 to " << kReviews + 1;
    // A pathname read a few times for each review and comment; a merge
    // that reads every review's name again for each review reads
    // kReviews^2 / 2 of them.
    EXPECT_LE(calls, size_t(10 * 2 * kReviews)) << bytes << " bytes";
    // The document closes without the comments, which it would hide one
    // by one.
    manager->TC_Delete_By_Key(sheet_reviews);
}

TEST_F(MarkupFileTest, CommentsAreTakenBelowAnySegmentButNotFromInsideAComment)
{
    LoadedReview("Review1", "Ann");
    std::string const below = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1);
    auto loaded = [&](std::string const &path) {
        manager->TC_Open_Segment_By_Key(model_key);
        TC_Key const key = manager->TC_KOpen_Segment(("Markup/" + path).c_str());
        manager->TC_Set_User_Options("review=reviews/review1");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    };
    // Below a segment whose name holds "comment" but is none.
    TC_Key const under_commentary = loaded("commentary/" + below + "/Comment1-1");
    // Inside a comment, as a part of it.
    TC_Key const outer = loaded(below + "/Comment1-2");
    TC_Key const inner = loaded(below + "/Comment1-2/Comment1-3");
    MergeLoadedMarkup(view, false);
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment1-2"}));
    EXPECT_EQ(PathOf(under_commentary), PathOf(sheet_reviews) + "/comment1-1");
    EXPECT_EQ(PathOf(outer), PathOf(sheet_reviews) + "/comment1-2");
    EXPECT_EQ(PathOf(inner), PathOf(outer) + "/comment1-3");
    EXPECT_FALSE(MarkupLeft());
}

TEST_F(MarkupFileTest, NumbersPastAnIntKeepEveryCommentWithItsOwnReview)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-2147483647", 1, "ann's");
    LoadedReview("Review99999999999", "Bo");
    LoadedReview("Review2147483647", "Cy");
    LoadedReview("Review5", "ann");
    TC_Key const bo = LoadedComment("Comment99999999999-1", "review=reviews/review99999999999");
    TC_Key const cy = LoadedComment("Comment2147483647-1", "review=reviews/review2147483647");
    // Ann's again: its number is taken in the document, and one above it
    // is past an int.
    TC_Key const ann = LoadedComment("Comment5-2147483647", "review=reviews/review5");
    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdYes, "", {}});
    MergeLoadedMarkup(view, true);
    platform::ui::clear_scripted_answers();
    EXPECT_FALSE(MarkupLeft());
    struct Case {
        TC_Key comment;
        char const *reviewer;
    } const cases[] = {{bo, "Bo"}, {cy, "Cy"}, {ann, "Ann"}};
    for (Case const &c : cases) {
        EXPECT_EQ(PathOf(c.comment).rfind(PathOf(sheet_reviews) + "/comment", 0), 0u) << c.reviewer;
        EXPECT_EQ(ReviewerOf(c.comment), c.reviewer) << Option(c.comment, "review");
        // Filed under its review's number.
        std::string const review = Option(c.comment, "review");
        ASSERT_EQ(review.rfind("reviews/review", 0), 0u) << review;
        EXPECT_EQ(PathOf(c.comment).rfind(PathOf(sheet_reviews) + "/comment" + review.substr(14) + "-", 0), 0u)
            << c.reviewer;
    }
    EXPECT_EQ(PathOf(ann), PathOf(sheet_reviews) + "/comment1-1") << "the lowest number free";
    EXPECT_EQ(Names(sheet_reviews).size(), 4u);
}

TEST_F(MarkupFileTest, CommentsWhoseReviewTheFileLacksArriveUnderAReviewOfTheirOwn)
{
    // Each case: the loaded reviews (number and reviewer) and the loaded
    // comments; every comment arrives.
    struct Case {
        char const *what;
        std::vector<std::pair<char const *, char const *>> reviews;
        std::vector<char const *> comments;
    } const cases[] = {
        {"four of five comments name reviews the file lacks",
         {{"Review1", "Bo"}},
         {"Comment1-1", "Comment2-1", "Comment3-1", "Comment4-1", "Comment5-1"}},
        {"a file without reviews", {}, {"Comment1-1", "Comment1-2"}},
        {"a name split at its first minus", {{"Review1", "Bo"}}, {"Comment-5--5", "Comment1-3"}},
    };
    for (Case const &c : cases) {
        context->GetMessageSink()->ClearMessages();
        for (auto const &r : c.reviews)
            LoadedReview(r.first, r.second);
        std::vector<TC_Key> comments;
        for (char const *name : c.comments)
            comments.push_back(LoadedComment(name, "datetime=1"));
        MergeLoadedMarkup(view, false);
        EXPECT_FALSE(MarkupLeft()) << c.what;
        EXPECT_EQ(Names(sheet_reviews).size(), c.comments.size()) << c.what;
        std::vector<std::string> reviews_used;
        for (size_t i = 0; i < comments.size(); ++i) {
            std::string const review = Option(comments[i], "review");
            ASSERT_EQ(review.rfind("reviews/review", 0), 0u) << c.what << ": " << c.comments[i];
            std::string const number = review.substr(14);
            // Filed under that number, in the container, and the review is
            // the document's.
            EXPECT_EQ(PathOf(comments[i]).rfind(PathOf(sheet_reviews) + "/comment" + number + "-", 0), 0u)
                << c.what << ": " << c.comments[i] << " at " << PathOf(comments[i]);
            manager->TC_Open_Segment_By_Key(model_key);
            EXPECT_TRUE(TolvarUtils::SegmentExists(review.c_str())) << c.what << ": " << review;
            manager->TC_Close_Segment();
            reviews_used.push_back(number);
        }
        // Comments of one missing review share one new review; comments of
        // different reviews never do.
        for (size_t i = 0; i < comments.size(); ++i)
            for (size_t j = i + 1; j < comments.size(); ++j) {
                std::string a = c.comments[i], b = c.comments[j];
                bool const same_named = a.substr(0, a.find('-', 7)) == b.substr(0, b.find('-', 7));
                EXPECT_EQ(reviews_used[i] == reviews_used[j], same_named) << c.what << ": " << a << ", " << b;
            }
        EXPECT_TRUE(Messages().empty()) << c.what << ": nothing was dropped";
        // The next case starts from a document without them.
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Delete_Segment("Reviews");
        manager->TC_Close_Segment();
        for (TC_Key comment : comments)
            manager->TC_Delete_By_Key(comment);
    }
}

TEST_F(MarkupFileTest, CommentsOfMissingReviewsTakeNewReviewsInTheOrderTheirFirstCommentIsFound)
{
    // Each case: the document's reviews, the loaded reviews and the loaded
    // comments, each at the container's place below "Markup" or, with
    // "00", below a segment "00" in front of it (which the merge walks
    // first), with the name it gets in the document ("" when it stays
    // behind) and the reviewer of the review it goes with ("" for a review
    // the merge makes); then the document's reviews after the merge and
    // the comments named as left behind.
    struct Loaded {
        char const *under;
        char const *name;
        char const *becomes;
        char const *reviewer;
    };
    struct Case {
        char const *what;
        std::vector<std::pair<char const *, char const *>> document_reviews;
        std::vector<std::pair<char const *, char const *>> loaded_reviews;
        std::vector<Loaded> comments;
        std::vector<std::string> reviews;
        char const *dropped;
    } const cases[] = {
        {"numbers spelt apart, interleaved",
         {},
         {},
         // Walked as comment010-3, comment02-1, comment10-1, comment2-5.
         {{"", "Comment2-5", "comment2-5", ""},
          {"", "Comment10-1", "comment1-1", ""},
          {"", "Comment02-1", "comment2-1", ""},
          {"", "Comment010-3", "comment1-3", ""}},
         {"review1", "review2"},
         nullptr},
        {"the walk's order, not the names'",
         {},
         {},
         {{"", "Comment5-1", "comment2-1", ""},
          {"", "Comment5-2", "comment2-2", ""},
          {"", "Comment9-2", "comment1-2", ""},
          {"00", "Comment9-1", "comment1-1", ""}},
         {"review1", "review2"},
         nullptr},
        {"beside the document's reviews and the file's",
         {{"Review1", "Ann"}, {"Review4", "Bo"}},
         {{"Review1", "Cy"}, {"Review3", "ann"}},
         // Walked as comment1-1, comment2-2, comment3-7, comment4-1,
         // comment4-2, comment6-1; the file's reviews come first (Cy's
         // the document's review 5), then review 2 of the file, then its
         // review 4 (not Bo's: the file does not hold it), then its 6.
         {{"", "Comment4-2", "comment7-2", ""},
          {"", "Comment3-7", "comment1-7", "Ann"},
          {"", "Comment1-1", "comment5-1", "Cy"},
          {"", "Comment6-1", "comment8-1", ""},
          {"", "Comment4-1", "comment7-1", ""},
          {"", "Comment2-2", "comment6-2", ""}},
         {"review1", "review4", "review5", "review6", "review7", "review8"},
         nullptr},
        {"one name spelt twice",
         {},
         {},
         // comment02-1 is walked first; comment2-1 then finds its new name
         // taken and, unasked, stays behind.
         {{"", "Comment2-1", "", ""}, {"", "Comment02-1", "comment1-1", ""}, {"", "Comment2-2", "comment1-2", ""}},
         {"review1"},
         "comment2-1"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        context->GetMessageSink()->ClearMessages();
        for (auto const &r : c.document_reviews)
            MakeReview(r.first, r.second);
        for (auto const &r : c.loaded_reviews)
            LoadedReview(r.first, r.second);
        std::string const below = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1);
        std::vector<TC_Key> keys;
        for (Loaded const &l : c.comments) {
            manager->TC_Open_Segment_By_Key(model_key);
            manager->TC_Open_Segment(("Markup/" + std::string(l.under) + (*l.under ? "/" : "") + below).c_str());
            keys.push_back(manager->TC_KOpen_Segment(l.name));
            manager->TC_Set_User_Options("datetime=1");
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
        }
        MergeLoadedMarkup(view, false);
        EXPECT_FALSE(MarkupLeft());

        std::vector<std::string> expected;
        for (size_t i = 0; i < keys.size(); ++i) {
            Loaded const &l = c.comments[i];
            if (!*l.becomes)
                continue;
            expected.push_back(l.becomes);
            EXPECT_EQ(PathOf(keys[i]), PathOf(sheet_reviews) + "/" + l.becomes) << l.name;
            std::string const becomes = l.becomes;
            EXPECT_EQ(Option(keys[i], "review"), "reviews/review" + becomes.substr(7, becomes.find('-') - 7))
                << l.name;
            EXPECT_EQ(ReviewerOf(keys[i]), l.reviewer) << l.name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(sheet_reviews), expected);
        manager->TC_Open_Segment_By_Key(model_key);
        TC_Key const reviews = manager->TC_KOpen_Segment("Reviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        EXPECT_EQ(Names(reviews), c.reviews);
        if (c.dropped) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].text, std::string("loaded markup: 1 comment was not loaded: ") + c.dropped);
        } else {
            EXPECT_TRUE(Messages().empty()) << Messages()[0].text;
        }

        // The next case starts from the document as it was opened.
        frame->SetCurrentView(nullptr);
        documents->CloseDocument(document);
        SetUp2();
    }
}

TEST_F(MarkupFileTest, RepliesAnswerTheCommentsTheyAnsweredInTheFileThroughEveryRenumbering)
{
    // The document holds reviews 1 to 6 and a comment of the name of a
    // loaded one. The file holds no reviews: its comments of review 5 go
    // under a new review 7, those of review 7 under a new review 8. The
    // merge meets the comments in the order of their names, so two of the
    // replies come before the comments they answer.
    for (int i = 1; i <= 6; ++i)
        MakeReview(("Review" + std::to_string(i)).c_str(), ("Reviewer " + std::to_string(i)).c_str());
    TC_Key const document_comment = MakeComment("Comment5-9", 5, "Comment 1");
    std::string const below = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1) + "/";
    auto answering = [&](char const *parent) { return "datetime=2,parentpath=\"" + below + parent + "\""; };
    struct Case {
        char const *name;
        char const *answers; // the loaded comment it answers, or null
        char const *becomes;
    } const cases[] = {
        {"Comment5-1", nullptr, "comment7-1"},
        {"Comment5-10", "comment5-9", "comment7-10"}, // before its parent
        {"Comment5-2", "comment7-1", "comment7-2"},   // of another review, before it
        {"Comment5-9", nullptr, "comment7-9"},
        {"Comment7-1", nullptr, "comment8-1"},
        {"Comment7-2", "comment5-1", "comment8-2"},   // after its parent
        {"Comment7-3", "comment7-2", "comment8-3"},   // a reply to a reply
    };
    std::map<std::string, TC_Key> loaded;
    std::map<std::string, std::string> becomes;
    for (Case const &c : cases) {
        loaded[lower_name(c.name)] =
            LoadedComment(c.name, c.answers ? answering(c.answers).c_str() : "datetime=1");
        becomes[lower_name(c.name)] = c.becomes;
    }
    context->GetEventSource()->ClearSent();
    MergeLoadedMarkup(view, false);
    EXPECT_FALSE(MarkupLeft());
    EXPECT_EQ(Sent(nevraview::kEventMarkupChanged), 1) << "the markup's listeners hear of the merge once";
    for (Case const &c : cases) {
        TC_Key const comment = loaded[lower_name(c.name)];
        EXPECT_EQ(PathOf(comment), PathOf(sheet_reviews) + "/" + c.becomes) << c.name;
        TC_Key const parent = c.answers ? loaded[c.answers] : -1;
        EXPECT_EQ(ParentOf(comment), parent) << c.name << " answers " << Option(comment, "parentpath");
        if (c.answers)
            EXPECT_EQ(Option(comment, "parentpath"), below + becomes[c.answers]) << c.name;
    }
    EXPECT_EQ(PathOf(document_comment), PathOf(sheet_reviews) + "/comment5-9") << "the document's stays";
    EXPECT_EQ(TextIn(document_comment, "Title"), "Comment 1");
}

/* The comments a merge files end as the view shows comments: the view's
 * open comment shown, the others hidden with their visibility locked,
 * none with an icon, every text font's line spacing 0.9, whatever they
 * came with; the document's own comments stay as they were. */
TEST_F(MarkupFileTest, MergedCommentsEndShownOrHiddenWithoutIconsAndWithTheMarkupsLineSpacing)
{
    MakeReview("Review1", "Ann");
    TC_Key const document_comment = MakeComment("Comment1-1", 1, "mine");
    manager->TC_Open_Segment_By_Key(document_comment);
    manager->TC_Open_Segment("icon");
    manager->TC_Close_Segment();
    manager->TC_Set_Text_Font("name=arial, line spacing=1.5");
    manager->TC_Close_Segment();
    LoadedReview("Review1", "Ann");
    struct Case {
        char const *name;
        char const *visibility;  // what it came with ("" none)
        bool lock;               // came with the visibility lock
        bool icon;
        char const *font;        // "" none
        bool open;               // the view's open comment
    };
    Case const cases[] = {
        {"Comment1-2", "off", true, false, "", false},
        {"Comment1-3", "off", true, true, "name=arial, line spacing=1.5", false},
        {"Comment1-4", "edges=on,lines=on,faces=off", false, true, "", false},
        {"Comment1-5", "", false, true, "name=arial, line spacing=2", false},
        {"Comment1-6", "off", true, true, "name=arial, line spacing=1.2", true},
        {"Comment1-7", "", false, false, "name=arial", false},
    };
    std::vector<TC_Key> keys;
    int number = 1;
    for (Case const &c : cases) {
        TC_Key const key =
            LoadedComment(c.name, ("review=reviews/review1,commentnumber=" + std::to_string(++number)).c_str());
        manager->TC_Open_Segment_By_Key(key);
        if (*c.visibility)
            manager->TC_Set_Visibility(c.visibility);
        if (c.lock)
            manager->TC_Set_Rendering_Options("attribute lock=visibility");
        if (*c.font)
            manager->TC_Set_Text_Font(c.font);
        if (c.icon) {
            manager->TC_Open_Segment("icon");
            manager->TC_Close_Segment();
        }
        manager->TC_Open_Segment("line_1");
        manager->TC_Insert_Line(0, 0, 0, 1, 1, 0);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        keys.push_back(key);
        if (c.open)
            view->GetReviewState().openCommentKey = key;
    }
    auto own = [&](TC_Key key, char const *kind) {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        std::string const types = kind;
        if (manager->TC_Show_Existence(kind)) {
            if (types == "visibility")
                manager->TC_Show_Visibility(value);
            else if (types == "rendering options")
                manager->TC_Show_Rendering_Options(value);
            else
                manager->TC_Show_Text_Font(value);
        }
        manager->TC_Close_Segment();
        return std::string(value.GetAsUTF8());
    };
    auto one_visibility = [&](TC_Key key, char const *kind) {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        manager->TC_Show_One_Visibility(kind, value);
        manager->TC_Close_Segment();
        return std::string(value.GetAsUTF8());
    };
    auto has = [&](TC_Key key, char const *name) {
        manager->TC_Open_Segment_By_Key(key);
        bool const exists = TolvarUtils::SegmentExists(name);
        manager->TC_Close_Segment();
        return exists;
    };
    std::string const document_font = own(document_comment, "text font");

    context->GetEventSource()->ClearSent();
    MergeLoadedMarkup(view, false);
    view->GetReviewState().openCommentKey = -1;
    EXPECT_FALSE(MarkupLeft());
    EXPECT_EQ(Sent(nevraview::kEventMarkupChanged), 1) << "the markup's listeners hear of the merge once";
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const &c = cases[i];
        TC_Key const key = keys[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathOf(key), PathOf(sheet_reviews) + "/" + lower_name(c.name)) << "filed";
        EXPECT_FALSE(has(key, "icon"));
        EXPECT_TRUE(has(key, "line_1"));
        std::string const options = own(key, "rendering options");
        if (c.open) {
            EXPECT_EQ(one_visibility(key, "edges"), "on") << own(key, "visibility");
            EXPECT_EQ(one_visibility(key, "lines"), "on") << own(key, "visibility");
            EXPECT_EQ(one_visibility(key, "faces"), "off") << own(key, "visibility");
            EXPECT_EQ(options.find("attribute lock"), std::string::npos) << options;
        } else {
            EXPECT_EQ(own(key, "visibility"), "off");
            EXPECT_NE(options.find("attribute lock"), std::string::npos) << options;
            EXPECT_NE(options.find("visibility"), std::string::npos) << options;
        }
        std::string const font = own(key, "text font");
        if (!*c.font) {
            EXPECT_EQ(font, "");
            continue;
        }
        EXPECT_NE(font.find("arial"), std::string::npos) << font;
        size_t const spacing = font.find("line spacing=");
        if (std::string(c.font).find("line spacing") == std::string::npos) {
            EXPECT_EQ(spacing, std::string::npos) << font;
        } else {
            ASSERT_NE(spacing, std::string::npos) << font;
            EXPECT_DOUBLE_EQ(std::strtod(font.c_str() + spacing + 13, nullptr), 0.9) << font;
        }
    }
    EXPECT_TRUE(has(document_comment, "icon")) << "the document's comment stays as it was";
    EXPECT_EQ(own(document_comment, "visibility"), "");
    EXPECT_EQ(own(document_comment, "text font"), document_font);
}

TEST_F(MarkupFileTest, MarkupLoadedTwiceKeepsEachCopysThreadsApart)
{
    // A thread of Ann's: Comment 9, a reply to it and a reply to the reply,
    // saved as the add-in saves them. The reply's name sorts before its
    // parent's, so the merge meets it first.
    MakeReview("Review1", "Ann");
    struct Made {
        char const *name;
        char const *title;
        char const *answers;
    } const made[] = {
        {"Comment1-9", "Comment 9", nullptr},
        {"Comment1-10", "Re: Comment 9", "comment1-9"},
        {"Comment1-11", "Re: Re: Comment 9", "comment1-10"},
    };
    std::string const below = PathOf(sheet_reviews).substr(PathOf(model_key).size() + 1) + "/";
    for (size_t i = 0; i < 3; ++i) {
        TC_Key const key = MakeComment(made[i].name, 1, made[i].title);
        std::string options = "datetime=" + std::to_string(100 + i) + ",commentnumber=" + std::to_string(9 + i);
        if (made[i].answers)
            options += ",parentpath=\"" + below + made[i].answers + "\"";
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Set_User_Options(options.c_str());
        manager->TC_Close_Segment();
    }
    ASSERT_TRUE(SaveMarkup(EString("thread.markup"), EString("All Reviews")));
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(document);
    SetUp2();

    // Loaded by the viewer's loader, whose event the add-in merges on; the
    // second load asks about the names it finds taken, and is told yes.
    MessageSink *sink = context->GetMessageSink();
    ViewerEventSource *events = context->GetEventSource();
    ASSERT_TRUE(LoadMarkupFile(document, "thread.markup", sink, events));
    EXPECT_FALSE(MarkupLeft()) << "merged on the loader's event";
    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdYes, "", {}});
    ASSERT_TRUE(LoadMarkupFile(document, "thread.markup", sink, events));
    EXPECT_EQ(platform::ui::scripted_answers_left(platform::ui::ScriptedKind::MessageBox), 0u) << "asked";
    EXPECT_FALSE(MarkupLeft());

    // Each copy's comments by their creation time.
    std::vector<std::string> const names = Names(sheet_reviews);
    ASSERT_EQ(names.size(), 6u);
    std::map<std::string, std::vector<TC_Key>> copies;
    for (std::string const &name : names) {
        manager->TC_Open_Segment_By_Key(sheet_reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name.c_str());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        copies[Option(key, "datetime")].push_back(key);
    }
    std::vector<TC_Key> first(3), second(3);
    for (size_t i = 0; i < 3; ++i) {
        std::vector<TC_Key> const &pair = copies[std::to_string(100 + i)];
        ASSERT_EQ(pair.size(), 2u) << made[i].name;
        // The first copy kept the file's names.
        bool const kept = PathOf(pair[0]) == PathOf(sheet_reviews) + "/" + lower_name(made[i].name);
        first[i] = kept ? pair[0] : pair[1];
        second[i] = kept ? pair[1] : pair[0];
        EXPECT_EQ(PathOf(first[i]), PathOf(sheet_reviews) + "/" + lower_name(made[i].name));
    }
    std::set<std::string> titles;
    for (size_t i = 0; i < 3; ++i) {
        titles.insert(TextIn(first[i], "Title"));
        titles.insert(TextIn(second[i], "Title"));
        EXPECT_EQ(TextIn(first[i], "Title"), made[i].title);
        if (i > 0) {
            EXPECT_EQ(ParentOf(first[i]), first[i - 1]) << made[i].name << " of the first copy";
            EXPECT_EQ(ParentOf(second[i]), second[i - 1]) << made[i].name << " of the second copy";
            EXPECT_EQ(TextIn(second[i], "Title"), "Re: " + TextIn(second[i - 1], "Title")) << made[i].name;
        }
    }
    EXPECT_EQ(titles.size(), 6u) << "the copies' titles tell them apart";
    EXPECT_EQ(TextIn(second[0], "Title").rfind("Comment ", 0), 0u) << TextIn(second[0], "Title");

    // A third load told no leaves every comment behind, each named.
    sink->ClearMessages();
    platform::ui::push_scripted_answer({platform::ui::ScriptedKind::MessageBox, platform::ui::kIdNo, "", {}});
    ASSERT_TRUE(LoadMarkupFile(document, "thread.markup", sink, events));
    EXPECT_EQ(Names(sheet_reviews).size(), 6u);
    EXPECT_FALSE(MarkupLeft());
    ASSERT_EQ(sink->Messages().size(), 1u);
    EXPECT_EQ(sink->Messages()[0].kind, nevraview::kMessageMarkupCommentsDropped);
    EXPECT_EQ(sink->Messages()[0].text,
              "loaded markup: 3 comments were not loaded: comment1-10 comment1-11 comment1-9");
    fs::remove("thread.markup");
}

TEST_F(MarkupFileTest, CommentsThatStayBehindAreNamed)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "ann's");
    LoadedReview("Review7", "ann");
    LoadedComment("Comment7-1", "review=reviews/review7");
    LoadedComment("Comment7-2", "review=reviews/review7");
    context->GetMessageSink()->ClearMessages();
    MergeLoadedMarkup(view, false);
    EXPECT_FALSE(MarkupLeft());
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment1-2"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, nevraview::kMessageMarkupCommentsDropped);
    EXPECT_EQ(Messages()[0].text, "loaded markup: 1 comment was not loaded: comment7-1");
}

TEST_F(MarkupFileTest, BadMarkupFilesLeaveTheDocumentAlone)
{
    MakeReview("Review1", "Ann");
    TC_Key comment = MakeComment("Comment1-1", 1, "kept title");
    ASSERT_TRUE(SaveMarkup(EString("good.markup"), EString("All Reviews")));
    std::vector<char> good;
    {
        std::ifstream in("good.markup", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(good.size(), 40u);
    ASSERT_TRUE(write_file("truncated.markup", std::vector<char>(good.begin(), good.begin() + good.size() / 2)));
    ASSERT_TRUE(write_file("closing.markup", stream_with(markup_record(2, 0x5C))));
    ASSERT_TRUE(write_file("version.markup", stream_with(markup_record(3, 0x5D))));
    ASSERT_TRUE(write_file("plain.markup", std::vector<char>{'n', 'o', 't', ' ', 'T', 'S', 'F'}));
    // The two records written by hand are sound but for the fault each
    // carries: the same stream with a sound record loads.
    ASSERT_TRUE(write_file("sound.markup", stream_with(markup_record(2, 0x5D))));
    MessageSink *sink = context->GetMessageSink();
    ViewerEventSource *events = context->GetEventSource();
    EXPECT_TRUE(LoadMarkupFile(document, "sound.markup", sink, events));
    MergeLoadedMarkup(view, false);

    struct Case {
        char const *file;
        char const *reason;
    } const cases[] = {
        {"truncated.markup", ""},
        {"closing.markup", "closing byte"},
        {"version.markup", "later version"},
        {"plain.markup", ""},
    };
    std::vector<std::string> before = Names(sheet_reviews);
    for (auto const &c : cases) {
        events->ClearSent();
        sink->ClearMessages();
        EXPECT_FALSE(LoadMarkupFile(document, c.file, sink, events)) << c.file;
        ASSERT_EQ(sink->Messages().size(), 1u) << c.file;
        EXPECT_EQ(sink->Messages()[0].kind, nevraview::kMessageMarkupLoadError);
        std::string const &text = sink->Messages()[0].text;
        EXPECT_EQ(text.rfind(std::string(c.file) + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string(c.file).size() + 2) << "a reason follows: " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(Sent(102), 0) << c.file;
        EXPECT_FALSE(MarkupLeft()) << c.file;
        EXPECT_EQ(Names(sheet_reviews), before) << c.file;
        EXPECT_EQ(PathOf(comment), PathOf(sheet_reviews) + "/comment1-1");
        EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/markup load"));
    }
}

TEST_F(MarkupFileTest, SavedMarkupLoadsBackOntoTheReopenedDocument)
{
    MakeReview("Review1", "Ann");
    MakeReview("Review2", "Bob");
    TC_Key top = MakeComment("Comment1-1", 1, "top title");
    TC_Key reply = MakeComment("Comment2-3", 2, "reply title");
    std::string parent = PathOf(top).substr(PathOf(model_key).size() + 1);
    manager->TC_Open_Segment_By_Key(top);
    manager->TC_Set_User_Options("datetime=1700000000,commentnumber=1");
    manager->TC_Open_Segment("Description");
    manager->TC_Insert_Text(0, 0, 0, EString("top description"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(reply);
    manager->TC_Set_User_Options(("datetime=1700000100,commentnumber=2,parentpath=\"" + parent + "\"").c_str());
    manager->TC_Close_Segment();

    SaveAllReviews(addin, nullptr);
    ASSERT_TRUE(fs::exists("addin_sample-tsf.All Reviews.markup"));
    frame->SetCurrentView(nullptr);
    documents->CloseDocument(document);
    SetUp2();
    document->GetModel()->SetRecordFlag(1);
    EXPECT_EQ(LoadMarkupBesideDocument(document, context->GetMessageSink(), context->GetEventSource()), 1);
    EXPECT_EQ(Sent(102), 1);
    EXPECT_EQ(document->GetModel()->GetRecordFlag(), 0) << "the record reader clears it";
    MergeLoadedMarkup(view, true);
    fs::remove("addin_sample-tsf.All Reviews.markup");

    EXPECT_FALSE(MarkupLeft());
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1", "comment2-3"}));
    TC_Key loaded_top = -1, loaded_reply = -1;
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    loaded_top = manager->TC_KOpen_Segment("comment1-1");
    manager->TC_Close_Segment();
    loaded_reply = manager->TC_KOpen_Segment("comment2-3");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(Option(loaded_top, "datetime"), "1700000000");
    EXPECT_EQ(Option(loaded_reply, "datetime"), "1700000100");
    EXPECT_EQ(Option(loaded_reply, "parentpath"), parent);
    EXPECT_EQ(Option(loaded_top, "review"), "reviews/review1");
    EXPECT_EQ(Option(loaded_reply, "review"), "reviews/review2");
    EXPECT_EQ(TextIn(loaded_top, "Title"), "top title");
    EXPECT_EQ(TextIn(loaded_reply, "Title"), "reply title");
    EXPECT_EQ(TextIn(loaded_top, "Description"), "top description");
    manager->TC_Open_Segment_By_Key(model_key);
    manager->TC_Open_Segment("Reviews");
    TC_Key reviews = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(Names(reviews), (std::vector<std::string>{"review1", "review2"}));
}

TEST_F(MarkupFileTest, WriteResults)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "first");
    fs::create_directories("results");
    std::string target = (fs::current_path() / "results" / "served.markup").string();
    ASSERT_TRUE(write_file(target, std::vector<char>{'o', 'l', 'd'}));
    double known = 0;
    ASSERT_TRUE(NetUtils::GetLastModifiedDate(0, EString(target.c_str()), EString(""), EString(""), known));
    view->SetUploadLocation(EString(target.c_str()), EString(""), EString(""), EString(""));
    {
        // The server's file changed since the date the caller knows.
        MarkupSaveContext save(view, EString("All Reviews"));
        ASSERT_TRUE(save.BuildScratchTree());
        double stale = known - 1.0;
        EXPECT_EQ(WriteMarkupFile(EString(target.c_str()), save, stale), kMarkupServerChanged);
        EXPECT_EQ(fs::file_size(target), 3u) << "nothing uploaded";
    }
    {
        // The date still holds: uploaded, and the date follows the file.
        MarkupSaveContext save(view, EString("All Reviews"));
        ASSERT_TRUE(save.BuildScratchTree());
        double date = known;
        EXPECT_EQ(WriteMarkupFile(EString(target.c_str()), save, date), kMarkupWritten);
        EXPECT_GT(fs::file_size(target), 3u);
    }
    view->SetUploadLocation(EString("https://server/markup/served.markup"), EString(""), EString(""), EString(""));
    {
        MarkupSaveContext save(view, EString("All Reviews"));
        ASSERT_TRUE(save.BuildScratchTree());
        double date = 0;
        EXPECT_EQ(WriteMarkupFile(EString("local.markup"), save, date), kMarkupUploadFailed);
    }
    view->SetUploadLocation(EString(""), EString(""), EString(""), EString(""));
    EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
}

/* A picture's texture is named after its file, whose name is bytes that
 * need not be UTF-8: the markup file keeps the name, and it reads back as
 * those very bytes. */
TEST_F(MarkupFileTest, APicturesTextureNameReadsBackWithTheBytesOfItsFile)
{
    MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1, "pictures");
    std::vector<std::string> const files = {"Caf\xE9.png", "Caf\xC3\xA9.png"};
    for (size_t i = 0; i < files.size(); ++i) {
        platform::image::Image picture;
        picture.width = 4;
        picture.height = 2;
        picture.rgba.assign(4 * 2 * 4, 255);
        ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, files[i]), platform::Status::Ok);
        EBitmap bitmap{EString(files[i])};
        ASSERT_TRUE(bitmap.IsValid()) << i;
        manager->TC_Open_Segment_By_Key(comment);
        TC_Key const item = manager->TC_KOpen_Segment(("image_" + std::to_string(i + 1)).c_str());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        ECmdInsertImageMarkup command(document, item, 0, 0, 0, &bitmap, 1, 1);
        command.Execute();
        fs::remove(fs::path(files[i]));
    }
    SaveAllReviews(addin, nullptr);
    std::string const file = "addin_sample-tsf.All Reviews.markup";
    ASSERT_TRUE(fs::exists(file));

    TK_Status const status = markup_read_back::read_markup_into("/markup read back", file.c_str(), view);
    fs::remove(file);
    ASSERT_EQ(status, TK_Complete);
    std::vector<std::string> segments;
    manager->TC_Begin_Segment_Search("/markup read back/...");
    EString found;
    while (manager->TC_Find_Segment(found))
        segments.push_back(found.GetAsUTF8());
    manager->TC_End_Segment_Search();
    std::vector<std::string> textures;
    for (std::string const &segment : segments) {
        manager->TC_Open_Segment(segment.c_str());
        TC_Begin_Local_Texture_Search();
        char name[256];
        while (TC_Find_Texture(name))
            textures.push_back(name);
        TC_End_Texture_Search();
        manager->TC_Close_Segment();
    }
    manager->TC_Delete_Segment("/markup read back");
    std::sort(textures.begin(), textures.end());
    // The core writes a name beyond the plain letters between back quotes.
    EXPECT_EQ(textures, (std::vector<std::string>{"`caf\xC3\xA9.png`", "`caf\xE9.png`"}));
}

TEST_F(MarkupFileTest, TheRecordFollowsTheHeadRecordsAndPrecedesTheScene)
{
    manager->TC_Open_Segment("/markup order");
    manager->TC_Open_Segment("Markup");
    manager->TC_Open_Segment("Reviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    auto *toolkit = new HStreamFileToolkit;
    toolkit->SetLogging(true);
    toolkit->SetLogFile("order.log");
    toolkit->SetPrewalkHandler(new TK_Markup_User_Data(view));
    TK_Status status = HTK_Write_Stream_File("order.markup", 0, toolkit);
    delete toolkit;
    manager->TC_Close_Segment();
    manager->TC_Delete_Segment("/markup order");
    EXPECT_EQ(status, TK_Complete);

    std::ifstream in("order.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t header = log.find("0x3B");
    size_t bounding = log.find("0x42");
    size_t compression = log.find("0x5A");
    size_t record = log.find("0x5B");
    size_t scene = log.find("0x28");
    ASSERT_NE(record, std::string::npos) << log;
    EXPECT_LT(header, bounding) << log;
    EXPECT_LT(bounding, compression) << log;
    EXPECT_LT(compression, record) << log;
    EXPECT_LT(record, scene) << log;
    EXPECT_NE(scene, std::string::npos) << log;
}

namespace {

std::vector<char> file_bytes(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path markup_seed_folder()
{
    return fs::path(TOLVAR_SOURCE_DIR) / "fuzz" / "redline" / "markup_seeds";
}

} // namespace

// The seeds of the markup loader's fuzz target: a file the add-in writes
// (a review of the fuzz document's reviewer with a comment whose name is
// taken, one that is not and its reply, and a second reviewer), the same
// file cut short, and a stream whose record ends with a wrong byte. With
// TOLVAR_WRITE_SEEDS set to a folder they are written there; the kept
// seeds load onto a document as their names say.
TEST_F(MarkupFileTest, FuzzSeedsLoadAsTheirNamesSay)
{
    MakeReview("Review1", "Ann");
    TC_Key bob_review = MakeReview("Review2", "Bob");
    TC_Key taken = MakeComment("Comment1-1", 1, "taken");
    TC_Key parent = MakeComment("Comment1-2", 1, "parent");
    TC_Key reply = MakeComment("Comment1-3", 1, "reply");
    TC_Key other = MakeComment("Comment2-1", 2, "other reviewer");
    manager->TC_Open_Segment_By_Key(taken);
    manager->TC_Set_User_Options("commentnumber=1,datetime=1700000000");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(parent);
    manager->TC_Set_User_Options("commentnumber=2,datetime=1700000100");
    manager->TC_Open_Segment("Description");
    manager->TC_Insert_Text(0, 0, 0, EString("parent description"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    std::string parent_path = PathOf(parent).substr(PathOf(model_key).size() + 1);
    manager->TC_Open_Segment_By_Key(reply);
    manager->TC_Set_User_Options(("commentnumber=3,parentpath=\"" + parent_path + "\"").c_str());
    manager->TC_Close_Segment();
    ASSERT_TRUE(SaveMarkup(EString("seed.markup"), EString("All Reviews")));
    std::vector<char> good = file_bytes("seed.markup");
    fs::remove("seed.markup");
    ASSERT_GT(good.size(), 40u);
    // The document the seeds load onto holds what the fuzz target's does:
    // Ann's review and her first comment.
    for (TC_Key key : {parent, reply, other})
        manager->TC_Delete_By_Key(key);
    manager->TC_Delete_Segment(PathOf(bob_review).c_str());
    std::vector<std::pair<std::string, std::vector<char>>> const seeds = {
        {"good.markup", good},
        {"truncated.markup", std::vector<char>(good.begin(), good.begin() + good.size() / 2)},
        {"closing_byte.markup", stream_with(markup_record(2, 0x5C))},
    };
    if (char const *out = std::getenv("TOLVAR_WRITE_SEEDS")) {
        fs::create_directories(out);
        for (auto const &[name, bytes] : seeds)
            ASSERT_TRUE(write_file((fs::path(out) / name).string(), bytes));
    }
    for (auto const &[name, bytes] : seeds) {
        fs::path kept = markup_seed_folder() / name;
        ASSERT_TRUE(fs::exists(kept)) << kept << "; write the seeds with TOLVAR_WRITE_SEEDS";
        EXPECT_EQ(LoadMarkupFile(document, kept.string(), context->GetMessageSink(), nullptr),
                  name == "good.markup")
            << name;
        if (name == "good.markup")
            MergeLoadedMarkup(view, false);
    }
    // The good seed brought Ann's comment whose name is free and its
    // reply, and Bob's review with his comment; her taken one stays hers.
    EXPECT_EQ(Names(sheet_reviews),
              (std::vector<std::string>{"comment1-1", "comment1-2", "comment1-3", "comment2-1"}));
    EXPECT_EQ(TextIn(taken, "Title"), "taken");
    EXPECT_FALSE(MarkupLeft());
}

namespace {

/* The style references of segment. */
int styles_of(ITolvarManager *manager, TC_Key segment)
{
    manager->TC_Open_Segment_By_Key(segment);
    int const count = manager->TC_Show_Existence("style");
    manager->TC_Close_Segment();
    return count;
}

} // namespace

// Markup that is selected (the view's own set), pointed at (a set of the
// markup handlers' kind) or highlighted as a piece of geometry alone is
// saved as it was drawn: the file holds none of the highlights' styles or
// segments, reads back whole and loads onto the document, and every
// highlight is on again once the save has ended.
TEST_F(MarkupFileTest, HighlightedMarkupIsSavedAsDrawnAndStaysHighlighted)
{
    MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1, "first");
    float const box[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    manager->TC_Open_Segment_By_Key(comment);
    TC_Key const selected = manager->TC_KOpen_Segment("rectangle_1");
    manager->TC_Insert_Polyline(5, box);
    manager->TC_Close_Segment();
    TC_Key const hovered = manager->TC_KOpen_Segment("line_2");
    manager->TC_Insert_Line(0, 0, 0, 2, 2, 0);
    manager->TC_Close_Segment();
    TC_Key const cloud = manager->TC_KOpen_Segment("cloud_3");
    TC_Key const piece = manager->TC_KInsert_Polyline(5, box);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    HSelectionSet *own = view->GetSelection();
    if (own == nullptr) {
        own = new HSelectionSet(view);
        own->Init();
        view->SetSelection(own);
    }
    own->Select(selected, 0, nullptr, false);
    ESelectionSet pointer(view);
    pointer.Select(hovered, 0, nullptr, false);
    pointer.Select(piece, 0, nullptr, false);
    ASSERT_EQ(styles_of(manager, selected), 1);
    ASSERT_EQ(styles_of(manager, hovered), 1);
    ASSERT_NE(manager->TC_KShow_Owner_By_Key(piece), cloud) << "the piece sits in a highlight segment";

    ASSERT_TRUE(SaveMarkup(EString("highlighted.markup"), EString("All Reviews")));
    std::vector<std::string> const paths = ReadBack("highlighted.markup");
    for (char const *item : {"/rectangle_1", "/line_2", "/cloud_3"})
        EXPECT_TRUE(Has(paths, item)) << item;
    for (std::string const &path : paths)
        EXPECT_EQ(path.find("vyk"), std::string::npos) << path;
    EXPECT_TRUE(LoadMarkupFile(document, "highlighted.markup", context->GetMessageSink(), nullptr));
    MergeLoadedMarkup(view, false);
    fs::remove("highlighted.markup");

    // The highlights are back on the same items.
    EXPECT_TRUE(own->GetSelectionItemAt(0)->IsHighlighted());
    EXPECT_EQ(styles_of(manager, selected), 1);
    EXPECT_EQ(styles_of(manager, hovered), 1);
    EXPECT_TRUE(pointer.IsHighlightSegment(manager->TC_KShow_Owner_By_Key(piece)));
    EXPECT_EQ(manager->TC_KShow_Owner_By_Key(manager->TC_KShow_Owner_By_Key(piece)), cloud);
    pointer.DeSelectAll();
    own->DeSelectAll();
    EXPECT_EQ(styles_of(manager, selected), 0);
    EXPECT_EQ(manager->TC_KShow_Owner_By_Key(piece), cloud);
}

// A stream the viewer would refuse never replaces a markup file: here a
// highlight made through a set that no save knows of puts a style of the
// style library on the markup. The save says that it failed and the good
// file stays byte for byte, with nothing left beside it. The check reads
// a stream as the loader reads a file: the same verdict and reason for
// that stream, for the good one and for the good one cut short.
TEST_F(MarkupFileTest, AStreamTheViewerWouldRefuseNeverReplacesAGoodFile)
{
    MakeReview("Review1", "Ann");
    TC_Key const comment = MakeComment("Comment1-1", 1, "first");
    float const box[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    manager->TC_Open_Segment_By_Key(comment);
    TC_Key const item = manager->TC_KOpen_Segment("rectangle_1");
    manager->TC_Insert_Polyline(5, box);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    fs::create_directories("refusal");
    std::string const target = "refusal/part.All Reviews.markup";
    ASSERT_TRUE(SaveMarkup(EString(target.c_str()), EString("All Reviews")));
    std::vector<char> const good = file_bytes(target);
    ASSERT_GT(good.size(), 40u);

    HSelectionSet stray(view);
    stray.Init();
    stray.Select(item, 0, nullptr, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveMarkup(EString(target.c_str()), EString("All Reviews")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The markup could not be saved."), std::string::npos);
    EXPECT_EQ(file_bytes(target), good);
    std::vector<std::string> names;
    for (auto const &entry : fs::directory_iterator("refusal"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"part.All Reviews.markup"}));
    EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
    EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1"}));
    EXPECT_EQ(styles_of(manager, item), 1) << "the stray highlight stays";

    // The refused stream, written as it stands.
    {
        MarkupSaveContext save(view, EString("All Reviews"));
        ASSERT_TRUE(save.BuildScratchTree());
        manager->TC_Open_Segment("/include library/scratch");
        manager->TC_UnSet_Visibility();
        manager->TC_UnSet_One_Rendering_Option("attribute lock");
        auto *toolkit = new HStreamFileToolkit;
        toolkit->SetPrewalkHandler(new TK_Markup_User_Data(view));
        EXPECT_EQ(HTK_Write_Stream_File("refusal/refused.markup", 0, toolkit), TK_Complete);
        delete toolkit;
        manager->TC_Close_Segment();
    }
    stray.DeSelectAll();
    std::vector<char> const refused = file_bytes("refusal/refused.markup");
    ASSERT_TRUE(write_file("refusal/short.markup", std::vector<char>(good.begin(), good.begin() + good.size() / 2)));
    struct Case {
        char const *file;
        std::vector<char> bytes;
        bool reads;
        char const *reason;
    } const cases[] = {
        {target.c_str(), good, true, ""},
        {"refusal/refused.markup", refused, false, "not a relative path"},
        {"refusal/short.markup", std::vector<char>(good.begin(), good.begin() + good.size() / 2), false, ""},
    };
    MessageSink *sink = context->GetMessageSink();
    for (Case const &c : cases) {
        std::string const reason = MarkupStreamRefusal(view, std::string(c.bytes.begin(), c.bytes.end()),
                                                       NevraNewMarkupRecordHandler, NevraMarkupRecordFailureText);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.file << ": " << reason;
        EXPECT_EQ(reason.empty(), c.reads) << c.file << ": " << reason;
        sink->ClearMessages();
        EXPECT_EQ(LoadMarkupFile(document, c.file, sink, nullptr), reason.empty()) << c.file;
        if (reason.empty()) {
            MergeLoadedMarkup(view, false);
        } else {
            ASSERT_EQ(sink->Messages().size(), 1u) << c.file;
            EXPECT_EQ(sink->Messages()[0].text, std::string(c.file) + ": " + reason);
        }
        EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/markup check"));
    }
    fs::remove_all("refusal");
}

// A save that cannot reach the disk tells the user and leaves the markup
// file it would replace as it was: on a device that takes no data (which
// a save refuses), and, where the test may mount one, on a full file
// system, both for a save that fails at its close and one that fails at a
// write.
TEST_F(MarkupFileTest, ASaveThatCannotReachTheDiskIsReportedAndKeepsTheOldFile)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "first");
    auto failed_save = [this](std::string const &target) {
        testing::internal::CaptureStderr();
        bool const saved = SaveMarkup(EString(target.c_str()), EString("All Reviews"));
        std::string const shown = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved) << target;
        EXPECT_NE(shown.find("The markup could not be saved."), std::string::npos) << target << ": " << shown;
        // The save's scratch tree went back either way.
        EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
        EXPECT_EQ(Names(sheet_reviews), (std::vector<std::string>{"comment1-1"}));
    };
    failed_save("/dev/full");

    FullFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "this process may not mount a small file system";
    std::string const target = disk.path("part.All Reviews.markup");
    std::vector<char> const old(459, 'o');
    ASSERT_TRUE(write_file(target, old));
    disk.Fill();
    failed_save(target);
    EXPECT_EQ(file_bytes(target), old);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"part.All Reviews.markup"}));

    // Comments enough for a stream of tens of KB, even compressed (titles
    // of letters that do not repeat): the save fails at a write.
    uint32_t seed = 12345;
    for (int i = 2; i < 120; ++i) {
        std::string title;
        for (int k = 0; k < 300; ++k) {
            seed = seed * 1103515245u + 12345u;
            title += static_cast<char>('a' + (seed >> 16) % 26);
        }
        MakeComment(("Comment1-" + std::to_string(i)).c_str(), 1, title.c_str());
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveMarkup(EString(target.c_str()), EString("All Reviews")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The markup could not be saved."), std::string::npos);
    EXPECT_EQ(file_bytes(target), old);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"part.All Reviews.markup"}));

    // With room again the save replaces the file.
    disk.Free();
    EXPECT_TRUE(SaveMarkup(EString(target.c_str()), EString("All Reviews")));
    EXPECT_GT(file_bytes(target).size(), 16u * 1024);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"part.All Reviews.markup"}));
}

// A save onto a file the saver may not write (its own read-only file,
// another user's file) or onto something that is no file (a pipe, which
// would hold the save for ever, a folder) tells the user and leaves it as
// it was; a file that another user lets the saver write, and a writable
// file in a folder that takes no new file, are saved where they are and
// keep their owner. Where the test runs as root, the saver is another
// user; else the cases of another user's files are left out.
TEST_F(MarkupFileTest, ASaveKeepsToWhatTheSaverMayWrite)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "first");
    bool const root = geteuid() == 0;
    std::vector<char> const old(459, 'o');
    std::string const folder = fs::absolute("rights").string();
    struct Case {
        char const *what;
        char const *name;
        bool others;  // the file belongs to another user than the saver
        mode_t file_mode;
        mode_t folder_mode;
        bool saved;
        char const *reason; // what the message says after the name, when not saved
    } const cases[] = {
        {"the saver's read-only file", "own.markup", false, 0444, 0777, false, "own.markup\" is read-only."},
        {"another user's file", "theirs.markup", true, 0644, 0777, false, "theirs.markup\" may not be written by you."},
        {"another user's file the saver may write", "shared.markup", true, 0666, 0777, true, ""},
        {"a writable file in a folder that takes no new file", "fixed.markup", false, 0644, 0555, true, ""},
        {"a pipe", "pipe.markup", false, 0666, 0777, false, "pipe.markup\" is not a regular file."},
        {"a folder", "folder.markup", false, 0777, 0777, false, "folder.markup\" is not a regular file."},
    };
    for (Case const &c : cases) {
        if (c.others && !root)
            continue;
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string const target = folder + "/" + c.name;
        int reader = -1;
        if (std::string(c.what) == "a pipe") {
            ASSERT_EQ(mkfifo(target.c_str(), c.file_mode), 0);
            // A reader, so that a save that opened the pipe would go through
            // rather than wait for one.
            reader = open(target.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else if (std::string(c.what) == "a folder") {
            fs::create_directories(target);
        } else {
            ASSERT_TRUE(write_file(target, old));
        }
        if (!c.others) {
            ASSERT_EQ(lchown(target.c_str(), SavingUser::SaverUid(), SavingUser::SaverGid()), 0) << c.what;
        }
        ASSERT_EQ(chmod(target.c_str(), c.file_mode), 0) << c.what;
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0) << c.what;
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        bool saved = false;
        std::string shown;
        {
            SavingUser saver;
            ASSERT_EQ(saver.switched(), root);
            testing::internal::CaptureStderr();
            saved = SaveMarkup(EString(target.c_str()), EString("All Reviews"));
            shown = testing::internal::GetCapturedStderr();
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(saved, c.saved) << c.what;
        EXPECT_EQ(shown.find("The markup could not be saved.") != std::string::npos, !c.saved) << c.what << ": " << shown;
        if (!c.saved) {
            EXPECT_NE(shown.find(c.reason), std::string::npos) << c.what << ": the message says why: " << shown;
        }
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what << ": the owner stays";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        if (S_ISREG(before.st_mode)) {
            std::vector<char> const now = file_bytes(target);
            if (c.saved) {
                EXPECT_GT(now.size(), 40u) << c.what;
            } else {
                EXPECT_EQ(now, old) << c.what;
            }
        }
        if (reader >= 0) {
            char buffer[64];
            EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "nothing reached the pipe";
            close(reader);
        }
        std::vector<std::string> names;
        for (auto const &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{c.name}) << c.what;
        // The save's scratch tree went back either way.
        EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/scratch"));
    }
    fs::remove_all(folder);
}

// A save into a folder that is not there says so, naming the folder, and
// leaves no folder made.
TEST_F(MarkupFileTest, ASaveIntoAFolderThatIsNotThereSaysSo)
{
    MakeReview("Review1", "Ann");
    MakeComment("Comment1-1", 1, "first");
    std::string const folder = fs::absolute("not_made").string();
    fs::remove_all(folder);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveMarkup(EString((folder + "/inner/review.markup").c_str()), EString("All Reviews")));
    std::string const shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("The markup could not be saved."), std::string::npos) << shown;
    EXPECT_NE(shown.find("The folder \"" + folder + "/inner\" does not exist."), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(folder));
}

// Markup nested as deep as the reader allows, as a chain and as a comb
// (each level with a leaf after the deeper segment), loads below the
// document's "Markup", and the document's close deletes it. Deeper markup
// is refused with the reason, and the document stays as it was.
TEST_F(MarkupFileTest, MarkupNestedToTheCapLoadsAndDeeperMarkupIsRefused)
{
    int const cap = HStreamFileToolkit::Default_Nesting_Limit;
    auto nested = [](int depth, bool comb) {
        Bytes body = markup_record(2, 0x5D);
        for (int i = 0; i < depth; ++i) {
            put8(body, '(');
            put8(body, 1);
            put8(body, comb ? 'c' : 'd');
        }
        for (int i = 0; i < depth; ++i) {
            put8(body, ')');
            if (comb)
                for (int c : {int('('), 4, int('l'), int('e'), int('a'), int('f'), int(')')})
                    put8(body, c);
        }
        return stream_with(body);
    };
    ASSERT_TRUE(write_file("comb.markup", nested(cap - 1, true)));
    ASSERT_TRUE(write_file("chain.markup", nested(cap, false)));
    ASSERT_TRUE(write_file("deeper.markup", nested(100000, false)));
    MessageSink *sink = context->GetMessageSink();
    sink->ClearMessages();

    EXPECT_FALSE(LoadMarkupFile(document, "deeper.markup", sink, nullptr));
    ASSERT_EQ(sink->Messages().size(), 1u);
    EXPECT_NE(sink->Messages()[0].text.find("segments nest past the limit set for this read"), std::string::npos)
        << sink->Messages()[0].text;
    EXPECT_FALSE(MarkupLeft());
    EXPECT_FALSE(TolvarUtils::SegmentExists("/include library/markup load"));

    // Left below the model segment: the document's close deletes them.
    EXPECT_TRUE(LoadMarkupFile(document, "comb.markup", sink, nullptr));
    EXPECT_TRUE(LoadMarkupFile(document, "chain.markup", sink, nullptr));
    EXPECT_TRUE(MarkupLeft());
    EXPECT_EQ(sink->Messages().size(), 1u);
}
