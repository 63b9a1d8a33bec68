/*
 * NevraTolvarManager.h - the graphics manager: the one door through which
 * the viewer library, the markup add-in and this library's wrapper classes
 * reach the graphics core.
 *
 * One manager is made for a viewer thread by NevraInitAddIn and stored in
 * that thread's ViewerThreadContext, which owns it; every caller finds it
 * there again through CurrentGraphicsManager. Graphics calls are serialised
 * by one process-wide recursive lock (mLock) while the viewer asks for
 * locking; a separate process-wide stream lock is taken and released
 * explicitly. The manager's error handler turns the core's reports into one
 * text for the thread's message sink.
 *
 * A thread that the viewer does not know (no ViewerThreadContext) finds no
 * manager: operations called there do nothing and answer their fallback
 * value (-1 for keys, 0 or false otherwise).
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/manager/ITolvarManager.h"

namespace platform {
class OwnerMutex;
}

#define TOLVAR_SLOT_OVERRIDE(slot, kind, result, name, parameters, arguments, fallback) \
    TOLVAR_SLOT_OVERRIDE_##kind(result, name, parameters)
#define TOLVAR_SLOT_OVERRIDE_DESTRUCTOR(result, name, parameters)
#define TOLVAR_SLOT_OVERRIDE_ANY(result, name, parameters) result name parameters override;
#define TOLVAR_SLOT_OVERRIDE_OWN TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_PLAIN TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_HOLD TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_RELEASE TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_TEXT TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_TEXT_ARGUMENT TOLVAR_SLOT_OVERRIDE_ANY
#define TOLVAR_SLOT_OVERRIDE_SPECIAL TOLVAR_SLOT_OVERRIDE_ANY

class TOLVAR_EXPORT NevraTolvarManager : public ITolvarManager {
public:
    /* Reads the calling thread's frame: locking is wanted when the frame's
     * lock-wanted operation says so, not wanted without a frame. The answer
     * is stored in enableLocking for the whole process and in the viewer
     * application's lock flag. */
    NevraTolvarManager();
    NevraTolvarManager(const NevraTolvarManager &other);
    NevraTolvarManager &operator=(const NevraTolvarManager &other);
    ~NevraTolvarManager() override;

    TOLVAR_MANAGER_SLOTS(TOLVAR_SLOT_OVERRIDE)

    /* Stores the value in enableLocking. */
    void SetEnableLocking(bool enable);

    /* The one-call forms the scene wrappers use on the calling thread's own
     * manager, when that manager is a NevraTolvarManager itself (a derived
     * manager may override the operations, so it is called through them).
     * The caller has just found this manager as the calling thread's
     * manager, so the thread has a context. Each makes its core call under
     * the call lock, taken and left around that one call.
     *
     * The keyed insert of a line, marker, polygon or polyline into the
     * segment of `segment`: the result of TC_Open_Segment_By_Key(segment),
     * the keyed insert and TC_Close_Segment, in one core call that leaves
     * the open stack alone. */
    TC_Key InsertLineIntoSegment(TC_Key segment, double xa, double ya, double za, double xb, double yb, double zb);
    TC_Key InsertMarkerIntoSegment(TC_Key segment, double x, double y, double z);
    TC_Key InsertPolygonIntoSegment(TC_Key segment, int32_t count, const float *points);
    TC_Key InsertPolylineIntoSegment(TC_Key segment, int32_t count, const float *points);
    /* TC_Find_Contents with the type name written into `type`, a buffer of
     * at least kKindWordResult + 1 bytes (manager_calls.h). */
    int32_t FindContents(char *type, TC_Key *key);
    /* The segment's own name, as the last component of its pathname shows
     * it, into `name` (TC_Show_Segment_Own_Name); false, with `name` left
     * as it was, where that call answers none (the caller then takes the
     * pathname's last component). */
    bool SegmentOwnName(TC_Key key, EString &name);
    /* The keys of the segment's includes and subsegments in the order a
     * contents search of "subsegments" in it hands them out, into `keys`
     * (TC_Show_Subsegment_Keys); false, with `keys` left as it was, where
     * that call answers none (the caller then searches). */
    bool SubsegmentKeys(TC_Key key, std::vector<TC_Key> &keys);
    /* Whether no segment below the segment of `key`, at any depth, has a
     * name holding `part` (ASCII letters, compared with ASCII case folding,
     * as a name's UTF-8 bytes outside ASCII never fold to one); the walk
     * reads each name and list of subsegments as SegmentOwnName and
     * SubsegmentKeys do, in one hold of the call lock. False where that is
     * not certain: a key of no live segment, an include or a segment whose
     * name or subsegments those calls do not answer (the caller then walks
     * with the general calls), or an empty part. */
    bool NoNameBelowHolds(TC_Key key, const char *part);
    /* Whether no subsegment of the segment of `key` is named `name` (ASCII,
     * compared with ASCII case folding), its subsegments and their names
     * read as SubsegmentKeys and SegmentOwnName read them, in one hold of
     * the call lock. False where that is not certain: a key of no live
     * segment, a subsegment whose name that call does not answer (quoted,
     * nameless, long, an include), an empty name; the caller then asks the
     * core by pathname. */
    bool NoSubsegmentNamed(TC_Key key, const char *name);
    /* Whether `key` names a live segment, in one core call that reads no
     * contents (TC_Show_Segment_Own_Name); false where that call answers
     * none (a segment it names none for, as the root, a nameless segment or
     * one in streaming mode, and a key of anything else), which leaves the
     * key's kind to the general calls. */
    bool IsLiveSegmentKey(TC_Key key);

    /* The manager's error handler (installed by SetErrorHandler): builds
     * "Tolvar Error: " followed by each routine name with " - " and each
     * message line, entries separated by ",\n", and sends it to the calling
     * thread's message sink as kind 114. Category 3 first sends event 213 to
     * the thread's event source; category 9 with specific 411 is dropped
     * whole. With the pop-up enabled the core's alert box shows the report
     * too. msgv holds msgc message lines, stackv stackc routine names, both
     * arrays of zero-terminated narrow strings. */
    static void TolvarManager_Report_Error(int category, int specific, int severity, int msgc, const void *msgv,
                                           int stackc, const void *stackv);

    /* A text of at least two characters that starts and ends with a back
     * quote loses both; any other text stays as it is. */
    void RemoveBackQuotes(EString &text);

    /* When false, Lock, UnLock, LockStream and UnLockStream take nothing. */
    static std::atomic<bool> enableLocking;
    /* The global call lock around every graphics call. */
    static std::recursive_mutex mLock;
    /* The stream lock; made when the library loads, null when that failed. */
    static std::unique_ptr<platform::OwnerMutex> mLockStream;

private:
    static std::atomic<bool> mErrorPopupEnabled;
    /* The thread that took the stream lock through this manager; 0 none. */
    std::atomic<uint32_t> mStreamLockThreadId{0};
};
