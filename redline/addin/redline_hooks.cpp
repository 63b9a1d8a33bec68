/*
 * redline_hooks.cpp - the library's table of hooks and the installers
 * that fill it.
 */
#include "redline/addin/redline_hooks.h"

#include <vector>

namespace {

/* The installers of the library's parts, in registration order. Made on
 * first use, so that a part may register from its static initialiser
 * whatever the order the library's objects start in. */
std::vector<HookInstaller> &installers()
{
    static std::vector<HookInstaller> list;
    return list;
}

} // namespace

RedlineHooks &Hooks()
{
    static RedlineHooks hooks;
    return hooks;
}

bool RegisterHookInstaller(HookInstaller installer)
{
    if (installer)
        installers().push_back(installer);
    return true;
}

void InstallHooks()
{
    for (HookInstaller install : installers())
        install(Hooks());
}
