/*
 * The pick text forms: every kind written and read back, reading stopped
 * early or in another process locale, and face forms found again in a
 * scene, moved onto the document's model and never creating segments.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <clocale>
#include <cstring>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/pick_texts.h"
#include "tolvar.h"

namespace {

// Null is mapped to an empty string, as std::string must not be built from a null pointer.
std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* The graphics session of the test program: the thread's context with its
 * manager, from the graphics library's own entry. */
ITolvarManager *manager()
{
    // Kept for the whole run.
    static ViewerApplication *app = new ViewerApplication;
    static ViewerAddIn *graphics = [] {
        app->AttachCurrentThread();
        // RTLD_DEFAULT takes the first symbol of this name in the global search order. If there is
        // none, start is null, manager() returns null and the fixture's ASSERT stops the test.
        auto start = reinterpret_cast<NevraInitAddInFunction>(dlsym(RTLD_DEFAULT, "NevraInitAddIn"));
        return start ? start(app) : nullptr;
    }();
    return graphics ? TolvarUtils::Manager() : nullptr;
}

// p must point to three floats. The checks are not fatal, so all three coordinates are reported
// when several differ.
void expect_point(float const *p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p[0], x);
    EXPECT_FLOAT_EQ(p[1], y);
    EXPECT_FLOAT_EQ(p[2], z);
}

// One record filled for every kind; kind alone decides which fields are written. The values, such
// as 0.25 and 7.125, are exact in binary and need at most three decimals, so six decimals lose
// nothing and texts can be compared exactly.
EPickRecord sample(int kind)
{
    EPickRecord r;
    r.kind = kind;
    float const point[3] = {1.5f, -2, 0.25f};
    std::memcpy(r.point, point, sizeof point);
    float const a[3] = {3, 4, 5}, b[3] = {-6, 7.125f, 8};
    std::memcpy(r.vertex, a, sizeof a);
    std::memcpy(r.endA, a, sizeof a);
    std::memcpy(r.endB, b, sizeof b);
    std::memcpy(r.centre, a, sizeof a);
    std::memcpy(r.rim, b, sizeof b);
    r.diameter = 2.5f;
    r.valueFactor = 0.5f;
    float const axis[3] = {0, 0, 1};
    std::memcpy(r.axis, axis, sizeof axis);
    return r;
}

struct TextCase {
    int kind;
    char const *text;
};

} // namespace

// The numbers follow the kind in a fixed order. A hole, kind 3, has 14: point, centre and rim with
// three each, then diameter, value factor and the three of the axis.
TEST(PickTexts, EachKindWritesItsFieldsWithSixDecimalsAndReadsBack)
{
    TextCase const cases[] = {
        {0, "0"},
        {1, "1 1.500000 -2.000000 0.250000 3.000000 4.000000 5.000000"},
        {2, "2 1.500000 -2.000000 0.250000 3.000000 4.000000 5.000000 -6.000000 7.125000 8.000000"},
        {3, "3 1.500000 -2.000000 0.250000 3.000000 4.000000 5.000000 -6.000000 7.125000 8.000000 2.500000 "
            "0.500000 0.000000 0.000000 1.000000"},
    };
    for (TextCase const &c : cases) {
        SCOPED_TRACE(c.kind);
        EPickRecord const r = sample(c.kind);
        EXPECT_EQ(utf8(WritePickText(r)), c.text);
        EPickRecord const back = ReadPickText(c.text);
        EXPECT_EQ(back.kind, c.kind);
        // Writing the parsed record again compares every field this kind stores without naming
        // them one by one.
        EXPECT_EQ(utf8(WritePickText(back)), c.text);
    }
    // A kind outside 0 to 3 writes as nothing picked.
    EXPECT_EQ(utf8(WritePickText(sample(7))), "0");
}

// Reading stops at the first number that is missing or unreadable. What was read before it is
// kept, and the later fields stay as a new record has them: zeros, and 1 for the value factor.
TEST(PickTexts, ShortOrForeignTextsKeepTheInitialFields)
{
    // A hole cut after its point: everything else as a new record has it.
    EPickRecord const hole = ReadPickText("3 1 2");
    EXPECT_EQ(hole.kind, 3);
    expect_point(hole.point, 1, 2, 0);
    expect_point(hole.centre, 0, 0, 0);
    expect_point(hole.rim, 0, 0, 0);
    expect_point(hole.axis, 0, 0, 0);
    EXPECT_EQ(hole.diameter, 0);
    EXPECT_EQ(hole.valueFactor, 1);
    // A value factor stored as 0 reads as 1.
    EXPECT_EQ(ReadPickText("3 0 0 0 0 0 0 0 0 0 4 0 0 0 1").valueFactor, 1);
    // The value factor is the eleventh number after the kind, here following the diameter 4. Any
    // value but 0 is to be kept as stored.
    EXPECT_EQ(ReadPickText("3 0 0 0 0 0 0 0 0 0 4 0.25 0 0 1").valueFactor, 0.25f);
    // An edge whose second end stops half way.
    EPickRecord const edge = ReadPickText("2 0 0 0 1 2 3 4 x 6");
    expect_point(edge.endA, 1, 2, 3);
    // Reading stops at "x", so only the 4 arrives and the 6 after it is not used.
    expect_point(edge.endB, 4, 0, 0);

    // No number at all, an unknown or a negative kind all read as nothing picked. In "0 5 5 5" the
    // kind is valid but has no fields, so the point stays zero.
    char const *const nothing[] = {"", "#", "x 1 2", "9 1 2 3", "-1", "0 5 5 5"};
    for (char const *text : nothing) {
        SCOPED_TRACE(text);
        EPickRecord const r = ReadPickText(text);
        EXPECT_EQ(r.kind, 0);
        expect_point(r.point, 0, 0, 0);
    }
    EXPECT_EQ(ReadPickText(nullptr).kind, 0);
}

// In the German locale the decimal sign is a comma, so code following the process locale would
// write 1,500000 and stop reading 1.5 at the dot.
TEST(PickTexts, ReadAndWrittenInTheCLocaleWhateverTheProcessLocale)
{
    // setlocale returns null and changes nothing when the locale is not installed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    EPickRecord const r = sample(2);
    std::string const text = utf8(WritePickText(r));
    EPickRecord const back = ReadPickText(text.c_str());
    // The locale belongs to the whole process, so it is put back before the checks and the
    // following tests. Writing and reading are already done by then.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "2 1.500000 -2.000000 0.250000 3.000000 4.000000 5.000000 -6.000000 7.125000 8.000000");
    expect_point(back.point, 1.5f, -2, 0.25f);
    expect_point(back.endB, -6, 7.125f, 8);
}

// The leading model component is replaced by the document's and the rest of the path is kept. It
// matches without regard to case, and only when digits run up to the next slash or the end:
// Model_12/a becomes model_7/a, while model_3x/a stays.
TEST(PickTexts, StoredPathsMoveOntoTheDocumentsModel)
{
    struct Case {
        char const *path;
        char const *expected;
    } const cases[] = {
        {"/include library/model_3/part/body", "/include library/model_7/part/body"},
        {"/include library/model_3", "/include library/model_7"},
        {"/Include Library/Model_12/a", "/include library/model_7/a"},
        // Not a model path of the include library: unchanged.
        {"/x", "/x"},
        {"", ""},
        {"/include library/model_", "/include library/model_"},
        {"/include library/model_x/a", "/include library/model_x/a"},
        {"/include library/model_3x/a", "/include library/model_3x/a"},
        {"/include library/other_3/a", "/include library/other_3/a"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RebasePickPath(c.path, "/include library/model_7"), c.expected);
    }
    EXPECT_TRUE(PathBelowModel("/include library/model_7/part", "/include library/model_7"));
    EXPECT_TRUE(PathBelowModel("/include library/model_7", "/include library/model_7"));
    // A plain prefix comparison would accept model_70, which begins with model_7. The prefix must
    // end at a slash or at the end of the path; the model itself counts as below.
    EXPECT_FALSE(PathBelowModel("/include library/model_70/part", "/include library/model_7"));
    EXPECT_FALSE(PathBelowModel("/x", "/include library/model_7"));
}

// The doubled hash gives an empty part that is dropped, so the points are still the second part.
// Parts missing at the end come back as empty strings.
TEST(PickTexts, FaceTextSplitsAtHashesSkippingEmptyParts)
{
    EFaceText const face = SplitFaceText("4 1 2 3##0 0 0 1 0 0 0 1 0#/a/b#/c");
    EXPECT_EQ(face.head, "4 1 2 3");
    EXPECT_EQ(face.points, "0 0 0 1 0 0 0 1 0");
    EXPECT_EQ(face.ownerPath, "/a/b");
    EXPECT_EQ(face.modelPath, "/c");
    EFaceText const cut = SplitFaceText("4 1 2 3#0 0 0");
    EXPECT_EQ(cut.ownerPath, "");
    EXPECT_EQ(cut.modelPath, "");
}

// Builds a model with one unit square in part/body for each test and deletes it afterwards, so
// that a check for created segments is not misled by an earlier test.
class PickFaceTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = manager();
        ASSERT_NE(m, nullptr);
        model = m->TC_KOpen_Segment("/include library/model_7");
        m->TC_Open_Segment("part/body");
        float const points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        // The corner count 4, then the four point indices; the 5 passed below is the length of
        // this list.
        int32_t const faces[] = {4, 0, 1, 2, 3};
        shell = m->TC_KInsert_Shell(4, points, 5, faces);
        m->TC_Close_Segment();
        m->TC_Close_Segment();
    }
    void TearDown() override
    {
        // m is null when SetUp failed at its ASSERT, and TearDown still runs then.
        if (m)
            m->TC_Delete_Segment("/include library/model_7");
    }
    bool exists(char const *path) { return m->TC_QShow_Existence(path, "self") == 1; }

    ITolvarManager *m = nullptr;
    TC_Key model = -1;
    TC_Key shell = -1;
};

// The stored path is moved from model_3 to model_7 before the search. The three stored points,
// (0,0,0), (1,0,0) and (1,1,0), are the first three corners of the fixture's shell.
TEST_F(PickFaceTexts, AFaceStoredUnderAnotherModelNumberIsFoundUnderTheDocumentsModel)
{
    EFaceRecord const face = ReadFaceText(
        m, "4 0.5 0.5 0#0 0 0 1 0 0 1 1 0#/include library/model_3/part/body#/include library/model_3", model);
    EXPECT_EQ(face.pick.kind, 4);
    expect_point(face.pick.point, 0.5f, 0.5f, 0);
    EXPECT_EQ(face.shell, shell);
    EXPECT_EQ(face.model, model);
    // The stored path itself must not be opened, as opening a segment would create it.
    EXPECT_FALSE(exists("/include library/model_3"));
}

// A written face holds the pick point, the shell's first three points, its owner's path and the
// model's path, but no key. Reading has to find the shell again from path and points.
TEST_F(PickFaceTexts, WrittenFaceReadsBackToItsShellAlsoWhileIsolated)
{
    float const point[3] = {0.25f, 0.5f, 0};
    std::string const text = utf8(WriteFaceText(point, m, shell, EString("/include library/model_7")));
    EXPECT_EQ(text, "4 0.250000 0.500000 0.000000#0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 1.000000 "
                    "1.000000 0.000000#/include library/model_7/part/body#/include library/model_7");
    EXPECT_EQ(ReadFaceText(m, text.c_str(), model).shell, shell);

    // A shell moved into its owner's "temp highlight" segment is stored under
    // the owner and found there again.
    m->TC_Open_Segment("/include library/model_7/part/body/temp highlight");
    // Opening and closing is enough to create the segment that the shell is moved into next.
    m->TC_Close_Segment();
    m->TC_Move_By_Key(shell, "/include library/model_7/part/body/temp highlight");
    EXPECT_EQ(utf8(WriteFaceText(point, m, shell, EString("/include library/model_7"))), text);
    EXPECT_EQ(ReadFaceText(m, text.c_str(), model).shell, shell);
}

// The texts fail in different ways: owners outside the model or only sharing its prefix, a missing
// segment, a path climbing out with "..", a wildcard, points that match no shell (9 9 9 where the
// square has 1 0 0), the "bad face" mark, and texts cut short.
TEST_F(PickFaceTexts, FacesOutsideTheModelOrNotFoundAreBadAndCreateNothing)
{
    char const *const texts[] = {
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/x#/include library/model_3",
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/elsewhere/part/body#/elsewhere",
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/include library/model_7x/a#/include library/model_7x",
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/include library/model_3/new/segment#/include library/model_3",
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/include library/model_3/part/../../model_9#/include library/model_3",
        "4 0 0 0#0 0 0 1 0 0 1 1 0#/include library/model_3/*#/include library/model_3",
        "4 0 0 0#0 0 0 9 9 9 1 1 0#/include library/model_3/part/body#/include library/model_3",
        "4 0 0 0#0 0 0 0 0 0 0 0 0#bad face#/include library/model_3",
        "4 1 2",
        "4",
    };
    for (char const *text : texts) {
        SCOPED_TRACE(text);
        EFaceRecord const face = ReadFaceText(m, text, model);
        // A shell of -1 means not found; the model key is still the document's, so the record
        // stays tied to it.
        EXPECT_EQ(face.shell, -1);
        EXPECT_EQ(face.model, model);
    }
    EXPECT_FALSE(exists("/x"));
    EXPECT_FALSE(exists("/elsewhere"));
    EXPECT_FALSE(exists("/include library/model_7x"));
    EXPECT_FALSE(exists("/include library/model_3"));
    // The owner under model_3 is moved onto model_7 first, so this is where a careless lookup
    // would leave a new segment. Likewise model_9 is where the path with ".." would lead.
    EXPECT_FALSE(exists("/include library/model_7/new"));
    EXPECT_FALSE(exists("/include library/model_9"));

    float const point[3] = {1, 2, 3};
    // Without a shell the pick point is still kept, the nine coordinates are zeros and "bad face"
    // stands in place of the owner, a text that reads back as not found.
    EXPECT_EQ(utf8(WriteFaceText(point, m, -1, EString("/include library/model_7"))),
              "4 1.000000 2.000000 3.000000#0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
              "0.000000 0.000000#bad face#/include library/model_7");
}
