// Subtrees a segment's own visibility hides: whole updates on the recording
// driver, counting the primitives that reach the device and the segments
// the walk enters. Every subsegment goes through the display's
// draw_segment_tree slot, here a counting wrapper around the standard walk:
// the slot receives the rendition with the subsegment's attributes already
// folded, so a segment the wrapper never sees had none of them folded.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>

#include "../recording_driver.h"

#include "database/segments.h"
#include "draw/segment_walk.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* The segments the walk entered in the last update, by pathname. */
std::map<std::string, int> g_entered;

std::string pathname_of(const tt_segment *segment)
{
    std::string path;
    for (const tt_segment *s = segment; s && is_segment(s->header.owner);
         s = reinterpret_cast<const tt_segment *>(s->header.owner))
        path = "/" + std::string(s->name.text ? s->name.text : "", static_cast<size_t>(s->name.length)) + path;
    return path;
}

void counting_walk(tt_net_rendition *r, tt_segment *s)
{
    ++g_entered[pathname_of(s)];
    default_draw_segment_tree(r, s);
}

/* What reached the device in one update. */
struct drawn {
    int lines = 0, faces = 0, lit_faces = 0;
    bool operator==(const drawn &o) const { return lines == o.lines && faces == o.faces && lit_faces == o.lit_faces; }
};
std::ostream &operator<<(std::ostream &out, const drawn &d)
{
    return out << d.lines << " lines, " << d.faces << " faces (" << d.lit_faces << " lit)";
}

/* "/screen" on a recording driver whose device actions count lines and
 * faces, holding a "model" (a square and a line) and what a case puts
 * into "/screen/sub". */
class HiddenSubtreeWalkTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        recorder_.reset();
        TC_Reset_System();
    }

    /* A fresh system: the model, then `sub` run with "/screen/sub" open
     * (none when empty). */
    void start(const std::function<void()> &sub)
    {
        recorder_.reset();
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        recorder_->intercept<driver_action_types::draw_dc_polyline_action>(
            &tt_driver_actions::draw_dc_polyline,
            [this](tt_net_rendition *, int32_t, const tt_dc_point *) { ++drawn_.lines; });
        recorder_->intercept<driver_action_types::draw_dc_face_action>(
            &tt_driver_actions::draw_dc_face,
            [this](tt_net_rendition *, int32_t, const tt_dc_point *) { ++drawn_.faces; });
        // A face lit in software reaches the device with its shaded colour.
        recorder_->intercept<driver_action_types::draw_dc_colorized_polygon_action>(
            &tt_driver_actions::draw_dc_colorized_polygon,
            [this](tt_net_rendition *, int32_t, const tt_dc_point *, uint32_t) {
                ++drawn_.faces;
                ++drawn_.lit_faces;
            });
        TC_Open_Segment("/screen/model");
        square(0.5f);
        line(0.5f);
        TC_Close_Segment();
        if (sub)
            in_sub(sub);
        ASSERT_NE(recorder_->set_on("/screen"), nullptr);
    }

    static void in_sub(const std::function<void()> &change)
    {
        TC_Open_Segment("/screen/sub");
        change();
        TC_Close_Segment();
    }

    /* Runs an update with the counting walk and answers what it drew. */
    drawn update()
    {
        drawn_ = {};
        g_entered.clear();
        if (tt_display *display = recording_driver::display_of("/screen"))
            display->own_actions.draw_segment_tree = counting_walk;
        TC_Update_Display();
        return drawn_;
    }

    /* What the first update of a fresh system in the state `sub` makes
     * draws. */
    drawn fresh(const std::function<void()> &sub)
    {
        start(sub);
        return update();
    }

    static int entered(const std::string &path)
    {
        const auto found = g_entered.find(path);
        return found == g_entered.end() ? 0 : found->second;
    }

    static void line(float x)
    {
        const float points[6] = {x - 0.2f, 0.3f, 0, x + 0.2f, 0.3f, 0};
        TC_Insert_Polyline(2, points);
    }
    static void square(float x)
    {
        const float points[12] = {x - 0.1f, -0.1f, 0, x + 0.1f, -0.1f, 0, x + 0.1f, 0.1f, 0, x - 0.1f, 0.1f, 0};
        TC_Insert_Polygon(4, points);
    }
    /* A subsegment "part" of the open segment whose own visibility shows
     * lines and edges, holding a line and a square. */
    static void showing_part()
    {
        TC_Open_Segment("part");
        TC_Set_Visibility("geometry=on, faces=off");
        line(-0.5f);
        square(-0.5f);
        TC_Close_Segment();
    }
    /* What a markup tool sets on a comment it hides, with the comment's
     * look. */
    static void hide_locked()
    {
        TC_Set_Visibility("off");
        TC_Set_Rendering_Options("attribute lock=visibility");
        TC_Set_Color("lines=green, faces=green");
        TC_Set_Line_Weight(3.0);
        TC_Set_Text_Alignment("<v");
    }

    std::unique_ptr<recording_driver> recorder_;
    drawn drawn_;
};

TEST_F(HiddenSubtreeWalkTest, WhatAHiddenSubtreeDrawsAndWhetherTheWalkEntersIt)
{
    struct subtree_case {
        const char *what;
        std::function<void()> sub;
        bool entered;      // the walk enters "/screen/sub" (folds its attributes)
        bool lines, faces;  // the subtree draws lines, faces
    };
    const subtree_case cases[] = {
        {"hidden and locked, a subsegment showing under the lock",
         [] {
             hide_locked();
             line(-0.5f);
             showing_part();
         },
         false, false, false},
        {"hidden and locked, the lock set before the visibility",
         [] {
             TC_Set_Rendering_Options("attribute lock=visibility");
             TC_Set_Visibility("everything=off");
             showing_part();
         },
         false, false, false},
        {"hidden without a lock, nothing below showing",
         [] {
             TC_Set_Visibility("off");
             line(-0.5f);
             TC_Open_Segment("part");
             square(-0.5f);
             TC_Close_Segment();
         },
         false, false, false},
        {"hidden without a lock, a subsegment showing",
         [] {
             TC_Set_Visibility("off");
             showing_part();
         },
         true, true, false},
        {"hidden and locked, a subsegment with a lock of its own showing",
         [] {
             hide_locked();
             TC_Open_Segment("part");
             TC_Set_Rendering_Options("attribute lock=visibility");
             TC_Set_Visibility("lines=on");
             line(-0.5f);
             TC_Close_Segment();
         },
         true, true, false},
        {"hidden for faces only, locked",
         [] {
             TC_Set_Visibility("faces=off");
             TC_Set_Rendering_Options("attribute lock=visibility");
             line(-0.5f);
             square(-0.5f);
         },
         true, true, false},
        {"hidden but lines, locked",
         [] {
             TC_Set_Visibility("off, lines=on");
             TC_Set_Rendering_Options("attribute lock=visibility");
             line(-0.5f);
         },
         true, true, false},
        {"hidden and locked, with other rendering options",
         [] {
             hide_locked();
             TC_Set_Rendering_Options("hidden line removal options=(render faces)");
             showing_part();
         },
         true, false, false},
        {"hidden and locked, a shell below (drawn by its own elements' visibility)",
         [] {
             hide_locked();
             showing_part();
             TC_Open_Segment("part");
             const float points[] = {-0.6f, -0.1f, 0, -0.4f, -0.1f, 0, -0.4f, 0.1f, 0};
             const int faces[] = {3, 0, 1, 2};
             TC_Insert_Shell(3, points, 4, faces);
             TC_Close_Segment();
         },
         true, false, false},
        {"hidden and locked, a style below",
         [] {
             hide_locked();
             showing_part();
             TC_Open_Segment("/style source");
             TC_Set_Color("lines=red");
             TC_Close_Segment();
             TC_Open_Segment("part");
             TC_Style_Segment("/style source");
             TC_Close_Segment();
         },
         true, false, false},
        {"hidden, locked, under a lock that keeps its own visibility from counting",
         [] {
             TC_Set_Rendering_Options("attribute lock=visibility");
             TC_Open_Segment("inner");
             TC_Set_Visibility("off");
             line(-0.5f);
             TC_Close_Segment();
         },
         true, true, false},
    };

    const drawn model = fresh(nullptr);
    ASSERT_GT(model.lines, 0);
    ASSERT_GT(model.faces, 0);
    for (const subtree_case &c : cases) {
        SCOPED_TRACE(c.what);
        const drawn d = fresh(c.sub);
        EXPECT_EQ(entered("/screen/sub") > 0, c.entered);
        EXPECT_EQ(entered("/screen/model"), 1);
        EXPECT_EQ(d.lines > model.lines, c.lines) << d;
        EXPECT_EQ(d.faces > model.faces, c.faces) << d;
        EXPECT_GE(d.lines, model.lines) << "the model's lines";
        EXPECT_GE(d.faces, model.faces) << "the model's faces";
    }
}

TEST_F(HiddenSubtreeWalkTest, AHiddenLockedSubtreeIsDrawnOnceShownWithWhatChangedWhileHidden)
{
    // Each way of showing it, after a first picture and a line put in
    // below it while hidden: the next update draws what a fresh system in
    // the shown state draws.
    struct showing {
        const char *what;
        std::function<void()> show;
    };
    const showing ways[] = {
        {"visibility and lock unset, lines and edges set",
         [] {
             TC_UnSet_Visibility();
             TC_UnSet_One_Rendering_Option("attribute lock");
             TC_Set_Visibility("edges=on, lines=on, faces=off");
         }},
        {"visibility unset, the lock kept", [] { TC_UnSet_Visibility(); }},
        {"lines set visible under its own lock", [] { TC_Set_Visibility("lines=on"); }},
    };
    auto hidden = [] {
        hide_locked();
        line(-0.5f);
        showing_part();
    };
    auto added = [] {
        TC_Open_Segment("part");
        line(-0.6f);
        TC_Close_Segment();
    };
    const drawn model = fresh(nullptr);
    for (const showing &w : ways) {
        SCOPED_TRACE(w.what);
        start(hidden);
        const drawn first = update();
        in_sub(added);
        const drawn while_hidden = update();
        EXPECT_EQ(entered("/screen/sub"), 0) << "the hidden subtree was walked";
        EXPECT_LE(while_hidden.lines, model.lines) << "a line put in below the hidden segment drew something";
        in_sub(w.show);
        const drawn shown = update();
        EXPECT_GT(entered("/screen/sub"), 0);
        EXPECT_GT(shown.lines, first.lines) << "shown: drew " << shown << ", hidden " << first;

        const drawn expected = fresh([&] {
            hidden();
            added();
            w.show();
        });
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(HiddenSubtreeWalkTest, ALightBelowAHiddenLockedSegmentLightsAsBefore)
{
    // A light whose own segment hides every kind (lights among them) lights
    // nothing; shown, it lights the model's face. The walk of the hidden
    // segment is kept for it either way (it holds a light).
    auto light_in = [](bool hidden) {
        return [hidden] {
            if (hidden)
                hide_locked();
            TC_Insert_Distant_Light(0.0, 0.0, -1.0);
        };
    };
    const drawn shown = fresh(light_in(false));
    ASSERT_GT(shown.faces, 0);
    EXPECT_EQ(shown.lit_faces, shown.faces) << "a shown light lights the model";
    const drawn hidden = fresh(light_in(true));
    EXPECT_EQ(hidden.faces, shown.faces);
    EXPECT_EQ(hidden.lit_faces, 0) << "a hidden light lights the model";
}

TEST_F(HiddenSubtreeWalkTest, ManyHiddenLockedSubtreesAreNotEntered)
{
    constexpr int count = 50;
    start([] {
        for (int i = 0; i < count; ++i) {
            TC_Open_Segment(("comment" + std::to_string(i)).c_str());
            hide_locked();
            line(-0.5f);
            showing_part();
            TC_Close_Segment();
        }
    });
    const drawn d = update();
    const drawn model = fresh(nullptr);
    EXPECT_EQ(d, model);
    start([] {
        for (int i = 0; i < count; ++i) {
            TC_Open_Segment(("comment" + std::to_string(i)).c_str());
            hide_locked();
            showing_part();
            TC_Close_Segment();
        }
    });
    update();
    int comments_entered = 0;
    for (const auto &[path, times] : g_entered)
        comments_entered += path.rfind("/screen/sub/comment", 0) == 0 ? times : 0;
    EXPECT_EQ(comments_entered, 0);
    EXPECT_EQ(entered("/screen/sub"), 1) << "the segment holding them is walked";
}

} // namespace
