/*
 * CNevraTabletInfo.cpp - no pen tablets.
 */
#include "platform/nevrautils/CNevraTabletInfo.h"

bool CNevraTabletInfo::IsTabletPC() { return false; }
