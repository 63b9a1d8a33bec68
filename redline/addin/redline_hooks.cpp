/*
 * redline_hooks.cpp - the library's table of hooks.
 */
#include "redline/addin/redline_hooks.h"

RedlineHooks &Hooks()
{
    static RedlineHooks hooks;
    return hooks;
}
