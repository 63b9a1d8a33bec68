/*
 * motion_hooks.cpp - component motion as the add-in reaches it: the
 * RedlineHooks slot that makes a document's component motion handlers,
 * through which the add-in starts and ends the Move Component tool and
 * resets the placement of the selected components. Filled when the library
 * is loaded and the add-in starts (InstallHooks), only when still empty.
 */
#include <new>

#include "redline/addin/redline_hooks.h"
#include "redline/motion/move_component_operator.h"

namespace {

MoveComponentHolder *make_move_component_holder(EDocument *document)
{
    return new (std::nothrow) MoveComponentHandlers(document);
}

void install_motion_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeMoveComponentHolder)
        hooks.makeMoveComponentHolder = &make_move_component_holder;
}

bool const registered = RegisterHookInstaller(&install_motion_hooks);

} // namespace
