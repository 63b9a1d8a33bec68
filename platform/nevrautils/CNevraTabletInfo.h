/*
 * CNevraTabletInfo.h - what the viewer knows of pen tablets: there is no
 * tablet support here, so the viewer is never on a tablet PC and the add-in
 * leaves out its ink tools.
 */
#pragma once

#include "platform/base/export.h"

class PLATFORM_EXPORT CNevraTabletInfo {
public:
    /* Whether the machine is a tablet PC with pen input: false. */
    static bool IsTabletPC();
};
