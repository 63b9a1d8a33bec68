/*
 * What the section tests share: the add-in with a graphics manager and its
 * own section slots, a generated part open in a view drawn into an image,
 * and in the model a configuration of one box from (0, 0, 0) to
 * (10, 20, 30) that the view shows.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/redline_hooks.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace section_test {

/* Records the ids and int32 payloads of the events it subscribes to. */
class EventLog : public ViewerListener {
public:
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        ids.push_back(event->Id());
        codes.push_back(event->Payload<int32_t>());
    }
    int Count(int32_t id, int32_t code) const
    {
        int n = 0;
        for (size_t i = 0; i < ids.size(); ++i)
            n += ids[i] == id && codes[i] == code;
        return n;
    }
    int Count(int32_t id) const
    {
        int n = 0;
        for (int32_t i : ids)
            n += i == id;
        return n;
    }
    std::vector<int32_t> ids;
    std::vector<int32_t> codes;
};

class SectionSceneTest : public addin_test::AddInTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        AddInTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        AddInTest::SetUp();
        RedlineHooks &h = Hooks();
        h.readSectionPlane = nullptr;
        h.setCrossSection = nullptr;
        h.removeCrossSection = nullptr;
        h.makeSectionHandleHolder = nullptr;
        InstallHooks();
        StartGraphics();
        ASSERT_TRUE(sample_document::write_part("section_part.tsf"));
        document = documents->OpenDocument("section_part.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        view = document->GetView();
        manager = TolvarUtils::Manager();
        // The configuration the view shows: one box.
        manager->TC_Open_Segment_By_Key(view->GetModel()->GetModelKey());
        box = manager->TC_KOpen_Segment("boxconfig");
        float const p[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0},
                               {0, 0, 30}, {10, 0, 30}, {10, 20, 30}, {0, 20, 30}};
        int32_t const faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                                 4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
        manager->TC_Insert_Shell(8, &p[0][0], 30, faces);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        view->SetConfig(box, false);
        // Shared bodies the section marks, and one segment it leaves.
        manager->TC_Open_Segment_By_Key(view->GetModel()->GetModelIncludeKey());
        for (char const *name : {"shared/body0", "shared/body1", "shared/notabody"}) {
            manager->TC_Open_Segment(name);
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        for (int32_t const *id : {&nevraview::kEventSectionCreated, &nevraview::kEventResetMarkupState}) {
            context->GetEventSource()->Subscribe(id, &log);
            subscribed.push_back(id);
        }
    }

    void TearDown() override
    {
        for (int32_t const *id : subscribed)
            context->GetEventSource()->Unsubscribe(id, &log);
        AddInTest::TearDown();
    }

    /* The bodies below the include segment's "shared". */
    std::vector<TC_Key> SharedBodies()
    {
        std::vector<TC_Key> bodies;
        manager->TC_Open_Segment_By_Key(view->GetModel()->GetModelIncludeKey());
        manager->TC_Open_Segment("shared");
        manager->TC_Begin_Segment_Search("body*");
        EString name;
        std::vector<std::string> names;
        while (manager->TC_Find_Segment(name))
            names.push_back(name.GetAsUTF8());
        manager->TC_End_Segment_Search();
        for (std::string const &n : names)
            bodies.push_back(manager->TC_KOpen_Segment(n.c_str())), manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return bodies;
    }

    /* The text of a segment's own user option, "" without it. */
    std::string UserOption(TC_Key segment, char const *name)
    {
        manager->TC_Open_Segment_By_Key(segment);
        EString value;
        TolvarUtils::GetUserOption(name, value);
        manager->TC_Close_Segment();
        return value.GetAsUTF8() ? value.GetAsUTF8() : "";
    }

    /* The key of a path below the cutting-planes segment, -1 without it. */
    TC_Key PlaneSegment(char const *path)
    {
        manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
        TC_Key key = -1;
        if (TolvarUtils::SegmentExists(path)) {
            key = manager->TC_KOpen_Segment(path);
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return key;
    }

    bool PlaneExists() { return PlaneSegment("cutting plane") != -1; }

    /* A local attribute of a segment ("" when it does not set it). */
    std::string Attribute(TC_Key segment, char const *what)
    {
        manager->TC_Open_Segment_By_Key(segment);
        EString value;
        std::string const w = what;
        if (manager->TC_Show_Existence(what) > 0) {
            if (w == "color")
                manager->TC_Show_Color(value);
            else if (w == "visibility")
                manager->TC_Show_Visibility(value);
            else if (w == "rendering options")
                manager->TC_Show_Rendering_Options(value);
            else if (w == "heuristics")
                manager->TC_Show_Heuristics(value);
        }
        manager->TC_Close_Segment();
        return value.GetAsUTF8() ? value.GetAsUTF8() : "";
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    ITolvarManager *manager = nullptr;
    TC_Key box = -1;
    EventLog log;
    std::vector<int32_t const *> subscribed;
};

} // namespace section_test
