/*
 * pick_item.h - one pick of the Dimension tool: what the user clicked, as
 * one of five kinds, with the point at which the pick is shown and stored.
 *
 * The picking code makes the items (one class per kind, all derived from
 * EPickItem) and owns their text forms and highlights; the pair evaluation
 * reads the kind data kept here and moves the reported points.
 *
 * GUI thread only.
 */
#pragma once

#include <cstdint>

#include "graphics/core/include/tolvar.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"

/* Kind codes of a pick, as stored in its text form. */
enum : int32_t {
    kPickNothing = 0,
    kPickPoint = 1,
    kPickEdge = 2,
    kPickHole = 3,
    kPickFace = 4,
};

/* Kind data of a hole: diameter and value factor, the axis, the centre and
 * a point on the rim (for a hole from hole markers: the two ends of the
 * axis line, the centre the one nearer the picked marker). */
struct EPickHoleData {
    float diameter = 0.0f;
    float factor = 1.0f;
    float axis[3] = {0.0f, 0.0f, 0.0f};
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float rim[3] = {0.0f, 0.0f, 0.0f};
};

class REDLINE_EXPORT EPickItem {
public:
    explicit EPickItem(int32_t kind) : kind(kind) {}
    EPickItem(const EPickItem &) = delete;
    EPickItem &operator=(const EPickItem &) = delete;

    /* Operation 0. A derived item removes its highlight. */
    virtual ~EPickItem() = default;
    /* Operation 1: the item's record text. */
    virtual EString ToText() = 0;
    /* Operation 2: draws the item's markers into the segment key, of the
     * given size, and remembers that segment. */
    virtual void Highlight(TC_Key key, float size) = 0;
    /* Operation 3: removes what Highlight drew. */
    virtual void Unhighlight() = 0;

    /* The point shown and stored for the pick (world coordinates); the
     * pair evaluation moves it. */
    float reported[3] = {0.0f, 0.0f, 0.0f};
    /* One of kPickNothing ... kPickFace. */
    int32_t kind;
    bool highlighted = false;
    TC_Key highlightKey = -1;

    /* Kind data; only the kind's own member is meaningful. */
    float position[3] = {0.0f, 0.0f, 0.0f};  // point: the vertex
    float endA[3] = {0.0f, 0.0f, 0.0f};      // edge: first end
    float endB[3] = {0.0f, 0.0f, 0.0f};      // edge: second end
    EPickHoleData hole;                      // hole
    TC_Key shellKey = -1;                    // face: the face's shell
    TC_Key modelKey = -1;                    // face: the segment whose coordinates its points are in
};
