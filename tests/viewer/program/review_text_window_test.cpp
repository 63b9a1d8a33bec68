// The text a reviewer reads in the window: the built nevraviewer with the
// markup add-in on a document of two boxes under a private Xvfb, driven
// only by the pointer and the keys through XTest and read back from the
// server. Characters of any script drawn as typed, a text's height,
// clouds sized to their text, a dimension's value in its box and colour.
// Each step's picture is written into the test's folder
// (review_text_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/comment_properties_steps.h"
#include "tests/platform/x_person.h"
#include "tests/viewer/program/script_keyboard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using namespace comment_properties;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

using Keyboard = x11viewer::ScriptKeyboard;

class ReviewTextWindowTest : public comment_properties::CommentPropertiesSteps {
protected:
    static void SetUpTestSuite() { SetUpSuite("review_text_window"); }

    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        std::remove("two_boxes.markup");
    }

    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }

    /* A text markup of `text` placed with the Text tool at `at` of the
     * view, typed through keyboard, and OK. */
    static void PlaceText(x11viewer::Session &session, Point origin, Keyboard &keyboard, Point at,
                          std::u32string const &text)
    {
        ClickTool(session, origin, kText);
        session.move(session.view(), at.x - 10, at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.click(session.view(), at.x, at.y);
        ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the text dialog";
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        keyboard.type(session, text);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Tab);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.key(XK_Return);
        ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the text";
    }
};

bool is_white(Rgb p) { return p.r > 235 && p.g > 235 && p.b > 235; }
/* The dimension tool's own blue (its value's figures before the comment's
 * colour takes them), not the shaded faces of the boxes. */
bool is_pure_blue(Rgb p) { return p.b > 150 && p.r < 80 && p.g < 80; }

/* The runs of columns of box that hold a pixel `is` accepts, left to
 * right: each the first and last column. */
std::vector<std::pair<int, int>> column_runs(Image const &image, bool (*is)(Rgb), Rect box)
{
    std::vector<std::pair<int, int>> runs;
    int from = -1;
    for (int x = std::max(0, box.left); x <= std::min<int>(box.right, int(image.width)); ++x) {
        bool ink = false;
        for (int y = std::max(0, box.top); x < int(image.width) && !ink && y < std::min<int>(box.bottom, image.height);
             ++y)
            ink = is(x11viewer::pixel(image, x, y));
        if (ink && from < 0)
            from = x;
        if (!ink && from >= 0) {
            runs.emplace_back(from, x - 1);
            from = -1;
        }
    }
    return runs;
}

/* The longest run of pixels `is` accepts along row y of [x0, x1). */
int row_run(Image const &image, bool (*is)(Rgb), int y, int x0, int x1)
{
    int longest = 0, now = 0;
    for (int x = std::max(0, x0); x < std::min<int>(x1, image.width); ++x) {
        now = is(x11viewer::pixel(image, x, y)) ? now + 1 : 0;
        longest = std::max(longest, now);
    }
    return longest;
}

/* Texts of several scripts placed in one comment, one under another, at
 * the size a new comment's text takes: each character is drawn with a face
 * that has it (the CJK ones with the CJK face the setup installs, as wide
 * as they are high) or, where no installed face has it, as a box of its
 * own; none is dropped, none drawn over its neighbour, and no stray mark
 * stands for characters that are missing. */
TEST_F(ReviewTextWindowTest, TextOfEveryScriptIsDrawnWholeWithAFaceThatHasItOrABox)
{
    struct Row {
        char const *name;
        std::u32string text;
    };
    std::vector<Row> const rows = {
        {"latin", U"ABC end"},
        {"cjk_between", U"A日B本C end"},
        {"mixed_head", U"Grüße ĳ Ω —"},
        {"mixed", U"Grüße ĳ Ω — 日本語"},
        {"two", U"AB"},
        {"unassigned_between", U"A\U0000E000B"},
    };
    Point origin;
    auto session = Start(&origin);
    Keyboard keyboard(probe_);
    Image const first = session->grab_view();
    int const w = int(first.width);
    NewComment(*session, origin);
    int constexpr kTop = 80, kStep = 52;
    for (size_t i = 0; i < rows.size(); ++i) {
        PlaceText(*session, origin, keyboard, Point{w / 6, kTop + int(i) * kStep}, rows[i].text);
        session->key(XK_Escape);
        Settle(*session);
    }
    Image const picture = session->grab_view();
    save(session->grab_frame(), "scripts_drawn");
    std::map<std::string, Region> drawn;
    std::map<std::string, std::vector<std::pair<int, int>>> runs;
    for (size_t i = 0; i < rows.size(); ++i) {
        int const y = kTop + int(i) * kStep;
        Rect const band{w / 6 - 12, y - 12, w, y + kStep - 14};
        drawn[rows[i].name] = region(picture, is_red, band);
        runs[rows[i].name] = column_runs(picture, is_red, band);
        ASSERT_GT(drawn[rows[i].name].count, 10) << rows[i].name << " is drawn";
    }
    // The height of the capitals and the ascenders of "ABC end".
    int const high = drawn["latin"].height();
    ASSERT_GE(high, 6);
    EXPECT_EQ(runs["latin"].size(), 6u) << "A, B, C, e, n and d apart";

    // Each CJK character as wide as a square of the text's height, between
    // its neighbours.
    EXPECT_EQ(runs["cjk_between"].size(), 8u) << "A, 日, B, 本, C, e, n and d: none dropped";
    EXPECT_GE(drawn["cjk_between"].width() - drawn["latin"].width(), int(2 * 1.1 * high))
        << "日 and 本 take the room of two CJK characters (" << drawn["cjk_between"].width() << " against "
        << drawn["latin"].width() << ", the text " << high << " high)";
    EXPECT_GE(drawn["mixed"].width() - drawn["mixed_head"].width(), int(3 * 1.1 * high))
        << "日本語 after the dash take the room of three (" << drawn["mixed"].width() << " against "
        << drawn["mixed_head"].width() << ")";
    EXPECT_NEAR(drawn["mixed"].left, drawn["mixed_head"].left, 2) << "the same start";

    // A character no face has: a box between A and B.
    ASSERT_EQ(runs["unassigned_between"].size(), 3u) << "A, the box, B";
    auto const box = runs["unassigned_between"][1];
    int const box_width = box.second - box.first + 1;
    EXPECT_GE(box_width, int(0.3 * high)) << "the box is as wide as a letter";
    Region const box_ink = region(picture, is_red, Rect{box.first, kTop + 4 * kStep - 12, box.second + 1,
                                                        kTop + 6 * kStep - 14});
    EXPECT_GE(box_ink.height(), int(0.6 * high)) << "and nearly as high as the capitals";
    EXPECT_GE(drawn["unassigned_between"].width() - drawn["two"].width(), int(0.4 * high))
        << "A and B stand apart by the box";
    EXPECT_EQ(session->close(), 0);
}

/* The height of the capitals of a text after a comment's look is set: the
 * tallest run of red (or yellow) pixels of an "H" of the text. */
int capitals_high(Image const &image, bool (*is)(Rgb), Rect area) { return region(image, is, area).height(); }

/* The stroke width of "HHH": the widest run along a row a quarter down
 * from the top of the letters, where only the stems cross it. */
int stem_width(Image const &image, bool (*is)(Rgb), Rect area)
{
    Region const letters = region(image, is, area);
    int const y = letters.top + letters.height() / 4;
    return row_run(image, is, y, letters.left, letters.right + 1);
}

/* A text height set alone keeps the face the text is drawn with (the
 * sans, with stems of some weight, not the thin stroked font), and its
 * capitals stand that high in the document's units; a font named then,
 * and bold, keep the height. */
TEST_F(ReviewTextWindowTest, AHeightSetAloneKeepsTheFaceAndCapitalsStandThatHigh)
{
    Point origin;
    auto session = Start(&origin);
    Keyboard keyboard(probe_);
    Image const first = session->grab_view();
    int const w = int(first.width);
    Region const boxes = boxes_of(first);
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";
    NewComment(*session, origin);
    Point const at{w / 6, 80};
    PlaceText(*session, origin, keyboard, at, U"HHH");
    session->key(XK_Escape);
    Settle(*session);
    Rect const area{at.x - 20, at.y - 20, w, boxes.top - 2};
    Image picture = session->grab_view();
    int const small = capitals_high(picture, is_red, area);
    ASSERT_GT(small, 4) << "the text is drawn";
    ChooseComment(*session);

    struct Step {
        char const *name;
        std::vector<Field> fields;
    };
    int heights[3] = {0, 0, 0};
    Step const steps[] = {{"height_alone", {{kHeightTabs, "5"}}},
                          {"font_named", {{kFontTabs, "DejaVu Serif"}}},
                          {"bold", {{kBoldTabs, ""}}}};
    int previous = small;
    for (int i = 0; i < 3; ++i) {
        SetProperties(*session, steps[i].fields, steps[i].name);
        auto changed = [&](Image const &image) {
            if (i == 0)
                return capitals_high(image, is_red, area) > 2 * small;
            return x11viewer::differing(image, picture, area.left, area.top, area.right, area.bottom) > 50;
        };
        picture = session->wait_still_picture(session->view(), changed, 15);
        save(session->grab_frame(), steps[i].name);
        heights[i] = capitals_high(picture, is_red, area);
        int const stem = stem_width(picture, is_red, area);
        EXPECT_GE(stem, std::max(3, int(0.07 * heights[i])))
            << steps[i].name << ": drawn in a face with stems of weight, not the thin stroked font (stem " << stem
            << " pixels, capitals " << heights[i] << ")";
        EXPECT_NEAR(heights[i], 5 * pixels_per_mm, 0.12 * 5 * pixels_per_mm)
            << steps[i].name << ": capitals 5 mm high (" << heights[i] << " pixels, 5 mm is " << 5 * pixels_per_mm
            << ")";
        if (i > 0) {
            EXPECT_NEAR(heights[i], previous, 0.06 * previous) << steps[i].name << " keeps the height";
        }
        previous = heights[i];
    }
    EXPECT_EQ(session->close(), 0);
}

/* A cloud with text made before its comment's look changes goes around
 * its text at the new height; a text edited with a double click and OK
 * has the cloud fitted to it again; each time the text stands inside the
 * outline. */
TEST_F(ReviewTextWindowTest, ACloudIsFittedToItsTextWhenTheTextOrItsLookChanges)
{
    Point origin;
    auto session = Start(&origin);
    Keyboard keyboard(probe_);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width);
    Region const boxes = boxes_of(first);
    NewComment(*session, origin);
    // A cloud with text, its text hanging left of the click.
    ClickTool(*session, origin, kCloudWithText);
    Point const cloud_at{w - 140, kBelowButtons + 90};
    session->move(view, cloud_at.x - 20, cloud_at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, cloud_at.x, cloud_at.y);
    TypeMarkupText(*session, "Fit");
    Rect const area{0, kBelowButtons, w, boxes.top - 2};
    auto ink = [&](Image const &i) { return region(i, is_red, area); };
    Image picture = session->wait_still_picture(view, [&](Image const &i) { return ink(i).count > 100; }, 15);
    session->key(XK_Escape);
    picture = Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "cloud_1_made");
    Region const made = ink(picture);
    ASSERT_GT(made.count, 100) << "the cloud is drawn";

    // The comment's text height set: the cloud grows around the taller
    // text.
    ChooseComment(*session);
    SetProperties(*session, {{kHeightTabs, "4"}}, "cloud_2_height");
    picture = session->wait_still_picture(view, [&](Image const &i) { return ink(i).height() > 2 * made.height(); },
                                          15);
    save(session->grab_frame(), "cloud_2_height");
    Region const taller = ink(picture);
    EXPECT_GT(taller.height(), 2 * made.height())
        << "the cloud grows with its text: " << taller.height() << " against " << made.height();
    EXPECT_GT(taller.width(), 2 * made.width()) << taller.width() << " against " << made.width();
    // The letters of "Fit" lie inside the outline: the outline's scallops
    // leave a margin around them.
    int const inside_top = taller.top + taller.height() / 5, inside_bottom = taller.bottom - taller.height() / 5;
    std::vector<std::pair<int, int>> const rows_runs =
        column_runs(picture, is_red, Rect{taller.left, inside_top, taller.right + 1, inside_bottom});
    ASSERT_GE(rows_runs.size(), 3u) << "the outline's two sides and the letters between them";
    int const letters_high =
        region(picture, is_red, Rect{rows_runs[1].first, inside_top, rows_runs[rows_runs.size() - 2].second + 1,
                                     inside_bottom})
            .height();

    // The text edited: a double click on its letters, a longer text, OK.
    Point letter{-1, -1};
    for (int y = inside_top; y < inside_bottom && letter.x < 0; ++y) {
        for (int x = rows_runs[1].first; x <= rows_runs[1].second && letter.x < 0; ++x) {
            if (is_red(x11viewer::pixel(picture, x, y)))
                letter = Point{x, y};
        }
    }
    ASSERT_GE(letter.x, 0) << "a pixel of the letters";
    session->move(view, letter.x, letter.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->click(view, letter.x, letter.y);
    session->click(view, letter.x, letter.y);
    ASSERT_NE(xsession::wait_for_window(probe_, "Markup Text"), 0u) << "the text dialog of the cloud";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session->key(XK_a, {XK_Control_L});
    session->type("Fit it");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the text";
    // The edited cloud stays chosen: drawn in the highlight's yellow.
    auto drawn = [&](Image const &i) {
        return region(i, [](Rgb p) { return is_red(p) || is_yellow(p); }, area);
    };
    picture = session->wait_still_picture(
        view, [&](Image const &i) { return drawn(i).width() > taller.width() + letters_high / 2; }, 15);
    save(session->grab_frame(), "cloud_3_edited");
    Region const wider = drawn(picture);
    // " it" is wider than half a capital's height.
    EXPECT_GT(wider.width(), taller.width() + letters_high / 2)
        << "the cloud widens with its text: " << wider.width() << " against " << taller.width() << ", letters "
        << letters_high << " high";
    EXPECT_NEAR(wider.height(), taller.height(), 0.15 * taller.height()) << "one line still";
    EXPECT_EQ(session->close(), 0);
}

/* What a comment with a dimension is given in one Comment Properties
 * dialog. */
struct DimensionLook {
    char const *name;
    std::vector<Field> fields;
};

class DimensionLookTest : public ReviewTextWindowTest, public ::testing::WithParamInterface<DimensionLook> {};

/* A dimension filed into a comment: once the comment's look is set to
 * yellow at 5 mm (and bold), its lines, arrows and value are yellow
 * (nothing of its own red and blue is left), and the value's white box
 * holds the figures with a margin as wide after them as before them. */
TEST_P(DimensionLookTest, ADimensionTakesTheCommentsColourAndItsBoxFitsItsValue)
{
    DimensionLook const &look = GetParam();
    std::string const step = std::string("dimension_") + look.name;
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    Region const boxes = boxes_of(first);
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(boxes.top - kBelowButtons, int(8 * pixels_per_mm)) << "room above the boxes for the dimension";
    NewComment(*session, origin);

    // The Dimension tool: the boxes' two top corners, a click above them
    // places it, OK takes the value as measured.
    ASSERT_NE(DimensionAbove(*session, origin, boxes, pixels_per_mm), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session->key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the value";
    session->key(XK_Escape);

    Rect const area{boxes.left - 20, kBelowButtons, boxes.right + 21, boxes.top - 1};
    auto value_box = [&](Image const &i) { return region(i, is_white, area); };
    Image picture = session->wait_still_picture(view, [&](Image const &i) { return value_box(i).count > 50; }, 15);
    save(session->grab_frame(), step + "_1_filed");
    ASSERT_GT(value_box(picture).count, 50) << "the value's box is drawn";

    ChooseComment(*session);
    SetProperties(*session, look.fields, step + "_2_look");
    auto figures = [&](Image const &i) {
        Region const box = value_box(i);
        if (box.width() < 10 || box.height() < 6)
            return Region{};
        return region(i, [](Rgb p) { return !is_white(p); },
                      Rect{box.left + 3, box.top + 3, box.right - 2, box.bottom - 2});
    };
    auto looked = [&](Image const &i) {
        return figures(i).height() > 2.5 * pixels_per_mm && region(i, is_yellow, area).count > 200;
    };
    picture = session->wait_still_picture(view, looked, 15);
    save(session->grab_frame(), step + "_2_look");
    EXPECT_TRUE(looked(picture)) << "the dimension drawn again in the comment's look";
    EXPECT_EQ(region(picture, is_red, area).count, 0) << "no red of the dimension's own is left";
    EXPECT_EQ(region(picture, is_pure_blue, area).count, 0) << "no blue of its own is left";
    Region const box = value_box(picture), digits = figures(picture);
    int const left_margin = digits.left - box.left, right_margin = box.right - digits.right;
    EXPECT_GE(left_margin, 3) << "the figures start inside the box";
    EXPECT_NEAR(right_margin, left_margin, std::max(3, left_margin / 3))
        << "and end inside it with a margin like the one before them (left " << left_margin << ", right "
        << right_margin << " pixels)";
    EXPECT_EQ(session->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    YellowAtFiveMillimetres, DimensionLookTest,
    ::testing::Values(DimensionLook{"regular", {{kGreenTabs, "255"}, {kHeightTabs, "5"}}},
                      DimensionLook{"bold", {{kGreenTabs, "255"}, {kHeightTabs, "5"}, {kBoldTabs, ""}}}),
    [](::testing::TestParamInfo<DimensionLook> const &info) { return std::string(info.param.name); });

} // namespace
