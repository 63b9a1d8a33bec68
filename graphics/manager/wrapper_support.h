/*
 * wrapper_support.h - what the scene wrappers share (internal to
 * graphics/manager): the calling thread's manager, a hold of its call
 * lock for a scope and the bracket that opens a segment by key for the
 * length of one wrapper operation.
 *
 * A wrapper never keeps a manager: every operation asks for the calling
 * thread's again, and on a thread without one it does nothing and answers
 * its default.
 */
#pragma once

#include <typeinfo>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/NevraTolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/thread/thread.h"

/* The calling thread's graphics manager, or null on a thread the viewer
 * does not know (or whose context holds no manager). */
inline ITolvarManager *wrapper_manager()
{
    return CurrentGraphicsManager(platform::current_thread_id());
}

/* `manager` when it is a NevraTolvarManager itself, whose one-call forms
 * the wrappers may use; null for null and for any other class (a class
 * derived from it may override the operations the wrappers call). */
inline NevraTolvarManager *own_manager(ITolvarManager *manager)
{
    return manager && typeid(*manager) == typeid(NevraTolvarManager) ? static_cast<NevraTolvarManager *>(manager)
                                                                     : nullptr;
}

/* The manager's call lock held for a scope (recursive: the manager's
 * operations inside take it again); nothing for a null manager. */
class CallLockScope {
public:
    explicit CallLockScope(ITolvarManager *manager) : mManager(manager)
    {
        if (mManager)
            mManager->Lock();
    }
    ~CallLockScope()
    {
        if (mManager)
            mManager->UnLock();
    }
    CallLockScope(CallLockScope const &) = delete;
    CallLockScope &operator=(CallLockScope const &) = delete;
    ITolvarManager *manager() const { return mManager; }

private:
    ITolvarManager *mManager;
};

/* TC_Open_Segment_By_Key(key) on the manager for the scope, and the
 * matching TC_Close_Segment when the scope ends, also on an early return:
 * the manager holds its call lock in between. A key that names nothing
 * any more (the segment was deleted while a wrapper kept its key) is not
 * opened: the core would push nothing for it, so the work meant for it
 * would land in whatever segment the caller has open and the close would
 * close that one. Callers test opened() and do nothing when it is false.
 * The look-up and the open happen under one hold of the call lock. */
class SegmentByKey {
public:
    SegmentByKey(ITolvarManager *manager, TC_Key key) : mManager(manager)
    {
        mManager->Lock();
        EString status;
        mManager->TC_Show_Key_Status(key, status);
        mOpened = !(status == EString("invalid"));
        if (mOpened)
            mManager->TC_Open_Segment_By_Key(key);
        mManager->UnLock();
    }
    ~SegmentByKey()
    {
        if (mOpened)
            mManager->TC_Close_Segment();
    }
    SegmentByKey(SegmentByKey const &) = delete;
    SegmentByKey &operator=(SegmentByKey const &) = delete;

    bool opened() const { return mOpened; }

private:
    ITolvarManager *mManager;
    bool mOpened = false;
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
