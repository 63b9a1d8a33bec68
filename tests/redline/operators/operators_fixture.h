/*
 * What the markup tools' tests share: the add-in's fixture (the test
 * thread's viewer context, the add-in started from its own library) with
 * the graphics started, the add-in's own command hooks and tool factory in
 * place of the recorders, the reviewer "Ann", the sample document open on
 * a view whose display has started (an image target of the OpenGL driver,
 * so that the view converts between pixels and its coordinate systems),
 * and helpers that run a tool command, inject pointer events at pixel
 * positions of the view and read what the tools wrote.
 */
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/nevraview/view_events.h"
#include "platform/ui/ui.h"
#include "redline/addin/operator_ids.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/commands/markup_command.h"
#include "tests/redline/addin/addin_fixture.h"

namespace operators_test {

using nevraview::ViewEvent;

constexpr uint32_t kLeft = platform::ui::kMouseLeft;
constexpr uint32_t kRight = platform::ui::kMouseRight;
constexpr uint32_t kMiddle = platform::ui::kMouseMiddle;

struct Pixel {
    int32_t x, y;
};

inline std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

class ToolsTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
        StartGraphics();
        // The add-in's own commands and tools, not the recorders the
        // add-in's tests use.
        UseOwnCommandsAndTools();
        ASSERT_NE(Hooks().makeMarkupOperator, nullptr);
        document = documents->OpenDocument("addin_sample.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        view = document->GetView();
        model = document->GetModel();
        manager = TolvarUtils::Manager();
        ASSERT_NE(view->GetActiveSheetKey(), -1);
        runner()->ClearExecuted();
        float corner[3] = {1, -1, 0};
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        ASSERT_NE(manager->TC_Compute_Coordinates(".", "outer window", corner, "local pixels", corner), 0);
        manager->TC_Close_Segment();
        width = static_cast<int32_t>(corner[0] + 1);
        height = static_cast<int32_t>(corner[1] + 1);
        ASSERT_GT(width, 200);
        ASSERT_GT(height, 200);
    }

    /* Runs the add-in's command id (a tool's toolbar command). */
    void Command(int32_t id) { addin->OnCommand(0, id, 0); }

    int32_t CurrentId() { return CurrentOperatorId(document); }

    int Deliver(ViewEvent kind, Pixel p, uint32_t flags = 0)
    {
        return nevraview::DeliverViewEvent(document, kind, p.x, p.y, flags);
    }
    void Click(Pixel p)
    {
        Deliver(ViewEvent::LeftDown, p, kLeft);
        Deliver(ViewEvent::LeftUp, p);
    }
    /* A press at from, moves to to in steps and the release there. */
    void Drag(Pixel from, Pixel to)
    {
        Deliver(ViewEvent::LeftDown, from, kLeft);
        for (int i = 1; i <= 4; ++i)
            Deliver(ViewEvent::Move, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}, kLeft);
        Deliver(ViewEvent::LeftUp, to);
    }

    /* The event the view makes of pixel p. */
    NevraEventInfo EventAt(Pixel p, uint32_t flags = 0)
    {
        NevraEventInfo event;
        nevraview::ComputeEventPoints(view, p.x, p.y, event);
        event.flags = flags;
        return event;
    }
    /* Whether the view finds a model point to snap to near pixel p. */
    bool Snaps(Pixel p)
    {
        NevraEventInfo event = EventAt(p);
        float point[3] = {event.viewpoint_point[0], event.viewpoint_point[1], event.viewpoint_point[2]};
        return view->SelectClosestPoint(event.window_point, point, point, false, nullptr);
    }

    void Convert(char const *from, float const *in, char const *to, float *out)
    {
        float p[3] = {in[0], in[1], in[2]};
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        ASSERT_NE(manager->TC_Compute_Coordinates(".", from, p, to, p), 0);
        manager->TC_Close_Segment();
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    }

    std::string PathOf(TC_Key key)
    {
        EString path;
        manager->TC_Show_Segment(key, path);
        return text_of(path);
    }

    /* The key of the subsegment name of segment, or -1. */
    TC_Key Child(TC_Key segment, char const *name)
    {
        TC_Key found = -1;
        manager->TC_Open_Segment_By_Key(segment);
        if (TolvarUtils::SegmentExists(name))
            found = manager->TC_KOpen_Segment(name), manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return found;
    }

    /* The names of segment's subsegments, in the scene's order. */
    std::vector<std::string> Children(TC_Key segment)
    {
        std::vector<std::string> names;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Begin_Contents_Search(".", "subsegments");
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key)) {
            std::string const path = PathOf(key);
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        return names;
    }

    /* The keys of the items of kind (a search type) directly in segment. */
    std::vector<TC_Key> Items(TC_Key segment, char const *kind)
    {
        std::vector<TC_Key> keys;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Begin_Contents_Search(".", kind);
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key))
            keys.push_back(key);
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        return keys;
    }

    /* Whether a segment named name lies anywhere below segment. */
    bool AnyBelow(TC_Key segment, char const *name)
    {
        std::string const pattern = PathOf(segment) + "/.../" + name;
        manager->TC_Begin_Segment_Search(pattern.c_str());
        EString found;
        bool const any = manager->TC_Find_Segment(found) != 0;
        manager->TC_End_Segment_Search();
        std::string const direct = PathOf(segment) + "/" + name;
        manager->TC_Begin_Segment_Search(direct.c_str());
        bool const here = manager->TC_Find_Segment(found) != 0;
        manager->TC_End_Segment_Search();
        return any || here;
    }

    std::string Visibility(TC_Key segment)
    {
        EString options;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Show_Visibility(options);
        manager->TC_Close_Segment();
        return text_of(options);
    }

    /* A visibility as the scene shows it once set. */
    std::string AsShown(char const *visibility)
    {
        manager->TC_Open_Segment("/visibility as shown");
        manager->TC_Set_Visibility(visibility);
        EString options;
        manager->TC_Show_Visibility(options);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("/visibility as shown");
        return text_of(options);
    }

    int Executed(char const *name)
    {
        int n = 0;
        for (std::string const &c : runner()->Executed())
            n += c == name;
        return n;
    }

    TC_Key OpenComment() { return view->GetReviewState().openCommentKey; }

    CommandRunner *runner() { return context->GetCommandRunner(); }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TolvarModel *model = nullptr;
    int32_t width = 0, height = 0;
};

inline void ExpectNear3(float const *actual, float const *expected, float tolerance, char const *what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

} // namespace operators_test
