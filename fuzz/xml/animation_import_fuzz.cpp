// Fuzz target: an animation file imported into a model. The input is the
// file: written to a file of the process's own and imported twice into a
// model made afresh for every input. For inputs of odd length the model's
// one configuration is named "Default", so that FRAMEs naming other
// configurations are skipped; for the others it has no name and every
// FRAME is written below the model. Checks the
// documented results, aborting otherwise:
//   - the open-segment stack is as deep afterwards as before;
//   - a file that does not load as XML writes nothing and answers false;
//   - an import writes at most the segments its file's size allows
//     (AnimationImporter::Allowance, 64 bytes a segment), and one refused
//     for writing more writes nothing;
//   - importing the same file again leaves as many segments as the first
//     time (every FRAME replaces what it wrote before);
//   - nothing is written outside the model;
//   - an input is done within kSecondsPerInput: the work of an import
//     grows with its file and what it writes, so an input that runs longer
//     has found a slow path (nested frames searched again for each frame
//     above them did), and a watchdog ends the run.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/xml/xml_document.h"
#include "redline/sections/animation_import.h"
#include "tolvar.h"
#include "fuzz/scene_counts.h"
#include "fuzz/viewer_session.h"

namespace {

/* Far above what any input of the fuzzer's sizes needs, imported twice in
 * a sanitizer build on a busy machine. */
constexpr int kSecondsPerInput = 15;

/* Ends the run when an input is not done within its time: armed for each
 * input, disarmed when it is done. Its thread lives as long as the
 * process. */
class Watchdog {
public:
    Watchdog()
    {
        std::thread([this] { Watch(); }).detach();
    }
    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsPerInput);
        m_armed = true;
        m_changed.notify_all();
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_changed.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "animation import fuzz: an input ran longer than %d s\n", kSecondsPerInput);
                std::abort();
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
};

/* The viewer session of the whole run with its graphics manager, and the
 * name the inputs are written under. */
struct Session {
    Session()
    {
        if (!fuzz_support::start_viewer_session(viewer)) {
            std::fprintf(stderr, "animation import fuzz: the session did not start\n");
            std::abort();
        }
        // Texts the core answers are bounded as a service reading untrusted
        // files would bound them: the manager sizes its text buffers by the
        // bound, and a megabyte for every text read would cost more than
        // the rest of a small input's run.
        TC_Define_System_Options("c string length = 32768");
        input = "animation_import_fuzz_" + std::to_string(getpid()) + ".xml";
        std::atexit([] { std::remove(session().input.c_str()); });
    }
    fuzz_support::ViewerSession viewer;
    std::string input;
    Watchdog watchdog;

    static Session &session();
};

Session &Session::session()
{
    static Session *s = new Session;
    return *s;
}

void check(bool ok, char const *what)
{
    if (!ok) {
        std::fprintf(stderr, "animation import fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    Session &s = Session::session();
    s.watchdog.Arm();
    ITolvarManager *manager = TolvarUtils::Manager();
    FILE *file = std::fopen(s.input.c_str(), "wb");
    check(file != nullptr, "the input cannot be written");
    check(size == 0 || std::fwrite(data, 1, size, file) == size, "the input cannot be written");
    std::fclose(file);

    int32_t const depth = fuzz_support::open_segments();
    int32_t const outside = fuzz_support::all_segments();
    TC_Key const model = manager->TC_KOpen_Segment("/include library/animation model");
    manager->TC_Open_Segment("config1");
    if (size % 2 == 1)
        manager->TC_Set_User_Options("config name = \"Default\"");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    int32_t const before = fuzz_support::all_segments();

    platform::xml::Document probe;
    bool const loads = probe.load_buffer(data, size) == platform::Status::Ok;

    AnimationImporter first{EString(s.input.c_str())};
    bool const imported = first.ImportAnimationsXml(model);
    check(fuzz_support::open_segments() == depth, "the open-segment stack changed");
    int32_t const after = fuzz_support::all_segments();
    if (!loads) {
        check(!imported, "a file that does not load was imported");
        check(after == before, "a file that does not load wrote segments");
    }
    check(static_cast<uint64_t>(after - before) <= AnimationImporter::Allowance(size) / 64,
          "the import wrote more segments than its file's size allows");
    if (!imported && !first.Failure().empty())
        check(after == before, "a refused import wrote segments");
    AnimationImporter second{EString(s.input.c_str())};
    second.ImportAnimationsXml(model);
    check(fuzz_support::open_segments() == depth, "the open-segment stack changed on the second import");
    check(fuzz_support::all_segments() == after, "a second import changed the number of segments");

    manager->TC_Delete_By_Key(model);
    check(fuzz_support::all_segments() == outside, "the import wrote outside the model");
    s.watchdog.Disarm();
    return 0;
}
