/*
 * What the Dimension tool's geometry tests share: a fresh core with faces
 * built as shells under segments of their own, optionally moved by a
 * modelling matrix, and the test thread's graphics manager, through which
 * the tool reaches the scene.
 */
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/include/tolvar.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace dimension_test {

/* The test thread with a viewer context holding the graphics library's
 * manager, started through the library's own entry as the viewer starts
 * it; undone at the end. */
class GraphicsSession {
public:
    GraphicsSession()
    {
        mContext = Application().AttachCurrentThread();
        void *library = dlopen("libTolvarManager.so", RTLD_LAZY | RTLD_NOLOAD);
        auto start = reinterpret_cast<NevraInitAddInFunction>(library ? dlsym(library, "NevraInitAddIn") : nullptr);
        if (library)
            dlclose(library);
        mGraphics = mContext && start ? start(&Application()) : nullptr;
    }
    ~GraphicsSession()
    {
        if (mGraphics)
            mGraphics->Release();
        if (mContext)
            Application().DetachCurrentThread();
    }
    GraphicsSession(GraphicsSession const &) = delete;
    GraphicsSession &operator=(GraphicsSession const &) = delete;

private:
    /* Kept for the whole run: the graphics library holds on to it. */
    static ViewerApplication &Application()
    {
        static ViewerApplication *app = new ViewerApplication;
        return *app;
    }
    ViewerThreadContext *mContext = nullptr;
    ViewerAddIn *mGraphics = nullptr;
};

/* A face: one polygon as a shell of one face in the segment path. */
struct BuiltFace {
    TC_Key segment = -1;
    TC_Key shell = -1;
};

inline BuiltFace MakeFace(char const *path, std::vector<float> const &points, float dx = 0.0f, float dy = 0.0f,
                          float dz = 0.0f)
{
    BuiltFace face;
    face.segment = TC_KOpen_Segment(path);
    if (dx != 0.0f || dy != 0.0f || dz != 0.0f)
        TC_Translate_Object(dx, dy, dz);
    int32_t n = static_cast<int32_t>(points.size() / 3);
    std::vector<int32_t> list{n};
    for (int32_t i = 0; i < n; ++i)
        list.push_back(i);
    face.shell = TC_KInsert_Shell(n, points.data(), static_cast<int32_t>(list.size()), list.data());
    TC_Close_Segment();
    return face;
}

/* The square 0..size in x and y at height z. */
inline std::vector<float> Square(float size, float z)
{
    return {0, 0, z, size, 0, z, size, size, z, 0, size, z};
}

class DimensionShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        mSession = std::make_unique<GraphicsSession>();
        ASSERT_NE(TolvarUtils::Manager(), nullptr);
    }
    void TearDown() override
    {
        mSession.reset();
        TC_Reset_System();
    }

private:
    std::unique_ptr<GraphicsSession> mSession;
};

inline void ExpectPoint(float const *p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

} // namespace dimension_test
