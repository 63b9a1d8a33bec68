/*
 * What the component motion tests share: the add-in with a graphics
 * manager and the generated motion assembly (three components: two boxes
 * with a through hole, one plain block) open in a view drawn by the OpenGL
 * driver into an image, so that picks find geometry. The camera looks down
 * -z with a field of 0.4 x 0.4 onto the line x = kPickX, just outside the
 * holes' rims: the core's pick reads window x in units of the window's
 * height while the coordinate conversions use its width, and both agree
 * on the window's centre line, where every scripted pick is made.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/manager/EDbAtCamera.h"
#include "graphics/manager/EDbEnSegment.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/scene_objects.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace motion_test {

using part = sample_document::part_box;
using layout = sample_document::motion_layout;

/* Records the events it subscribes to: ids and payloads, in order. */
class EventLog : public ViewerListener {
public:
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        ids.push_back(event->Id());
        NevraDocumentPayload const payload = event->Payload<NevraDocumentPayload>();
        payloads.push_back(payload);
        // The candidate list lives only as long as the drag's style: keep
        // what it held when it was announced.
        if (event->Id() == nevraview::kEventSnapCandidatesFound && payload.data)
            candidates.push_back(*static_cast<std::vector<EGeoMatrix> const *>(payload.data));
    }
    int Count(int32_t id) const
    {
        int n = 0;
        for (int32_t i : ids)
            n += i == id;
        return n;
    }
    std::vector<int32_t> ids;
    std::vector<NevraDocumentPayload> payloads;
    std::vector<std::vector<EGeoMatrix>> candidates;
};

/* The x of the window's centre line: half a millimetre outside the rim of
 * the boxes' holes, on their top faces. */
inline constexpr float kPickX = part::hole_x + part::hole_diameter / 2 + 0.0005f;

class MotionSceneTest : public addin_test::AddInTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
    }

    /* Whether the document gets the add-in's own component motion record
     * (its handler sets on every announced dispatcher). */
    virtual bool UsesMotionRecord() const { return false; }

    void SetUp() override
    {
        AddInTest::SetUp();
        if (UsesMotionRecord()) {
            Hooks().makeMoveComponentHolder = nullptr;
            InstallHooks();
        }
        StartGraphics();
        ASSERT_TRUE(sample_document::write_motion_assembly("motion.tsf"));
        document = documents->OpenDocument("motion.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        scene = document->Scene();
        ASSERT_NE(scene, nullptr);
        document->GetView()->SetCamera(HPoint(kPickX, 0, 1), HPoint(kPickX, 0, 0), HPoint(0, 1, 0), 0.4f, 0.4f,
                                       "orthographic");
        document->GetView()->Update();
        selector = document->SelectionMgr()->GetComponentSelector();
        ASSERT_NE(selector, nullptr);
    }

    void Subscribe(std::initializer_list<int32_t const *> ids)
    {
        for (int32_t const *id : ids) {
            context->GetEventSource()->Subscribe(id, &log);
            subscribed.push_back(id);
        }
    }

    void TearDown() override
    {
        for (int32_t const *id : subscribed)
            context->GetEventSource()->Unsubscribe(id, &log);
        if (document && document->GetOperatorMgr())
            document->GetOperatorMgr()->ClearOperatorStack(false);
        AddInTest::TearDown();
    }

    /* The window point ("outer window") of a world point. */
    EGeoPoint Window(EGeoPoint const &world) { return scene->GetCoordConv().WorldToWindow(world); }

    /* The component segment named name ("assem1" ...). */
    EScnComponent *Component(char const *name)
    {
        EScnComponentTree *tree = scene->GetModel()->GetActiveConfig()->GetComponentTree();
        for (EScnComponent *c : tree->GetComponents())
            if (c->GetSegment().GetSegmentName() == EString(name))
                return c;
        return nullptr;
    }

    /* Picks at a world point and selects what is there. */
    ESel_Component_Item PickAt(EGeoPoint const &world)
    {
        return selector->PickItem(scene->GetActiveSegment(), Window(world));
    }

    /* An event at a world point with its window point, for handlers called
     * directly. */
    NevraEventInfo EventAt(EGeoPoint const &world, uint32_t flags = 0)
    {
        NevraEventInfo e;
        EGeoPoint const w = Window(world);
        e.window_point[0] = w.x;
        e.window_point[1] = w.y;
        e.window_point[2] = w.z;
        e.world_point[0] = world.x;
        e.world_point[1] = world.y;
        e.world_point[2] = world.z;
        e.flags = flags;
        return e;
    }

    /* The net matrix of a component's segment. */
    static EGeoMatrix Net(EScnComponent *c) { return c->GetSegment().Transform().GetNet(); }

    EDocument *document = nullptr;
    EScnScene *scene = nullptr;
    ESel_Component_Selector *selector = nullptr;
    EventLog log;
    std::vector<int32_t const *> subscribed;
};

/* A point on the top face just outside the rim of the hole of the box
 * component whose centre is at y. */
inline EGeoPoint HoleRim(float y)
{
    return EGeoPoint(kPickX, part::hole_y + y, part::z1);
}

} // namespace motion_test
