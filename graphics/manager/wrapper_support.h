/*
 * wrapper_support.h - what the scene wrappers share (internal to
 * graphics/manager): the calling thread's manager and the bracket that
 * opens a segment by key for the length of one wrapper operation.
 *
 * A wrapper never keeps a manager: every operation asks for the calling
 * thread's again, and on a thread without one it does nothing and answers
 * its default.
 */
#pragma once

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/thread/thread.h"

/* The calling thread's graphics manager, or null on a thread the viewer
 * does not know (or whose context holds no manager). */
inline ITolvarManager *wrapper_manager()
{
    return CurrentGraphicsManager(platform::current_thread_id());
}

/* TC_Open_Segment_By_Key(key) on the manager for the scope, and the
 * matching TC_Close_Segment when the scope ends, also on an early return:
 * the manager holds its call lock in between. */
class SegmentByKey {
public:
    SegmentByKey(ITolvarManager *manager, TC_Key key) : mManager(manager) { mManager->TC_Open_Segment_By_Key(key); }
    ~SegmentByKey() { mManager->TC_Close_Segment(); }
    SegmentByKey(SegmentByKey const &) = delete;
    SegmentByKey &operator=(SegmentByKey const &) = delete;

private:
    ITolvarManager *mManager;
};

/* The result of TC_KOpen_Segment(pathname) on the manager, with the segment
 * closed again. An open that answers -1 pushed nothing, so its hold on the
 * call lock is given back without a close (a close there would close
 * whatever segment the caller has open). */
inline TC_Key open_and_close_segment(ITolvarManager *manager, char const *pathname)
{
    TC_Key const key = manager->TC_KOpen_Segment(pathname);
    if (key == -1)
        manager->UnLock();
    else
        manager->TC_Close_Segment();
    return key;
}
