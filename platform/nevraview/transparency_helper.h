/*
 * transparency_helper.h - the model's switch for its transparent
 * materials. A section or an exploded scene draws with transparency
 * switched off for as long as it shows, and switches it back on when it
 * goes.
 *
 * ETransparencyHelper keeps whether transparency is off and records every
 * call it gets, in order, with the view and the viewer's flag it came
 * with; the stand-in's models hold no transparent materials of their own,
 * so the record is all the switch does. GUI thread only.
 */
#pragma once

#include <vector>

#include "platform/base/export.h"

class TolvarView;

class PLATFORM_EXPORT ETransparencyHelper {
public:
    /* One call: whether it switched transparency on, the view it came
     * for and the flag it came with. */
    struct Call {
        bool on;
        TolvarView *view;
        bool flag;
    };

    /* Switches the model's transparency off (on) for view; flag is the
     * viewer's and recorded unchanged. */
    void TransparencyOff(TolvarView *view, bool flag) { Record(false, view, flag); }
    void TransparencyOn(TolvarView *view, bool flag) { Record(true, view, flag); }

    /* Whether the last call switched transparency off (false before any
     * call). */
    bool IsOff() const { return m_off; }
    std::vector<Call> const &Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    void Record(bool on, TolvarView *view, bool flag)
    {
        m_off = !on;
        m_calls.push_back(Call{on, view, flag});
    }

    bool m_off = false;
    std::vector<Call> m_calls;
};
