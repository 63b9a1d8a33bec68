// A comment's properties as a reviewer sets them in the window: the built
// nevraviewer with the markup add-in on a document of two boxes under a
// private Xvfb, driven only by the pointer and the keys through XTest and
// read back from the server. Each setting of the Comment Properties dialog
// set alone on a comment with a line sticks, and the next dialog shows it
// as typed; OK with nothing changed keeps the comment's look. A text, a
// cloud with text and a dimension's value are drawn at the height set and
// saved so. Each step's picture is written into the test's folder
// (comment_properties_window_<pid>/, comment_look_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/comment_properties_steps.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/viewer/program/control_text.h"
#include "tests/viewer/program/dialog_fields.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;
using namespace comment_properties;
using x11viewer::Region;

constexpr char kDocument[] = "two_boxes.tsf";

class CommentPropertiesWindowTest : public comment_properties::CommentPropertiesSteps {
protected:
    static void SetUpTestSuite() { SetUpSuite("comment_properties_window"); }

    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        std::remove("two_boxes.markup");
    }

    std::unique_ptr<x11viewer::Session> Start(Point *origin) { return MarkupWindowTest::Start(kDocument, origin); }

    /* The text the dialog's field shows, right of its label `label` on the
     * label's row: whether `value` shows there. */
    static bool FieldShows(Image const &dialog, std::u16string const &label, std::u16string const &value)
    {
        Point const at = find_text(dialog, label, whole(dialog));
        if (at.x < 0)
            return false;
        Rect const row{at.x + 20, at.y - 8, int(dialog.width), at.y + 16};
        return find_text(dialog, value, row).x >= 0;
    }

    /* The dialog opened and read back: its picture once each field of
     * `fields` (label, value) shows its value, or its last picture after a
     * step's wait. The dialog paints its controls one by one, and a label
     * may show before the field beside it is drawn. */
    Window ReadBack(x11viewer::Session &session, Image *picture,
                    std::vector<std::pair<std::u16string, std::u16string>> const &fields)
    {
        Window const dialog = OpenProperties(session, nullptr);
        if (!dialog)
            return 0;
        *picture = session.wait_picture(
            dialog,
            [&](Image const &i) {
                return std::all_of(fields.begin(), fields.end(),
                                   [&](auto const &field) { return FieldShows(i, field.first, field.second); });
            },
            dialog_fields::kStepSeconds);
        return dialog;
    }
};

/* Each setting set alone sticks and the next dialog shows it as typed: a
 * text height of 5 mm reads back as 5; a colour changed alone keeps the
 * line's weight; OK with nothing changed keeps the comment's look (it
 * does not fall back to a new comment's red and weight 1). */
TEST_F(CommentPropertiesWindowTest, EachSettingSetAloneSticksAndOkWithNothingChangedKeepsTheLook)
{
    Point origin;
    auto session = Start(&origin);
    Window const view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    int const line_y = h - 60;
    NewComment(*session, origin);
    ClickTool(*session, origin, kLine);
    session->drag(view, {{w / 5, line_y}, {w * 4 / 5, line_y}});
    Image picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_red, whole(i)).count > 100; });
    Settle(*session);
    int const red_width = column_run(picture, is_red, w / 2, line_y - 10, line_y + 10);
    ASSERT_GE(red_width, 1) << "the line is drawn red";
    ChooseComment(*session);

    // The text height alone: it sticks, and reads back as typed.
    SetProperties(*session, {{kHeightTabs, "5"}}, "p1_height");
    Settle(*session);
    Image dialog;
    ASSERT_NE(ReadBack(*session, &dialog, {{u"Text height (mm):", u"5"}}), 0u);
    save(dialog, "p2_height_read_back");
    EXPECT_TRUE(FieldShows(dialog, u"Text height (mm):", u"5")) << "5 mm reads back as 5";
    EXPECT_FALSE(FieldShows(dialog, u"Text height (mm):", u"4.99999988824")) << "not as the float nearest it";
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));

    // The font alone: it sticks, the height with it.
    SetProperties(*session, {{kFontTabs, "DejaVu Serif"}}, "p3_font");
    Settle(*session);
    ASSERT_NE(ReadBack(*session, &dialog, {{u"Font:", u"DejaVu Serif"}, {u"Text height (mm):", u"5"}}), 0u);
    save(dialog, "p4_font_read_back");
    EXPECT_TRUE(FieldShows(dialog, u"Font:", u"DejaVu Serif")) << "the font set alone is kept";
    EXPECT_TRUE(FieldShows(dialog, u"Text height (mm):", u"5")) << "and the height set before it";
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));

    // The line weight alone, then the colour alone: the line turns yellow
    // and keeps the weight.
    SetProperties(*session, {{kWeightTabs, "5"}}, "p5_weight");
    picture = session->wait_picture(
        view, [&](Image const &i) { return column_run(i, is_red, w / 2, line_y - 10, line_y + 10) > red_width; });
    int const heavy = column_run(picture, is_red, w / 2, line_y - 10, line_y + 10);
    EXPECT_GT(heavy, red_width) << "the weight set alone makes the line heavier";
    SetProperties(*session, {{kGreenTabs, "255"}}, "p6_colour");
    picture = session->wait_picture(view, [&](Image const &i) { return region(i, is_yellow, whole(i)).count > 200; });
    save(session->grab_frame(), "p6_colour");
    EXPECT_EQ(column_run(picture, is_yellow, w / 2, line_y - 10, line_y + 10), heavy)
        << "the colour set alone keeps the weight";

    // OK with nothing changed: the look stays.
    SetProperties(*session, {}, "p7_nothing");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    picture = Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), "p7_nothing");
    EXPECT_EQ(region(picture, is_red, Rect{0, kBelowButtons, w, h}).count, 0) << "the line does not turn red";
    EXPECT_EQ(column_run(picture, is_yellow, w / 2, line_y - 10, line_y + 10), heavy) << "nor thin";
    ASSERT_NE(ReadBack(*session, &dialog, {{u"Font:", u"DejaVu Serif"}, {u"Text height (mm):", u"5"}}), 0u);
    save(dialog, "p8_read_back");
    EXPECT_TRUE(FieldShows(dialog, u"Font:", u"DejaVu Serif")) << "the font stays";
    EXPECT_TRUE(FieldShows(dialog, u"Text height (mm):", u"5")) << "the height stays";
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));
    EXPECT_EQ(session->close(), 0);
}

/* What a comment is given in one Comment Properties dialog, and the colour
 * its markup then shows in. */
struct LookCase {
    char const *name;
    std::vector<Field> fields;
    bool (*ink)(Rgb);
};

/* The text markup written before, drawn after OK at the height set, in
 * the comment's font: its letters as high as 5 mm of the view (the boxes
 * are 20 mm across); a cloud with text made after OK is measured in that
 * font and height and goes around its text; both as drawn after the markup
 * is saved, the program closed and started again and the comment opened. */
class CommentLookTest : public CommentPropertiesWindowTest, public ::testing::WithParamInterface<LookCase> {
protected:
    static void SetUpTestSuite() { SetUpSuite("comment_look_window"); }

    /* A new comment with a red line along the bottom of the view (w x h),
     * the tool left with Escape; the line's row. */
    static int CommentWithALine(x11viewer::Session &session, Point origin, int w, int h)
    {
        NewComment(session, origin);
        ClickTool(session, origin, kLine);
        int const line_y = h - 25;
        session.drag(session.view(), {{w / 5, line_y}, {w * 4 / 5, line_y}});
        session.wait_picture(session.view(), [&](Image const &i) { return region(i, is_red, whole(i)).count > 100; });
        session.key(XK_Escape);
        Settle(session);
        return line_y;
    }
};

bool is_markup_red(Rgb p) { return is_red(p); }
bool is_markup_yellow(Rgb p) { return is_yellow(p); }

TEST_P(CommentLookTest, TheTextAndItsCloudAreDrawnInTheCommentsFontAndHeightAndSavedSo)
{
    LookCase const &c = GetParam();
    std::string const step = std::string(c.name) + "_";
    Point origin;
    auto session = Start(&origin);
    Window view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    ASSERT_GT(w, 500);
    Region const boxes = boxes_of(first);
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";

    // A comment with a line along the bottom and a text above it, in the
    // comment's first look (red, its small default height).
    int const line_y = CommentWithALine(*session, origin, w, h);
    Image const before_text = session->grab_view();
    ClickTool(*session, origin, kText);
    Point const text_at{w / 5, h - 130};
    session->click(view, text_at.x, text_at.y);
    TypeMarkupText(*session, "Ready");
    // The text hangs from the click, above the line.
    Rect const text_area{text_at.x - 20, text_at.y - 20, text_at.x + int(30 * pixels_per_mm), line_y - 5};
    Image picture = session->wait_picture(
        view, [&](Image const &i) { return region(i, is_red, text_area).count > 30; });
    save(session->grab_frame(), step + "1_text");
    ASSERT_GT(region(picture, is_red, text_area).count, 30) << "the text is drawn";
    session->key(XK_Escape);
    Settle(*session);

    // The comment's look set in one dialog: the text is drawn again, at
    // the height set, and stays through a later dialog.
    ChooseComment(*session);
    SetProperties(*session, c.fields, step + "2");
    auto letters = [&](Image const &i) { return region(i, c.ink, text_area); };
    auto text_at_height = [&](Image const &i) {
        Region const r = letters(i);
        return r.count > 200 && r.height() > 3.5 * pixels_per_mm && r.height() < 8 * pixels_per_mm;
    };
    picture = session->wait_still_picture(view, text_at_height, 15);
    save(session->grab_frame(), step + "3_after_ok");
    Region const drawn = letters(picture);
    EXPECT_TRUE(text_at_height(picture)) << "the text at 5 mm: " << drawn.count << " pixels, " << drawn.height()
                                         << " high, 5 mm is " << 5 * pixels_per_mm;
    Image dialog;
    ASSERT_NE(OpenProperties(*session, &dialog), 0u);
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));
    picture = session->wait_still_picture(view, text_at_height, 15);
    EXPECT_TRUE(text_at_height(picture)) << "and after another dialog";

    // A cloud with the same text, made after OK, up left of the middle: its
    // outline lies around a text as wide as the text markup and as high.
    Image const before_cloud = session->grab_view();
    ClickTool(*session, origin, kCloudWithText);
    Point const cloud_at{w / 3, 175};
    session->move(view, cloud_at.x - 20, cloud_at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->click(view, cloud_at.x, cloud_at.y);
    TypeMarkupText(*session, "Ready");
    Rect const cloud_area{0, kBelowButtons, w, text_area.top - 1};
    auto cloud_of = [&](Image const &i) { return region(i, c.ink, cloud_area); };
    picture = session->wait_still_picture(view, [&](Image const &i) { return cloud_of(i).count > 400; }, 15);
    session->key(XK_Escape);
    picture = Settle(*session);
    picture = session->grab_view();
    save(session->grab_frame(), step + "4_cloud");
    Region const cloud = cloud_of(picture);
    // The outline goes around the text with a margin of scallops on each
    // side (a scallop is as large as the text is high).
    auto around_text = [&](Region const &r) {
        return r.width() > drawn.width() + drawn.height() && r.height() > 2 * drawn.height();
    };
    EXPECT_TRUE(around_text(cloud)) << "the cloud " << cloud.width() << " x " << cloud.height() << " around a text "
                                    << drawn.width() << " x " << drawn.height();
    // Its letters start at the click, as a text's do, inside the outline.
    EXPECT_LT(cloud.left, cloud_at.x - drawn.height() / 2) << "the outline left of the letters";
    EXPECT_GT(cloud.right, cloud_at.x + drawn.width() + drawn.height() / 2) << "and right of them";

    // Saved beside the document, the program closed and started again,
    // the comment opened: the text and the cloud as they were drawn.
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);
    session.reset();

    session = Start(&origin);
    view = session->view();
    ChooseComment(*session);
    auto as_drawn = [&](Image const &i) { return text_at_height(i) && around_text(cloud_of(i)); };
    picture = session->wait_still_picture(view, as_drawn, 20);
    save(session->grab_frame(), step + "5_reopened");
    Region const text_again = letters(picture), cloud_again = cloud_of(picture);
    EXPECT_TRUE(as_drawn(picture)) << "reopened: the text " << text_again.width() << " x " << text_again.height()
                                   << " (was " << drawn.width() << " x " << drawn.height() << "), the cloud "
                                   << cloud_again.width() << " x " << cloud_again.height() << " (was "
                                   << cloud.width() << " x " << cloud.height() << ")";
    EXPECT_NEAR(text_again.width(), drawn.width(), 6) << "the text as wide as drawn";
    EXPECT_NEAR(cloud_again.left, cloud.left, 6) << "the cloud where it was drawn";
    EXPECT_NEAR(cloud_again.right, cloud.right, 6);
    ASSERT_NE(ReadBack(*session, &dialog, {{u"Text height (mm):", u"5"}}), 0u);
    save(dialog, step + "6_read_back");
    EXPECT_TRUE(FieldShows(dialog, u"Text height (mm):", u"5")) << "the height kept";
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));
    EXPECT_EQ(session->close(), 0);
}

bool is_white(Rgb p) { return p.r > 235 && p.g > 235 && p.b > 235; }

/* A dimension filed into the comment by the Dimension tool shows its value
 * in a white box; once the comment's look is set, the value is drawn at
 * the comment's text height (its box grows around it), stays drawn through
 * a later dialog, and is drawn so again after the markup is saved, the
 * program closed and started again and the comment opened. */
TEST_P(CommentLookTest, ADimensionsValueIsDrawnAtTheCommentsHeightAndSavedSo)
{
    LookCase const &c = GetParam();
    std::string const step = std::string(c.name) + "_dimension_";
    Point origin;
    auto session = Start(&origin);
    Window view = session->view();
    Image const first = session->grab_view();
    int const w = int(first.width), h = int(first.height);
    Region const boxes = boxes_of(first);
    double const pixels_per_mm = (boxes.right - boxes.left + 1) / 40.0;
    ASSERT_GT(pixels_per_mm, 5.0) << "the boxes fill the view";
    ASSERT_GT(boxes.top - kBelowButtons, int(8 * pixels_per_mm)) << "room above the boxes for the dimension";

    CommentWithALine(*session, origin, w, h);

    // The Dimension tool: the boxes' two top corners, then a click above
    // them places the dimension, and OK in the text dialog takes the value
    // as measured.
    Window const text_dialog = DimensionAbove(*session, origin, boxes, pixels_per_mm);
    ASSERT_NE(text_dialog, 0u);
    ASSERT_NE(dialog_fields::tab_to_next(*session, text_dialog, "OK"), 0u);
    session->key(XK_Return);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Markup Text")) << "OK takes the value";

    // The value's white box above the boxes, and the figures inside it.
    Rect const dimension_area{boxes.left, kBelowButtons, boxes.right + 1, boxes.top - 1};
    auto value_box = [&](Image const &i) { return region(i, is_white, dimension_area); };
    auto figures = [&](Image const &i) {
        Region const box = value_box(i);
        if (box.width() < 10 || box.height() < 6)
            return Region{};
        return region(i, [](Rgb p) { return !is_white(p); },
                      Rect{box.left + 3, box.top + 3, box.right - 2, box.bottom - 2});
    };
    Image picture = session->wait_still_picture(view, [&](Image const &i) { return figures(i).count > 20; }, 15);
    save(session->grab_frame(), step + "1_filed");
    Region const small = figures(picture);
    ASSERT_GT(small.count, 20) << "the value is drawn in its box";

    // The comment's look set: the value is drawn again, at the height set,
    // and stays through a later dialog.
    ChooseComment(*session);
    SetProperties(*session, c.fields, step + "2");
    // Figures stand about 0.7 of a text's height: 3.5 mm for 5 mm.
    auto at_height = [&](Image const &i) {
        Region const r = figures(i);
        return r.count > 200 && r.height() > 2.8 * pixels_per_mm && r.height() < 6 * pixels_per_mm;
    };
    picture = session->wait_still_picture(view, at_height, 15);
    save(session->grab_frame(), step + "3_after_ok");
    Region const drawn = figures(picture), box = value_box(picture);
    EXPECT_TRUE(at_height(picture)) << "the value at 5 mm (figures about 3.5 mm): " << drawn.count << " pixels, " << drawn.height()
                                    << " high, 5 mm is " << 5 * pixels_per_mm << " (" << small.height()
                                    << " before)";
    Image dialog;
    ASSERT_NE(OpenProperties(*session, &dialog), 0u);
    session->key(XK_Escape);
    ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties"));
    picture = session->wait_still_picture(view, at_height, 15);
    EXPECT_TRUE(at_height(picture)) << "and after another dialog";

    // Saved, closed, started again, the comment opened: the value as drawn.
    ASSERT_NO_FATAL_FAILURE(SaveAs(*session, origin, "two_boxes"));
    EXPECT_EQ(session->close(), 0);
    session.reset();
    session = Start(&origin);
    view = session->view();
    ChooseComment(*session);
    picture = session->wait_still_picture(view, at_height, 20);
    save(session->grab_frame(), step + "4_reopened");
    Region const again = figures(picture), box_again = value_box(picture);
    EXPECT_TRUE(at_height(picture)) << "reopened: the value " << again.width() << " x " << again.height() << " (was "
                                    << drawn.width() << " x " << drawn.height() << ")";
    EXPECT_NEAR(box_again.cx(), box.cx(), 6) << "its box where it was";
    EXPECT_NEAR(box_again.cy(), box.cy(), 6);
    EXPECT_EQ(session->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    HeightAloneAndWithAColourAFontAndBold, CommentLookTest,
    ::testing::Values(LookCase{"height", {{kHeightTabs, "5"}}, is_markup_red},
                      LookCase{"together",
                               {{kGreenTabs, "255"}, {kFontTabs, "DejaVu Serif"}, {kHeightTabs, "5"}, {kBoldTabs, ""}},
                               is_markup_yellow}),
    [](::testing::TestParamInfo<LookCase> const &info) { return std::string(info.param.name); });

} // namespace

