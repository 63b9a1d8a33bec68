/*
 * Entity and segment searches: counts and wrapper classes by kind mask,
 * who owns the wrappers a search makes, subsegments and objects without a
 * wrapper class, the owning vector's bounds and copies, and segment
 * patterns below a segment and without one.
 */
#include <atomic>
#include <type_traits>
#include <typeinfo>

#include "graphics/manager/entity_registry.h"
#include "wrapper_fixture.h"

namespace {

using wrapper_test::text_of;
using wrapper_test::WrapperTest;

// These are compile-time checks, so giving a search a copy operation breaks the build of this file
// instead of failing one test.
static_assert(!std::is_copy_constructible_v<EDbEntitySearch>, "a copied search would end twice");
static_assert(!std::is_copy_assignable_v<EDbEntitySearch>, "a copied search would end twice");
static_assert(!std::is_copy_constructible_v<EDbSegmentSearch>, "a copied search would end twice");
static_assert(!std::is_copy_assignable_v<EDbSegmentSearch>, "a copied search would end twice");

class Searches : public WrapperTest {
protected:
    /* Two lines and a circle in /search, with a subsegment and a light. */
    EDbEnSegment scene()
    {
        EDbEnSegment segment(EString("/search"));
        // With nothing added by a test, the segment holds three objects, which is the count that
        // both mask -1 and mask -2 are expected to give for it.
        segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
        segment.InsertLine(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(1, 1, 0)));
        segment.InsertCircle(EGeoCircle(EGeoPoint(0, 0, 0), 2));
        return segment;
    }
};

/* A line wrapper that counts how many of its kind are alive. */
std::atomic<int> g_live_lines{0};
// Tests read the counter to see who deletes a wrapper: it drops back to 0 only when each
// CountedLine made has been destroyed.
class CountedLine : public EDbEnLine {
public:
    explicit CountedLine(TC_Key key) : EDbEnLine(key) { ++g_live_lines; }
    // The copy has to count as well. Its destructor decrements like the others, so an uncounted
    // copy would pull the counter below the real number.
    CountedLine(CountedLine const &other) : EDbEnLine(other) { ++g_live_lines; }
    ~CountedLine() override { --g_live_lines; }
};
class CountedLineCreator final : public EDbEntityCreator {
public:
    EDbEntity::EDbEntityType GetTypeID() const override { return EDbEntity::LineType; }
    EString GetTypeName() const override { return EDbEnLine::GetTypeName(); }
    // The new wrapper is handed out as a raw pointer, and the receiver has to delete it. The
    // ownership test below pins down which side that is.
    EDbEntity *Create(TC_Key key) const override { return new CountedLine(key); }
};

/* Lines are made as CountedLine for the scope. */
class CountedLines {
public:
    CountedLines() { RegisterEntityCreator(new CountedLineCreator); }
    // The registry outlives this object, so it is rebuilt at the end of the scope. Other tests
    // compare typeid with EDbEnLine and would fail if CountedLine were still registered.
    ~CountedLines() { BuildEntityTypeRegistry(); }
};

TEST_F(Searches, MaskOfLinesFindsTheTwoLines)
{
    EDbEnSegment const segment = scene();
    EDbEntitySearch search(segment, EDbEntity::LineType, EString("."), true);
    EXPECT_EQ(search.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EDbEntity *found = search.FindNext();
        ASSERT_NE(found, nullptr);
        // The typeid of the dereferenced pointer is the dynamic class, so a bare EDbEntity or a
        // class derived from EDbEnLine would fail here, which a dynamic_cast would not show for
        // the latter.
        EXPECT_EQ(typeid(*found), typeid(EDbEnLine));
        EXPECT_TRUE(found->IsValid());
    }
    EXPECT_EQ(search.FindNext(), nullptr);

    EDbEntityVec lines;
    // The mask may also be given as a bare number; 0x800 is expected to pick the same two lines as
    // LineType.
    segment.EntitySearch(lines, 0x800, EString("."));
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_NE(lines.GetAt(0)->GetID(), lines.GetAt(1)->GetID());
    EXPECT_EQ(dynamic_cast<EDbEnLine *>(lines.GetAt(1)) != nullptr, true);
}

TEST_F(Searches, KeptWrappersDieWithTheSearch)
{
    EDbEnSegment const segment = scene();
    // Registered after the scene is built and ahead of the searches, so the wrappers the searches
    // make are the counted ones.
    CountedLines counted;
    {
        EDbEntitySearch search(segment, EDbEntity::LineType, EString("."), true);
        // The body is empty on purpose: the loop drains the search and drops each pointer. That
        // two wrappers are still alive afterwards shows that the search holds them.
        while (search.FindNext()) {
        }
        EXPECT_EQ(g_live_lines.load(), 2);
    }
    EXPECT_EQ(g_live_lines.load(), 0);

    std::vector<EDbEntity *> mine;
    {
        // With false as the last argument the wrappers pass to the caller. They outlive the
        // search's scope and must be deleted one by one.
        EDbEntitySearch search(segment, EDbEntity::LineType, EString("."), false);
        while (EDbEntity *found = search.FindNext())
            mine.push_back(found);
    }
    EXPECT_EQ(g_live_lines.load(), 2);
    for (EDbEntity *found : mine)
        delete found;
    EXPECT_EQ(g_live_lines.load(), 0);

    // The vector of EntitySearch owns them until it is cleared.
    EDbEntityVec lines;
    segment.EntitySearch(lines, EDbEntity::LineType, EString("."));
    EXPECT_EQ(g_live_lines.load(), 2);
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(g_live_lines.load(), 0);
}

TEST_F(Searches, EverythingMaskYieldsSubsegmentsAndUntypedObjects)
{
    EDbEnSegment const segment = scene();
    EDbEnSegment const child = segment.GetSubSegment(EString("child"));
    ::TC_Open_Segment_By_Key(segment.GetID());
    // The key is kept so that the wrapper found for the light can be matched to it. The light
    // stands for an object without a wrapper class of its own.
    TC_Key const light = ::TC_KInsert_Distant_Light(1, 1, 1);
    ::TC_Close_Segment();

    EDbEntityVec all;
    segment.EntitySearch(all, -1, EString("."));
    // Two lines, one circle, the subsegment and the light make 5.
    ASSERT_EQ(all.Count(), 5);
    int lines = 0, circles = 0, segments = 0, untyped = 0;
    for (int i = 0; i < all.Count(); ++i) {
        EDbEntity const *e = all.GetAt(i);
        if (typeid(*e) == typeid(EDbEnLine))
            ++lines;
        else if (typeid(*e) == typeid(EDbEnCircle))
            ++circles;
        else if (typeid(*e) == typeid(EDbEnSegment)) {
            ++segments;
            EXPECT_EQ(e->GetID(), child.GetID());
        } else if (typeid(*e) == typeid(EDbEntity)) {
            // An object without its own wrapper class comes back as a plain EDbEntity of type
            // UntypedEntity, still carrying its key, so it is neither skipped nor returned as
            // null.
            ++untyped;
            EXPECT_EQ(e->GetID(), light);
            EXPECT_EQ(e->GetType(), EDbEntity::UntypedEntity);
        }
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(untyped, 1);

    // -2: geometry only.
    EDbEntityVec geometry;
    segment.EntitySearch(geometry, -2, EString("."));
    // The subsegment drops out of the five, and the light stays in as geometry, which leaves 4.
    EXPECT_EQ(geometry.Count(), 4);
    // A mask that names no wrapper kind finds nothing.
    EDbEntityVec none;
    segment.EntitySearch(none, 0x200, EString("."));
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(Searches, SearchNeedsNoTypeQueryPerObject)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment const segment = scene();
    EDbEntityVec found;
    segment.EntitySearch(found, -1, EString("."));
    EXPECT_EQ(found.Count(), 3);
    // The search must learn each object's kind without a separate call per object; one such query
    // for the three found would already make this count nonzero.
    EXPECT_EQ(m->calls("TC_Show_Key_Type"), 0);
}

TEST_F(Searches, InvalidSegmentTakesThePathAsTheCoreResolvesIt)
{
    // The returned wrapper is dropped, yet the segment stays in the database and is found by its
    // path below.
    scene();
    EDbEntityVec found;
    EDbEnSegment().EntitySearch(found, EDbEntity::LineType, EString("/search"));
    EXPECT_EQ(found.Count(), 2);
    // Relative to the caller's open segment.
    ::TC_Open_Segment("/search");
    EDbEntityVec relative;
    EDbEnSegment().EntitySearch(relative, EDbEntity::CircleType, EString("."));
    ::TC_Close_Segment();
    EXPECT_EQ(relative.Count(), 1);
}

TEST_F(Searches, VectorBoundsAndCopies)
{
    EDbEnSegment const segment = scene();
    EDbEntityVec found;
    // In an empty vector index 0 is already out of range, and the answer is null.
    EXPECT_EQ(found.GetAt(0), nullptr);
    segment.EntitySearch(found, -2, EString("."));
    ASSERT_EQ(found.Count(), 3);
    EXPECT_EQ(found.GetAt(-1), nullptr);
    EXPECT_EQ(found.GetAt(found.Count()), nullptr);
    EXPECT_NE(found.GetAt(found.Count() - 1), nullptr);

    // A copy owns wrappers of its own, of the same classes and keys.
    EDbEntityVec copy(found);
    ASSERT_EQ(copy.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        // The pointers must differ while class, key and type agree. If two vectors shared a
        // wrapper, both would delete it.
        EXPECT_NE(copy.GetAt(i), found.GetAt(i));
        EXPECT_EQ(typeid(*copy.GetAt(i)), typeid(*found.GetAt(i)));
        EXPECT_EQ(copy.GetAt(i)->GetID(), found.GetAt(i)->GetID());
        EXPECT_EQ(copy.GetAt(i)->GetType(), found.GetAt(i)->GetType());
    }
    EDbEntityVec assigned;
    // Filled with the circle first, so the assignment has something to replace: the count must
    // become 3, not 4.
    segment.EntitySearch(assigned, EDbEntity::CircleType, EString("."));
    assigned = copy;
    EXPECT_EQ(assigned.Count(), 3);
    // Self-assignment must keep the three wrappers. Clearing the target before copying would empty
    // the source too.
    assigned = assigned;
    EXPECT_EQ(assigned.Count(), 3);
    // The source is emptied before the copies are read, so a copy that still pointed at its
    // wrappers would be reading deleted objects.
    found.Clear();
    EXPECT_EQ(copy.GetAt(2)->GetID(), assigned.GetAt(2)->GetID());
    EDbEntityVec moved(std::move(copy));
    EXPECT_EQ(moved.Count(), 3);
    // The moved-from vector must end up empty, otherwise both would own the same three wrappers.
    EXPECT_EQ(copy.Count(), 0);
    // A plain, untyped wrapper copies as one.
    ::TC_Open_Segment_By_Key(segment.GetID());
    ::TC_Insert_Distant_Light(0, 0, 1);
    ::TC_Close_Segment();
    EDbEntityVec with_light;
    segment.EntitySearch(with_light, -2, EString("."));
    EDbEntityVec light_copy = with_light;
    int untyped = 0;
    for (int i = 0; i < light_copy.Count(); ++i)
        untyped += typeid(*light_copy.GetAt(i)) == typeid(EDbEntity);
    EXPECT_EQ(untyped, 1);
}

TEST_F(Searches, SegmentPatternBelowASegment)
{
    EDbEnSegment const root(EString("/tree"));
    root.GetSubSegment(EString("a")).GetSubSegment(EString("deep"));
    root.GetSubSegment(EString("b"));
    EDbSegmentSearch children(root, EString("*"));
    // A star matches one level, so /tree/a and /tree/b count and /tree/a/deep does not.
    EXPECT_EQ(children.Count(), 2);
    std::vector<std::string> names;
    // This search returns wrappers by value, so its end shows as an invalid wrapper where the
    // entity search gives a null pointer.
    for (EDbEnSegment s = children.FindNext(); s.IsValid(); s = children.FindNext())
        names.push_back(text_of(s.GetFullPath()));
    // Sorted because the order in which the search hands out segments is not part of what is
    // tested.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "/tree/a");
    EXPECT_EQ(names[1], "/tree/b");
    EXPECT_FALSE(children.FindNext().IsValid());

    EDbSegmentSearch everything(root, EString("..."));
    // The three dots match at any depth and include the starting segment: /tree, /tree/a,
    // /tree/a/deep and /tree/b make 4.
    EXPECT_EQ(everything.Count(), 4);

    // Without a segment the pattern is taken as the core resolves it.
    EDbSegmentSearch absolute(EDbEnSegment(), EString("/tree/a/*"));
    ASSERT_EQ(absolute.Count(), 1);
    EXPECT_EQ(text_of(absolute.FindNext().GetFullPath()), "/tree/a/deep");
    EDbSegmentSearch alone(EString("/tree/*"));
    EXPECT_EQ(alone.Count(), 2);

    std::vector<EDbEnSegment> found;
    root.SegmentSearch(EString("a"), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(text_of(found[0].GetSegmentName()), "a");
}

} // namespace
