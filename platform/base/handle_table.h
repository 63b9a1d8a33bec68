/*
 * handle_table.h - small-integer handles for the objects of the platform
 * layers (windows, device contexts, pens, pixel formats ...).
 *
 * Handles are 32-bit values that travel in 32-bit option fields, so they are
 * never pointers. A handle packs a slot index (low 20 bits) and a generation
 * (next 11 bits, never all zero so that 0 is never a valid handle); the sign
 * bit stays clear. A handle whose slot was freed and reused answers nullptr,
 * never another object. The table is guarded by its own mutex; the objects
 * it holds are owned by the table until released.
 *
 * A table may hand out only a range of slot indices, so that tables whose
 * handles meet in one field never share a number: the window layer's
 * windows use kWindowSlots and the GDI layer's objects kGdiSlots, so a
 * window handle is never a GDI object and the reverse.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using Handle = uint32_t;
constexpr Handle kNullHandle = 0;

/* A range of slot indices: first index and number of slots. */
struct SlotRange {
    uint32_t first = 0;
    uint32_t count = 1u << 20;
};
constexpr SlotRange kWindowSlots{0, 1u << 19};
constexpr SlotRange kGdiSlots{1u << 19, 1u << 19};

template <typename T>
class HandleTable {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;
    static constexpr uint32_t kGenerationMask = 0x7FF;

    /* A table of the whole index space, or of range (which must lie within
     * it). */
    HandleTable() = default;
    explicit HandleTable(SlotRange range) : first_(range.first), count_(range.count)
    {
        if (first_ >= kMaxSlots)
            first_ = 0;
        if (count_ > kMaxSlots - first_)
            count_ = kMaxSlots - first_;
    }

    /* Stores obj and answers its handle; kNullHandle when the table is full. */
    Handle insert(std::shared_ptr<T> obj)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= count_)
                return kNullHandle;
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot &s = slots_[index];
        s.object = std::move(obj);
        return (s.generation << kIndexBits) | (first_ + index);
    }

    /* Answers the object of h, or nullptr when h names no live object. */
    std::shared_ptr<T> get(Handle h) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot *s = find(h);
        return s ? s->object : nullptr;
    }

    /* Releases h; answers false when h names no live object. */
    bool remove(Handle h)
    {
        std::shared_ptr<T> dropped; // destroyed outside the lock
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Slot *s = const_cast<Slot *>(find(h));
            if (!s)
                return false;
            dropped = std::move(s->object);
            s->object.reset();
            s->generation = (s->generation + 1) & kGenerationMask;
            if (s->generation == 0)
                s->generation = 1;
            free_.push_back((h & (kMaxSlots - 1)) - first_);
        }
        return true;
    }

    /* Number of live objects. */
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.size() - free_.size();
    }

    /* Calls fn(handle, object) for every live object, on a snapshot. */
    template <typename Fn>
    void for_each(Fn fn) const
    {
        std::vector<std::pair<Handle, std::shared_ptr<T>>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint32_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].object)
                    snapshot.emplace_back((slots_[i].generation << kIndexBits) | (first_ + i), slots_[i].object);
        }
        for (auto &p : snapshot)
            fn(p.first, p.second);
    }

private:
    struct Slot {
        std::shared_ptr<T> object;
        uint32_t generation = 1;
    };

    const Slot *find(Handle h) const
    {
        if (h == kNullHandle || (h & 0x80000000u))
            return nullptr;
        uint32_t index = h & (kMaxSlots - 1);
        uint32_t gen = (h >> kIndexBits) & kGenerationMask;
        if (index < first_)
            return nullptr;
        index -= first_;
        if (index >= slots_.size())
            return nullptr;
        const Slot &s = slots_[index];
        if (!s.object || s.generation != gen)
            return nullptr;
        return &s;
    }

    uint32_t first_ = 0;
    uint32_t count_ = kMaxSlots;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace platform
