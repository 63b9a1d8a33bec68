/*
 * attribute_support.h - what the attribute handlers of the scene binding
 * share: the geometry a record read inside a Geometry_Attributes block
 * applies to, and the graphics system's version that older option names
 * depend on.
 */
#pragma once

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace binding {

/* While the toolkit reads inside a Geometry_Attributes block, the
 * attribute records that follow apply to the geometry of the toolkit's
 * single last key: open() opens it in the core, and the scope closes it
 * again on every path. Outside a block open() does nothing. */
class Geometry_Scope {
public:
    Geometry_Scope() = default;
    Geometry_Scope(Geometry_Scope const &) = delete;
    Geometry_Scope &operator=(Geometry_Scope const &) = delete;
    ~Geometry_Scope()
    {
        if (m_open)
            TC_Close_Geometry();
    }
    /* TK_Normal, or the failing status of GetLastKey (nothing opened). */
    TK_Status open(BStreamFileToolkit &tk)
    {
        if (!tk.GeometryIsOpen())
            return TK_Normal;
        ID_Key key = -1;
        TK_Status status = tk.GetLastKey(key);
        if (status != TK_Normal)
            return status;
        TC_Open_Geometry(key);
        m_open = true;
        return TK_Normal;
    }

private:
    bool m_open = false;
};

/* The graphics system's version as the scene toolkit reports it (1502
 * for "15.02"); a toolkit not bound to the scene counts as the newest. */
inline int tolvar_version(BStreamFileToolkit &tk)
{
    HStreamFileToolkit *scene = scene_toolkit(tk);
    return scene != nullptr ? scene->GetTolvarVersion() : 1 << 30;
}

} // namespace binding
