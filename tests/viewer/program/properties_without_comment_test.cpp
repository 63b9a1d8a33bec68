// Comment Properties opened with no comment chosen, in the built program's
// window: the markup beside a document of two boxes holds two comments of
// the reviewer's own review and one of another reviewer's, each of a look
// of its own (colour, line weight, font, effects, text height). With no
// comment chosen in the review tree, the dialog starts from a new
// comment's look; one setting changed in it and OK give that setting to
// every comment of the reviewer's review, each keeping the rest of its
// look, and leave the other reviewer's comment as it was. Checked twice:
// in the window, each comment opened from the review tree after the change
// against the same comment opened in a run before it, and in the markup
// saved after the change, read back in this process.
//
// The markup is made and saved in this process by the add-in, on the same
// two boxes, and loaded by the program as it loads a document's markup.
// The program runs under a private Xvfb, driven only by the pointer and
// the keys through XTest and read back from the server, each key once the
// dialog is ready for it. Each step's picture is written into the test's
// folder (redline_addin_<pid>/properties_without_comment_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/dialog_fields.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/manager/EColor.h"
#include "platform/config/config.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/comment_view.h"
#include "redline/addin/markup_file.h"
#include "redline/addin/redline_hooks.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/markup_read_back.h"
#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;

using dialog_fields::kStepSeconds;

constexpr char kDocument[] = "two_boxes.tsf";
constexpr char kRestyled[] = "restyled";

/* The window tests' steps (the suite's server, probe and toolbar, the
 * program started on a document and held still, a click after the pointer
 * rested, Save Markup As answered) for a test whose fixture is the
 * add-in's own: the markup is made in this process. */
class WindowSteps : public markup_window::MarkupWindowTest {
public:
    using MarkupWindowTest::Rest;
    using MarkupWindowTest::SaveAs;
    using MarkupWindowTest::SetUpSuite;
    using MarkupWindowTest::Start;
    using MarkupWindowTest::TearDownTestSuite;
    static bool Ready() { return ready_; }
    static std::string const &Why() { return why_; }
    static Display *Probe() { return probe_; }
    static markup_toolbar::Toolbar &Toolbar() { return *toolbar_; }

private:
    void TestBody() override {}
};

/* A comment's look: line weight, packed colour (red in the low byte),
 * font face, effects (1 bold, 2 italic), text height in metres. */
struct Look {
    int weight = 0;
    uint32_t color = 0;
    std::string font;
    int effects = 0;
    float size = 0.0f;
    bool operator==(Look const &) const = default;
};

std::ostream &operator<<(std::ostream &out, Look const &look)
{
    char color[16];
    std::snprintf(color, sizeof color, "%06X", look.color);
    return out << "{weight " << look.weight << ", colour " << color << ", font \"" << look.font << "\", effects "
               << look.effects << ", size " << look.size << "}";
}

Rgb rgb_of(uint32_t color) { return Rgb{int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)}; }

/* One comment of the markup: its segment's name, its review and the
 * reviewer of that review, its title in the review tree, its look, and
 * where its markup lies in the plane of the two boxes' front (millimetres,
 * x to the right and y up from the boxes' middle): a line from x = -18 to
 * 18 at line_y, and the text `text` placed at (text_x, text_y), within 9
 * mm above or below it and 26 mm right of it. */
struct MarkupComment {
    char const *name;
    int review;
    char const *reviewer;
    char const *tree_label;
    Look look;
    float line_y;
    float text_x, text_y;
    char const *text;
};

/* Two comments of the reviewer's (Ann's) review, one of Bob's: no two of
 * one weight, colour, font, effects or height. */
MarkupComment const kComments[] = {
    {"Comment1-1", 1, "Ann", "Ann - Comment 1", {3, 0x00FF00FF, "DejaVu Serif", 1, 0.004f}, 17.0f, -18.0f, 4.0f,
     "Alpha"},
    {"Comment1-2", 1, "Ann", "Ann - Comment 2", {5, 0x00008CFF, "DejaVu Sans Mono", 2, 0.006f}, -17.0f, -18.0f, -4.0f,
     "Beta"},
    {"Comment2-1", 2, "Bob", "Bob - Comment 1", {2, 0x00FFFF00, "DejaVu Sans", 0, 0.005f}, -15.0f, 2.0f, 0.0f,
     "Gamma"},
};
constexpr char kMe[] = "Ann";

bool mine(MarkupComment const &c) { return std::string(c.reviewer) == kMe; }

/* One setting changed in the dialog: how many Tabs from the first field
 * (the line weight) reach it and what is typed there (a check box is
 * turned with the space bar: typed empty), and what it gives a look. */
struct Setting {
    char const *name;
    int tabs;
    char const *typed;
    std::function<Look(Look)> applied;
};

/* A setting as the test's failures name it. */
void PrintTo(Setting const &setting, std::ostream *out) { *out << setting.name; }

/* The look of a comment segment as the scene holds it: its line weight,
 * its face colour and, from its text font ("name='courier-GDI-VECTOR-
 * ITALIC', size=0.004 oru, ..."), the face, the effects and the size. */
Look look_of(ITolvarManager *manager, TC_Key comment)
{
    Look look;
    EColor c;
    if (TolvarUtils::GetFaceColor(comment, c))
        look.color = uint32_t(c.GetRedProp() * 255 + 0.5f) | (uint32_t(c.GetGreenProp() * 255 + 0.5f) << 8) |
                     (uint32_t(c.GetBlueProp() * 255 + 0.5f) << 16);
    manager->TC_Open_Segment_By_Key(comment);
    float weight = 0;
    manager->TC_Show_Line_Weight(&weight);
    look.weight = int(weight + 0.5f);
    EString font;
    if (manager->TC_Show_Existence("text font"))
        manager->TC_Show_Text_Font(font);
    manager->TC_Close_Segment();
    std::string const text = font.GetAsUTF8() ? font.GetAsUTF8() : "";
    size_t const name = text.find("name=");
    if (name != std::string::npos) {
        // The core writes a name back between quotes of its own.
        size_t const from = text.find_first_not_of("'\"` (", name + 5);
        size_t const to = text.find_first_of("'\"`,)", from);
        std::string const face = text.substr(from, to - from);
        std::string upper = face;
        for (char &ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        look.effects = (upper.find("-BOLD") != std::string::npos ? 1 : 0) |
                       (upper.find("-ITALIC") != std::string::npos ? 2 : 0);
        look.font = face.substr(0, upper.find("-GDI"));
    }
    size_t const size = text.find("size=");
    if (size != std::string::npos)
        look.size = std::strtof(text.c_str() + size + 5, nullptr);
    return look;
}

/* Where a comment's markup lies in a picture of the view, found from its
 * line (the row with the most pixels of its colour, 36 mm long): the band
 * of rows about the line, the column of its middle, and the box its text
 * lies in. Empty boxes when the picture shows no line. */
struct Placed {
    Rect line_band;
    Rect text_box;
    int line_x = 0;
};

Placed place(Image const &view, MarkupComment const &c, uint32_t ink)
{
    Rgb const colour = rgb_of(ink);
    int best_row = -1, best = 0, left = 0, right = 0;
    for (int y = kBelowButtons; y < int(view.height); ++y) {
        int count = 0, l = int(view.width), r = -1;
        for (int x = 0; x < int(view.width); ++x)
            if (x11viewer::near(x11viewer::pixel(view, x, y), colour, 40)) {
                ++count;
                l = std::min(l, x);
                r = std::max(r, x);
            }
        if (count > best) {
            best = count;
            best_row = y;
            left = l;
            right = r;
        }
    }
    Placed placed;
    if (best_row < 0 || right - left < 100)
        return placed;
    double const per_mm = (right - left + 1) / 36.0, middle = (left + right) / 2.0;
    auto x = [&](double mm) { return int(middle + mm * per_mm + 0.5); };
    auto y = [&](double mm) { return int(best_row + (c.line_y - mm) * per_mm + 0.5); };
    placed.line_x = int(middle);
    placed.line_band = Rect{left - 4, best_row - 20, right + 5, best_row + 21};
    placed.text_box = Rect{x(c.text_x) - 4, y(c.text_y + 9), x(c.text_x + 26), y(c.text_y - 9)};
    return placed;
}

class PropertiesWithoutACommentTest : public addin_test::ReviewSceneTest,
                                      public ::testing::WithParamInterface<Setting> {
protected:
    /* The add-in's folder and settings (reviewer Ann), then a folder of
     * the window tests inside it with the server, the probe and the
     * toolbar; the document the add-in opens there is the two boxes. */
    static void SetUpTestSuite()
    {
        AddInTest::SetUpTestSuite();
        WindowSteps::SetUpSuite("properties_without_comment");
        ASSERT_TRUE(sample_document::write_two_boxes("addin_sample.tsf"));
    }

    static void TearDownTestSuite()
    {
        WindowSteps::TearDownTestSuite();
        AddInTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ReviewSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!WindowSteps::Ready())
            GTEST_SKIP() << "Xvfb cannot start here: " << WindowSteps::Why();
        ASSERT_TRUE(WindowSteps::Toolbar().Read()) << "the markup toolbar of the resource script";
        // The program's reviewer is Ann too, however it finds its settings.
        mkdir("config", 0755);
        std::ofstream("config/profile.ini") << "[Reviewer]\nName=" << kMe << "\n";
        probe_ = WindowSteps::Probe();
    }

    /* The comments of kComments made by the add-in on the two boxes, each
     * given its look as Comment Properties gives a comment one, and saved
     * beside a copy of the document as the program's markup. */
    void WriteMarkup()
    {
        MakeReview("Review1", "Ann");
        MakeReview("Review2", "Bob");
        float const mm = 0.001f;
        // The markup lies in the plane of the boxes' front.
        float const front = sample_document::two_boxes_layout::half;
        int number = 0;
        for (MarkupComment const &c : kComments) {
            TC_Key const key = MakeComment(c.name, c.review);
            ++number;
            manager->TC_Open_Segment_By_Key(key);
            manager->TC_Set_User_Options(
                ("commentnumber=" + std::to_string(number) + ",datetime=" + std::to_string(1700000000 + number))
                    .c_str());
            manager->TC_Open_Segment("line_1");
            float const line[] = {-18 * mm, c.line_y * mm, front, 18 * mm, c.line_y * mm, front};
            manager->TC_Insert_Polyline(2, line);
            manager->TC_Close_Segment();
            manager->TC_Open_Segment("text_1");
            manager->TC_Insert_Text(c.text_x * mm, c.text_y * mm, front, EString(c.text));
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
            // Its view and layers kept, as a new comment's are: opened, it
            // shows the boxes as the document opens.
            CaptureCommentView(view, key);
            CaptureCommentLayers(view, key);
            // A comment's look is set by its own reviewer.
            ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", c.reviewer), platform::Status::Ok);
            ECommentInfo info;
            info.lineWeight = c.look.weight;
            info.color = c.look.color;
            info.fontName = EString(c.look.font.c_str());
            info.fontEffects = c.look.effects;
            info.fontSize = c.look.size;
            Hooks().runApplyCommentInfo(&info, document, key);
            EXPECT_EQ(look_of(manager, key), c.look) << c.name << " as made";
        }
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", kMe), platform::Status::Ok);
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        ASSERT_TRUE(SaveMarkup(EString("two_boxes.markup"), EString("All Reviews")));
        std::remove((std::string(kRestyled) + ".markup").c_str());
    }

    /* The looks of the comments of kComments in a markup file, read back
     * below a segment of this process's own, by comment name. */
    std::map<std::string, Look> ReadBack(std::string const &file)
    {
        std::map<std::string, Look> looks;
        TK_Status const status = markup_read_back::read_markup_into("/markup read back", file.c_str(), view);
        EXPECT_EQ(status, TK_Complete) << file;
        for (MarkupComment const &c : kComments) {
            std::string lower = c.name;
            for (char &ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            manager->TC_Begin_Segment_Search(("/markup read back/.../" + lower).c_str());
            EString found;
            std::vector<std::string> paths;
            while (manager->TC_Find_Segment(found))
                paths.push_back(found.GetAsUTF8());
            manager->TC_End_Segment_Search();
            EXPECT_EQ(paths.size(), 1u) << c.name << " in " << file;
            if (paths.size() != 1)
                continue;
            manager->TC_Open_Segment(paths[0].c_str());
            TC_Key const key = manager->TC_KOpen_Segment(".");
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
            looks[c.name] = look_of(manager, key);
        }
        manager->TC_Delete_Segment("/markup read back");
        return looks;
    }

    /* Where the pane of the review tree lies in the frame: left of the
     * view, below the toolbar band. */
    static Rect Pane(x11viewer::Session &session)
    {
        int const panel_right =
            session.on_screen(session.view(), 0, 0).first - session.on_screen(session.frame(), 0, 0).first;
        int const below_band =
            session.on_screen(session.view(), 0, 0).second - session.on_screen(session.frame(), 0, 0).second;
        return Rect{0, below_band, panel_right, 1 << 20};
    }

    /* The text `text` as the pane's controls draw it, found in the pane
     * (waited for), in bold too where the tree shows an item so (a comment
     * not seen yet); {-1, -1} when it does not show. */
    static Point FindOnPane(x11viewer::Session &session, std::u16string const &text)
    {
        Image const regular = control_text_picture(text), bold = control_text_picture(text, true);
        Point at{-1, -1};
        session.wait_picture(
            session.frame(),
            [&](Image const &i) {
                at = find_control_text(i, regular, Pane(session));
                if (at.x < 0)
                    at = find_control_text(i, bold, Pane(session));
                return at.x >= 0;
            },
            kStepSeconds);
        return at;
    }

    /* Opens the comment from the review tree and answers the view once
     * it shows more than a line's length of pixels in `ink` and holds
     * still; the frame's picture is saved as step. */
    Image OpenAndRead(x11viewer::Session &session, MarkupComment const &c, uint32_t ink, std::string const &step)
    {
        std::u16string const label(c.tree_label, c.tree_label + std::string(c.tree_label).size());
        Point const item = FindOnPane(session, label);
        EXPECT_GE(item.x, 0) << "\"" << c.tree_label << "\" in the review tree";
        if (item.x < 0) {
            save(session.grab_frame(), step);
            return Image{};
        }
        WindowSteps::Rest(session, session.frame(), Point{item.x + 30, item.y + 5});
        Rgb const colour = rgb_of(ink);
        auto inked = [&](Image const &i) {
            return region(i, [&](Rgb p) { return x11viewer::near(p, colour, 40); }).count > 200;
        };
        Image const view = session.wait_still_picture(session.view(), inked, kStepSeconds);
        save(session.grab_frame(), step);
        EXPECT_TRUE(inked(view)) << c.name << " opened: its markup drawn in " << Look{0, ink, "", 0, 0};
        return view;
    }

    Display *probe_ = nullptr;
};

TEST_P(PropertiesWithoutACommentTest, OneSettingGoesToEachOfMyCommentsWhichKeepTheRestAndOthersKeepAll)
{
    Setting const &setting = GetParam();
    std::string const step = std::string(setting.name) + "_";
    ASSERT_NO_FATAL_FAILURE(WriteMarkup());
    std::map<std::string, Look> const saved = ReadBack("two_boxes.markup");
    for (MarkupComment const &c : kComments)
        ASSERT_EQ(saved.count(c.name), 1u) << c.name << " saved";

    // What the comments look like before: each opened in the window alone.
    std::vector<Image> before;
    std::vector<Placed> placed;
    Point origin;
    {
        auto session = WindowSteps().Start(kDocument, &origin);
        for (MarkupComment const &c : kComments) {
            before.push_back(OpenAndRead(*session, c, c.look.color, step + "1_before_" + c.name));
            placed.push_back(place(before.back(), c, c.look.color));
            EXPECT_GT(placed.back().line_band.width(), 0) << c.name << "'s line is drawn";
        }
        EXPECT_EQ(session->close(), 0);
    }

    // Started again, no comment chosen: Properties on the Reviews pane.
    auto session = WindowSteps().Start(kDocument, &origin);
    Point const properties = FindOnPane(*session, u"Properties");
    ASSERT_GE(properties.x, 0) << "the pane's Properties button";
    WindowSteps::Rest(*session, session->frame(), Point{properties.x + 20, properties.y + 5});
    Window const dialog = xsession::wait_for_window(probe_, "Comment Properties", kStepSeconds);
    ASSERT_NE(dialog, 0u) << "Properties with no comment chosen opens the dialog";
    // It starts from a new comment's look: line weight 1.
    Window const weight = xsession::wait_for_control_focus(probe_, dialog, kStepSeconds);
    ASSERT_NE(weight, 0u) << "the dialog's first field takes the keyboard";
    EXPECT_TRUE(xsession::wait_until([&] { return control_text_shows(x11viewer::grab(probe_, weight), u"1"); },
                                     kStepSeconds))
        << "the line weight of a new comment";
    for (int i = 0; i < setting.tabs; ++i)
        ASSERT_NE(dialog_fields::tab_to_next(*session, dialog, setting.name), 0u);
    if (*setting.typed)
        ASSERT_TRUE(dialog_fields::type_into_field(*session, dialog, setting.typed)) << setting.name;
    else
        ASSERT_TRUE(dialog_fields::toggle_check_box(*session, dialog)) << setting.name;
    // The dialog's picture once all of it is drawn.
    Image dialog_picture;
    xsession::wait_until(
        [&] {
            dialog_picture = x11viewer::grab(probe_, dialog);
            return control_text_shows(dialog_picture, u"Text height (mm):") &&
                   control_text_shows(dialog_picture, u"Cancel");
        },
        kStepSeconds);
    save(dialog_picture, step + "2_dialog");
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties", kStepSeconds)) << "OK takes the setting";
    ASSERT_NO_FATAL_FAILURE(WindowSteps::SaveAs(*session, origin, kRestyled));

    // Each comment opened again: mine show the setting and the rest of
    // their looks, Bob's shows as it did.
    std::vector<Look> wanted;
    std::vector<Image> after;
    for (size_t i = 0; i < std::size(kComments); ++i) {
        MarkupComment const &c = kComments[i];
        wanted.push_back(mine(c) ? setting.applied(c.look) : c.look);
        after.push_back(OpenAndRead(*session, c, wanted.back().color, step + "3_after_" + c.name));
    }
    EXPECT_EQ(session->close(), 0);
    session.reset();

    for (size_t i = 0; i < std::size(kComments); ++i) {
        MarkupComment const &c = kComments[i];
        Look const &was = c.look, &now = wanted[i];
        Image const &b = before[i], &a = after[i];
        Placed const &at = placed[i];
        if (a.width == 0 || b.width == 0 || a.width != b.width || a.height != b.height || at.line_x == 0)
            continue;
        SCOPED_TRACE(c.name);
        int const w = int(a.width), h = int(a.height);
        if (!mine(c)) {
            EXPECT_EQ(x11viewer::differing(b, a, 0, kBelowButtons, w, h), 0)
                << "another reviewer's comment shows as it did";
            continue;
        }
        Rgb const old_ink = rgb_of(was.color), new_ink = rgb_of(now.color);
        auto is_old = [&](Rgb p) { return x11viewer::near(p, old_ink, 40); };
        auto is_new = [&](Rgb p) { return x11viewer::near(p, new_ink, 40); };
        Rect const &line = at.line_band, &text = at.text_box;
        int const thick_before = column_run(b, is_old, at.line_x, line.top, line.bottom);
        int const thick_after = column_run(a, is_new, at.line_x, line.top, line.bottom);
        if (now.weight != was.weight) {
            EXPECT_GT(thick_after, thick_before) << "the line drawn heavier at weight " << now.weight;
        } else {
            EXPECT_EQ(thick_after, thick_before) << "the line keeps its weight";
        }
        if (now.color == was.color && now.weight == was.weight) {
            EXPECT_EQ(x11viewer::differing(b, a, line.left, line.top, line.right, line.bottom), 0)
                << "the line shows as it did";
        }
        if (now.color != was.color) {
            EXPECT_EQ(region(a, is_old, line).count + region(a, is_old, text).count, 0)
                << "nothing is left in the comment's old colour";
            EXPECT_GT(region(a, is_new, text).count, 20) << "the text is drawn in the new colour";
        }
        int const text_before = region(b, is_old, text).count, text_after = region(a, is_new, text).count;
        bool const same_font = now.font == was.font && now.effects == was.effects && now.size == was.size;
        if (same_font && now.color == was.color) {
            EXPECT_EQ(x11viewer::differing(b, a, text.left, text.top, text.right, text.bottom), 0)
                << "the text shows as it did";
        } else if (same_font) {
            EXPECT_NEAR(text_after, text_before, text_before / 10 + 2) << "the text keeps its font and height";
        } else if ((now.effects & 1) && !(was.effects & 1)) {
            EXPECT_GT(text_after, text_before + text_before / 10) << "the text drawn bold";
        }
    }
    // My two comments, changed alike, show their lines alike where the
    // weight was the setting.
    if (after[0].width > 0 && after[1].width > 0 && wanted[0].weight == wanted[1].weight &&
        wanted[0].weight != kComments[0].look.weight) {
        auto thick = [&](size_t i) {
            Rgb const ink = rgb_of(wanted[i].color);
            return column_run(after[i], [&](Rgb p) { return x11viewer::near(p, ink, 40); }, placed[i].line_x,
                              placed[i].line_band.top, placed[i].line_band.bottom);
        };
        // A wide line covers one row more or less by where it falls.
        EXPECT_NEAR(thick(0), thick(1), 1) << "both of my lines at the weight set";
    }

    // The markup saved after the change holds the same looks.
    std::map<std::string, Look> const restyled = ReadBack(std::string(kRestyled) + ".markup");
    for (size_t i = 0; i < std::size(kComments); ++i) {
        MarkupComment const &c = kComments[i];
        auto const was = saved.find(c.name), now = restyled.find(c.name);
        if (was == saved.end() || now == restyled.end())
            continue;
        EXPECT_EQ(now->second, mine(c) ? setting.applied(was->second) : was->second)
            << c.name << (mine(c) ? ": the setting, and the rest of its look" : ": another reviewer's, as it was");
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneSetting, PropertiesWithoutACommentTest,
    ::testing::Values(Setting{"line_weight", 0, "7",
                              [](Look l) {
                                  l.weight = 7;
                                  return l;
                              }},
                      // The dialog starts from a new comment's red (255, 0,
                      // 0): green typed in makes the colour yellow.
                      Setting{"colour", 2, "255",
                              [](Look l) {
                                  l.color = 0x0000FFFF;
                                  return l;
                              }},
                      Setting{"bold", 6, "",
                              [](Look l) {
                                  l.effects |= 1;
                                  return l;
                              }}),
    [](::testing::TestParamInfo<Setting> const &info) { return std::string(info.param.name); });

} // namespace
