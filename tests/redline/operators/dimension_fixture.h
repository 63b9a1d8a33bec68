/*
 * What the Dimension tool's scripted runs share: the add-in with its own
 * commands, comments and Dimension tool, the generated part open and seen
 * from above, the pointer put on world points (the camera turned onto each
 * and the event injected at the window's centre pixel), the value-text
 * dialog answered from a script, a recorder of the dimension events the
 * panel listens to, and readers of what the tool left in the scene.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "platform/config/config.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/view_events.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/keys.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_hooks.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/operators/dimension_operator.h"
#include "tests/redline/measure/measure_fixture.h"
#include "tests/redline/operators/text_dialog_script.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace dimension_test {

using nevraview::ViewEvent;
using sample_document::part_box;
using text_dialog_script::Answer;


/* One dimension event as the panel would receive it. */
struct Heard {
    int32_t id;
    double value; // the payload as a number (ints, doubles and bools)
};

/* Listens to events 2008 to 2016 of the thread's event source. */
class DimensionEvents : public ViewerListener {
public:
    explicit DimensionEvents(ViewerEventSource *source) : mSource(source)
    {
        for (int32_t const *id : kIds)
            mSource->Subscribe(id, this);
    }
    ~DimensionEvents()
    {
        for (int32_t const *id : kIds)
            mSource->Unsubscribe(id, this);
    }
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        int32_t const id = event->Id();
        double value = 0;
        if (id == nevraview::kEventDimensionDistance || id == nevraview::kEventDimensionAngle)
            value = event->Payload<double>();
        else if (id == nevraview::kEventDimensionPanel)
            value = event->Payload<bool>() ? 1 : 0;
        else if (id != nevraview::kEventViewer2014)
            value = event->Payload<int32_t>();
        heard.push_back({id, value});
    }
    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (Heard const &h : heard)
            ids.push_back(h.id);
        return ids;
    }
    /* The last event with id, or null. */
    Heard const *Last(int32_t id) const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }
    std::vector<Heard> heard;

private:
    static constexpr int32_t const *kIds[] = {
        &nevraview::kEventDimensionDistance, &nevraview::kEventDimensionAngle,
        &nevraview::kEventDimensionFirstPick, &nevraview::kEventDimensionSecondPick,
        &nevraview::kEventDimensionUnits1,    &nevraview::kEventDimensionUnits2,
        &nevraview::kEventViewer2014,         &nevraview::kEventDimensionPanel};
    ViewerEventSource *mSource;
};

inline std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

inline float const kCornerA[3] = {part_box::x0, part_box::y0, part_box::z1};
inline float const kCornerB[3] = {part_box::x1, part_box::y0, part_box::z1};

class DimensionRunTest : public measure_test::MeasureSceneTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_part(kPartFile));
    }

    static constexpr char const *kPartFile = "dimension_run_part.tsf";

    bool OpensSample() const override { return false; }

    void SetUp() override
    {
        MeasureSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", "Ann"), platform::Status::Ok);
        // The add-in's own commands, comments and Dimension tool, not the
        // recorders of the add-in's tests.
        RedlineHooks &h = Hooks();
        h.makeDimensionOperator = nullptr;
        h.runDimensionAction = nullptr;
        h.dimensionPickSwitches = nullptr;
        h.showDimensionHoleMarkers = nullptr;
        h.runSetDimensionUnits = nullptr;
        UseOwnCommandsAndTools();
        ASSERT_NE(Hooks().makeDimensionOperator, nullptr);
        document = OpenFile(kPartFile);
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        events = std::make_unique<DimensionEvents>(context->GetEventSource());
        Look(0, 0, 0);
        float centre[3] = {0, 0, 0};
        TC_Open_Segment_By_Key(view->GetSceneKey());
        ASSERT_NE(TC_Compute_Coordinates(".", "outer window", centre, "local pixels", centre), 0);
        TC_Close_Segment();
        mCentreX = int32_t(std::lround(centre[0]));
        mCentreY = int32_t(std::lround(centre[1]));
    }

    void TearDown() override
    {
        if (document)
            document->GetOperatorMgr()->ClearOperatorStack(true);
        events.reset();
        MeasureSceneTest::TearDown();
    }

    /* The part from above, orthographic, a field of 0.03 about (x, y, z). */
    void Look(float x, float y, float z)
    {
        view->SetCamera(HPoint(x, y, z + 5.0f), HPoint(x, y, z), HPoint(0, 1, 0), 0.03f, 0.03f, "orthographic");
        view->Update();
    }

    /* kind at world point p: the camera turns onto p and the event comes at
     * the window's centre. */
    int At(ViewEvent kind, float const *p, uint32_t flags = 0)
    {
        Look(p[0], p[1], p[2]);
        return nevraview::DeliverViewEvent(document, kind, mCentreX, mCentreY, flags);
    }
    /* A hover, then a press and release, at p. */
    void ClickAt(float const *p)
    {
        At(ViewEvent::Move, p);
        At(ViewEvent::LeftDown, p, platform::ui::kMouseLeft);
        At(ViewEvent::LeftUp, p);
    }
    int Key(uint32_t key) { return nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, 0, 0, 0, int32_t(key)); }

    EOpDimension *Operator()
    {
        return dynamic_cast<EOpDimension *>(document->GetOperatorMgr()->GetOperator());
    }
    int32_t CurrentId() { return CurrentOperatorId(document); }

    /* Opens a new comment (the New Comment command). */
    TC_Key MakeComment()
    {
        addin->OnCommand(0, 33005, 0);
        TC_Key const comment = view->GetReviewState().openCommentKey;
        EXPECT_NE(comment, -1);
        document->GetOperatorMgr()->ClearOperatorStack(true);
        return comment;
    }

    std::string PathOf(TC_Key key)
    {
        char path[4096] = "";
        TC_Show_Segment(key, path);
        return path;
    }

    /* The names of segment's subsegments. */
    std::vector<std::string> Children(TC_Key segment)
    {
        std::vector<std::string> names;
        TC_Open_Segment_By_Key(segment);
        TC_Begin_Contents_Search(".", "subsegments");
        char type[64];
        TC_Key key = -1;
        while (TC_Find_Contents(type, &key)) {
            std::string const path = PathOf(key);
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        TC_End_Contents_Search();
        TC_Close_Segment();
        return names;
    }

    TC_Key Child(TC_Key segment, char const *name)
    {
        TC_Key found = -1;
        TC_Open_Segment_By_Key(segment);
        if (TolvarUtils::SegmentExists(name)) {
            found = TC_KOpen_Segment(name);
            TC_Close_Segment();
        }
        TC_Close_Segment();
        return found;
    }

    /* Every text below segment. */
    std::vector<std::string> TextsBelow(TC_Key segment)
    {
        std::vector<std::string> texts;
        TC_Open_Segment_By_Key(segment);
        TC_Begin_Contents_Search("...", "text");
        char type[64];
        TC_Key key = -1;
        std::vector<TC_Key> keys;
        while (TC_Find_Contents(type, &key))
            keys.push_back(key);
        TC_End_Contents_Search();
        TC_Close_Segment();
        for (TC_Key k : keys) {
            float x, y, z;
            EString s;
            TolvarUtils::Manager()->TC_Show_Text(k, &x, &y, &z, s);
            texts.push_back(text_of(s));
        }
        return texts;
    }

    std::string Result(TC_Key dimension)
    {
        EString result;
        TC_Open_Segment_By_Key(dimension);
        TolvarUtils::GetUserOption("result", result);
        TC_Close_Segment();
        return text_of(result);
    }

    std::string Visibility(TC_Key segment)
    {
        char options[1024] = "";
        TC_Open_Segment_By_Key(segment);
        TC_Show_Visibility(options);
        TC_Close_Segment();
        return options;
    }
    std::string AsShown(char const *visibility)
    {
        TC_Open_Segment("/visibility as shown");
        TC_Set_Visibility(visibility);
        char options[1024] = "";
        TC_Show_Visibility(options);
        TC_Close_Segment();
        TC_Delete_Segment("/visibility as shown");
        return options;
    }

    /* Segments open on the test thread. */
    static int32_t OpenSegments()
    {
        int32_t count = 0;
        TC_Begin_Open_Segment_Search();
        TC_Show_Open_Segment_Count(&count);
        TC_End_Open_Segment_Search();
        return count;
    }

    bool SceneHasMeasurements()
    {
        TC_Open_Segment_By_Key(view->GetSceneKey());
        bool const there = TolvarUtils::SegmentExists("measurements");
        TC_Close_Segment();
        return there;
    }

    /* Starts the tool with "Dimension On" and measures from a to b, places
     * the dimension at `place` and answers the dialog with text. */
    void MeasureDistance(float const *a, float const *b, float const *place, char const *text)
    {
        addin->OnCommand(0, 33081, 0);
        ASSERT_EQ(CurrentId(), DimensionOperatorId());
        ClickAt(a);
        ClickAt(b);
        At(ViewEvent::Move, place);
        script.Queue(Answer{true, std::string(text)});
        At(ViewEvent::LeftDown, place, platform::ui::kMouseLeft);
        At(ViewEvent::LeftUp, place);
    }

    TolvarView *view = nullptr;
    std::unique_ptr<DimensionEvents> events;
    text_dialog_script::Script script;
    int32_t mCentreX = 0, mCentreY = 0;
};

} // namespace dimension_test
