// The Measure tool's entities and their list: what each kind offers, how
// they compare, and the list's names, un-picking, clearing and the panel's
// selection, with a recording evaluator in place of the calculators.
#include "redline/measure/measure_entity_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redline/addin/addin_lookups.h"
#include "redline/measure/measure_entities.h"
#include "tests/redline/measure/measure_fixture.h"

namespace {

// GetAsUTF8 may give a null pointer, and building a std::string from null is undefined, so null
// becomes the empty string.
std::string text(EString const &s)
{
    char const *utf8 = s.GetAsUTF8();
    return utf8 ? utf8 : "";
}

// Expected names are built from the same resource strings the list uses, so the tests hold
// whatever wording or language those strings have.
std::string S(uint32_t id) { return text(ResourceString(id)); }

/* What the calculators would see: the list's size at every evaluation. */
class RecordingEvaluator : public EMeasureListEvaluator {
public:
    bool Reevaluate(EMeasureEntityList const &list) override
    {
        // The count is taken at the moment of the call, so the vector shows both how often the
        // list was evaluated and that its contents had already changed by then.
        sizes.push_back(list.Count());
        return false;
    }
    std::vector<int> sizes;
};

/* The panel's list as calls. */
class RecordingListener : public EMeasureEntityListener {
public:
    // Each call becomes one string, so a single vector comparison checks the calls, their
    // arguments and their order.
    void AddName(EString const &name) override { calls.push_back("add " + text(name)); }
    void RemoveAt(int index) override { calls.push_back("remove " + std::to_string(index)); }
    void Clear() override { calls.push_back("clear"); }
    void SelectIndices(std::vector<int> const &indices) override
    {
        // Indices {1, 3} give "select 1 3"; no indices give just "select".
        std::string call = "select";
        for (int i : indices)
            call += " " + std::to_string(i);
        calls.push_back(call);
    }
    std::vector<std::string> calls;
};

// A global, because the entities are already gone when a test asks how many were deleted. It must
// be reset before each count.
int g_deleted = 0;

/* Entities that count their deletion. */
template <class Entity>
class Counted : public Entity {
public:
    using Entity::Entity;
    ~Counted() override { ++g_deleted; }
};

// The caller gets a raw owning pointer; ownership passes to the list with Add, which may delete
// the entity at once when it equals one already listed.
EMeasureEntity *point(float x, float y, float z)
{
    return new Counted<EMeasurePointEntity>(nullptr, nullptr, EGeoPoint(x, y, z));
}

EMeasureEntity *line(EGeoPoint a, EGeoPoint b) { return new Counted<EMeasureLineEntity>(nullptr, nullptr, EGeoLine(a, b)); }

EMeasureEntity *circle(EGeoPoint centre, float diameter)
{
    return new Counted<EMeasureCircleEntity>(nullptr, nullptr, EGeoCircle(centre, diameter));
}

EMeasureEntity *hole()
{
    return new Counted<EMeasureHoleEntity>(nullptr, nullptr, EGeoHole(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -0.02f), 0.01f));
}

class MeasureEntityListTest : public measure_test::MeasureSceneTest {
protected:
    void SetUp() override
    {
        // The base set-up opens the sample document, so it has to run before Scene() is asked for
        // the list's scene.
        MeasureSceneTest::SetUp();
        g_deleted = 0;
        list = std::make_unique<EMeasureEntityList>(&evaluator, Scene(), nullptr);
        list->SetListener(&listener);
    }
    void TearDown() override
    {
        // The list goes before the document fixture it was built on is torn down.
        list.reset();
        MeasureSceneTest::TearDown();
    }
    // The evaluator and listener are declared before the list, which keeps pointers to them, so
    // they also outlive it in member destruction.
    RecordingEvaluator evaluator;
    RecordingListener listener;
    std::unique_ptr<EMeasureEntityList> list;
};

TEST_F(MeasureEntityListTest, NamesCarryTheirNumberInTheOrderOfForming)
{
    // One entity of each kind, with the resource id of the name expected for it. The number is
    // shared by all kinds: the point gets <1>, the line <2>, the hole <3> and the circle <4>.
    struct {
        EMeasureEntity *entity;
        uint32_t kind;
    } const picks[] = {
        {point(0, 0, 0), 33073},
        {line(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)), 33138},
        {hole(), 33076},
        {circle(EGeoPoint(5, 5, 0), 2), 33137},
    };
    std::vector<std::string> expected;
    int n = 1;
    for (auto const &pick : picks) {
        list->Add(pick.entity);
        expected.push_back("add " + S(pick.kind) + " <" + std::to_string(n++) + ">");
    }
    EXPECT_EQ(listener.calls, expected);
    EXPECT_EQ(evaluator.sizes, (std::vector<int>{1, 2, 3, 4})) << "every change is evaluated";
    // Without this check, missing strings would be empty on both sides of the comparisons and the
    // name tests would still pass.
    for (uint32_t id : {33073u, 33074u, 33075u, 33076u, 33137u, 33138u})
        EXPECT_FALSE(S(id).empty()) << id;

    // Republishing names the entities afresh, with new numbers.
    listener.calls.clear();
    // Setting the flag on the entity itself tells the listener nothing; the selection reaches the
    // panel as the closing "select 2" of Republish.
    list->At(2)->SetOnTop(true);
    list->Republish();
    // Republishing does not restart the counter: four names were given before, so the next are <5>
    // to <8>.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"clear", "add " + S(33073) + " <5>", "add " + S(33138) + " <6>",
                                                        "add " + S(33076) + " <7>", "add " + S(33137) + " <8>",
                                                        "select 2"}));
}

TEST_F(MeasureEntityListTest, PickingAnEqualEntityAgainUnpicksBoth)
{
    struct {
        char const *what;
        EMeasureEntity *first;
        EMeasureEntity *second;
        bool equal;
    } const cases[] = {
        {"a line with its ends swapped", line(EGeoPoint(0, 0, 0), EGeoPoint(1, 2, 3)),
         line(EGeoPoint(1, 2, 3), EGeoPoint(0, 0, 0)), true},
        {"the same line", line(EGeoPoint(0, 0, 0), EGeoPoint(1, 2, 3)), line(EGeoPoint(0, 0, 0), EGeoPoint(1, 2, 3)),
         true},
        {"a line sharing one end", line(EGeoPoint(0, 0, 0), EGeoPoint(1, 2, 3)),
         line(EGeoPoint(0, 0, 0), EGeoPoint(1, 2, 4)), false},
        {"a point at the same place (points compare by coordinates)", point(1, 2, 3), point(1, 2, 3), true},
        {"a point elsewhere", point(1, 2, 3), point(1, 2, 3.5f), false},
        {"a line's end point is no line", line(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)), point(0, 0, 0), false},
    };
    for (auto const &c : cases) {
        // Clearing comes before the two resets: an unequal pair is still in the list from the case
        // before, and its deletions and "clear" call must not count towards this case.
        list->Clear();
        listener.calls.clear();
        g_deleted = 0;
        list->Add(c.first);
        list->Add(c.second);
        if (c.equal) {
            EXPECT_EQ(list->Count(), 0) << c.what;
            EXPECT_EQ(g_deleted, 2) << c.what << ": both entities are deleted";
            // The first entity's "add" and its "remove 0" are the only calls, so the second one
            // was never shown in the panel. The assertion also guards the index below.
            ASSERT_EQ(listener.calls.size(), 2u) << c.what;
            EXPECT_EQ(listener.calls[1], "remove 0") << c.what;
        } else {
            EXPECT_EQ(list->Count(), 2) << c.what;
            EXPECT_EQ(g_deleted, 0) << c.what;
        }
    }
}

TEST_F(MeasureEntityListTest, ClearRestartsTheNumbers)
{
    EXPECT_FALSE(list->Clear()) << "an empty list has nothing to clear";
    EXPECT_TRUE(evaluator.sizes.empty());
    list->Add(point(0, 0, 0));
    list->Add(point(1, 0, 0));
    EXPECT_TRUE(list->Clear());
    EXPECT_EQ(g_deleted, 2);
    // The emptied list is evaluated too, so results of the removed entities do not linger.
    EXPECT_EQ(evaluator.sizes.back(), 0);
    listener.calls.clear();
    list->Add(point(2, 0, 0));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"add " + S(33073) + " <1>"}));

    // Removing the last entity restarts them too.
    EXPECT_FALSE(list->RemoveAt(1));
    // With one entity, 1 is just past the end and -1 before the start; both are refused and leave
    // the list as it was.
    EXPECT_FALSE(list->RemoveAt(-1));
    EXPECT_TRUE(list->RemoveAt(0));
    listener.calls.clear();
    list->Add(point(3, 0, 0));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"add " + S(33073) + " <1>"}));
}

TEST_F(MeasureEntityListTest, ThePanelSelectsAndRemoves)
{
    // The points differ in x, because equal ones would un-pick each other.
    for (int i = 0; i < 4; ++i)
        list->Add(point(float(i), 0, 0));
    // The selection is held as the entities' on-top flag, which is what RemoveSelected goes by
    // later.
    list->SelectIndices({1, 3});
    std::vector<bool> on_top;
    for (EMeasureEntity *entity : list->Entities())
        on_top.push_back(entity->IsOnTop());
    EXPECT_EQ(on_top, (std::vector<bool>{false, true, false, true}));

    // Delete in the view removes the selected ones, telling the panel.
    listener.calls.clear();
    evaluator.sizes.clear();
    EXPECT_TRUE(list->RemoveSelected());
    // The highest index goes first: removing 1 first would move the entity at 3 down to 2 and make
    // the second index wrong.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"remove 3", "remove 1"}));
    // Two removals cause one evaluation, made when both are gone: 4 - 2 = 2.
    EXPECT_EQ(evaluator.sizes, (std::vector<int>{2}));
    EXPECT_FALSE(list->RemoveSelected());

    // Delete in the panel: the panel removes its own rows.
    listener.calls.clear();
    list->RemoveIndices({0, 1});
    EXPECT_EQ(list->Count(), 0);
    // Had the list reported these removals, the panel would delete its rows twice.
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(evaluator.sizes.back(), 0);
    list->RemoveIndices({});
}

TEST(MeasureEntities, WhatEachKindOffers)
{
    // A 10 mm hole 20 mm deep along -z from the origin.
    EMeasureHoleEntity drilled(nullptr, nullptr, EGeoHole(EGeoPoint(0, 0, 0), EGeoPoint(0, 0, -0.02f), 0.01f));
    EGeoPoint p;
    EGeoLine l;
    EGeoCircle c;
    EGeoHole h;
    EGeoPlane plane;
    ASSERT_TRUE(drilled.GetPoint(p));
    EXPECT_TRUE(p.Equals(EGeoPoint(0, 0, 0), 4)) << "the axis start";
    ASSERT_TRUE(drilled.GetLine(l));
    EXPECT_TRUE(l.GetStart().Equals(EGeoPoint(0, 0, 0), 4));
    EXPECT_TRUE(l.GetEnd().Equals(EGeoPoint(0, 0, -0.02f), 4));
    ASSERT_TRUE(drilled.GetCircle(c));
    EXPECT_TRUE(c.GetCenter().Equals(EGeoPoint(0, 0, 0), 4));
    EXPECT_FLOAT_EQ(c.GetDiameter(), 0.01f);
    ASSERT_TRUE(drilled.GetHole(h));
    EXPECT_FLOAT_EQ(h.GetDepth(), 0.02f);
    ASSERT_TRUE(drilled.GetPlane(plane));
    // The normal may point either way along the axis, so only its size along z is checked.
    EXPECT_NEAR(std::fabs(plane.GetNormalVec().z), 1.0f, 1e-5f) << "the start circle's plane";
    // This point lies on the hole's rim: 3 mm and 4 mm give 5 mm from the axis, half the 10 mm
    // diameter.
    EXPECT_NEAR(plane.DistanceToPoint(EGeoPoint(0.003f, 0.004f, 0)), 0.0f, 1e-6f);

    EMeasurePointEntity dot(nullptr, nullptr, EGeoPoint(1, 2, 3));
    EXPECT_TRUE(dot.GetPoint(p));
    // The chain is false only if every one of the calls returns false.
    EXPECT_FALSE(dot.GetLine(l) || dot.GetCircle(c) || dot.GetHole(h) || dot.GetPlane(plane));

    EMeasureLineEntity straight(nullptr, nullptr, EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(2, 0, 0)));
    EXPECT_TRUE(straight.GetLine(l));
    EXPECT_FALSE(straight.GetPoint(p) || straight.GetCircle(c) || straight.GetHole(h) || straight.GetPlane(plane));
    // The foot of the perpendicular would be (5, 0, 0), beyond the end at x = 2, so the result is
    // held to the segment.
    EXPECT_TRUE(straight.ClosestPoint(EGeoPoint(5, 1, 0)).Equals(EGeoPoint(2, 0, 0), 4)) << "the segment's end";

    EMeasureCircleEntity round(nullptr, nullptr, EGeoCircle(EGeoPoint(1, 1, 0), 2));
    ASSERT_TRUE(round.GetPoint(p));
    EXPECT_TRUE(p.Equals(EGeoPoint(1, 1, 0), 4)) << "the centre";
    EXPECT_TRUE(round.GetCircle(c));
    // Unlike the hole, a circle offers no plane.
    EXPECT_FALSE(round.GetLine(l) || round.GetHole(h) || round.GetPlane(plane));

    // The closest point to the pick exists only once a pick point is set.
    EXPECT_FALSE(round.ClosestPointToPick(p));
    round.SetPickPoint(EGeoPoint(5, 1, 0));
    ASSERT_TRUE(round.ClosestPointToPick(p));
    // The pick lies straight along +x from the centre (1, 1, 0), and the radius is 1, so the
    // nearest point of the circle is at x = 1 + 1 = 2.
    EXPECT_TRUE(p.Equals(EGeoPoint(2, 1, 0), 8));
}

} // namespace
