/*
 * EMouseCursor.h - a mouse cursor named by a resource id of a module (the
 * add-in's resource library), passed around as a value.
 *
 * The viewer's cursor manager shows a cursor by its module and id; the
 * value holds those two and nothing the process must free.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/resource/string_table.h"

class PLATFORM_EXPORT EMouseCursor {
public:
    /* No cursor (id 0, no module). */
    EMouseCursor() = default;
    /* Cursor resource id of module. The id is a 16-bit resource number:
     * its low 16 bits are kept; 0 or a null module gives no cursor. */
    EMouseCursor(unsigned int id, platform::ModuleHandle module);
    EMouseCursor(const EMouseCursor &) = default;
    EMouseCursor &operator=(const EMouseCursor &) = default;
    ~EMouseCursor() = default;

    bool IsValid() const { return m_Id != 0 && m_Module != platform::kNullModule; }
    unsigned int GetID() const { return m_Id; }
    platform::ModuleHandle GetModule() const { return m_Module; }
    bool operator==(const EMouseCursor &other) const { return m_Id == other.m_Id && m_Module == other.m_Module; }
    bool operator!=(const EMouseCursor &other) const { return !(*this == other); }

private:
    unsigned int m_Id = 0;
    platform::ModuleHandle m_Module = platform::kNullModule;
};
