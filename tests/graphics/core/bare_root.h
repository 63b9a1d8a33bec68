/*
 * bare_root.h - starting the system without the root's default attributes.
 *
 * Tests that read what they set against the root, or count what a net
 * lookup merges, hold a tt_bare_root: while it lives, start-up makes the
 * root without its defaults; when it goes, the defaults come back for the
 * tests that follow in the same process.
 */
#pragma once

#include "runtime/hooks.h"

class tt_bare_root {
public:
    tt_bare_root() : saved_(core_hooks.startup.set_root_defaults) { core_hooks.startup.set_root_defaults = nullptr; }
    ~tt_bare_root() { core_hooks.startup.set_root_defaults = saved_; }
    tt_bare_root(const tt_bare_root &) = delete;
    tt_bare_root &operator=(const tt_bare_root &) = delete;

    // Lets the next start-up set the root's defaults again, for a test that
    // reads them; the caller starts the system again.
    void allow_defaults() { core_hooks.startup.set_root_defaults = saved_; }

private:
    void (*saved_)();
};
