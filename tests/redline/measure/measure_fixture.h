/*
 * What the Measure tool's tests share: the process locale or an
 * environment variable switched for a scope, and the add-in's scene
 * fixture (the add-in library loaded as the viewer loads it, a graphics
 * manager on the test thread) with a document opened and its scene.
 */
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_objects.h"
#include "tests/redline/addin/addin_fixture.h"

namespace measure_test {

/* Every category of the process locale switched for the scope; ok() is
 * false when none of the names is installed (nothing changes then). */
class ScopedLocaleAll {
public:
    explicit ScopedLocaleAll(std::initializer_list<char const *> names)
    {
        char const *old = std::setlocale(LC_ALL, nullptr);
        mOld = old ? old : "C";
        for (char const *name : names) {
            if (std::setlocale(LC_ALL, name)) {
                mOk = true;
                return;
            }
        }
    }
    ~ScopedLocaleAll() { std::setlocale(LC_ALL, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mOld;
    bool mOk = false;
};

/* An environment variable set for the scope. */
class ScopedEnv {
public:
    ScopedEnv(char const *name, char const *value) : mName(name)
    {
        char const *old = std::getenv(name);
        mHad = old != nullptr;
        if (old)
            mOld = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (mHad)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    bool mHad = false;
};

/* The add-in with a graphics manager and the add-in's sample document
 * open in the frame's current view. */
class MeasureSceneTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        if (OpensSample()) {
            document = Open();
            ASSERT_NE(document, nullptr);
        }
    }

    /* Whether SetUp opens the add-in's sample document. */
    virtual bool OpensSample() const { return true; }

    /* Opens the document file path in a new view drawn by the OpenGL
     * driver into an image (picks need a display), and makes it current. */
    EDocument *OpenFile(char const *path)
    {
        EDocument *opened = documents->OpenDocument(path, "opengl", 0);
        if (opened)
            frame->SetCurrentView(opened->GetView());
        return opened;
    }

    EScnScene *Scene() const { return document ? document->Scene() : nullptr; }

    EDocument *document = nullptr;
};

} // namespace measure_test
