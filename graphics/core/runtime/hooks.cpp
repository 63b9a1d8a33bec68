/*
 * hooks.cpp - the one hook table of the core (see hooks.h). Zero-initialised
 * at load, so every slot answers its no-effect default until a subsystem
 * fills it.
 */
#include "runtime/hooks.h"

tt_core_hooks core_hooks{};
