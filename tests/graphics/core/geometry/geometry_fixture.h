// The fixture of the geometry tests: a fresh system, the geometry hooks
// filled, and the hook table put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "database/change_marks.h"
#include "database/segments.h"
#include "geometry/geometry_init.h"
#include "runtime/hooks.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = core_hooks;
        TC_Reset_System();
        enter_routine("Test");
        geometry_init();
    }
    void TearDown() override
    {
        TC_Reset_System();
        core_hooks = saved_;
    }

    /* Opens a new segment with clean change words and answers it. */
    tt_segment *open_clean(const char *path)
    {
        TC_Open_Segment(path);
        tt_segment *s = create_segment_by_path(path);
        clear_change_flags(_TOLVAR->root);
        return s;
    }

    template <typename T>
    static T *item(TC_Key key)
    {
        return reinterpret_cast<T *>(find_internal_key_object(key));
    }

    static int count_geometry(const tt_segment *s)
    {
        int n = 0;
        for (tt_object_header *g = s->geometry; g; g = g->next)
            ++n;
        return n;
    }

private:
    tt_core_hooks saved_{};
};
