/*
 * viewer_main.cpp - the viewer program's start, run and end
 * (viewer_main.h).
 *
 * OLE, the common controls and the control-hosting window class have no
 * counterpart here: the stand-ins need no set-up, so those steps are only
 * recorded in the trace. The class object lives in this process's class
 * table; the module's shutdown monitor asks the running viewer to close
 * when the server has been idle for its time-out.
 */
#include "viewer/viewer_main.h"

#include <chrono>
#include <thread>

#include "platform/com/class_table.h"
#include "platform/com/module.h"
#include "platform/com/self_registration.h"
#include "platform/nevraview/application.h"
#include "viewer/VdrwViewer.h"
#include "viewer/command_line.h"
#include "viewer/registration.h"

namespace viewer {

using namespace platform::com;

namespace {

void record(const ViewerHost &host, const std::string &step)
{
    if (host.trace)
        host.trace->push_back(step);
}

/* Registers or unregisters; answers the exit code. */
int update_registration(const ViewerHost &host, const std::string &program_path, bool do_register)
{
    HRESULT hr = do_register ? RegisterServer(program_path) : UnregisterServer(program_path);
    record(host, std::string(do_register ? "RegServer " : "UnregServer ") + result_name(hr));
    if (succeeded(hr))
        return 0;
    // The result itself would be cut to its low byte as an exit status,
    // which says nothing; its name is printed instead.
    if (host.errors)
        std::fprintf(host.errors, "nevraviewer: %s failed: %s\n", do_register ? "registration" : "unregistration",
                     result_name(hr).c_str());
    return 1;
}

} // namespace

int ViewerMain(const std::string &program_path, const std::u16string &argument_text, int32_t show_command,
               const ViewerHost &host)
{
    record(host, "OleInitialize");
    record(host, "InitCommonControlsEx 0x604");
    ServerModule &module = this_module();
    record(host, "module " + std::to_string(module.idle_timeout_ms()) + " " + std::to_string(module.pause_ms()));
    record(host, "AtlAxWin80");

    StartupSwitches switches = ScanCommandLine(FullCommandLine(program_path, argument_text));
    int exit_code = 0;
    if (switches.action != StartupSwitches::Action::Run) {
        exit_code = update_registration(host, program_path, switches.action == StartupSwitches::Action::Register);
    } else {
        uint32_t cookie = 0;
        ApplicationLookup previous = CurrentApplicationLookup();
        if (!switches.self_extracted) {
            SetApplicationLookup(host.application);
            // When the server has been idle long enough, the running viewer
            // is asked to close, which ends the run below.
            auto application = host.application;
            if (module.start_monitor([application] {
                    if (ViewerApplication *app = application ? application() : nullptr)
                        app->RequestClose();
                }))
                record(host, "monitor");
            Ref<IClassFactory> factory;
            HRESULT hr = make_class_factory(CreateVdrwViewer, factory.out_typed());
            if (succeeded(hr))
                hr = register_class_object(CLSID_VdrwViewer, factory.get(), CLSCTX_LOCAL_SERVER,
                                           REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
            record(host, "register class object " + result_name(hr));
            resume_class_objects();
            record(host, "resume class objects");
        }
        std::u16string main = argument_text, second;
        if (switches.self_extracted)
            SplitSelfExtracted(argument_text, &main, &second);
        if (switches.generic_title)
            main.clear();

        module.lock();
        record(host, "run");
        exit_code = host.run ? host.run(switches.automation ? nullptr : main.c_str(), switches.automation,
                                        switches.self_extracted, second.c_str(), show_command, switches.generic_title)
                             : 1;
        if (!switches.self_extracted && cookie != 0) {
            revoke_class_object(cookie);
            record(host, "revoke class objects");
        }
        module.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(host.pause_ms));
        SetApplicationLookup(previous);
    }
    module.end();
    record(host, "module end");
    record(host, "OleUninitialize");
    if (switches.action == StartupSwitches::Action::Run && switches.self_extracted) {
        std::string folder = host.viewer_dir ? host.viewer_dir() : std::string();
        bool started = host.cleanup && host.cleanup(folder);
        record(host, std::string("cleanup ") + (started ? "started" : "not started"));
    }
    return exit_code;
}

} // namespace viewer
