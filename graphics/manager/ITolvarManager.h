/*
 * ITolvarManager.h - the interface through which the viewer, the markup
 * add-in and this library's wrapper classes reach the graphics core.
 *
 * The 333 operations are declared from the one list of TolvarManagerSlots.h
 * in slot order: slot 0 the virtual destructor, 1 to 8 the locks and the
 * error reporting, 9 to 330 the graphics operations, 331 and 332 the draw
 * callback registrations. Callers that reach the manager by slot position
 * rely on that order; kTolvarManagerSlots names every slot for them and for
 * the tests that compare the list with the design.
 */
#pragma once

#include <array>
#include <cstdint>

#include "graphics/manager/EString.h"
#include "graphics/manager/TolvarManagerSlots.h"
#include "platform/base/export.h"
#include "tolvar.h"

/* A point as three floats, the typed form of the point arguments of
 * TC_Compute_Transformed_Points and TC_Compute_Vector_Length. */
struct tt_point {
    float x, y, z;
};

/* A point as three floats, the typed form of TC_Show_Shell's point array. */
struct TOLVAR3DVec {
    float x, y, z;
};

#define TOLVAR_SLOT_PURE(slot, kind, result, name, parameters, arguments, fallback) \
    TOLVAR_SLOT_PURE_##kind(result, name, parameters)
#define TOLVAR_SLOT_PURE_DESTRUCTOR(result, name, parameters)
#define TOLVAR_SLOT_PURE_ANY(result, name, parameters) virtual result name parameters = 0;
#define TOLVAR_SLOT_PURE_OWN TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_PLAIN TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_HOLD TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_RELEASE TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_TEXT TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_TEXT_ARGUMENT TOLVAR_SLOT_PURE_ANY
#define TOLVAR_SLOT_PURE_SPECIAL TOLVAR_SLOT_PURE_ANY

class TOLVAR_EXPORT ITolvarManager {
public:
    virtual ~ITolvarManager();
    TOLVAR_MANAGER_SLOTS(TOLVAR_SLOT_PURE)

protected:
    ITolvarManager() = default;
    ITolvarManager(const ITolvarManager &) = default;
    ITolvarManager &operator=(const ITolvarManager &) = default;
};

/* How a slot behaves; the kinds of TolvarManagerSlots.h. */
enum class TolvarSlotKind {
    DESTRUCTOR, OWN, PLAIN, HOLD, RELEASE, TEXT, TEXT_ARGUMENT, SPECIAL
};

/* One slot of the list: its position, kind and operation name. */
struct TolvarSlotInfo {
    int slot;
    TolvarSlotKind kind;
    const char *name;
};

#define TOLVAR_SLOT_INFO(slot, kind, result, name, parameters, arguments, fallback) \
    TolvarSlotInfo{slot, TolvarSlotKind::kind, #name},

/* Every slot, in slot order. */
inline constexpr TolvarSlotInfo kTolvarManagerSlots[] = {TOLVAR_MANAGER_SLOTS(TOLVAR_SLOT_INFO)};
inline constexpr int kTolvarManagerSlotCount = sizeof kTolvarManagerSlots / sizeof kTolvarManagerSlots[0];
static_assert(kTolvarManagerSlotCount == 333, "the manager has 333 slots");

namespace tolvar_manager_detail {
constexpr bool slots_in_order()
{
    for (int i = 0; i < kTolvarManagerSlotCount; ++i) {
        if (kTolvarManagerSlots[i].slot != i)
            return false;
    }
    return true;
}
constexpr int count_slots(TolvarSlotKind kind)
{
    int n = 0;
    for (const TolvarSlotInfo &info : kTolvarManagerSlots)
        n += info.kind == kind;
    return n;
}
template <TolvarSlotKind Kind>
constexpr std::array<int, count_slots(Kind)> slots_of_kind()
{
    std::array<int, count_slots(Kind)> out{};
    int n = 0;
    for (const TolvarSlotInfo &info : kTolvarManagerSlots) {
        if (info.kind == Kind)
            out[n++] = info.slot;
    }
    return out;
}
} // namespace tolvar_manager_detail

static_assert(tolvar_manager_detail::slots_in_order(), "the slot list is numbered 0 to 332 in order");

