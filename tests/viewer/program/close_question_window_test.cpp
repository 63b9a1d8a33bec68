// Closing the window after markup changed since the last save, as a
// reviewer does it: the built nevraviewer with the markup add-in on a
// document of two boxes under a private Xvfb, driven only by the pointer
// and the keys through XTest and read back from the server. A comment is
// drawn and saved; then, each on the markup the step before saved and the
// program opened again, one change (each kind of markup drawn, each edit:
// a move, a resize by a handle, the comment's properties, its description,
// a reply, a delete) and the frame closed: the program asks whether to
// save, Yes saves, and the markup file read back in this process holds
// every item saved before with the change. A save while the arc tool is
// in the middle of its sweep writes the finished items only and the sweep
// goes on. Each step's picture is written into the test's folder
// (close_question_window_<pid>/).
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/platform/x_person.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"
#include "redline/addin/markup_record.h"
#include "tests/viewer/program/control_text.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using namespace markup_window;

constexpr char kDocument[] = "two_boxes.tsf";
constexpr char kMarkup[] = "two_boxes.markup";
/* Where the markup the program read is kept while the program writes
 * its own. */
constexpr char kBefore[] = "before.markup";

bool is_magenta(Rgb p) { return p.r > 150 && p.g < 100 && p.b > 150; }

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string last_name(std::string const &path)
{
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string owner_of(std::string const &path)
{
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool names_comment(std::string const &path) { return lower(last_name(path)).find("comment") != std::string::npos; }

/* Whether name is that of a markup item: letters, "_" and a number. */
bool names_item(std::string const &name)
{
    size_t const bar = name.rfind('_');
    if (bar == std::string::npos || bar == 0 || bar + 1 == name.size())
        return false;
    return std::all_of(name.begin(), name.begin() + long(bar), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
           std::all_of(name.begin() + long(bar) + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

/* What a markup file holds, as read back into a segment of this process:
 * each item ("<comment>/<item>", the comment's own name and the item's)
 * with the numbers of its geometry (ends of lines, points of polylines,
 * arcs and circles, the place of texts) and the count of its geometry;
 * each comment's subsegment names, its line weight (0 without one) and
 * the texts of its description and its title. */
struct Saved {
    bool read = false;
    std::map<std::string, std::vector<float>> items;
    std::map<std::string, std::set<std::string>> children;
    std::map<std::string, float> weights;
    std::map<std::string, std::string> descriptions;
    std::map<std::string, std::string> titles;

    std::set<std::string> Items() const
    {
        std::set<std::string> names;
        for (auto const &item : items)
            names.insert(item.first);
        return names;
    }
};

/* The text of a text item, its characters below 128 kept. */
std::string text_of(TC_Key key)
{
    int32_t length = 0;
    TC_Show_Text_Length(key, &length);
    std::vector<char> bytes(size_t(std::max(length, 0)) * 4 + 16, 0);
    char encoding[64] = "";
    float x = 0, y = 0, z = 0;
    TC_Show_Text_With_Encoding(key, &x, &y, &z, encoding, bytes.data());
    std::string text;
    std::string const kind = encoding;
    if (kind == "unicode" || kind == "16") {
        auto const *units = reinterpret_cast<uint16_t const *>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 2 && units[i]; ++i)
            if (units[i] < 128)
                text += char(units[i]);
    } else {
        for (char c : bytes) {
            if (!c)
                break;
            if (static_cast<unsigned char>(c) < 128)
                text += c;
        }
    }
    return text;
}

Saved read_markup(std::string const &file)
{
    Saved saved;
    constexpr char kRoot[] = "/markup read back";
    TC_Delete_Segment(kRoot);
    TC_Open_Segment(kRoot);
    auto *toolkit = new HStreamFileToolkit;
    // The add-in's record heads the file.
    toolkit->SetOpcodeHandler('[', new TK_Markup_User_Data(nullptr));
    TK_Status const status = HTK_Read_Stream_File(file.c_str(), toolkit);
    delete toolkit;
    TC_Close_Segment();
    if (status != TK_Complete) {
        TC_Delete_Segment(kRoot);
        return saved;
    }
    saved.read = true;
    std::vector<std::string> paths;
    TC_Begin_Segment_Search("/markup read back/...");
    char found[4096];
    while (TC_Find_Segment(found))
        paths.emplace_back(found);
    TC_End_Segment_Search();
    // The item a segment belongs to: itself, or the nearest owner whose
    // owner is a comment.
    auto item_of = [](std::string path) -> std::string {
        while (!path.empty()) {
            std::string const owner = owner_of(path);
            if (names_comment(owner) && names_item(last_name(path)))
                return last_name(owner) + "/" + last_name(path);
            path = owner;
        }
        return std::string();
    };
    for (std::string const &path : paths) {
        if (names_comment(path)) {
            std::string const comment = last_name(path);
            saved.children[comment];
            TC_Open_Segment(path.c_str());
            float weight = 0;
            if (TC_Show_Existence("line weight") > 0)
                TC_Show_Line_Weight(&weight);
            TC_Close_Segment();
            saved.weights[comment] = weight;
        }
        if (names_comment(owner_of(path)))
            saved.children[last_name(owner_of(path))].insert(last_name(path));
        // Segment names come back in lower case.
        bool const description = lower(last_name(path)) == "description", title = lower(last_name(path)) == "title";
        if ((description || title) && names_comment(owner_of(path))) {
            std::string &text = (description ? saved.descriptions : saved.titles)[last_name(owner_of(path))];
            TC_Begin_Contents_Search(path.c_str(), "text");
            char type[64];
            TC_Key key = -1;
            while (TC_Find_Contents(type, &key))
                text += text_of(key);
            TC_End_Contents_Search();
        }
        std::string const item = item_of(path);
        if (item.empty())
            continue;
        std::vector<float> &numbers = saved.items[item];
        TC_Begin_Contents_Search(path.c_str(), "lines, polylines, circular arcs, circles, text, images, nurbs curves");
        char type[64];
        TC_Key key = -1;
        while (TC_Find_Contents(type, &key)) {
            std::string const kind = type;
            float p[9] = {};
            numbers.push_back(-12345); // one per piece of geometry
            if (kind == "line") {
                TC_Show_Line(key, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
                numbers.insert(numbers.end(), p, p + 6);
            } else if (kind == "polyline") {
                int32_t count = 0;
                TC_Show_Polyline_Count(key, &count);
                std::vector<float> points(size_t(std::max(count, 0)) * 3);
                TC_Show_Polyline(key, &count, points.data());
                numbers.insert(numbers.end(), points.begin(), points.end());
            } else if (kind == "circular arc") {
                TC_Show_Circular_Arc(key, &p[0], &p[3], &p[6]);
                numbers.insert(numbers.end(), p, p + 9);
            } else if (kind == "circle") {
                TC_Show_Circle(key, &p[0], &p[3], &p[6]);
                numbers.insert(numbers.end(), p, p + 9);
            }
        }
        TC_End_Contents_Search();
    }
    TC_Delete_Segment(kRoot);
    return saved;
}

bool same_numbers(std::vector<float> const &a, std::vector<float> const &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f * std::max(1.0f, std::fabs(a[i])))
            return false;
    return true;
}

/* Every item of before is in after with the same geometry, but those
 * named in changed (whose geometry differs) and in gone (no longer
 * there). */
void expect_kept(Saved const &before, Saved const &after, std::set<std::string> const &changed = {},
                 std::set<std::string> const &gone = {})
{
    for (auto const &[name, numbers] : before.items) {
        auto const now = after.items.find(name);
        if (gone.count(name)) {
            EXPECT_EQ(now, after.items.end()) << name << " is deleted";
            continue;
        }
        ASSERT_NE(now, after.items.end()) << name << " is kept";
        if (changed.count(name))
            EXPECT_FALSE(same_numbers(now->second, numbers)) << name << " changed";
        else
            EXPECT_TRUE(same_numbers(now->second, numbers)) << name << " is kept as it was";
    }
}

/* The items of after that before did not have. */
std::vector<std::string> added(Saved const &before, Saved const &after)
{
    std::vector<std::string> names;
    for (auto const &item : after.items)
        if (!before.items.count(item.first))
            names.push_back(item.first);
    return names;
}

long file_size(char const *name)
{
    struct stat st{};
    return stat(name, &st) == 0 ? long(st.st_size) : -1;
}

void write_reviewer(char const *name)
{
    mkdir("config", 0755);
    std::ofstream profile("config/profile.ini");
    profile << "[Reviewer]\nName=" << name << "\n";
}

/* A picture of 48 by 24 pixels, magenta, for the image tool. */
void write_magenta_picture(char const *file)
{
    Image picture;
    picture.width = 48;
    picture.height = 24;
    picture.rgba.assign(size_t(48) * 24 * 4, 255);
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        picture.rgba[i + 1] = 0;
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, file), platform::Status::Ok);
}

class CloseQuestionWindowTest : public markup_window::MarkupWindowTest {
protected:
    static void SetUpTestSuite() { SetUpSuite("close_question_window"); }

    void WriteDocument() override
    {
        ASSERT_TRUE(sample_document::write_two_boxes(kDocument));
        std::remove(kMarkup);
        std::remove(kBefore);
        write_reviewer("Ann");
        write_magenta_picture("magenta.png");
    }

    /* The program on the document, with the size of its view. */
    std::unique_ptr<x11viewer::Session> Open(Point *origin)
    {
        auto session = Start(kDocument, origin);
        Image const view = session->grab_view();
        w = int(view.width);
        h = int(view.height);
        panel_right = session->on_screen(session->view(), 0, 0).first - session->on_screen(session->frame(), 0, 0).first;
        below_band = session->on_screen(session->view(), 0, 0).second - session->on_screen(session->frame(), 0, 0).second;
        return session;
    }

    Rect Pane() const { return Rect{0, below_band, panel_right, 1 << 20}; }

    /* Where text shows in the side panel of frame, (-1, -1) when not. */
    Point PaneText(Image const &frame, std::u16string const &text) const
    {
        return find_control_text(frame, control_text_picture(text), Pane());
    }

    /* Clicks the review tree's comment of title (waiting for it to be
     * listed); where the title shows. */
    Point ChooseComment(x11viewer::Session &session)
    {
        std::u16string const &title = comment_title;
        Point at{-1, -1};
        session.wait_picture(session.frame(), [&](Image const &i) {
            at = PaneText(i, title);
            return at.x >= 0;
        });
        EXPECT_GE(at.x, 0) << "the comment in the review tree";
        if (at.x < 0)
            return at;
        Rest(session, session.frame(), Point{at.x + 30, at.y + 5});
        Settle(session);
        comment_at = at;
        return at;
    }

    /* The item text of the menu of the comment ChooseComment chose, opened
     * by a right click on it in the review tree; the menu's picture saved
     * as step. */
    void FromCommentMenu(x11viewer::Session &session, std::u16string const &text, std::string const &step)
    {
        ASSERT_GE(comment_at.x, 0) << "the comment in the tree";
        session.move(session.frame(), comment_at.x + 30, comment_at.y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.click(session.frame(), comment_at.x + 30, comment_at.y + 5, Button3);
        Window menu = 0;
        Point item{-1, -1};
        ASSERT_TRUE(xsession::wait_until([&] {
            for (Window top : xsession::mapped_children(probe_, DefaultRootWindow(probe_))) {
                if (top == session.frame())
                    continue;
                Image const shown = x11viewer::grab(probe_, top);
                item = find_control_text(shown, control_text_picture(text), Rect{0, 0, int(shown.width), int(shown.height)});
                if (item.x >= 0) {
                    menu = top;
                    return true;
                }
            }
            return false;
        })) << "the comment's menu";
        save(x11viewer::grab(probe_, menu), step);
        Rest(session, menu, Point{item.x + 10, item.y + 5});
    }

    /* A click at `at` of the frame, and the wait until the keyboard moved
     * to another control of the frame (a box clicked into). */
    static void ClickInto(x11viewer::Session &session, Point at)
    {
        Window const before = xsession::focus_window(probe_);
        Rest(session, session.frame(), at);
        xsession::wait_until([&] {
            Window const now = xsession::focus_window(probe_);
            return now != 0 && now != before && xsession::lies_inside(probe_, now, session.frame());
        }, 5);
    }

    /* Waits until the view shows more than least pixels of red in area,
     * holding still; saves the frame as step. */
    void Drawn(x11viewer::Session &session, Rect area, int least, std::string const &step)
    {
        session.move(session.view(), 5, kBelowButtons + 5);
        Image const picture = session.wait_still_picture(
            session.view(), [&](Image const &i) { return region(i, is_red, area).count > least; }, 20);
        save(session.grab_frame(), step);
        EXPECT_GT(region(picture, is_red, area).count, least) << step << ": drawn";
    }

    /* Keeps the markup file the program read aside, so that its next save
     * makes the file anew. */
    static void SetFileAside()
    {
        std::remove(kBefore);
        std::rename(kMarkup, kBefore);
    }

    /* Closes the frame: the question must come (its picture saved as
     * step); Yes, the markup saved under the document's name, the program
     * ends. */
    void CloseAnsweringYes(x11viewer::Session &session, std::string const &step)
    {
        SetFileAside();
        session.ask_close();
        Window const box = xsession::wait_for_window(probe_, x11viewer::Session::kChangedQuestion, 20);
        EXPECT_NE(box, 0u) << step << ": the question before closing";
        if (box == 0) {
            // Closed without a question, or still open: nothing was saved.
            session.wait_end(30, true);
            return;
        }
        // Its question drawn before it is answered.
        Image const asked = session.wait_picture(box, [](Image const &i) {
            return find_control_text(i, control_text_picture(u"Save it before closing?"),
                                     Rect{0, 0, int(i.width), int(i.height)}).x >= 0;
        }, 10);
        save(xsession::screen_picture(probe_), step + "_question");
        EXPECT_GE(find_control_text(asked, control_text_picture(u"Save it before closing?"),
                                    Rect{0, 0, int(asked.width), int(asked.height)}).x, 0) << step;
        session.press_box_button(box, 0);
        ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(session, "two_boxes"));
        EXPECT_EQ(session.wait_end(60), 0) << step << ": saved, the program ends";
    }

    /* A new comment with a line across the upper left (along y 100 from
     * w/8 to 3w/8), drawn until it shows (the frame then written as
     * `step`); the line tool put away with Escape. */
    void CommentWithALine(x11viewer::Session &session, Point origin, std::string const &step)
    {
        NewComment(session, origin);
        ClickTool(session, origin, kLine);
        Drag(session, {{w / 8, 100}, {w * 3 / 8, 100}});
        Drawn(session, Rect{w / 8 - 10, 90, w * 3 / 8 + 10, 111}, 100, step);
        session.key(XK_Escape);
    }

    /* CommentWithALine, saved beside the document (two_boxes.markup). */
    void SavedCommentWithALine(x11viewer::Session &session, Point origin, std::string const &step)
    {
        CommentWithALine(session, origin, step);
        SaveAs(session, origin, "two_boxes");
    }

    /* The first comment with a line across the upper left, saved beside
     * the document; the program closed. What the file holds. */
    Saved FirstSave()
    {
        Point origin;
        auto session = Open(&origin);
        SavedCommentWithALine(*session, origin, "first_line");
        session->ask_close();
        EXPECT_EQ(session->wait_end(30), 0) << "just saved: closed without a question";
        Saved const first = read_markup(kMarkup);
        EXPECT_TRUE(first.read);
        EXPECT_EQ(first.items.size(), 1u) << "the line";
        return first;
    }

    /* One change made on the saved markup: the program opened on it,
     * Comment 1 chosen, the change made by steps, the frame closed and
     * Yes answered; then check compares the file before and after. */
    struct Change {
        char const *name;
        std::function<void(x11viewer::Session &, Point origin)> steps;
        std::function<void(Saved const &before, Saved const &after)> check;
    };

    void RunChanges(std::vector<Change> const &changes)
    {
        Saved before = FirstSave();
        ASSERT_TRUE(before.read);
        for (Change const &change : changes) {
            SCOPED_TRACE(change.name);
            Point origin;
            auto session = Open(&origin);
            ChooseComment(*session);
            change.steps(*session, origin);
            ASSERT_NO_FATAL_FAILURE(CloseAnsweringYes(*session, change.name));
            Saved const after = read_markup(kMarkup);
            ASSERT_TRUE(after.read) << "the markup is saved";
            change.check(before, after);
            before = after;
        }
    }

    /* A drawn item's check: one more item, named after its tool, in the
     * comment; every other item as it was. */
    static std::function<void(Saved const &, Saved const &)> OneMore(std::string const &prefix)
    {
        return [prefix](Saved const &before, Saved const &after) {
            expect_kept(before, after);
            std::vector<std::string> const more = added(before, after);
            ASSERT_EQ(more.size(), 1u) << "one item more";
            EXPECT_EQ(last_name(more[0]).rfind(prefix, 0), 0u) << more[0];
        };
    }

    int w = 0, h = 0, panel_right = 0, below_band = 0;
    /* How the review tree lists the first comment, and where the last
     * ChooseComment found it (chosen, it shows light on dark). */
    std::u16string comment_title = u"Ann - Comment 1";
    Point comment_at{-1, -1};
};

TEST_F(CloseQuestionWindowTest, EachKindOfMarkupDrawnAfterASaveIsAskedForAndSaved)
{
    std::vector<Change> const changes{
        {"line",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kLine);
             Drag(s, {{w / 8, 130}, {w * 3 / 8, 130}});
             Drawn(s, Rect{w / 8 - 10, 120, w * 3 / 8 + 10, 141}, 100, "kind_line");
         },
         OneMore("line_")},
        {"rectangle",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kRectangle);
             Drag(s, {{w / 2 - 40, 80}, {w / 2 + 60, 140}});
             Drawn(s, Rect{w / 2 - 50, 70, w / 2 + 70, 150}, 200, "kind_rectangle");
         },
         OneMore("rectangle_")},
        {"circle",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kCircle);
             Drag(s, {{w - 80, 115}, {w - 45, 115}});
             Drawn(s, Rect{w - 130, 65, w - 30, 165}, 100, "kind_circle");
         },
         OneMore("circle_")},
        {"arc",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kArc);
             Point const c{w * 3 / 4 - 10, 160};
             int const r = 40;
             s.click(s.view(), c.x, c.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             s.move(s.view(), c.x + r / 2, c.y);
             s.click(s.view(), c.x + r, c.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             for (int step = 1; step <= 12; ++step) {
                 double const a = step * 3.14159265 / 24;
                 s.move(s.view(), c.x + int(std::lround(r * std::cos(a))), c.y - int(std::lround(r * std::sin(a))));
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             s.click(s.view(), c.x, c.y - r);
             Drawn(s, Rect{c.x - 8, c.y - r - 8, c.x + r + 8, c.y + 4}, 30, "kind_arc");
         },
         OneMore("arc_")},
        {"curve",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kCurve);
             int const y = h - 130, x = w / 10;
             std::vector<std::pair<int, int>> const strokes{{x, y}, {x + 40, y + 40}, {x + 80, y}, {x + 120, y + 40}};
             for (size_t k = 1; k < strokes.size(); ++k)
                 Drag(s, {strokes[k - 1], strokes[k]});
             s.click(s.view(), x + 60, y - 40);
             Drawn(s, Rect{x - 15, y - 15, x + 135, y + 55}, 80, "kind_curve");
         },
         OneMore("curve_")},
        {"cloud",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kCloud);
             Rect const cloud{w / 2 - 60, h - 150, w / 2 + 80, h - 95};
             Drag(s, {{cloud.left, cloud.bottom}, {cloud.right, cloud.top}});
             Drawn(s, Rect{cloud.left - 25, cloud.top - 25, cloud.right + 25, cloud.bottom + 25}, 200, "kind_cloud");
         },
         OneMore("cloud_")},
        {"text",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kText);
             Point const at{w / 10, h - 60};
             s.click(s.view(), at.x, at.y);
             ASSERT_NO_FATAL_FAILURE(TypeMarkupText(s, "Ready"));
             Drawn(s, Rect{at.x - 10, at.y - 40, at.x + 200, at.y + 50}, 30, "kind_text");
         },
         OneMore("text_")},
        {"text with leader",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kTextWithLeader);
             Point const tip{w / 8, 165}, text{w / 8 + 110, 165};
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             s.move(s.view(), tip.x - 10, tip.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             s.click(s.view(), tip.x, tip.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             s.move(s.view(), text.x - 20, text.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             s.click(s.view(), text.x, text.y);
             ASSERT_NO_FATAL_FAILURE(TypeMarkupText(s, "Lead"));
             Drawn(s, Rect{tip.x - 5, tip.y - 12, text.x + 120, tip.y + 22}, 30, "kind_leader");
         },
         OneMore("text_")},
        {"cloud with text",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kCloudWithText);
             Point const at{w - 90, h - 110};
             s.move(s.view(), at.x - 20, at.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             s.click(s.view(), at.x, at.y);
             ASSERT_NO_FATAL_FAILURE(TypeMarkupText(s, "OK"));
             Drawn(s, Rect{at.x - 120, at.y - 60, w, h}, 150, "kind_cloud_text");
         },
         OneMore("cloud_")},
        {"image",
         [&](x11viewer::Session &s, Point origin) {
             ClickTool(s, origin, kImage);
             Window const chooser = xsession::wait_for_window(probe_, "Open");
             ASSERT_NE(chooser, 0u) << "the image chooser";
             ASSERT_NE(xsession::wait_for_control_focus(probe_, chooser), 0u) << "the chooser takes the keyboard";
             s.type("magenta.png");
             s.key(XK_Return);
             ASSERT_TRUE(xsession::wait_gone(probe_, "Open"));
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             Point const at{w / 2 + 10, h - 40};
             s.move(s.view(), at.x - 20, at.y);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             s.click(s.view(), at.x, at.y);
             s.move(s.view(), 5, kBelowButtons + 5);
             Image const picture = s.wait_still_picture(
                 s.view(), [&](Image const &i) { return region(i, is_magenta, Rect{at.x - 40, at.y - 30, at.x + 40, at.y + 30}).count > 400; }, 20);
             save(s.grab_frame(), "kind_image");
             EXPECT_GT(region(picture, is_magenta, Rect{at.x - 40, at.y - 30, at.x + 40, at.y + 30}).count, 400)
                 << "the picture is placed";
         },
         OneMore("image_")},
    };
    RunChanges(changes);
}

TEST_F(CloseQuestionWindowTest, EachEditAfterASaveIsAskedForAndSaved)
{
    // The first comment's line lies at y 100 from w/8 to 3w/8.
    auto line_middle = [&] { return Point{w / 4, 100}; };
    std::string line_item;
    auto handles_at = [&](Image const &i, Point p) {
        return region(i, is_handle, Rect{p.x - 6, p.y - 6, p.x + 7, p.y + 7}).count > 6;
    };
    auto select_line = [&](x11viewer::Session &s, Point at, Point handle, char const *step) {
        Rest(s, s.view(), at);
        Image const picture = s.wait_still_picture(s.view(), [&](Image const &i) { return handles_at(i, handle); }, 15);
        save(s.grab_frame(), step);
        EXPECT_TRUE(handles_at(picture, handle)) << "the line shows its handles";
    };
    auto the_line = [&](Saved const &saved) {
        for (auto const &item : saved.items)
            if (last_name(item.first).rfind("line_", 0) == 0)
                return item.first;
        return std::string();
    };
    std::vector<Change> const changes{
        {"move",
         [&](x11viewer::Session &s, Point) {
             Point const m = line_middle();
             select_line(s, m, Point{w * 3 / 8, 100}, "edit_move_selected");
             Drag(s, {{m.x, m.y}, {m.x + 20, m.y + 25}});
             Image const picture = s.wait_still_picture(
                 s.view(), [&](Image const &i) { return handles_at(i, Point{w * 3 / 8 + 20, 125}); }, 15);
             save(s.grab_frame(), "edit_move");
             EXPECT_TRUE(handles_at(picture, Point{w * 3 / 8 + 20, 125})) << "the line moved";
         },
         [&](Saved const &before, Saved const &after) {
             line_item = the_line(before);
             ASSERT_FALSE(line_item.empty());
             expect_kept(before, after, {line_item});
             EXPECT_TRUE(added(before, after).empty());
         }},
        {"resize",
         [&](x11viewer::Session &s, Point) {
             // Moved 20 right and 25 down: its right end is the handle.
             Point const end{w * 3 / 8 + 20, 125}, middle{w / 4 + 20, 125};
             select_line(s, middle, end, "edit_resize_selected");
             // Up and out, far enough from the horizontal not to snap to it.
             Point const to{end.x + 40, end.y - 50};
             Drag(s, {{end.x, end.y}, {to.x, to.y}});
             Image const picture =
                 s.wait_still_picture(s.view(), [&](Image const &i) { return handles_at(i, to); }, 15);
             save(s.grab_frame(), "edit_resize");
             EXPECT_TRUE(handles_at(picture, to)) << "the end dragged";
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after, {line_item});
             EXPECT_TRUE(added(before, after).empty());
         }},
        {"properties",
         [&](x11viewer::Session &s, Point) {
             Image const shown = Settle(s);
             Point const button = PaneText(shown, u"Properties");
             ASSERT_GE(button.x, 0) << "the pane's Properties button";
             Rest(s, s.frame(), Point{button.x + 20, button.y + 5});
             Window const dialog = xsession::wait_for_window(probe_, "Comment Properties");
             ASSERT_NE(dialog, 0u) << "the Comment Properties dialog";
             // The first field, the line weight, takes the keyboard.
             ASSERT_NE(xsession::wait_for_control_focus(probe_, dialog), 0u) << "the dialog takes the keyboard";
             s.type("4");
             Image const typed = s.wait_picture(dialog, [&](Image const &i) {
                 return find_control_text(i, control_text_picture(u"4"), Rect{0, 0, int(i.width), 40}).x >= 0;
             }, 10);
             save(typed, "edit_properties_dialog");
             s.key(XK_Return);
             ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties")) << "OK";
             save(Settle(s), "edit_properties");
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after);
             ASSERT_EQ(after.weights.size(), before.weights.size());
             for (auto const &[comment, weight] : after.weights) {
                 EXPECT_NE(before.weights.at(comment), 4.0f);
                 EXPECT_EQ(weight, 4.0f) << comment << ": the weight set";
             }
         }},
        {"description",
         [&](x11viewer::Session &s, Point) {
             Image const frame = Settle(s);
             // The description box: the lowest part of the pane.
             Point const box{panel_right / 2, int(frame.height) - 40};
             ClickInto(s, box);
             s.key(XK_End, {XK_Control_L});
             s.type("Checked twice");
             Image const typed = s.wait_picture(s.frame(), [&](Image const &i) { return PaneText(i, u"Checked twice").x >= 0; });
             save(typed, "edit_description");
             EXPECT_GE(PaneText(typed, u"Checked twice").x, 0) << "typed into the description";
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after);
             ASSERT_EQ(after.descriptions.size(), 1u);
             EXPECT_NE(after.descriptions.begin()->second.find("Checked twice"), std::string::npos)
                 << after.descriptions.begin()->second;
         }},
        {"rename",
         [&](x11viewer::Session &s, Point) {
             // The comment's menu in the review tree, Rename, a new title
             // typed over the old and Return.
             Window const tree_focus = xsession::focus_window(probe_);
             ASSERT_NO_FATAL_FAILURE(FromCommentMenu(s, u"Rename", "edit_rename_menu"));
             // The title's edit box takes the keyboard.
             ASSERT_NE(xsession::wait_for_focus_to_leave(probe_, s.frame(), tree_focus, 10), 0u)
                 << "the title is edited";
             s.type("Gear check");
             s.key(XK_Return);
             Image const renamed = s.wait_picture(s.frame(), [&](Image const &i) { return PaneText(i, u"Gear check").x >= 0; });
             save(renamed, "edit_rename");
             EXPECT_GE(PaneText(renamed, u"Gear check").x, 0) << "the tree shows the new title";
             comment_title = u"Gear check";
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after);
             ASSERT_EQ(after.titles.size(), 1u);
             EXPECT_NE(after.titles.begin()->second.find("Gear check"), std::string::npos)
                 << after.titles.begin()->second;
         }},
        {"reply",
         [&](x11viewer::Session &s, Point) {
             // Reply from the comment's menu in the review tree.
             ASSERT_NO_FATAL_FAILURE(FromCommentMenu(s, u"Reply", "edit_reply_menu"));
             Image const frame = Settle(s);
             save(frame, "edit_reply");
             // What the reply says.
             Point const box{panel_right / 2, int(frame.height) - 40};
             ClickInto(s, box);
             s.type("Agreed");
             Image const typed = s.wait_picture(s.frame(), [&](Image const &i) { return PaneText(i, u"Agreed").x >= 0; });
             save(typed, "edit_reply_typed");
             EXPECT_GE(PaneText(typed, u"Agreed").x, 0) << "what the reply says";
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after);
             EXPECT_EQ(after.children.size(), before.children.size() + 1) << "a comment more: the reply";
         }},
        {"delete",
         [&](x11viewer::Session &s, Point) {
             // The line where the move and the resize left it, found on
             // the screen, chosen by a click on its middle.
             Rect const around{w / 8, 65, w * 3 / 8 + 90, 135};
             x11viewer::Region const line = region(s.grab_view(), is_red, around);
             ASSERT_GT(line.count, 50) << "the line";
             Rest(s, s.view(), Point{int(line.cx()), int(line.cy())});
             s.wait_still_picture(s.view(), [&](Image const &i) { return region(i, is_handle, around).count > 10; }, 15);
             save(s.grab_frame(), "edit_delete_selected");
             s.key(XK_Delete);
             Image const picture = s.wait_still_picture(s.view(), [&](Image const &i) {
                 return region(i, is_red, around).count == 0 && region(i, is_handle, around).count == 0;
             }, 15);
             save(s.grab_frame(), "edit_delete");
             EXPECT_EQ(region(picture, is_red, around).count, 0) << "the line is gone";
         },
         [&](Saved const &before, Saved const &after) {
             expect_kept(before, after, {}, {line_item});
             EXPECT_TRUE(added(before, after).empty());
         }},
    };
    RunChanges(changes);
}

/* The steps first seen to lose work: a fresh document, a comment with a
 * line, Save Markup As; a second line and the frame closed: the question,
 * and both lines kept; opened again, both lines shown, and a third line
 * drawn into Comment 1 is asked for too. */
TEST_F(CloseQuestionWindowTest, ALineDrawnAfterASaveInTheSameRunIsAskedFor)
{
    Point origin;
    auto session = Open(&origin);
    NewComment(*session, origin);
    ClickTool(*session, origin, kLine);
    Rect const first{w / 8 - 10, 90, w * 3 / 8 + 10, 111}, second{w / 8 - 10, 140, w * 3 / 8 + 10, 161};
    Drag(*session, {{w / 8, 100}, {w * 3 / 8, 100}});
    Drawn(*session, first, 100, "same_run1_line");
    // Save Markup As from the keyboard, the line tool still chosen.
    session->key(XK_S, {XK_Control_L, XK_Shift_L});
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "two_boxes"));
    ASSERT_TRUE(xsession::wait_until([&] { return file_size(kMarkup) > 0; })) << "saved";
    Saved const saved = read_markup(kMarkup);
    ASSERT_EQ(saved.items.size(), 1u);
    ClickTool(*session, origin, kLine);
    Drag(*session, {{w / 8, 150}, {w * 3 / 8, 150}});
    Drawn(*session, second, 100, "same_run2_second_line");
    ASSERT_NO_FATAL_FAILURE(CloseAnsweringYes(*session, "same_run3"));
    Saved const both = read_markup(kMarkup);
    expect_kept(saved, both);
    EXPECT_EQ(added(saved, both).size(), 1u) << "the second line";

    // Opened again: both lines show once the comment is chosen; a third
    // line is a change too.
    session = Open(&origin);
    ChooseComment(*session);
    Image const reopened = session->wait_still_picture(session->view(), [&](Image const &i) {
        return region(i, is_red, first).count > 100 && region(i, is_red, second).count > 100;
    }, 20);
    save(session->grab_frame(), "same_run4_reopened");
    EXPECT_GT(region(reopened, is_red, first).count, 100) << "the first line read back";
    EXPECT_GT(region(reopened, is_red, second).count, 100) << "the second line read back";
    ClickTool(*session, origin, kLine);
    Drag(*session, {{w / 8, 125}, {w * 3 / 8, 125}});
    Drawn(*session, Rect{w / 8 - 10, 115, w * 3 / 8 + 10, 136}, 100, "same_run5_third_line");
    ASSERT_NO_FATAL_FAILURE(CloseAnsweringYes(*session, "same_run6"));
    Saved const three = read_markup(kMarkup);
    expect_kept(both, three);
    EXPECT_EQ(added(both, three).size(), 1u) << "the third line";

    // As saved: closed without a question.
    session = Open(&origin);
    session->ask_close();
    EXPECT_EQ(session->wait_end(30), 0) << "as opened: no question";
}

/* Save Markup As (Control+Shift+S) while the arc tool sweeps its arc: the
 * file holds the finished line and nothing of the arc, and the arc's band
 * still shows; the sweep then goes on to a finished arc, which is a
 * change the close asks about and saves. */
TEST_F(CloseQuestionWindowTest, ASaveDuringAnArcsSweepWritesOnlyWhatIsFinished)
{
    Point origin;
    auto session = Open(&origin);
    Window const view = session->view();
    CommentWithALine(*session, origin, "sweep1_line");

    // The arc: its centre, its radius, and a sweep of a sixth of a turn
    // so far.
    ClickTool(*session, origin, kArc);
    Point const c{w * 3 / 4 - 10, 160};
    int const r = 40;
    Rect const arc_area{c.x - 8, c.y - r - 8, c.x + r + 8, c.y + 4};
    session->click(view, c.x, c.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->move(view, c.x + r / 2, c.y);
    session->click(view, c.x + r, c.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto sweep_to = [&](int from, int to) {
        for (int step = from; step <= to; ++step) {
            double const a = step * 3.14159265 / 24;
            session->move(view, c.x + int(std::lround(r * std::cos(a))), c.y - int(std::lround(r * std::sin(a))));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    sweep_to(1, 8);
    Image const sweeping = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_red, arc_area).count > 20;
    }, 20);
    save(session->grab_frame(), "sweep2_sweeping");
    int const band = region(sweeping, is_red, arc_area).count;
    ASSERT_GT(band, 20) << "the arc's band while it is swept";

    session->key(XK_S, {XK_Control_L, XK_Shift_L});
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "two_boxes"));
    ASSERT_TRUE(xsession::wait_until([&] { return file_size(kMarkup) > 0; })) << "saved";
    ASSERT_TRUE(xsession::wait_gone(probe_, "Save As"));
    Saved const saved = read_markup(kMarkup);
    ASSERT_TRUE(saved.read);
    ASSERT_EQ(saved.items.size(), 1u) << "the line alone: no arc, finished or not";
    EXPECT_EQ(last_name(saved.items.begin()->first).rfind("line_", 0), 0u);
    ASSERT_EQ(saved.children.size(), 1u);
    for (std::string const &child : saved.children.begin()->second)
        EXPECT_EQ(lower(child).find("arc"), std::string::npos) << child << ": nothing of the arc in the file";

    // The band is still there, and the sweep goes on from where it was.
    Image const after = session->wait_still_picture(view, [&](Image const &i) {
        return region(i, is_red, arc_area).count >= band * 8 / 10;
    }, 20);
    save(session->grab_frame(), "sweep3_saved");
    EXPECT_GE(region(after, is_red, arc_area).count, band * 8 / 10) << "the band shows after the save";
    sweep_to(8, 12);
    session->click(view, c.x, c.y - r);
    Drawn(*session, arc_area, 30, "sweep4_finished");
    ASSERT_NO_FATAL_FAILURE(CloseAnsweringYes(*session, "sweep5"));
    Saved const finished = read_markup(kMarkup);
    expect_kept(saved, finished);
    std::vector<std::string> const more = added(saved, finished);
    ASSERT_EQ(more.size(), 1u) << "the arc";
    EXPECT_EQ(last_name(more[0]).rfind("arc_", 0), 0u) << more[0];
    for (std::string const &child : finished.children.begin()->second)
        EXPECT_NE(child, "EOpArc") << "no band in the file";
}

/* A stamp of 80 by 40 pixels, opaque magenta, in folder: the reviewer's
 * stamp folder. */
void write_stamp(char const *folder, char const *file)
{
    mkdir(folder, 0755);
    Image picture;
    picture.width = 80;
    picture.height = 40;
    picture.rgba.assign(size_t(80) * 40 * 4, 255);
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        picture.rgba[i + 1] = 0;
    std::string const path = std::string(folder) + "/" + file;
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
}

/* A comment with a line saved; then a stamp placed from the Stamps tab
 * and moved by a drag: a markup file keeps nothing of stamps, so the
 * frame closes without a question and the file stays as saved (the move
 * used to count as a change a save keeps). */
TEST_F(CloseQuestionWindowTest, AStampMovedAfterASaveIsNoChangeASaveKeeps)
{
    char cwd[4096];
    std::string const here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_NO_FATAL_FAILURE(write_stamp("stamps_moved", "magenta.png"));
    mkdir("config", 0755);
    {
        std::ofstream profile("config/profile.ini");
        profile << "[Reviewer]\nName=Ann\nStampDir=" << here << "/stamps_moved\n";
    }
    Point origin;
    auto session = Open(&origin);
    SavedCommentWithALine(*session, origin, "stamp1_line");
    std::ifstream saved_in(kMarkup, std::ios::binary);
    std::string const saved((std::istreambuf_iterator<char>(saved_in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(saved.empty());

    // The Stamps tab, its first row, the stamp placed below the boxes.
    Image frame = Settle(*session);
    Point const tab = find_control_text(frame, control_text_picture(u"Stamps"), Rect{0, 0, panel_right, below_band + 60});
    ASSERT_GE(tab.x, 0) << "the Stamps tab";
    Rest(*session, session->frame(), Point{tab.x + 10, tab.y + 5});
    frame = session->wait_picture(session->frame(), [&](Image const &i) {
        return region(i, is_magenta, Pane()).count > 400;
    });
    x11viewer::Region const thumb = region(frame, is_magenta, Pane());
    ASSERT_GT(thumb.count, 400) << "the stamp is listed";
    Rest(*session, session->frame(), Point{int(thumb.cx()), int(thumb.cy())});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Point const at{w / 2, h - 60};
    session->move(session->view(), at.x - 30, at.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->move(session->view(), at.x, at.y);
    Rest(*session, session->view(), at);
    session->move(session->view(), 5, kBelowButtons + 5);
    Rect const placed{at.x - 36, at.y - 16, at.x + 36, at.y + 16};
    Image picture = session->wait_still_picture(
        session->view(), [&](Image const &i) { return region(i, is_magenta, placed).count > 1500; }, 20);
    save(session->grab_frame(), "stamp2_placed");
    ASSERT_GT(region(picture, is_magenta, placed).count, 1500) << "the stamp is placed";

    // Chosen by a click, then dragged 120 pixels to the left.
    Rest(*session, session->view(), at);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Drag(*session, {{at.x, at.y}, {at.x - 40, at.y}, {at.x - 80, at.y}, {at.x - 120, at.y}});
    session->move(session->view(), 5, kBelowButtons + 5);
    Rect const moved{at.x - 156, at.y - 16, at.x - 84, at.y + 16};
    picture = session->wait_still_picture(
        session->view(), [&](Image const &i) { return region(i, is_magenta, moved).count > 1500; }, 20);
    save(session->grab_frame(), "stamp3_moved");
    ASSERT_GT(region(picture, is_magenta, moved).count, 1500) << "the stamp moved";
    EXPECT_LT(region(picture, is_magenta, placed).count, 300) << "and left its first place";

    session->ask_close();
    bool const asked = xsession::wait_until(
        [&] { return xsession::find_shown(probe_, x11viewer::Session::kChangedQuestion) != 0; }, 3);
    save(xsession::screen_picture(probe_), "stamp4_closed");
    EXPECT_FALSE(asked) << "a stamp moved: no question";
    if (asked) {
        Window const box = xsession::find_shown(probe_, x11viewer::Session::kChangedQuestion);
        session->press_box_button(box, 1);
    }
    EXPECT_EQ(session->wait_end(30), 0) << "closed";
    std::ifstream after_in(kMarkup, std::ios::binary);
    std::string const after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, saved) << "the markup file as saved";
}

/* Save Markup As (Control+Shift+S) while the saved line is being moved by
 * a drag, the button still held: the file holds the line where it was
 * before the drag (it used to hold no line at all: the drag takes the
 * item away while it runs); the drag then goes on to its end, which is a
 * change the close asks about and saves. */
TEST_F(CloseQuestionWindowTest, ASaveDuringADragWritesTheItemAsItWas)
{
    Saved const first = FirstSave();
    ASSERT_TRUE(first.read);
    ASSERT_EQ(first.items.size(), 1u);
    std::string const line_item = first.items.begin()->first;
    Point origin;
    auto session = Open(&origin);
    ChooseComment(*session);
    // The line lies at y 100 from w/8 to 3w/8: chosen by a click on its
    // middle, then pressed there and dragged part of the way.
    Point const m{w / 4, 100};
    Rest(*session, session->view(), m);
    session->wait_still_picture(session->view(), [&](Image const &i) {
        return region(i, is_handle, Rect{w * 3 / 8 - 6, 94, w * 3 / 8 + 7, 107}).count > 6;
    }, 15);
    save(session->grab_frame(), "dragsave1_selected");
    session->move(session->view(), m.x, m.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, true);
    for (int s = 1; s <= 5; ++s) {
        session->move(session->view(), m.x + 2 * s, m.y + 3 * s);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    save(session->grab_frame(), "dragsave2_dragging");

    SetFileAside();
    session->key(XK_S, {XK_Control_L, XK_Shift_L});
    ASSERT_NO_FATAL_FAILURE(AnswerSaveMarkupAs(*session, "two_boxes"));
    ASSERT_TRUE(xsession::wait_until([&] { return file_size(kMarkup) > 0; })) << "saved";
    ASSERT_TRUE(xsession::wait_gone(probe_, "Save As"));
    Saved const during = read_markup(kMarkup);
    ASSERT_TRUE(during.read);
    expect_kept(first, during);
    EXPECT_TRUE(added(first, during).empty()) << "nothing more";

    // The drag goes on to its end: the line moved by (20, 25).
    for (int s = 6; s <= 10; ++s) {
        session->move(session->view(), m.x + 2 * s, m.y + 3 * s - (s == 10 ? 5 : 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->button(Button1, false);
    session->move(session->view(), 5, kBelowButtons + 5);
    // Chosen still, it shows its handles at its ends.
    Rect const moved_end{w * 3 / 8 + 20 - 6, 125 - 6, w * 3 / 8 + 20 + 7, 125 + 7};
    Image const moved = session->wait_still_picture(session->view(), [&](Image const &i) {
        return region(i, is_handle, moved_end).count > 6;
    }, 20);
    save(session->grab_frame(), "dragsave3_moved");
    EXPECT_GT(region(moved, is_handle, moved_end).count, 6) << "the line moved";
    EXPECT_EQ(region(moved, [](Rgb p) { return p.r + p.g + p.b > 150; }, Rect{w / 8 - 10, 95, w / 8 + 15, 106}).count, 0)
        << "from where it was";
    ASSERT_NO_FATAL_FAILURE(CloseAnsweringYes(*session, "dragsave4"));
    Saved const after = read_markup(kMarkup);
    ASSERT_TRUE(after.read);
    expect_kept(during, after, {line_item});
    EXPECT_TRUE(added(during, after).empty());
}

} // namespace
