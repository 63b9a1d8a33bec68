/*
 * The add-in's hook table as the shipped viewer leaves it: a whole viewer
 * session (NevraViewRun, without a display) loads the add-in library from
 * the program's folder and starts it, and while the session pumps its
 * messages a window of the test reads the table through the loaded
 * library. This program does not link the add-in: the library it reads is
 * the one the session loaded. Every slot must be filled, or a command,
 * event or pane of the program reaches work that is never done.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/nevraview/application.h"
#include "platform/ui/ui.h"
#include "redline/addin/redline_hooks.h"
#include "tests/process_folder.h"

namespace {

namespace ui = platform::ui;

/* Every slot of RedlineHooks, in declaration order. */
#define REDLINE_HOOK_SLOTS(X)                                                                                   \
    X(canMeasure) X(activateComment) X(exitCommentMode) X(runCreateReview) X(runCreateComment)                  \
    X(runCaptureCommentView) X(runSetCommentDescription) X(runSetCommentAccepted) X(runShowComment)             \
    X(runLeaveComment) X(runSelectMarkup) X(runDeleteMarkup) X(saveMarkupAs) X(saveAllReviews)                  \
    X(makeMarkupOperator) X(startImageOperator) X(setUnfinishedMarkupAside) X(makeMeasureOperator) X(makeDimensionOperator)                 \
    X(runDimensionAction) X(switchMeasureOperator) X(dimensionPickSwitches) X(showDimensionHoleMarkers)         \
    X(runSetDimensionUnits) X(makeStampOperator) X(setStampFile) X(placeStamp) X(makeStampEditHolder)           \
    X(makeMarkupEditHolder) X(makeSectionHandleHolder) X(makeMoveComponentHolder) X(makeMeasureState)           \
    X(makeCrossSectionOverlayButton) X(makeExplodeOverlayButton) X(readSectionPlane) X(setCrossSection)         \
    X(removeCrossSection) X(toggleSectionGrid) X(setSectionCutFaces) X(standardView)                            \
    X(writeSectionDefinition) X(readSectionDefinition) X(readSectionPlaneDefinition) X(removeSectionPlanes)     \
    X(setMeasurementsHidden) X(prepareMeasureGeometry) X(setMeasureResultsHidden) X(runApplyCommentInfo)        \
    X(findMarkupFont) X(convertRightToLeft) X(runExplode) X(importAnimations) X(runPlayAnimation)

#define COUNT_SLOT(slot) +1
constexpr size_t kSlotCount = 0 REDLINE_HOOK_SLOTS(COUNT_SLOT);
#undef COUNT_SLOT
// A slot added to the table and not to the list above fails the build.
static_assert(sizeof(RedlineHooks) == kSlotCount * sizeof(void (*)()), "a hook slot is missing from the list");

constexpr uint32_t kMsgReadHooks = ui::kMsgUser + 1;

/* What the session's probe found. */
struct Probe {
    bool ran = false;
    bool loaded = false;
    bool session = false;
    std::vector<std::string> empty;
};
Probe g_probe;

std::string program_folder()
{
    char path[4096];
    ssize_t const n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string const exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

/* Reads the table of the add-in library the session loaded (the library
 * exports Hooks(); dlopen with RTLD_NOLOAD finds it only when loaded). */
void read_hooks()
{
    g_probe.ran = true;
    g_probe.session = NevraViewApplication() != nullptr;
    std::string const path = program_folder() + "libNevraReviewer.so";
    void *library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    auto hooks = reinterpret_cast<RedlineHooks &(*)()>(dlsym(library, "_Z5Hooksv"));
    if (hooks) {
        g_probe.loaded = true;
        RedlineHooks const &table = hooks();
#define CHECK_SLOT(slot)      \
    if (!table.slot)          \
        g_probe.empty.push_back(#slot);
        REDLINE_HOOK_SLOTS(CHECK_SLOT)
#undef CHECK_SLOT
    }
    dlclose(library);
}

intptr_t probe_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgReadHooks) {
        read_hooks();
        return 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

TEST(HookTableTest, TheViewerStartsTheAddInWithEverySlotFilled)
{
    ProcessFolder folder("hook_table");
    ASSERT_TRUE(folder.entered());
    setenv("NEVRAVIEWER_HEADLESS", "1", 1);
    ASSERT_EQ(ui::select_backend(ui::Backend::Headless), platform::Status::Ok);
    // Not loaded before the session: the table read is the session's.
    ASSERT_EQ(dlopen((program_folder() + "libNevraReviewer.so").c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);

    ui::WindowClass cls;
    cls.name = "HookTableProbe";
    cls.proc = probe_proc;
    ui::register_class(cls);
    ui::CreateParams params;
    params.class_name = "HookTableProbe";
    platform::Handle probe = ui::create_window(params);
    ASSERT_NE(probe, platform::kNullHandle);
    // The session's pump hands the message on once the add-ins started.
    ASSERT_EQ(ui::post_message(probe, kMsgReadHooks, 0, 0), platform::Status::Ok);

    EXPECT_EQ(NevraViewRun(nullptr, false, false, nullptr, 1, false), 0);
    ui::destroy_window(probe);
    unsetenv("NEVRAVIEWER_HEADLESS");

    ASSERT_TRUE(g_probe.ran) << "the session did not pump the probe's message";
    EXPECT_TRUE(g_probe.session);
    ASSERT_TRUE(g_probe.loaded) << "the session did not load the add-in beside the program";
    EXPECT_EQ(g_probe.empty, std::vector<std::string>{}) << "slots the shipped add-in leaves empty";
}

} // namespace
