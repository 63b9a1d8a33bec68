/*
 * NevraTolvarManager.cpp - the manager's locks, its library hooks and the
 * bodies of its graphics operations that follow one of the three lock
 * patterns (plain, takes and holds, releases), plus the operations with
 * behaviour of their own. The text-result operations are in
 * NevraTolvarManager_text.cpp, the construction, error handler and viewer
 * look-ups in addin/manager_viewer.cpp.
 *
 * Locking: mLock is one process-wide recursive lock. Whether a Lock really
 * entered it is recorded per thread, and UnLock leaves exactly what the
 * matching Lock entered, so a change of enableLocking between the two (a
 * second manager made on another thread) can never unbalance the lock.
 */
#include "graphics/manager/NevraTolvarManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "graphics/manager/draw_callbacks.h"
#include "graphics/manager/manager_calls.h"
#include "graphics/manager/manager_library.h"
#include "platform/diag/diag.h"
#include "platform/thread/owner_mutex.h"
#include "platform/thread/thread.h"
#include "tolvar_inserts_by_key.h"
#include "tolvar_segment_reads.h"

/* ---- static members and the library hooks ---- */

std::atomic<bool> NevraTolvarManager::enableLocking{false};
std::atomic<bool> NevraTolvarManager::mErrorPopupEnabled{false};
std::recursive_mutex NevraTolvarManager::mLock;
std::unique_ptr<platform::OwnerMutex> NevraTolvarManager::mLockStream;

namespace {

std::atomic<bool> g_library_started{false};

/* The load and unload hooks run with the library: a static object of this
 * file, made after the locks above. */
struct ManagerLibraryHooks {
    ManagerLibraryHooks() { manager_library_load(); }
    ~ManagerLibraryHooks() { manager_library_unload(); }
} g_library_hooks;

/* Per thread: for every Lock not yet matched by an UnLock, whether it
 * really entered mLock, as a stack of bits. The record is plain data with
 * no destructor: a thread's own objects end before the process's static
 * objects, and a manager call made from one of those (or from another
 * thread-local object's destructor) must still find its thread's record
 * whole rather than a vector already freed. Nesting beyond the 64 levels
 * held in place spills into a vector that lives only while it is needed. */
struct LockEntries {
    uint64_t inner;             // levels 0 to 63, level i at bit i
    uint32_t depth;             // Locks not yet matched
    std::vector<bool> *outer;   // levels 64 and up; null while none is held
};
constexpr uint32_t kInnerLevels = 64;
thread_local LockEntries t_lock_entries{0, 0, nullptr};
static_assert(std::is_trivially_destructible_v<LockEntries>);

} // namespace

bool manager_library_load()
{
    NevraTolvarManager::mLockStream = platform::OwnerMutex::create();
    const bool started = NevraTolvarManager::mLockStream != nullptr;
    if (!started)
        platform::debug_output("TolvarManager: the stream lock cannot be made; the library does not start\n");
    g_library_started.store(started);
    return started;
}

void manager_library_unload()
{
    g_library_started.store(false);
    NevraTolvarManager::mLockStream.reset();
}

bool manager_library_started()
{
    return g_library_started.load();
}

/* ---- construction shared by every manager ---- */

ITolvarManager::~ITolvarManager() = default;

NevraTolvarManager::NevraTolvarManager(const NevraTolvarManager &other)
    : ITolvarManager(other), mStreamLockThreadId(other.mStreamLockThreadId.load())
{
}

NevraTolvarManager &NevraTolvarManager::operator=(const NevraTolvarManager &other)
{
    mStreamLockThreadId.store(other.mStreamLockThreadId.load());
    return *this;
}

NevraTolvarManager::~NevraTolvarManager() = default;

void NevraTolvarManager::SetEnableLocking(bool enable)
{
    enableLocking.store(enable);
}

/* ---- slots 1 to 8 ---- */

void NevraTolvarManager::Lock()
{
    const bool enter = enableLocking.load();
    if (enter)
        mLock.lock();
    LockEntries &entries = t_lock_entries;
    if (entries.depth < kInnerLevels) {
        uint64_t const bit = uint64_t(1) << entries.depth;
        entries.inner = enter ? entries.inner | bit : entries.inner & ~bit;
    } else {
        if (entries.outer == nullptr)
            entries.outer = new std::vector<bool>;
        entries.outer->push_back(enter);
    }
    ++entries.depth;
}

void NevraTolvarManager::UnLock()
{
    // An UnLock without a Lock on this thread leaves nothing: the lock may
    // be held by another thread.
    LockEntries &entries = t_lock_entries;
    if (entries.depth == 0)
        return;
    --entries.depth;
    bool entered = false;
    if (entries.depth < kInnerLevels) {
        entered = (entries.inner >> entries.depth & 1) != 0;
    } else {
        entered = entries.outer->back();
        entries.outer->pop_back();
        if (entries.outer->empty()) {
            delete entries.outer;
            entries.outer = nullptr;
        }
    }
    if (entered)
        mLock.unlock();
}

void NevraTolvarManager::LockStream()
{
    if (!enableLocking.load() || !mLockStream)
        return;
    mLockStream->lock();
    mStreamLockThreadId.store(platform::current_thread_id());
}

void NevraTolvarManager::UnLockStream()
{
    // Only the thread that took the lock through this manager gives it
    // back; whatever enableLocking says now, a lock that is held is left,
    // so that a change of the flag cannot strand it.
    if (!mLockStream || !HasStreamLock())
        return;
    mStreamLockThreadId.store(0);
    mLockStream->unlock();
}

bool NevraTolvarManager::HasStreamLock()
{
    // The recorded id alone is not enough: the mutex must really be held by
    // the caller.
    return mStreamLockThreadId.load() == platform::current_thread_id() && mLockStream &&
           mLockStream->held_by_caller();
}

namespace {
/* TC_Error_Handler form of the manager's handler. */
void report_error_handler(int32_t category, int32_t number, int32_t severity, int32_t line_count,
                          const char *const *lines, int32_t name_count, const char *const *names)
{
    NevraTolvarManager::TolvarManager_Report_Error(category, number, severity, line_count, lines, name_count, names);
}
} // namespace

void NevraTolvarManager::SetErrorHandler()
{
    mErrorPopupEnabled.store(false);
    ::TC_Define_Error_Handler(report_error_handler);
    // The built-in alert's own address is internal to the core; its public
    // form is not in the handler list, which takes the built-in record away.
    ::TC_UnDefine_Error_Handler(::TC_Default_Error_Handler);
}

void NevraTolvarManager::SetErrorPopupEnabled(bool enabled)
{
    mErrorPopupEnabled.store(enabled);
}

bool NevraTolvarManager::IsErrorPopupEnabled()
{
    return mErrorPopupEnabled.load();
}

/* ---- the three lock patterns, from the slot list ---- */

#define TOLVAR_SLOT_DEFINE(slot, kind, result, name, parameters, arguments, fallback) \
    TOLVAR_SLOT_DEFINE_##kind(result, name, parameters, arguments, fallback)
#define TOLVAR_SLOT_DEFINE_NONE(result, name, parameters, arguments, fallback)
#define TOLVAR_SLOT_DEFINE_DESTRUCTOR TOLVAR_SLOT_DEFINE_NONE
#define TOLVAR_SLOT_DEFINE_OWN TOLVAR_SLOT_DEFINE_NONE
#define TOLVAR_SLOT_DEFINE_TEXT TOLVAR_SLOT_DEFINE_NONE
#define TOLVAR_SLOT_DEFINE_TEXT_ARGUMENT TOLVAR_SLOT_DEFINE_NONE
#define TOLVAR_SLOT_DEFINE_SPECIAL TOLVAR_SLOT_DEFINE_NONE

/* Plain: the core call under the call lock, released by the guard. */
#define TOLVAR_SLOT_DEFINE_PLAIN(result, name, parameters, arguments, fallback) \
    result NevraTolvarManager::name parameters                                 \
    {                                                                          \
        ManagerCallGuard call(this);                                           \
        if (!call)                                                             \
            return fallback;                                                   \
        return ::name arguments;                                               \
    }

/* Takes and holds: the thread's manager takes the lock, the core opens the
 * bracket, and the lock stays taken until the matching release. */
#define TOLVAR_SLOT_DEFINE_HOLD(result, name, parameters, arguments, fallback) \
    result NevraTolvarManager::name parameters                                \
    {                                                                         \
        ITolvarManager *holder = manager_for_bracket(this);                   \
        if (!holder)                                                          \
            return fallback;                                                  \
        holder->Lock();                                                       \
        return ::name arguments;                                              \
    }

/* Releases: the core closes the bracket, then the lock its open took is
 * left. A thread without a context opened nothing, so its UnLock leaves
 * nothing either. */
#define TOLVAR_SLOT_DEFINE_RELEASE(result, name, parameters, arguments, fallback) \
    result NevraTolvarManager::name parameters                                   \
    {                                                                            \
        if (manager_thread_has_context())                                        \
            ::name arguments;                                                    \
        UnLock();                                                                \
    }

TOLVAR_MANAGER_SLOTS(TOLVAR_SLOT_DEFINE)

/* ---- operations with behaviour of their own ---- */

void NevraTolvarManager::Flush_Free_Chains()
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    // The pool's own routine gives the free blocks back (it does nothing
    // while the core's system record does not exist).
    ::TC_Flush_Free_Chains();
}

void NevraTolvarManager::TC_Define_System_Options(const char *options)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    ::TC_Define_System_Options(options);
    // The callers' habit: whatever the options said, texts stay at most
    // 4096 characters long.
    ::TC_Define_System_Options("C string length=4096");
}

TC_Key NevraTolvarManager::TC_KOpen_Segment(const char *pathname)
{
    ITolvarManager *holder = manager_for_bracket(this);
    if (!holder)
        return -1;
    holder->Lock();
    return ::TC_KOpen_Segment(pathname);
}

void NevraTolvarManager::TC_Open_Segment(const char *pathname)
{
    // One operation with TC_KOpen_Segment: errors carry its routine name.
    TC_KOpen_Segment(pathname);
}

void NevraTolvarManager::TC_Report_Error(int category, int specific, int severity, int msgc, const void *msgv,
                                         int stackc, const void *stackv)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    TolvarManager_Report_Error(category, specific, severity, msgc, msgv, stackc, stackv);
}

void NevraTolvarManager::TC_Show_Text(TC_Key key, float *x, float *y, float *z, EString &text)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    int32_t length = 0;
    ::TC_Show_Text_Length(key, &length);
    if (length <= 0)
        return;
    // length bytes and a 16-bit terminator, in 16-bit units so that wide
    // text is aligned.
    std::vector<char16_t> buffer((static_cast<size_t>(length) + 2) / 2 + 1, u'\0');
    EString encoding;
    TextResult encoding_result(encoding, text_buffer_length());
    if (!encoding_result)
        return;
    ::TC_Show_Text_With_Encoding(key, x, y, z, encoding_result.data(), buffer.data());
    if (strcasecmp(encoding_result.data(), "unicode") == 0)
        text.CopyFrom(buffer.data());
    else
        text.CopyFrom(reinterpret_cast<const char *>(buffer.data()));
}

namespace {
const char kUnicode[] = "unicode";

/* Whether a text argument goes to the core as unicode: any character above
 * 127. The narrow form is UTF-8, which the core would read as its own 8-bit
 * encoding, so narrow text with such characters goes wide as well. */
bool needs_unicode(EString const &text)
{
    if (text.RequiresUnicode())
        return true;
    if (text.IsUnicode())
        return false;
    for (const char *p = text.GetAsUTF8(); *p; ++p) {
        if (static_cast<unsigned char>(*p) > 127)
            return true;
    }
    return false;
}
} // namespace

void NevraTolvarManager::TC_Compute_Text_Extent(const char *segment, EString const &text, float *x_size,
                                                float *y_size)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    if (needs_unicode(text))
        ::TC_Compute_Text_Extent_With_Encoding(segment, kUnicode, text.GetAsUTF16(), x_size, y_size);
    else
        ::TC_Compute_Text_Extent(segment, text.GetAsUTF8(), x_size, y_size);
}

void NevraTolvarManager::TC_Compute_Text_Extent_By_Path(int32_t count, const TC_Key *keys, EString const &text,
                                                        float *x_size, float *y_size)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    if (needs_unicode(text))
        ::TC_Compute_Text_Extent_With_Encoding_By_Path(count, keys, kUnicode, text.GetAsUTF16(), x_size, y_size);
    else
        ::TC_Compute_Text_Extent_By_Path(count, keys, text.GetAsUTF8(), x_size, y_size);
}

void NevraTolvarManager::TC_Insert_Text(double x, double y, double z, EString const &text)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    if (needs_unicode(text))
        ::TC_Insert_Text_With_Encoding(x, y, z, kUnicode, text.GetAsUTF16());
    else
        ::TC_Insert_Text(x, y, z, text.GetAsUTF8());
}

TC_Key NevraTolvarManager::TC_KInsert_Text(double x, double y, double z, EString const &text)
{
    ManagerCallGuard call(this);
    if (!call)
        return -1;
    if (needs_unicode(text))
        return ::TC_KInsert_Text_With_Encoding(x, y, z, kUnicode, text.GetAsUTF16());
    return ::TC_KInsert_Text(x, y, z, text.GetAsUTF8());
}

void NevraTolvarManager::TC_Set_Unicode_Options(EString const &text)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    ::TC_Set_Unicode_Options(text.GetAsUTF16());
}

void NevraTolvarManager::TC_UnSet_One_Unicode_Option(EString const &option)
{
    ManagerCallGuard call(this);
    if (!call)
        return;
    ::TC_UnSet_One_Unicode_Option(reinterpret_cast<const uint16_t *>(option.GetAsUTF16()));
}

void NevraTolvarManager::NevrasInitCallbacks()
{
    // Under the call lock, and through this manager's own definition
    // operation (slot 51), so that a manager derived from this one sees
    // every name defined.
    ManagerCallGuard call(this);
    if (!call)
        return;
    for (draw_callbacks::NamedCallback const &callback : draw_callbacks::kNamedCallbacks)
        TC_Define_Callback_Name(callback.name, callback.routine);
}

void NevraTolvarManager::NevrasInitProCallbacks()
{
    // The library has no further callbacks to define.
}

void NevraTolvarManager::RemoveBackQuotes(EString &text)
{
    const int length = text.GetLength();
    if (length >= 2 && text.GetAt(0) == L'`' && text.GetAt(length - 1) == L'`')
        text = text.Mid(1, length - 2);
}

/* ---- the wrappers' one-call forms ---- */

namespace {
/* The call lock around one core call of the calling thread's own manager,
 * left when the scope ends. Whether it really entered mLock is kept here:
 * the hold never outlives the call, so no per-thread record is needed. */
class OwnCallLock {
public:
    OwnCallLock() : mEntered(NevraTolvarManager::enableLocking.load())
    {
        if (mEntered)
            NevraTolvarManager::mLock.lock();
    }
    ~OwnCallLock()
    {
        if (mEntered)
            NevraTolvarManager::mLock.unlock();
    }
    OwnCallLock(const OwnCallLock &) = delete;
    OwnCallLock &operator=(const OwnCallLock &) = delete;

private:
    const bool mEntered;
};
} // namespace

TC_Key NevraTolvarManager::InsertLineIntoSegment(TC_Key segment, double xa, double ya, double za, double xb,
                                                 double yb, double zb)
{
    OwnCallLock lock;
    return ::TC_KInsert_Line_By_Key(segment, xa, ya, za, xb, yb, zb);
}

TC_Key NevraTolvarManager::InsertMarkerIntoSegment(TC_Key segment, double x, double y, double z)
{
    OwnCallLock lock;
    return ::TC_KInsert_Marker_By_Key(segment, x, y, z);
}

TC_Key NevraTolvarManager::InsertPolygonIntoSegment(TC_Key segment, int32_t count, const float *points)
{
    OwnCallLock lock;
    return ::TC_KInsert_Polygon_By_Key(segment, count, points);
}

TC_Key NevraTolvarManager::InsertPolylineIntoSegment(TC_Key segment, int32_t count, const float *points)
{
    OwnCallLock lock;
    return ::TC_KInsert_Polyline_By_Key(segment, count, points);
}

int32_t NevraTolvarManager::FindContents(char *type, TC_Key *key)
{
    OwnCallLock lock;
    return ::TC_Find_Contents(type, key);
}

bool NevraTolvarManager::SegmentOwnName(TC_Key key, EString &name)
{
    // A name longer than this is rare enough to take the pathname.
    char own[256];
    int32_t length = -1;
    {
        OwnCallLock lock;
        length = ::TC_Show_Segment_Own_Name(key, own, static_cast<int32_t>(sizeof own));
    }
    if (length < 0)
        return false;
    name.CopyFrom(own, static_cast<int>(length));
    return true;
}

namespace {

/* The keys TC_Show_Subsegment_Keys answers for `key`, into `keys`: most
 * segments have a few subsegments, read onto the stack; a segment with
 * more is asked again with room for all. False, with `keys` emptied, where
 * the call answers none. The caller holds the call lock, so that the two
 * answers agree. A walk reuses `keys` from segment to segment: its room,
 * grown by one segment of many subsegments, is never filled again for
 * those of a few. */
bool read_subsegment_keys(TC_Key key, std::vector<TC_Key> &keys)
{
    constexpr int32_t kFew = 64;
    TC_Key few[kFew];
    int32_t count = ::TC_Show_Subsegment_Keys(key, few, kFew);
    if (count >= 0 && count <= kFew) {
        keys.assign(few, few + count);
        return true;
    }
    while (count >= 0) {
        keys.resize(static_cast<size_t>(count));
        int32_t const all = count;
        count = ::TC_Show_Subsegment_Keys(key, keys.data(), all);
        if (count >= 0 && count <= all) {
            keys.resize(static_cast<size_t>(count));
            return true;
        }
    }
    keys.clear();
    return false;
}

} // namespace

bool NevraTolvarManager::SubsegmentKeys(TC_Key key, std::vector<TC_Key> &keys)
{
    std::vector<TC_Key> read;
    OwnCallLock lock;
    if (!read_subsegment_keys(key, read))
        return false;
    keys = std::move(read);
    return true;
}

namespace {

char ascii_folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/* Whether the `length` bytes of name hold part (ASCII case folded). */
bool name_holds(const char *name, int32_t length, const char *part, size_t wanted)
{
    for (size_t at = 0; at + wanted <= static_cast<size_t>(length); ++at) {
        size_t matched = 0;
        while (matched < wanted && ascii_folded(name[at + matched]) == ascii_folded(part[matched]))
            ++matched;
        if (matched == wanted)
            return true;
    }
    return false;
}

} // namespace

bool NevraTolvarManager::NoSubsegmentNamed(TC_Key key, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    size_t const wanted = std::strlen(name);
    char own[256];
    std::vector<TC_Key> keys;
    OwnCallLock lock;
    if (!read_subsegment_keys(key, keys))
        return false;
    for (TC_Key const subsegment : keys) {
        int32_t const length = ::TC_Show_Segment_Own_Name(subsegment, own, static_cast<int32_t>(sizeof own));
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) == wanted && name_holds(own, length, name, wanted))
            return false;
    }
    return true;
}

bool NevraTolvarManager::IsLiveSegmentKey(TC_Key key)
{
    // The own name is read without a look at the segment's contents, which
    // may be many.
    char own[256];
    OwnCallLock lock;
    return ::TC_Show_Segment_Own_Name(key, own, static_cast<int32_t>(sizeof own)) >= 0;
}

bool NevraTolvarManager::NoNameBelowHolds(TC_Key key, const char *part)
{
    if (part == nullptr || part[0] == '\0')
        return false;
    size_t const wanted = std::strlen(part);
    // A name longer than this is read through its pathname by the callers:
    // it is not certain here.
    char own[256];
    std::vector<TC_Key> pending{key};
    std::vector<TC_Key> keys;
    OwnCallLock lock;
    bool top = true;
    while (!pending.empty()) {
        TC_Key const segment = pending.back();
        pending.pop_back();
        if (!top) {
            int32_t const length = ::TC_Show_Segment_Own_Name(segment, own, static_cast<int32_t>(sizeof own));
            if (length < 0 || name_holds(own, length, part, wanted))
                return false;
        }
        top = false;
        if (!read_subsegment_keys(segment, keys))
            return false;
        pending.insert(pending.end(), keys.begin(), keys.end());
    }
    return true;
}

/* ---- text buffer sizes ---- */

namespace {
/* The core's "c string length" while no option has set it (answered as
 * "off"). */
constexpr long kDefaultCStringLength = 1048576;
/* Buffers are never made larger than this, whatever the option says. */
constexpr long kLargestTextResult = INT_MAX / 2;
} // namespace

int text_buffer_length()
{
    char value[64] = "";
    ::TC_Show_One_System_Option("c string length", value);
    value[sizeof value - 1] = '\0';
    long limit = kDefaultCStringLength;
    if (value[0] != '\0' && strcmp(value, "off") != 0) {
        char *end = nullptr;
        const long parsed = strtol(value, &end, 10);
        if (end != value)
            limit = parsed;
    }
    return static_cast<int>(std::clamp<long>(limit, kMinimumTextResult, kLargestTextResult));
}

int user_options_buffer_length(int32_t length)
{
    return static_cast<int>(std::clamp<long>(static_cast<long>(length) + 1, kMinimumTextResult, kLargestTextResult));
}

namespace {
/* The text result buffers of one thread, taken and given back in the
 * reverse order (TextResult lives on the stack); the first `used` are
 * taken. Each keeps its room up to kKeptTextResult bytes. */
struct TextResultBuffer {
    std::unique_ptr<char[]> data;
    size_t room = 0; // bytes, the terminator's included
};
constexpr size_t kKeptTextResult = static_cast<size_t>(kDefaultCStringLength) + 1;
struct TextResultBuffers {
    std::vector<TextResultBuffer> buffers;
    size_t used = 0;
};
thread_local TextResultBuffers t_text_results;
} // namespace

TextResult::TextResult(EString &result, int size) : result_(result)
{
    char const *current = result.GetAsUTF8();
    size_t const length = current ? std::strlen(current) : 0;
    size_t const room = std::max(length, size < 0 ? size_t{0} : static_cast<size_t>(size)) + 1;
    TextResultBuffers &pool = t_text_results;
    try {
        if (pool.used == pool.buffers.size())
            pool.buffers.emplace_back();
        TextResultBuffer &buffer = pool.buffers[pool.used];
        if (buffer.room < room) {
            buffer.data.reset();
            buffer.room = 0;
            buffer.data.reset(new char[room]);
            buffer.room = room;
        }
        ++pool.used;
        pooled_ = true;
        data_ = buffer.data.get();
    } catch (const std::bad_alloc &) {
        return;
    }
    size_ = room - 1;
    if (length > 0)
        std::memcpy(data_, current, length);
    data_[length] = '\0';
    data_[size_] = '\0';
}

TextResult::~TextResult()
{
    if (!pooled_)
        return;
    TextResultBuffers &pool = t_text_results;
    TextResultBuffer &buffer = pool.buffers[--pool.used];
    if (buffer.room > kKeptTextResult) {
        buffer.data.reset();
        buffer.room = 0;
    }
}

void TextResult::Commit()
{
    if (data_)
        result_.CopyFrom(data_, static_cast<int>(strnlen(data_, size_)));
}
