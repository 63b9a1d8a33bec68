/*
 * tab_commands.h - the viewer's command that brings a side-panel tab to
 * the front, for add-ins that run it through the thread's command runner.
 *
 * Runs on the viewer's GUI thread. Header-only, like the frame it works on.
 */
#pragma once

#include <cstdint>

#include "platform/nevraview/commands.h"
#include "platform/nevraview/frame.h"

/* Selects the first shown tab of a type on the frame's tab host (host
 * operation 1 with variant 0); nothing without a frame or such a tab. */
class ECmdSelectTab : public ECommand {
public:
    ECmdSelectTab(ViewerFrame *frame, int32_t tab_type) : mFrame(frame), mTabType(tab_type) {}
    void Execute() override
    {
        TabHost *host = mFrame ? mFrame->GetTabHost() : nullptr;
        if (host)
            host->SelectTab(mTabType, 0);
    }

private:
    ViewerFrame *mFrame;
    int32_t mTabType;
};
