/*
 * What the tests of the item editors share: the markup tools' fixture
 * (the sample document on a started view, the reviewer "Ann"), items drawn
 * by the tools, and an editor driven as the edit handlers drive it: made
 * by the factory, pressed, moved and released at pixels of the view.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "redline/commands/shape_commands.h"
#include "redline/editors/markup_editor.h"
#include "redline/editors/markup_editors.h"
#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/operators/text_dialog_script.h"

namespace editors_test {

using namespace operators_test;

struct Point3 {
    float v[3] = {0, 0, 0};
    float operator[](int i) const { return v[i]; }
};

class EditorsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The lower left quarter, away from the model: no pixel there
        // snaps.
        K = {width / 4, height * 3 / 4};
        for (Pixel p : {K, Pixel{K.x + 60, K.y}, Pixel{K.x, K.y - 60}, Pixel{K.x - 60, K.y}, Pixel{K.x + 42, K.y - 42},
                        Pixel{K.x + 90, K.y}, Pixel{K.x + 30, K.y + 40}, Pixel{K.x - 40, K.y - 40}})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
    }

    /* The viewpoint point of pixel p. */
    Point3 Vp(Pixel p)
    {
        NevraEventInfo const e = EventAt(p);
        Point3 out;
        std::copy(e.viewpoint_point, e.viewpoint_point + 3, out.v);
        return out;
    }
    Point3 ToVp(float const *world)
    {
        Point3 out;
        Convert("world", world, "viewpoint", out.v);
        return out;
    }

    /* The editor of type for the item name of the open comment. */
    std::unique_ptr<EModifyMarkup> Editor(int type, char const *name)
    {
        TC_Key const comment = OpenComment();
        return std::unique_ptr<EModifyMarkup>(
            CreateMarkupEditor(comment, view, type, Child(comment, name), addin));
    }

    /* A press at from (viewpoint), moves to to in steps, the release there;
     * the key EndDrag answered. */
    TC_Key Gesture(EModifyMarkup &editor, Point3 from, Point3 to, int steps = 4)
    {
        NevraEventInfo event;
        editor.BeginDrag(from.v, event);
        for (int i = 1; i <= steps; ++i) {
            float p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = from[k] + (to[k] - from[k]) * i / steps;
            editor.Drag(p, event);
        }
        return editor.EndDrag(to.v, event);
    }

    TC_Key Item(char const *name) { return OpenComment() == -1 ? -1 : Child(OpenComment(), name); }

    /* The points of the first entity of kind in item (world). */
    std::vector<float> PointsOf(TC_Key item, char const *kind)
    {
        std::vector<float> points;
        std::vector<TC_Key> const keys = Items(item, kind);
        if (keys.empty())
            return points;
        std::string const k = kind;
        if (k == "circular arc" || k == "circle") {
            points.resize(9);
            if (k == "circle")
                manager->TC_Show_Circle(keys[0], &points[0], &points[3], &points[6]);
            else
                manager->TC_Show_Circular_Arc(keys[0], &points[0], &points[3], &points[6]);
        } else if (k == "polyline") {
            int32_t count = 0;
            manager->TC_Show_Polyline_Count(keys[0], &count);
            points.resize(static_cast<size_t>(count) * 3);
            manager->TC_Show_Polyline(keys[0], &count, points.data());
        } else if (k == "line") {
            points.resize(6);
            manager->TC_Show_Line(keys[0], &points[0], &points[1], &points[2], &points[3], &points[4], &points[5]);
        } else if (k == "nurbs curve") {
            int32_t degree = 0, count = 0, knots = 0;
            manager->TC_Show_NURBS_Curve_Count(keys[0], &degree, &count, &knots);
            points.resize(static_cast<size_t>(count) * 3);
            manager->TC_Show_NURBS_Curve(keys[0], &degree, &count, points.data(), nullptr, nullptr, nullptr,
                                         nullptr);
        } else if (k == "marker" || k == "text") {
            for (TC_Key key : keys) {
                float p[3];
                if (k == "marker") {
                    manager->TC_Show_Marker(key, &p[0], &p[1], &p[2]);
                } else {
                    EString s;
                    manager->TC_Show_Text(key, &p[0], &p[1], &p[2], s);
                }
                points.insert(points.end(), p, p + 3);
            }
        }
        return points;
    }

    /* Points in viewpoint coordinates. */
    std::vector<float> InVp(std::vector<float> const &world)
    {
        std::vector<float> out(world.size());
        for (size_t i = 0; i + 2 < world.size(); i += 3)
            Convert("world", &world[i], "viewpoint", &out[i]);
        return out;
    }

    // Items drawn by the tools.
    /* arc_1: from K + (60, 0) pixels over the quarter to K + (0, -60). */
    void DrawArc()
    {
        Command(33012);
        Click(K);
        Deliver(ViewEvent::Move, {K.x + 30, K.y});
        Click({K.x + 60, K.y});
        Deliver(ViewEvent::Move, {K.x, K.y - 60});
        Click({K.x, K.y - 60});
    }
    /* circle_1: centre K, through K + (60, 0). */
    void DrawCircle()
    {
        Command(33011);
        Drag(K, {K.x + 60, K.y});
    }
    /* rectangle_1 from K to K + (60, -60). */
    void DrawRectangle()
    {
        Command(33017);
        Click(K);
        Deliver(ViewEvent::Move, {K.x + 60, K.y - 60});
        Click({K.x + 60, K.y - 60});
    }
    /* line_1 from K - (40, 40) to K + (30, 40). */
    void DrawLine()
    {
        Command(33006);
        Drag({K.x - 40, K.y - 40}, {K.x + 30, K.y + 40});
        document->GetOperatorMgr()->ClearOperatorStack(true);
    }
    /* A comment of the current reviewer's, opened as a tool opens it; the
     * tool left at once. */
    TC_Key MakeComment()
    {
        if (OpenComment() == -1) {
            Command(33017);
            document->GetOperatorMgr()->ClearOperatorStack(true);
        }
        return OpenComment();
    }
    /* name: a polyline (polyline true) or curve of the points (pixels),
     * written by the insert command the editors use. */
    TC_Key WritePoints(char const *name, std::vector<Pixel> const &pixels, bool polyline)
    {
        TC_Key const comment = MakeComment();
        manager->TC_Open_Segment_By_Key(comment);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        std::vector<float> points;
        for (Pixel p : pixels) {
            float w[3];
            Convert("viewpoint", Vp(p).v, "world", w);
            points.insert(points.end(), w, w + 3);
        }
        ECmdInsertPolyline command(static_cast<int>(pixels.size()), document, key, points.data(), polyline);
        RunCommand(command);
        return Child(comment, name);
    }

    Pixel K{};
};

inline void ExpectPoint(float const *got, Point3 const &want, float tolerance, char const *what)
{
    ExpectNear3(got, want.v, tolerance, what);
}

} // namespace editors_test
