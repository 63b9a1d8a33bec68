// Fuzz target: the merge of loaded markup into a document's reviews. The
// input describes the tree a ".markup" file leaves below the model's
// "Markup" (what the loader's own fuzz target can rarely reach through the
// stream's compression): loaded reviews with reviewers and numbers of any
// size, comments with review and comment numbers of any size below chains
// of containers of any depth, options naming their review, a stored
// comment number and a parent. The document opened afresh for every input
// holds one review (Ann's, review 1) and no comment; the loaded reviewers
// are all others, so that no two loaded comments can take one name and
// every comment must arrive: under its loaded review, or under a new
// review of its own when the file lacks its review. The merge runs with
// clashes dropped without asking. Checks, aborting otherwise:
//   - the merge takes at most kBudgetSeconds of the thread's processor
//     time: a merge whose work grows faster than the tree (pathnames
//     read for every comment below a long deep chain) fails here;
//   - the open-segment stack is as deep afterwards as before;
//   - "Markup" does not remain below the model;
//   - every loaded comment is in the document's "SheetReviews"; only
//     where a comment whose number does not fit an int took a new number
//     may a later comment of its review find that name taken and be
//     dropped as a clash, one for each such number, and then the merge
//     names what it dropped to the message sink;
//   - each merged comment is named "comment<r>-<c>" after the review its
//     "review" option names ("reviews/review<r>"), a review of the
//     document with a number that fits an int;
//   - a merged reply whose parent (the comment made before it) arrived
//     too answers that comment: its "parentpath" leads to it below the
//     model, whichever of the two the merge met first.
//
// Input, read a byte at a time (0 when it runs out). A first byte below
// 0xF0: a count of reviews (1 + byte % 6), then per review the index of
// its number in kNumbers; then comments while bytes last, each: the index
// of its review's number (an index past the reviews names a number no
// review has), the index of its comment number, a depth of plain segments
// above its container (byte % 4, times 1 or, with the byte's high bit,
// 40), and flags (stored comment number, parent of the comment before
// it); at most 12 comments. A first byte of 0xF0 or more asks for many
// comments below one long chain: the next byte gives the count of
// comments (16 x (1 + byte % 64)) of one loaded review, the rest of the
// input the names of the chain above their container, a name of 250
// letters for each 250 bytes (at most kLongestChain of them), of letters
// that spell no word the merge looks for.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/frame.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_merge.h"
#include "tolvar.h"
#include "tools/make_sample_tsf/sample_document.h"
#include "fuzz/scene_counts.h"
#include "fuzz/viewer_session.h"

namespace {

/* The numbers names are made with: small ones, the edges of an int and
 * beyond, and numbers no int holds. */
char const *const kNumbers[] = {"1",          "2",           "7",          "0",
                                "2147483646", "2147483647",  "2147483648", "99999999999",
                                "4294967297", "18446744073709551617"};
constexpr size_t kNumberCount = sizeof kNumbers / sizeof kNumbers[0];
/* Texts the core answers are bounded as a program would bound them: the
 * pathnames of comments below a long chain do not fit, so a merge that
 * needs them loses those comments. */
constexpr size_t kTextBound = 1 << 16;
constexpr size_t kLongestChain = 1000;
constexpr size_t kNameLength = 250;
constexpr double kBudgetSeconds = 4.0;

/* The processor time the calling thread has used, in seconds. */
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Session {
    Session()
    {
        bool const started = fuzz_support::start_viewer_session(viewer);
        context = viewer.context;
        // The texts the core answers are bounded as a program merging many
        // would bound them; deep chains' pathnames still fit.
        TC_Define_System_Options(("c string length = " + std::to_string(kTextBound)).c_str());
        sample = "markup_merge_fuzz_" + std::to_string(getpid()) + ".tsf";
        if (!started || !sample_document::write(sample.c_str())) {
            std::fprintf(stderr, "markup merge fuzz: the session did not start\n");
            std::abort();
        }
        documents = new EApplication(context->GetEventSource());
        std::atexit([] { std::remove(session().sample.c_str()); });
    }
    static Session &session();

    fuzz_support::ViewerSession viewer;
    ViewerThreadContext *context = nullptr;
    EApplication *documents = nullptr;
    std::string sample;
};

Session &Session::session()
{
    static Session *s = new Session;
    return *s;
}

class Input {
public:
    Input(uint8_t const *data, size_t size) : mData(data), mSize(size) {}
    bool More() const { return mAt < mSize; }
    uint8_t Next() { return mAt < mSize ? mData[mAt++] : 0; }

private:
    uint8_t const *mData;
    size_t mSize;
    size_t mAt = 0;
};

[[noreturn]] void fail(char const *what, uint8_t const *data, size_t size)
{
    fuzz_support::fail_with_input("markup merge fuzz", what, data, size);
}

std::string pathname(TC_Key key)
{
    static std::vector<char> buffer(kTextBound + 1);
    buffer[0] = '\0';
    TC_Show_Segment(key, buffer.data());
    return buffer.data();
}

/* The last names of the segments the search finds below the open segment. */
std::vector<std::string> found(char const *search)
{
    std::vector<std::string> names;
    static std::vector<char> buffer(kTextBound + 1);
    TC_Begin_Segment_Search(search);
    while (TC_Find_Segment(buffer.data())) {
        std::string const path = buffer.data();
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    TC_End_Segment_Search();
    return names;
}

std::string option(char const *name)
{
    static std::vector<char> buffer(kTextBound + 1);
    buffer[0] = '\0';
    TC_Show_One_User_Option(name, buffer.data());
    std::string value = buffer.data();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

bool fits_int(std::string const &digits)
{
    return digits.size() < 10 || (digits.size() == 10 && digits <= "2147483647");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    bool const many = size > 0 && data[0] >= 0xF0;
    if (size > (many ? 2 + kLongestChain * kNameLength : 4096))
        return 0;
    Session &s = Session::session();
    EDocument *document = fuzz_support::open_sample(s.documents, s.context, s.sample.c_str());
    if (document == nullptr)
        fail("the sample document did not open", data, size);
    TolvarView *view = document->GetView();
    TC_Key const model = document->GetModel()->GetModelKey();
    std::string const model_path = pathname(model);
    std::string const container = pathname(view->GetActiveSheetKey()).substr(model_path.size() + 1);

    // The document's own review.
    TC_Open_Segment_By_Key(model);
    TC_Open_Segment("Reviews/Review1/Info");
    TC_Insert_Text(0, 0, 0, "NAME-Ann");
    TC_Close_Segment();
    TC_Close_Segment();

    // What a file would have loaded.
    Input in(data, size);
    TC_Open_Segment_By_Key(model);
    TC_Open_Segment("Markup");
    size_t expected = 0, renumbered = 0;
    if (many) {
        in.Next();
        size_t const count = 16 * (1 + in.Next() % 64);
        TC_Open_Segment("Reviews/Review3/Info");
        TC_Insert_Text(0, 0, 0, "NAME-Reviewer 3");
        TC_Close_Segment();
        int opened = 0;
        for (; in.More(); ++opened) {
            std::string name;
            // Letters that spell none of "sheet", "config", "comment" and
            // "review": the comments lie in the container they name.
            static char const letters[] = "abdjklpquxyz";
            for (size_t i = 0; i < kNameLength; ++i)
                name += letters[in.Next() % (sizeof letters - 1)];
            TC_Open_Segment(name.c_str());
        }
        TC_Open_Segment((container + "/SheetReviews").c_str());
        for (size_t i = 1; i <= count; ++i) {
            TC_Open_Segment(("comment3-" + std::to_string(i)).c_str());
            TC_Set_User_Options("review=reviews/review3");
            TC_Close_Segment();
        }
        TC_Close_Segment();
        while (opened-- > 0)
            TC_Close_Segment();
        expected = count;
    }
    size_t const reviews = many ? 0 : 1 + in.Next() % 6;
    std::vector<std::string> review_numbers;
    for (size_t i = 0; i < reviews; ++i) {
        std::string const number = kNumbers[in.Next() % kNumberCount];
        bool taken = false;
        for (std::string const &n : review_numbers)
            taken = taken || n == number;
        if (taken)
            continue;
        review_numbers.push_back(number);
        TC_Open_Segment(("Reviews/Review" + number + "/Info").c_str());
        TC_Insert_Text(0, 0, 0, ("NAME-Reviewer " + std::to_string(i)).c_str());
        TC_Close_Segment();
    }
    std::set<std::string> made;
    std::string last_comment;
    TC_Key last_key = -1;
    // Each reply made, with the comment it answers.
    std::vector<std::pair<TC_Key, TC_Key>> replies;
    for (int made_count = 0; in.More() && made_count < 12; ++made_count) {
        uint8_t const which = in.Next();
        std::string const review = which % 8 < review_numbers.size() ? review_numbers[which % 8]
                                                                     : kNumbers[which % kNumberCount];
        std::string const number = kNumbers[in.Next() % kNumberCount];
        uint8_t const depth_byte = in.Next();
        uint8_t const flags = in.Next();
        std::string const name = "comment" + review + "-" + number;
        if (!made.insert(name).second)
            continue;
        ++expected;
        renumbered += !fits_int(number) ? 1 : 0;
        int const depth = (depth_byte % 4) * ((depth_byte & 0x80) ? 40 : 1);
        int opened = 0;
        for (int i = 0; i < depth; ++i, ++opened)
            TC_Open_Segment("chain");
        TC_Key const key = TC_KOpen_Segment((container + "/SheetReviews/" + name).c_str());
        ++opened;
        TC_Set_User_Options(("review=reviews/review" + review).c_str());
        if (flags & 1)
            TC_Set_User_Options(("commentnumber=" + std::string(kNumbers[flags % kNumberCount])).c_str());
        if ((flags & 2) && !last_comment.empty()) {
            TC_Set_User_Options(("parentpath=\"" + container + "/SheetReviews/" + last_comment + "\"").c_str());
            replies.emplace_back(key, last_key);
        }
        while (opened-- > 0)
            TC_Close_Segment();
        last_comment = name;
        last_key = key;
    }
    TC_Close_Segment();
    TC_Close_Segment();

    int32_t const depth = fuzz_support::open_segments();
    MessageSink *sink = s.context->GetMessageSink();
    sink->ClearMessages();
    double const started = thread_seconds();
    MergeLoadedMarkup(view, false);
    if (thread_seconds() - started > kBudgetSeconds)
        fail("the merge took longer than its budget", data, size);
    if (fuzz_support::open_segments() != depth)
        fail("the open-segment depth changed", data, size);

    TC_Open_Segment_By_Key(model);
    if (TolvarUtils::SegmentExists("Markup"))
        fail("\"Markup\" remains", data, size);
    std::vector<std::string> const document_reviews = found("reviews/*");
    std::vector<std::string> const comments = found(".../sheetreviews/*");
    if (comments.size() > expected || comments.size() + renumbered < expected)
        fail("a loaded comment did not arrive, or another did", data, size);
    bool named = false;
    for (MessageSink::Message const &message : sink->Messages())
        named = named || message.kind == nevraview::kMessageMarkupCommentsDropped;
    if (named != (comments.size() < expected))
        fail("the comments dropped are not named, or others are", data, size);
    sink->ClearMessages();
    TC_Close_Segment();
    for (std::string const &review : document_reviews)
        if (review.rfind("review", 0) != 0 || !fits_int(review.substr(6)))
            fail("a review's number does not fit an int", data, size);
    TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    TC_Open_Segment("SheetReviews");
    for (std::string const &comment : comments) {
        TC_Open_Segment(comment.c_str());
        std::string const review = option("review");
        TC_Close_Segment();
        if (review.rfind("reviews/review", 0) != 0) {
            fail("a merged comment names no review", data, size);
        }
        std::string const number = review.substr(14);
        bool known = false;
        for (std::string const &r : document_reviews)
            known = known || r == "review" + number;
        if (!known || comment.rfind("comment" + number + "-", 0) != 0 || !fits_int(number))
            fail("a merged comment is not filed under the review it names", data, size);
    }
    TC_Close_Segment();
    TC_Close_Segment();
    std::string const sheet_reviews = pathname(view->GetActiveSheetKey()) + "/sheetreviews/";
    for (auto const &[reply, parent] : replies) {
        // One that stayed behind went with "Markup".
        if (!TolvarUtils::IsValidSegmentKey(reply) || !TolvarUtils::IsValidSegmentKey(parent) ||
            pathname(reply).rfind(sheet_reviews, 0) != 0 || pathname(parent).rfind(sheet_reviews, 0) != 0)
            continue;
        TC_Open_Segment_By_Key(reply);
        std::string const path = option("parentpath");
        TC_Close_Segment();
        TC_Open_Segment_By_Key(model);
        TC_Key const answered = TolvarUtils::SegmentExists(path.c_str()) ? TC_KOpen_Segment(path.c_str()) : -1;
        if (answered != -1)
            TC_Close_Segment();
        TC_Close_Segment();
        if (answered != parent)
            fail("a merged reply answers another comment than its own parent", data, size);
    }

    // The document closes without its comments, which it would hide one
    // by one.
    TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    TC_Delete_Segment("SheetReviews");
    TC_Close_Segment();
    s.context->GetFrame()->SetCurrentView(nullptr);
    s.documents->CloseDocument(document);
    return 0;
}
