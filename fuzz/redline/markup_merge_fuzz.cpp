// Fuzz target: the merge of loaded markup into a document's reviews. The
// input describes the tree a ".markup" file leaves below the model's
// "Markup" (what the loader's own fuzz target can rarely reach through the
// stream's compression): loaded reviews with reviewers and numbers of any
// size, comments with review and comment numbers of any size below chains
// of containers of any depth, options naming their review, a stored
// comment number and a parent. The document opened afresh for every input
// holds one review (Ann's, review 1) and no comment; the loaded reviewers
// are all others, so that no two loaded comments can take one name and
// every comment that names a loaded review must arrive. The merge runs
// with clashes dropped without asking. Checks, aborting otherwise:
//   - the open-segment stack is as deep afterwards as before;
//   - "Markup" does not remain below the model;
//   - every loaded comment that names a loaded review is in the
//     document's "SheetReviews", none other is; only where a comment whose
//     number does not fit an int took a new number may a later comment of
//     its review find that name taken and be dropped as a clash, one for
//     each such number;
//   - each merged comment is named "comment<r>-<c>" after the review its
//     "review" option names ("reviews/review<r>"), a review of the
//     document with a number that fits an int.
//
// Input, read a byte at a time (0 when it runs out): a count of reviews
// (1 + byte % 6), then per review the index of its number in kNumbers;
// then comments while bytes last, each: the index of its review's number
// (an index past the reviews names a number no review has), the index of
// its comment number, a depth of plain segments above its container (byte
// % 4, times 1 or, with the byte's high bit, 40), and flags (stored
// comment number, parent of the comment before it); at most 12 comments.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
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
constexpr size_t kTextBound = 1 << 16;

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
    if (size > 4096)
        return 0;
    Session &s = Session::session();
    ITolvarManager *manager = TolvarUtils::Manager();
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
    size_t const reviews = 1 + in.Next() % 6;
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
    size_t expected = 0, renumbered = 0;
    std::set<std::string> made;
    std::string last_comment;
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
        bool named = false;
        for (std::string const &n : review_numbers)
            named = named || n == review;
        expected += named ? 1 : 0;
        renumbered += named && !fits_int(number) ? 1 : 0;
        int const depth = (depth_byte % 4) * ((depth_byte & 0x80) ? 40 : 1);
        int opened = 0;
        for (int i = 0; i < depth; ++i, ++opened)
            TC_Open_Segment("chain");
        TC_Open_Segment((container + "/SheetReviews/" + name).c_str());
        ++opened;
        TC_Set_User_Options(("review=reviews/review" + review).c_str());
        if (flags & 1)
            TC_Set_User_Options(("commentnumber=" + std::string(kNumbers[flags % kNumberCount])).c_str());
        if ((flags & 2) && !last_comment.empty())
            TC_Set_User_Options(("parentpath=\"" + container + "/SheetReviews/" + last_comment + "\"").c_str());
        while (opened-- > 0)
            TC_Close_Segment();
        last_comment = name;
    }
    TC_Close_Segment();
    TC_Close_Segment();

    int32_t const depth = fuzz_support::open_segments();
    MergeLoadedMarkup(view, false);
    if (fuzz_support::open_segments() != depth)
        fail("the open-segment depth changed", data, size);

    TC_Open_Segment_By_Key(model);
    if (TolvarUtils::SegmentExists("Markup"))
        fail("\"Markup\" remains", data, size);
    std::vector<std::string> const document_reviews = found("reviews/*");
    std::vector<std::string> const comments = found(".../sheetreviews/*");
    if (comments.size() > expected || comments.size() + renumbered < expected)
        fail("a loaded comment that names a loaded review did not arrive, or another did", data, size);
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
        if (review.rfind("reviews/review", 0) != 0)
            fail("a merged comment names no review", data, size);
        std::string const number = review.substr(14);
        bool known = false;
        for (std::string const &r : document_reviews)
            known = known || r == "review" + number;
        if (!known || comment.rfind("comment" + number + "-", 0) != 0 || !fits_int(number))
            fail("a merged comment is not filed under the review it names", data, size);
    }
    TC_Close_Segment();
    TC_Close_Segment();

    s.context->GetFrame()->SetCurrentView(nullptr);
    s.documents->CloseDocument(document);
    return 0;
}
