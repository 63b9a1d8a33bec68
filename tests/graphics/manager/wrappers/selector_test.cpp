/*
 * The selector and its selected items: what a set-up writes on the
 * selector's segment and what the set-down takes away again, point and
 * rectangle picks through the core's selection on a display of the
 * recording test driver (whose standard walk and hit tests run), the items
 * a pick collects and what each one reads of the core's current
 * selection, copies of selectors and items, and the segment and the
 * manager's lock given back on every way out.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../core/recording_driver.h"
#include "graphics/manager/EDbSelector.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "runtime/object.h"
#include "update/net_rendition.h"
#include "wrapper_fixture.h"

namespace {

using manager_test::call_lock_free_elsewhere;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

/* The recording manager, also keeping the texts and areas of the calls a
 * set-up and a pick make. */
class SelectorManager : public wrapper_test::RecordingManager {
public:
    std::vector<std::string> driver_options_set, heuristics_set, selectability_set;
    struct Area {
        double left, right, bottom, top;
    };
    std::vector<Area> areas;
    int point_picks = 0;

    void TC_Set_Driver_Options(const char *options) override
    {
        driver_options_set.push_back(options);
        NevraTolvarManager::TC_Set_Driver_Options(options);
    }
    void TC_Set_Heuristics(const char *options) override
    {
        heuristics_set.push_back(options);
        NevraTolvarManager::TC_Set_Heuristics(options);
    }
    void TC_Set_Selectability(const char *selectability) override
    {
        selectability_set.push_back(selectability);
        NevraTolvarManager::TC_Set_Selectability(selectability);
    }
    int32_t TC_Compute_Selection(const char *display, const char *start, const char *action, double x,
                                 double y) override
    {
        ++point_picks;
        return NevraTolvarManager::TC_Compute_Selection(display, start, action, x, y);
    }
    int32_t TC_Compute_Selection_By_Area(const char *display, const char *start, const char *action, double left,
                                         double right, double bottom, double top) override
    {
        areas.push_back({left, right, bottom, top});
        return NevraTolvarManager::TC_Compute_Selection_By_Area(display, start, action, left, right, bottom, top);
    }
};

/* How many segments the core has open. */
int open_segment_count()
{
    ::TC_Begin_Open_Segment_Search();
    int32_t count = 0;
    ::TC_Show_Open_Segment_Count(&count);
    ::TC_End_Open_Segment_Search();
    return count;
}

/* The core's error texts the viewer's message sink received. */
std::vector<std::string> graphics_errors(MessageSink const *sink)
{
    std::vector<std::string> errors;
    for (MessageSink::Message const &message : sink->Messages())
        if (message.kind == 114)
            errors.push_back(message.text);
    return errors;
}

/* The key of every item's entity, in the items' order. */
std::vector<TC_Key> entity_keys(std::vector<EDbSelectedItem *> const &items)
{
    std::vector<TC_Key> keys;
    for (EDbSelectedItem const *item : items)
        keys.push_back(item->GetSelectedEntity() ? item->GetSelectedEntity()->GetID() : -1);
    return keys;
}

/* "/dev" is a display of the recording driver with the standard walk and
 * hit tests, its camera stretched over the window (-1..1 in x and y, so a
 * world x or y is its window coordinate). Geometry goes into "/dev/picks",
 * which locks selectability for itself, lines selectable on "v", so that what a selector sets on "/dev" (everything off, locked)
 * leaves it pickable, as a view's markup layer is. The thread's manager
 * records what the selector asks of it; core errors reach the sink. */
class SelectorTest : public WrapperTest {
protected:
    void SetUp() override
    {
        WrapperTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        mine = new SelectorManager;
        session->context->SetGraphicsManager(mine);
        manager = mine;
        recording = mine;
        manager->SetErrorHandler();

        driver = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        ASSERT_NE(driver->set_on("/dev"), nullptr);
        ::TC_Open_Segment("/dev");
        ::TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        ::TC_Close_Segment();
        ::TC_Open_Segment("/dev/picks");
        ::TC_Set_Rendering_Options("attribute lock=selectability");
        ::TC_Set_Selectability("lines=v");
        ::TC_Close_Segment();
        ::TC_Update_Display();
        dev = EDbEnSegment(::TC_KCreate_Segment("/dev"));
        picks = ::TC_KCreate_Segment("/dev/picks");
        session->sink()->ClearMessages();
    }
    void TearDown() override
    {
        driver.reset();
        WrapperTest::TearDown();
    }

    /* A polyline from (x1, y1) to (x2, y2) at z 0 in "/dev/picks". */
    TC_Key line(float x1, float y1, float x2, float y2) const
    {
        float const points[6] = {x1, y1, 0, x2, y2, 0};
        ::TC_Open_Segment_By_Key(picks);
        TC_Key const key = ::TC_KInsert_Polyline(2, points);
        ::TC_Close_Segment();
        return key;
    }

    /* One of "/dev"'s options as the core shows it (opened by key). */
    template <class Show>
    std::string shown(Show show) const
    {
        char text[1024] = {};
        ::TC_Open_Segment_By_Key(dev.GetID());
        show(text);
        ::TC_Close_Segment();
        return text;
    }
    std::string rendering_options() const
    {
        return shown([](char *text) {
            if (::TC_Show_Existence("rendering options") > 0)
                ::TC_Show_Rendering_Options(text);
        });
    }

    SelectorManager *mine = nullptr;
    std::unique_ptr<recording_driver> driver;
    EDbEnSegment dev;
    TC_Key picks = -1;
};

/* ---- set-up and set-down on the segment ---- */

TEST_F(SelectorTest, DefaultLimitsWriteTheirTextsAndTheSetdownTakesOnlyTheLock)
{
    EDbSelector selector(dev);
    EXPECT_FLOAT_EQ(selector.GetSelectionProximityLimit(), 0.3f);
    EXPECT_EQ(selector.GetRelatedSelectionLimit(), 1);
    EXPECT_TRUE(selector.IsViewLockedForSelectability());

    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    EXPECT_EQ(mine->driver_options_set, std::vector<std::string>{"selection proximity=0.300000"});
    EXPECT_EQ(mine->heuristics_set, std::vector<std::string>{"related selection limit=1"});
    EXPECT_EQ(mine->selectability_set, std::vector<std::string>{"everything=off"});
    EXPECT_EQ(mine->rendering_options_set, std::vector<std::string>{"attribute lock=selectability"});
    // The segment stays open through the pick: "." is "/dev".
    EXPECT_EQ(open_segment_count(), 1);
    char here[256] = {};
    ::TC_Show_Pathname_Expansion(".", here);
    EXPECT_STREQ(here, "/dev");

    // What the core holds on the segment, read back the way the core shows
    // it, against a segment given the same values by hand.
    ::TC_Open_Segment("/reference");
    ::TC_Set_Driver_Options("selection proximity=0.3");
    ::TC_Set_Heuristics("related selection limit=1");
    ::TC_Set_Selectability("everything=off");
    ::TC_Set_Rendering_Options("attribute lock=selectability");
    char expected_proximity[64] = {}, expected_related[64] = {}, expected_selectability[256] = {},
         expected_options[256] = {};
    ::TC_Show_One_Driver_Option("selection proximity", expected_proximity);
    ::TC_Show_One_Heuristic("related selection limit", expected_related);
    ::TC_Show_Selectability(expected_selectability);
    ::TC_Show_Rendering_Options(expected_options);
    ::TC_Close_Segment();
    EXPECT_EQ(std::strtod(expected_proximity, nullptr), 0.3);
    EXPECT_STREQ(expected_related, "1");

    auto proximity = [this] {
        return shown([](char *text) { ::TC_Show_One_Driver_Option("selection proximity", text); });
    };
    auto related = [this] {
        return shown([](char *text) { ::TC_Show_One_Heuristic("related selection limit", text); });
    };
    auto selectability = [this] { return shown([](char *text) { ::TC_Show_Selectability(text); }); };
    EXPECT_EQ(proximity(), expected_proximity);
    EXPECT_EQ(related(), expected_related);
    EXPECT_EQ(selectability(), expected_selectability);
    EXPECT_EQ(rendering_options(), expected_options);

    // The set-down closes the segment and unlocks selectability; the
    // option, the heuristic and the selectability stay.
    selector.SetdownSelection();
    EXPECT_EQ(open_segment_count(), 0);
    EXPECT_EQ(rendering_options(), "");
    EXPECT_EQ(proximity(), expected_proximity);
    EXPECT_EQ(related(), expected_related);
    EXPECT_EQ(selectability(), expected_selectability);
    // A second set-down has nothing left to close.
    selector.SetdownSelection();
    EXPECT_EQ(open_segment_count(), 0);
    EXPECT_TRUE(graphics_errors(session->sink()).empty());
}

TEST_F(SelectorTest, ChangedLimitsAndRectanglesWriteTheirOwnTexts)
{
    struct Row {
        float proximity;
        int related;
        bool box;
        char const *driver_options;
        char const *heuristics;
    };
    Row const rows[] = {
        {0.3f, 1, false, "selection proximity=0.300000", "related selection limit=1"},
        {1.25f, 7, false, "selection proximity=1.250000", "related selection limit=7"},
        {0.0f, 0, false, "selection proximity=0.000000", "related selection limit=0"},
        {0.5f, 7, true, "selection proximity=0.500000", "no related selection limit"},
    };
    for (Row const &row : rows) {
        mine->driver_options_set.clear();
        mine->heuristics_set.clear();
        EDbSelector selector(dev);
        selector.SetSelectionProximityLimit(row.proximity);
        selector.SetRelatedSelectionLimit(row.related);
        EXPECT_FLOAT_EQ(selector.GetSelectionProximityLimit(), row.proximity);
        EXPECT_EQ(selector.GetRelatedSelectionLimit(), row.related);
        if (row.box)
            selector.SetupSelectionForBox(EGeoPoint(-0.5f, -0.5f, 0), EGeoPoint(0.5f, 0.5f, 0));
        else
            selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        EXPECT_EQ(mine->driver_options_set, std::vector<std::string>{row.driver_options});
        EXPECT_EQ(mine->heuristics_set, std::vector<std::string>{row.heuristics});
    }
    EXPECT_EQ(open_segment_count(), 0);
}

TEST_F(SelectorTest, WithoutTheViewLockNothingIsLockedAndTheSetdownStillUnlocks)
{
    ::TC_Open_Segment("/dev");
    ::TC_Set_Rendering_Options("attribute lock=(color,selectability)");
    ::TC_Close_Segment();
    ::TC_Open_Segment("/locked before");
    ::TC_Set_Rendering_Options("attribute lock=(color,selectability)");
    char locked_before[256] = {};
    ::TC_Show_Rendering_Options(locked_before);
    ::TC_Close_Segment();
    ::TC_Open_Segment("/color only");
    ::TC_Set_Rendering_Options("attribute lock=color");
    char color_only[256] = {};
    ::TC_Show_Rendering_Options(color_only);
    ::TC_Close_Segment();

    EDbSelector selector(dev);
    selector.SetViewLockedForSelectability(false);
    EXPECT_FALSE(selector.IsViewLockedForSelectability());
    mine->rendering_options_set.clear();
    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    EXPECT_TRUE(mine->rendering_options_set.empty());
    EXPECT_EQ(rendering_options(), locked_before);
    selector.SetdownSelection();
    EXPECT_EQ(rendering_options(), color_only);

    // A segment that locks nothing stays so, without an error.
    ::TC_Open_Segment("/dev");
    ::TC_UnSet_Rendering_Options();
    ::TC_Close_Segment();
    mine->rendering_options_set.clear();
    selector.SetupSelectionForBox(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 0));
    EXPECT_TRUE(mine->rendering_options_set.empty());
    EXPECT_EQ(rendering_options(), "");
    selector.SetdownSelection();
    EXPECT_EQ(rendering_options(), "");
    EXPECT_TRUE(graphics_errors(session->sink()).empty());
}

/* ---- picks ---- */

TEST_F(SelectorTest, RectangleCornersInAnyOrderSelectTheSameArea)
{
    TC_Key const inside = line(-0.2f, 0.1f, 0.2f, 0.1f);
    line(0.7f, 0.7f, 0.9f, 0.8f);  // wholly outside the rectangle
    struct Row {
        char const *order;
        EGeoPoint first, second;
    };
    Row const rows[] = {
        {"bottom-right, top-left", EGeoPoint(0.5f, -0.5f, 0), EGeoPoint(-0.5f, 0.5f, 0)},
        {"top-left, bottom-right", EGeoPoint(-0.5f, 0.5f, 0), EGeoPoint(0.5f, -0.5f, 0)},
        {"bottom-left, top-right", EGeoPoint(-0.5f, -0.5f, 0), EGeoPoint(0.5f, 0.5f, 0)},
        {"top-right, bottom-left", EGeoPoint(0.5f, 0.5f, 0), EGeoPoint(-0.5f, -0.5f, 0)},
    };
    EDbSelector selector(dev);
    for (Row const &row : rows) {
        mine->areas.clear();
        selector.SetupSelectionForBox(row.first, row.second);
        std::vector<EDbSelectedItem *> const &items = selector.GetAllSelections();
        EXPECT_EQ(entity_keys(items), std::vector<TC_Key>{inside}) << row.order;
        ASSERT_EQ(mine->areas.size(), 1u) << row.order;
        EXPECT_EQ(mine->areas[0].left, -0.5) << row.order;
        EXPECT_EQ(mine->areas[0].right, 0.5) << row.order;
        EXPECT_EQ(mine->areas[0].bottom, -0.5) << row.order;
        EXPECT_EQ(mine->areas[0].top, 0.5) << row.order;
    }
    EXPECT_EQ(mine->point_picks, 0);
}

TEST_F(SelectorTest, ThreeObjectsGiveThreeItemsInTheCoresOrder)
{
    // Three lines through the pick point at the origin.
    std::set<TC_Key> const lines = {line(-0.8f, 0, 0.8f, 0), line(-0.4f, -0.7f, 0.4f, 0.7f),
                                    line(0.4f, -0.7f, -0.4f, 0.7f)};
    EDbSelector selector(dev);
    // A related limit of 1 keeps the best hit and one related one.
    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    EXPECT_EQ(selector.GetAllSelections().size(), 2u);

    selector.SetRelatedSelectionLimit(5);
    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    ASSERT_TRUE(selector.FindNextSelection());
    EDbSelectedItem const *first = selector.GetCurrentSelection();
    ASSERT_NE(first, nullptr);
    std::vector<EDbSelectedItem *> const &items = selector.GetAllSelections();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(selector.GetCurrentSelection(), nullptr);  // the last step found nothing
    std::vector<TC_Key> const picked = entity_keys(items);
    EXPECT_EQ(std::set<TC_Key>(picked.begin(), picked.end()), lines);
    for (EDbSelectedItem const *item : items) {
        EXPECT_EQ(item->GetSelectedEntity()->GetType(), EDbEntity::PolylineType);
        EXPECT_EQ(item->GetSelectedSegment().GetID(), picks);
    }
    // A further call finds nothing more and keeps the items.
    EXPECT_FALSE(selector.FindNextSelection());
    EXPECT_EQ(selector.GetAllSelections().size(), 3u);
    selector.SetdownSelection();

    // The same pick straight through the core, after the set-down (the
    // segment's attributes stay): the same hits in the same order.
    std::vector<TC_Key> core_order;
    if (::TC_Compute_Selection("/dev", "/dev", "v", 0, 0) > 0) {
        do {
            TC_Key key = -1;
            int32_t o1, o2, o3;
            ::TC_Show_Selection_Element(&key, &o1, &o2, &o3);
            core_order.push_back(key);
        } while (::TC_Find_Related_Selection());
    }
    EXPECT_EQ(picked, core_order);
}

TEST_F(SelectorTest, AnItemReadsTheCurrentSelection)
{
    TC_Key const across = line(-0.8f, 0, 0.8f, 0);
    EDbSelector selector(dev);
    selector.SetupSelectionForPoint(EGeoPoint(0.25f, 0, 0));
    ASSERT_TRUE(selector.FindNextSelection());
    EDbSelectedItem const *item = selector.GetCurrentSelection();
    ASSERT_NE(item, nullptr);

    EDbEntity const *entity = item->GetSelectedEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_NE(dynamic_cast<EDbEnPolyline const *>(entity), nullptr);
    EXPECT_EQ(entity->GetID(), across);
    EXPECT_EQ(item->GetSelectedSegment().GetID(), picks);
    // The point on the line closest to the pick: the pick itself, in world
    // and window coordinates alike under this camera.
    EXPECT_NEAR(item->GetClosestWorldPoint().x, 0.25f, 1e-3f);
    EXPECT_NEAR(item->GetClosestWorldPoint().y, 0.0f, 1e-3f);
    EXPECT_NEAR(item->GetClosestWorldPoint().z, 0.0f, 1e-3f);
    EXPECT_NEAR(item->GetClosestWindowPoint().x, 0.25f, 1e-3f);
    EXPECT_NEAR(item->GetClosestWindowPoint().y, 0.0f, 1e-3f);
    // The key path runs from the line up through its segments to the root.
    std::vector<TC_Key> const path = {across, picks, dev.GetID()};
    ASSERT_GE(item->GetSelectionIDs().size(), path.size());
    EXPECT_TRUE(std::equal(path.begin(), path.end(), item->GetSelectionIDs().begin()));

    // Every field is the core's answer for the hit it was made from, which
    // is still the current one.
    TC_Key key = -1;
    int32_t offsets[3] = {-9, -9, -9};
    ::TC_Show_Selection_Element(&key, &offsets[0], &offsets[1], &offsets[2]);
    EXPECT_EQ(key, across);
    EXPECT_EQ(item->GetBestOffset1(), offsets[0]);
    EXPECT_EQ(item->GetBestOffset2(), offsets[1]);
    EXPECT_EQ(item->GetBestOffset3(), offsets[2]);
    float position[6];
    ::TC_Show_Selection_Position(&position[0], &position[1], &position[2], &position[3], &position[4],
                                 &position[5]);
    EXPECT_EQ(item->GetClosestWindowPoint().z, position[2]);
    EXPECT_EQ(item->GetClosestWorldPoint().x, position[3]);
    int32_t count = 0;
    ::TC_Show_Selection_Keys_Count(&count);
    std::vector<TC_Key> keys(static_cast<size_t>(count));
    ::TC_Show_Selection_Keys(&count, keys.data());
    EXPECT_EQ(item->GetSelectionIDs(), keys);

    // A copy has a wrapper of its own, of the same class and key.
    EDbSelectedItem const copy(*item);
    ASSERT_NE(copy.GetSelectedEntity(), nullptr);
    EXPECT_NE(copy.GetSelectedEntity(), entity);
    EXPECT_NE(dynamic_cast<EDbEnPolyline const *>(copy.GetSelectedEntity()), nullptr);
    EXPECT_EQ(copy.GetSelectedEntity()->GetID(), across);
    EXPECT_EQ(copy.GetSelectedSegment().GetID(), picks);
    EXPECT_EQ(copy.GetSelectionIDs(), item->GetSelectionIDs());
    EXPECT_EQ(copy.GetBestOffset1(), item->GetBestOffset1());
    EXPECT_EQ(copy.GetBestOffset2(), item->GetBestOffset2());
    EXPECT_EQ(copy.GetBestOffset3(), item->GetBestOffset3());
    EXPECT_EQ(copy.GetClosestWorldPoint().x, item->GetClosestWorldPoint().x);
    EXPECT_EQ(copy.GetClosestWindowPoint().x, item->GetClosestWindowPoint().x);
}

/* A display whose select action is a stand-in: it records one hit, on the
 * segment "/library/part" reached through an include in "/standin/x", the
 * way the core records a window hit, and the core's entries then read it
 * as any other. (The walk of a pick started at the display's own segment
 * hits no window below it, so a hit on a segment is planned here.) */
TEST_F(SelectorTest, AHitOnAnIncludedSegmentWrapsThatSegmentTwice)
{
    ::TC_Create_Segment("/library/part");
    TC_Key const part = ::TC_KCreate_Segment("/library/part");
    ::TC_Open_Segment("/standin/x");
    // Something selectable on "v" below the display, so that the display
    // accepts the action after the set-up turned its own selectability off.
    ::TC_Set_Rendering_Options("attribute lock=selectability");
    ::TC_Set_Selectability("lines=v");
    float const points[6] = {-0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    ::TC_KInsert_Polyline(2, points);
    TC_Key const include = ::TC_KInclude_Segment_By_Key(part);
    ::TC_Close_Segment();
    recording_driver standin;
    tt_object_header *const part_object = find_internal_key_object(part);
    tt_object_header *const include_object = find_internal_key_object(include);
    ASSERT_NE(part_object, nullptr);
    ASSERT_NE(include_object, nullptr);
    standin.intercept(&tt_driver_actions::select,
                      std::function<int32_t(tt_display *, tt_selection_event *)>(
                          [&](tt_display *display, tt_selection_event *event) {
                              tt_selection_context context{};
                              context.display = display;
                              context.event = event;
                              context.related_limit = 5;
                              context.flags = SELECTION_VOLUME;
                              display->selection_context = &context;
                              tt_net_rendition *r = new_display_rendition(display);
                              tt_selection_include via{nullptr, include_object};
                              context.include_path = &via;
                              record_selection_hit(r, part_object, -1, -1, -1, 0.0f, 0.0f, 0x100, nullptr);
                              context.include_path = nullptr;
                              assemble_selection_hits(event, &context);
                              trim_selection_hits(event, context.related_limit);
                              compute_hit_positions(event->hits, &context);
                              display->selection_context = nullptr;
                              free_net_rendition(r);
                              return event->hits ? -1 : 0;
                          }));
    tt_driver *const standin_driver = standin.set_on("/standin");
    ASSERT_NE(standin_driver, nullptr);
    ::TC_Update_Display();
    ASSERT_TRUE(standin_driver->state & DRIVER_STARTED);
    EDbEnSegment const display(::TC_KCreate_Segment("/standin"));

    EDbSelector selector(display);
    selector.SetupSelectionForPoint(EGeoPoint(0.2f, 0.2f, 0));
    ASSERT_TRUE(selector.FindNextSelection());
    EDbSelectedItem const *item = selector.GetCurrentSelection();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetSelectedEntity(), nullptr);
    EXPECT_TRUE(item->GetSelectedEntity()->IsSegment());
    EXPECT_NE(dynamic_cast<EDbEnSegment const *>(item->GetSelectedEntity()), nullptr);
    EXPECT_EQ(item->GetSelectedEntity()->GetID(), part);
    EXPECT_EQ(item->GetSelectedSegment().GetID(), part);
    // The key path runs from the segment through the include.
    std::vector<TC_Key> const &path = item->GetSelectionIDs();
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path[0], part);
    EXPECT_EQ(path[1], include);
    EXPECT_FALSE(selector.FindNextSelection());
    EXPECT_EQ(standin.calls("select").size(), 1u);
    selector.SetdownSelection();
    EXPECT_EQ(open_segment_count(), 0);
}

TEST_F(SelectorTest, APickThatFindsNothingLeavesTheListEmpty)
{
    line(-0.8f, 0, 0.8f, 0);
    EDbSelector selector(dev);
    // Before any set-up there is no pick to compute.
    EXPECT_FALSE(selector.FindNextSelection());
    EXPECT_TRUE(selector.GetAllSelections().empty());
    EXPECT_EQ(mine->point_picks, 0);

    selector.SetupSelectionForPoint(EGeoPoint(0.9f, -0.9f, 0));
    EXPECT_FALSE(selector.FindNextSelection());
    EXPECT_EQ(selector.GetCurrentSelection(), nullptr);
    EXPECT_TRUE(selector.GetAllSelections().empty());
    EXPECT_EQ(mine->point_picks, 1);
    selector.SetupSelectionForBox(EGeoPoint(0.6f, -0.6f, 0), EGeoPoint(0.9f, -0.9f, 0));
    EXPECT_TRUE(selector.GetAllSelections().empty());
    EXPECT_EQ(selector.GetCurrentSelection(), nullptr);
}

TEST_F(SelectorTest, SettingUpAgainDiscardsTheFirstPicksItems)
{
    TC_Key const low = line(-0.8f, 0, 0.8f, 0);
    TC_Key const high = line(-0.8f, 0.5f, 0.8f, 0.5f);
    EDbSelector selector(dev);
    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    EXPECT_EQ(entity_keys(selector.GetAllSelections()), std::vector<TC_Key>{low});

    selector.SetupSelectionForPoint(EGeoPoint(0, 0.5f, 0));
    // Set down and up again: one open segment, no items, nothing current.
    EXPECT_EQ(open_segment_count(), 1);
    EXPECT_EQ(selector.GetCurrentSelection(), nullptr);
    EXPECT_EQ(entity_keys(selector.GetAllSelections()), std::vector<TC_Key>{high});
    EXPECT_EQ(mine->point_picks, 2);
    selector.SetdownSelection();
    EXPECT_EQ(open_segment_count(), 0);
    EXPECT_TRUE(graphics_errors(session->sink()).empty());
}

/* ---- copies ---- */

TEST_F(SelectorTest, ACopyTakesTheSettingsAndNoneOfTheItems)
{
    line(-0.8f, 0, 0.8f, 0);
    line(-0.8f, 0.5f, 0.8f, 0.5f);
    {
        auto original = std::make_unique<EDbSelector>(dev);
        original->SetSelectionProximityLimit(0.5f);
        original->SetRelatedSelectionLimit(4);
        original->SetViewLockedForSelectability(false);
        original->SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        ASSERT_EQ(original->GetAllSelections().size(), 1u);

        // Copied while it holds items and the open segment.
        EDbSelector copy(*original);
        EDbSelector assigned(dev);
        assigned.SetupSelectionForPoint(EGeoPoint(0, 0.5f, 0));
        ASSERT_EQ(assigned.GetAllSelections().size(), 1u);
        assigned = *original;  // its own pick goes, set down
        EXPECT_EQ(open_segment_count(), 1);

        for (EDbSelector *selector : {&copy, &assigned}) {
            EXPECT_FLOAT_EQ(selector->GetSelectionProximityLimit(), 0.5f);
            EXPECT_EQ(selector->GetRelatedSelectionLimit(), 4);
            EXPECT_FALSE(selector->IsViewLockedForSelectability());
            EXPECT_EQ(selector->GetCurrentSelection(), nullptr);
            // Not searched and not set up: nothing to find.
            int const picks_before = mine->point_picks;
            EXPECT_TRUE(selector->GetAllSelections().empty());
            EXPECT_EQ(mine->point_picks, picks_before);
        }
        // The original's items are its own still.
        EXPECT_EQ(original->GetAllSelections().size(), 1u);
        ASSERT_NE(original->GetAllSelections()[0]->GetSelectedEntity(), nullptr);

        // The original goes first: the copies release nothing of it.
        original.reset();
        EXPECT_EQ(open_segment_count(), 0);

        // The copy picks with the settings it took.
        mine->driver_options_set.clear();
        mine->heuristics_set.clear();
        mine->rendering_options_set.clear();
        copy.SetupSelectionForPoint(EGeoPoint(0, 0.5f, 0));
        EXPECT_EQ(mine->driver_options_set, std::vector<std::string>{"selection proximity=0.500000"});
        EXPECT_EQ(mine->heuristics_set, std::vector<std::string>{"related selection limit=4"});
        EXPECT_TRUE(mine->rendering_options_set.empty());
        EXPECT_EQ(copy.GetAllSelections().size(), 1u);
    }
    EXPECT_EQ(open_segment_count(), 0);
    EXPECT_TRUE(graphics_errors(session->sink()).empty());
}

/* ---- selectors that cannot pick ---- */

TEST_F(SelectorTest, AnInvalidOrDeletedSegmentSetsNothingUp)
{
    EDbEnSegment const invalid;
    EDbEnSegment const deleted(EString("/gone"));
    ::TC_Delete_Segment("/gone");
    for (EDbEnSegment const *segment : {&invalid, &deleted}) {
        EDbSelector selector(*segment);
        selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        EXPECT_EQ(open_segment_count(), 0);
        EXPECT_FALSE(selector.FindNextSelection());
        selector.SetupSelectionForBox(EGeoPoint(-1, -1, 0), EGeoPoint(1, 1, 0));
        EXPECT_TRUE(selector.GetAllSelections().empty());
    }
    EXPECT_EQ(mine->point_picks, 0);
    EXPECT_TRUE(mine->areas.empty());
    EXPECT_TRUE(mine->driver_options_set.empty());
}

/* ---- the manager's lock ---- */

class WrapperLocksSelector : public WrapperTest {
protected:
    bool locking() const override { return true; }
};

/* Sets a pick up and leaves early, as a caller's error path would. */
bool pick_and_leave(EDbEnSegment const &segment)
{
    EDbSelector selector(segment);
    selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    if (!call_lock_free_elsewhere())
        return false;
    selector.SetdownSelection();
    return true;
}

TEST_F(WrapperLocksSelector, APickHoldsTheLockUntilItIsSetDown)
{
    ASSERT_TRUE(NevraTolvarManager::enableLocking.load());
    EDbEnSegment const segment(EString("/picked"));
    EXPECT_TRUE(call_lock_free_elsewhere());
    {
        EDbSelector selector(segment);
        selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        EXPECT_FALSE(call_lock_free_elsewhere());
        selector.SetdownSelection();
        EXPECT_TRUE(call_lock_free_elsewhere());
        selector.SetupSelectionForBox(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 0));
        EXPECT_FALSE(call_lock_free_elsewhere());
        selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));  // the box's hold goes first
        EXPECT_FALSE(call_lock_free_elsewhere());
    }
    // Destroyed while set up: the lock is free.
    EXPECT_TRUE(call_lock_free_elsewhere());
    EXPECT_FALSE(pick_and_leave(segment));
    EXPECT_TRUE(call_lock_free_elsewhere());
    EXPECT_EQ(open_segment_count(), 0);
}

} // namespace
