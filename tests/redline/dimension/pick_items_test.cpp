/*
 * The pick items: made from stored texts by the factory, written back the
 * same, and their markers: points and edges drawn and removed, a face's
 * shell isolated while any dimension highlights it.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/pick_items.h"
#include "tolvar.h"

namespace {

// A null from GetAsUTF8 becomes an empty string, because building a std::string from a null
// pointer is undefined.
std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

// Returns the one manager that all tests of the run share, or null when the graphics library could
// not be started. The statics are built on the first call, app before graphics, because the lambda
// attaches the thread and passes app to the entry.
ITolvarManager *manager()
{
    // Kept for the whole run.
    static ViewerApplication *app = new ViewerApplication;
    static ViewerAddIn *graphics = [] {
        app->AttachCurrentThread();
        // The graphics library's entry, from that library: the add-in's
        // library exports one of the same name.
        void *library = dlopen("libTolvarManager.so", RTLD_NOW | RTLD_NOLOAD);
        // With RTLD_NOLOAD dlopen yields a handle only if the library is already in the process.
        // Otherwise library is null, start stays null, and the ASSERT in SetUp reports it.
        auto start = reinterpret_cast<NevraInitAddInFunction>(library ? dlsym(library, "NevraInitAddIn") : nullptr);
        return start ? start(app) : nullptr;
    }();
    return graphics ? TolvarUtils::Manager() : nullptr;
}

// Gives each test a fresh scene: a model holding one square shell in part/body, and a separate
// segment for the markers. The session outlives the tests, so TearDown has to delete both
// segments.
class PickItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = manager();
        ASSERT_NE(m, nullptr);
        model = m->TC_KOpen_Segment("/include library/model_7");
        // Opened inside the model's segment, so the path is relative and two closes are needed
        // below.
        m->TC_Open_Segment("part/body");
        float const points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        // A face is its corner count followed by the point indices, so one square takes 5
        // integers.
        int32_t const faces[] = {4, 0, 1, 2, 3};
        shell = m->TC_KInsert_Shell(4, points, 5, faces);
        m->TC_Close_Segment();
        m->TC_Close_Segment();
        marks = m->TC_KOpen_Segment("/pick marks");
        m->TC_Close_Segment();
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a fatal failure in SetUp, so m can be null here.
        if (!m)
            return;
        m->TC_Delete_Segment("/include library/model_7");
        m->TC_Delete_Segment("/pick marks");
    }
    int count(char const *path, char const *types) { return m->TC_QShow_Existence(path, types); }
    std::string option(char const *path, char const *name)
    {
        EString value;
        m->TC_QShow_One_User_Option(path, name, value);
        return utf8(value);
    }

    ITolvarManager *m = nullptr;
    TC_Key model = -1;
    TC_Key shell = -1;
    TC_Key marks = -1;
};

} // namespace

// Covers full, cut, empty and unknown texts. "3 1 2" fills only x and y of its point; the rest
// keeps its defaults, 0 except the value factor, which is 1. Kind 5 gives an item of kind 0. A
// face stored under model_3 is written back under model_7, the fixture's model, and one whose
// owner is not found becomes "bad face" with zeroed points.
TEST_F(PickItems, TheFactoryMakesTheKindTheTextNamesAndWritesItBackTheSame)
{
    struct Case {
        char const *text;
        int kind;
        char const *written;
    } const cases[] = {
        {"1 1 2 3 4 5 6", 1, "1 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000"},
        {"2 0 0 0 1 1 1 2 2 2", 2, "2 0.000000 0.000000 0.000000 1.000000 1.000000 1.000000 2.000000 2.000000 2.000000"},
        {"3 1 2", 3, "3 1.000000 2.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                     "1.000000 0.000000 0.000000 0.000000"},
        {"0", 0, "0"},
        {"", 0, "0"},
        {"5 1 2 3", 0, "0"},
        {"4 0.5 0.5 0#0 0 0 1 0 0 1 1 0#/include library/model_3/part/body#/include library/model_3", 4,
         "4 0.500000 0.500000 0.000000#0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 1.000000 1.000000 "
         "0.000000#/include library/model_7/part/body#/include library/model_7"},
        {"4 0 0 0#0 0 0 1 0 0 1 1 0#/x#/include library/model_3", 4,
         "4 0.000000 0.000000 0.000000#0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
         "0.000000#bad face#/include library/model_7"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<EPickItem> item(CreatePickFromText(c.text, model));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_FALSE(item->highlighted);
        EXPECT_EQ(utf8(item->ToText()), c.written);
    }
    // Looking for the owner "/x" must not have created it.
    EXPECT_FALSE(count("/x", "self"));
}

TEST_F(PickItems, PointAndEdgeMarkersAreDrawnOnceAndRemoved)
{
    std::unique_ptr<EPickItem> point(CreatePickFromText("1 0 0 0 1 2 3", model));
    point->Highlight(marks, 10);
    // The repeated call must add nothing: the count below stays 3, not 6.
    point->Highlight(marks, 10);
    EXPECT_EQ(count("/pick marks/highlighted points", "lines"), 3);
    EXPECT_TRUE(point->highlighted);
    // The three lines cross at the vertex with e = 10 x 0.35, in the order
    // the core answers them.
    float const e = 3.5f;
    // With e = 3.5 the first diagonal runs from (-2.5, -1.5, 3) to (4.5, 5.5, 3), and the third
    // line runs along z from 6.5 down to -0.5.
    float const expected[3][6] = {{1 - e, 2 - e, 3, 1 + e, 2 + e, 3},
                                  {1 - e, 2 + e, 3, 1 + e, 2 - e, 3},
                                  {1, 2, 3 + e, 1, 2, 3 - e}};
    // One flag per expected line, so the search may return the lines in any order. Within a line
    // the order of the two ends still counts. Together with the count of 3, all flags set means no
    // other line was drawn.
    bool seen[3] = {false, false, false};
    m->TC_Begin_Contents_Search("/pick marks/highlighted points", "lines");
    EString type;
    TC_Key line = -1;
    while (m->TC_Find_Contents(type, &line)) {
        float l[6];
        TC_Show_Line(line, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
        for (int i = 0; i < 3; ++i) {
            bool same = true;
            for (int c = 0; c < 6; ++c)
                same = same && std::fabs(l[c] - expected[i][c]) < 1e-5f;
            seen[i] = seen[i] || same;
        }
    }
    m->TC_End_Contents_Search();
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    point->Unhighlight();
    // The segment itself has to go, not just its lines.
    EXPECT_FALSE(count("/pick marks/highlighted points", "self"));

    std::unique_ptr<EPickItem> edge(CreatePickFromText("2 0 0 0 1 1 1 2 2 2", model));
    edge->Highlight(marks, 1);
    EXPECT_EQ(count("/pick marks/highlighted edges", "lines"), 1);
    edge.reset(); // a highlighted item removes its markers when it goes
    EXPECT_FALSE(count("/pick marks/highlighted edges", "self"));
}

// Two items on the same face share one isolated shell, and a count kept in the scene decides when
// it goes back.
TEST_F(PickItems, AShellHighlightedTwiceStaysIsolatedUntilTheLastLetsGo)
{
    char const *text = "4 0.5 0.5 0#0 0 0 1 0 0 1 1 0#/include library/model_7/part/body#/include library/model_7";
    std::unique_ptr<EPickItem> first(CreatePickFromText(text, model));
    std::unique_ptr<EPickItem> second(CreatePickFromText(text, model));
    ASSERT_EQ(first->shellKey, shell);
    // The second item marks under its own segment, so the first one's face marker can be checked
    // alone.
    TC_Key const other = m->TC_KOpen_Segment("/pick marks/other");
    m->TC_Close_Segment();

    // The segment that isolates the shell carries the shell's key in its name, as does the face
    // marker.
    std::string const temp = "/include library/model_7/part/body/temp highlight " + std::to_string(shell);
    std::string const face = "/pick marks/highlighted face " + std::to_string(shell);
    first->Highlight(marks, 1);
    second->Highlight(other, 1);
    // The count is a user option on the segment, hence compared as text.
    EXPECT_EQ(option(temp.c_str(), "totalhighlights"), "2");
    EXPECT_EQ(count(temp.c_str(), "shells"), 1);
    EXPECT_EQ(count((face + "/face").c_str(), "includes"), 1);
    // Still stored under the shell's own owner.
    EXPECT_EQ(utf8(first->ToText()), "4 0.500000 0.500000 0.000000#0.000000 0.000000 0.000000 1.000000 0.000000 "
                                      "0.000000 1.000000 1.000000 0.000000#/include library/model_7/part/body#"
                                      "/include library/model_7");

    // Takes away the first item's own marker and lowers the count from 2 to 1; the shell stays
    // isolated for the second.
    first->Unhighlight();
    EXPECT_EQ(option(temp.c_str(), "totalhighlights"), "1");
    EXPECT_FALSE(count(face.c_str(), "self"));
    second->Unhighlight();
    EXPECT_FALSE(count(temp.c_str(), "self"));
    // The shell must be back under its owner, having survived the removal of the segment that held
    // it.
    EXPECT_EQ(count("/include library/model_7/part/body", "shells"), 1);
}
