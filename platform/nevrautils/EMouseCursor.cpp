/*
 * EMouseCursor.cpp - the cursor value.
 */
#include "platform/nevrautils/EMouseCursor.h"

EMouseCursor::EMouseCursor(unsigned int id, platform::ModuleHandle module)
{
    // For example 0x10005 is kept as 5, while 0x10000 becomes 0 and gives no cursor.
    const unsigned int resource = id & 0xFFFFu;
    if (resource == 0 || module == platform::kNullModule)
        return;
    m_Id = resource;
    m_Module = module;
}
