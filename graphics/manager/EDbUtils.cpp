/*
 * EDbUtils.cpp - the graphics system's whole-system operations, each one
 * call of the calling thread's manager.
 */
#include "graphics/manager/EDbUtils.h"

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/wrapper_support.h"

void EDbUtils::UpdateDisplay()
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Update_Display();
}

void EDbUtils::UpdateOneDisplay(EString const &display)
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Update_One_Display(display.GetAsMBCS());
}

float EDbUtils::ShowTime()
{
    ITolvarManager *manager = wrapper_manager();
    return manager ? manager->TC_Show_Time() : 0.0f;
}

void EDbUtils::ResetSystem()
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Reset_System();
}

void EDbUtils::ShowMemoryUsage(long &allocated, long &inUse)
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Show_Memory_Usage(&allocated, &inUse);
}

bool EDbUtils::ParseString(EString const &text, EString const &delimiter, int offset, EString &out)
{
    ITolvarManager *manager = wrapper_manager();
    return manager && manager->TC_Parse_String(text.GetAsMBCS(), delimiter.GetAsMBCS(), offset, out) != 0;
}

EString EDbUtils::ShowDeviceInfo(EDbEnSegment const &segment, EString item)
{
    EString value;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return value;
    // An invalid wrapper's path is empty, and the empty path goes to the
    // core as it is.
    EString const display = segment.GetFullPath();
    manager->TC_Show_Device_Info(display.GetAsMBCS(), item.GetAsMBCS(), value);
    return value;
}
