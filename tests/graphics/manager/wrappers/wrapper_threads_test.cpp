/*
 * The wrappers and the threads they run on: on a thread without a manager
 * every wrapper does nothing and answers its default; with locking on, a
 * search holds the manager's call lock for its whole life and gives it
 * back when it is destroyed, and every other operation leaves the lock as
 * it found it.
 */
#include <future>
#include <thread>

#include "graphics/manager/entity_registry.h"
#include "wrapper_fixture.h"

namespace {

using manager_test::call_lock_free_elsewhere;
using manager_test::ThreadSession;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

/* Runs the wrappers on the calling thread, which has no manager, and
 * checks that each does nothing; `existing` is a segment made elsewhere. */
void expect_nothing_done(TC_Key existing)
{
    EDbEnSegment const made(EString("/made without a manager"));
    EXPECT_EQ(made.GetID(), -1);
    EDbEnSegment const segment(existing);
    EXPECT_EQ(text_of(segment.GetFullPath()), "");
    EXPECT_EQ(segment.GetSubSegment(EString("child")).GetID(), -1);
    EXPECT_EQ(segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 1))).GetID(), -1);
    EXPECT_EQ(segment.InsertText(EString("t"), EGeoPoint()).GetID(), -1);
    segment.Color().Set(EString("red"));
    segment.UserOptions().SetOption(EString("a"), EString("b"));
    EString value("untouched");
    EXPECT_FALSE(segment.UserOptions().GetOption(EString("a"), value));
    EXPECT_EQ(text_of(value), "untouched");
    EXPECT_EQ(segment.Camera().Get().position.z, -1);
    EXPECT_TRUE(segment.Transform().Get().IsIdentity());
    EXPECT_FALSE(segment.Color().IsAttributeSet());
    std::vector<EDbEnSegment> children;
    segment.GetChildSegments(children);
    EXPECT_TRUE(children.empty());
    EDbEntityVec found;
    segment.EntitySearch(found, -1, EString("."));
    EXPECT_EQ(found.Count(), 0);
    EDbEntitySearch search(segment, -1, EString("/..."), true);
    EXPECT_EQ(search.Count(), 0);
    EXPECT_EQ(search.FindNext(), nullptr);
    EDbSegmentSearch segments(EString("/..."));
    EXPECT_EQ(segments.Count(), 0);
    EXPECT_FALSE(segments.FindNext().IsValid());
    EDbEnLine line(existing);
    line.Delete();
    EXPECT_EQ(line.GetID(), existing);
    EGeoBox box(1, 1, 1, 2, 2, 2);
    EXPECT_FALSE(line.ComputeBoundingCuboid(box));
    EXPECT_EQ(box.GetLeft(), 1);
    EXPECT_EQ(EDbEntity::GetTypeFromID(existing), EDbEntity::UntypedEntity);
    // The registry itself needs no manager.
    EXPECT_EQ(text_of(EntityTypeList(0x8)), "text");
}

class WrapperNoManager : public WrapperTest {};

TEST_F(WrapperNoManager, ThreadWithoutAContextDoesNothing)
{
    EDbEnSegment const existing(EString("/existing"));
    existing.UserOptions().SetOption(EString("a"), EString("kept"));
    int const segments = wrapper_test::segment_count();
    std::thread([&] { expect_nothing_done(existing.GetID()); }).join();
    EXPECT_EQ(wrapper_test::segment_count(), segments);
    EXPECT_EQ(wrapper_test::existence("/existing", "geometry"), 0);
    EXPECT_EQ(text_of(existing.Color().Get()), "");
    EString value;
    EXPECT_TRUE(existing.UserOptions().GetOption(EString("a"), value));
    EXPECT_EQ(text_of(value), "kept");
}

TEST_F(WrapperNoManager, ContextWithoutAManagerDoesNothing)
{
    EDbEnSegment const existing(EString("/existing"));
    int const segments = wrapper_test::segment_count();
    std::thread([&] {
        ThreadSession bare(false, false);
        ASSERT_NE(bare.context, nullptr);
        ASSERT_EQ(bare.manager(), nullptr);
        expect_nothing_done(existing.GetID());
    }).join();
    EXPECT_EQ(wrapper_test::segment_count(), segments);
}

class WrapperLocks : public WrapperTest {
protected:
    bool locking() const override { return true; }
};

TEST_F(WrapperLocks, SearchesHoldTheLockForTheirLife)
{
    ASSERT_TRUE(NevraTolvarManager::enableLocking.load());
    EDbEnSegment const segment(EString("/locked"));
    segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
    EXPECT_TRUE(call_lock_free_elsewhere());
    {
        EDbEntitySearch search(segment, -1, EString("."), true);
        EXPECT_FALSE(call_lock_free_elsewhere());
        EXPECT_NE(search.FindNext(), nullptr);
        EXPECT_FALSE(call_lock_free_elsewhere());
    }
    EXPECT_TRUE(call_lock_free_elsewhere());
    {
        EDbSegmentSearch search(EString("/..."));
        EXPECT_FALSE(call_lock_free_elsewhere());
        EXPECT_TRUE(search.FindNext().IsValid());
    }
    EXPECT_TRUE(call_lock_free_elsewhere());
    {
        // Nested searches of both kinds end in any order of scope.
        EDbSegmentSearch outer(segment, EString("*"));
        EDbEntitySearch inner(segment, EDbEntity::LineType, EString("."), false);
        delete inner.FindNext();
    }
    EXPECT_TRUE(call_lock_free_elsewhere());
}

TEST_F(WrapperLocks, OperationsLeaveTheLockAsTheyFoundIt)
{
    EDbEnSegment const segment(EString("/balanced"));
    EXPECT_TRUE(call_lock_free_elsewhere());
    EDbEnSegment const bad(EString("/bad/*"));
    EXPECT_EQ(bad.GetID(), -1);
    EXPECT_TRUE(call_lock_free_elsewhere());
    segment.GetSubSegment(EString("child"));
    segment.InsertRect(EGeoRect(0, 0, 1, 1), 0);
    segment.InsertPolygon(std::vector<EGeoPoint>());
    segment.RenderingOptions().Set(EString("attribute lock=(color,visibility)"));
    segment.RenderingOptions().UnSetOneAttributeLock(EString("color"));
    segment.UserOptions().Set(EString("a=b"));
    segment.UserOptions().IsOptionSet(EString("missing"));
    segment.Camera().Get();
    std::vector<EDbEnSegment> children;
    segment.GetChildSegments(children);
    EDbEntityVec found;
    segment.EntitySearch(found, -1, EString("."));
    EXPECT_TRUE(call_lock_free_elsewhere());
    // Another thread with its own manager works while this one is idle.
    std::thread([] {
        ThreadSession other(true);
        EDbEnSegment const elsewhere(EString("/elsewhere"));
        EXPECT_TRUE(elsewhere.InsertMarker(EGeoPoint(1, 2, 3)).IsValid());
    }).join();
    EXPECT_EQ(wrapper_test::existence("/elsewhere", "markers"), 1);
}

} // namespace
