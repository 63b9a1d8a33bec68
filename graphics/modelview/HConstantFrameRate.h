/*
 * HConstantFrameRate.h - the constant-frame-rate object a view may carry.
 *
 * The model/view layer's lower routines only tell it that the user is active
 * (a camera animation runs), through its no-activity flag; the frame-rate
 * control itself builds on this class.
 */
#pragma once

#include "platform/base/export.h"

class HBaseView;

class TOLVAR_EXPORT HConstantFrameRate {
public:
    /* A control for `view` (which it does not own), with no activity
     * recorded yet. */
    explicit HConstantFrameRate(HBaseView *view) : m_view(view) {}
    virtual ~HConstantFrameRate() = default;

    HBaseView *GetView() const { return m_view; }
    /* True while nothing has moved since the control last looked. */
    bool GetNoActivity() const { return m_no_activity; }
    void SetNoActivity(bool no_activity) { m_no_activity = no_activity; }

private:
    HBaseView *m_view;
    bool m_no_activity = true;
};
