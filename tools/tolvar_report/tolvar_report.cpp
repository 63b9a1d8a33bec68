// tolvar_report - the system's main job until the viewer program exists:
// starts the graphics core, runs a few of its entry points and prints what
// the core reports.
#include <cstdio>
#include <string>

#include "runtime/errors.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/pathnames.h"
#include "runtime/startup.h"
#include "tolvar.h"
#include "runtime/world.h"
#include "platform/base/utf.h"

namespace {

const char *threading_name(int32_t mode)
{
    switch (mode) {
    case THREADING_NONE:
        return "off";
    case THREADING_BASIC:
        return "basic (a context per thread)";
    default:
        return "full (database lock)";
    }
}

/* Prints every report that reaches it, as the manager's handler would. */
void print_report(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines,
                  int32_t name_count, const char *const *names)
{
    std::printf("  report %d/%d, severity %d:", category, number, severity);
    for (int32_t i = 0; i < line_count; ++i)
        std::printf(" \"%s\"", lines[i]);
    std::printf("\n  routine names, outermost first:");
    for (int32_t i = 0; i < name_count; ++i)
        std::printf(" %s%s", names[i], i + 1 < name_count ? " ->" : "");
    std::printf("\n");
}

void never_defined(int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t, const char *const *) {}

void print_pool(const char *when)
{
    tt_pool_statistics stats = pool_statistics(&_TOLVAR->memory_pool);
    std::printf("memory pool %s: %d pages, %d large blocks, %llu bytes from the heap, %d free slots\n", when,
                stats.pages, stats.large_blocks, static_cast<unsigned long long>(stats.heap_bytes),
                stats.free_slots);
}

} // namespace

int main()
{
    std::printf("Tolvar graphics core report\n");

    // Any entry point starts the system.
    TC_Define_Error_Handler(print_report);
    tt_world *world = _TOLVAR;
    std::printf("started: %s, version %d, threading mode %s\n", world->started ? "yes" : "no", world->version,
                threading_name(world->threading_mode));
    std::printf("c string length %d, string history limit %d, camera near limit %g\n", world->c_string_length,
                world->string_history_limit, static_cast<double>(world->camera_near_limit));
    print_pool("after start-up");

    // What start-up made: the default aliases and segments, and the system
    // options as one option string.
    std::printf("start-up aliases:");
    for (const char *alias : {"driver", "null", "home", "include library", "style library", "picture", "locater",
                              "keyboard", "hardcopy"})
        std::printf(" ?%s%s", alias, alias_defined(alias) ? "" : " (undefined)");
    std::printf("\n");
    for (const char *path : {"/include library", "/style library", "?picture"})
        std::printf("start-up segment %-18s %s\n", path, find_one_segment(path) ? "present" : "missing");
    {
        std::string options(static_cast<size_t>(world->c_string_length), '\0');
        TC_Show_System_Options(options.data());
        std::printf("system options: %s\n", options.c_str());
        char one[256] = "";
        TC_Show_One_System_Option("conserve memory", one);
        std::printf("system option \"conserve memory\": %s\n", one);
    }

    // A few segments, and a user key for one of them.
    char text[FORMAT_BUFFER_SIZE];
    const char *paths[] = {"/model/assembly/Part 1", "/model/assembly/part_2", "/model/annotations"};
    for (const char *path : paths) {
        TC_Key key = TC_KCreate_Segment(path);
        tt_object_header *segment = find_object_by_key(nullptr, key);
        std::printf("segment %-24s key %s", path, format_message(text, "%k", 0, 0, &key, nullptr));
        std::printf("  pathname %s\n", segment ? format_message(text, "%p", 0, 0, segment, nullptr) : "(none)");
    }
    TC_Key part = TC_KCreate_Segment("/model/assembly/part_2");
    TC_Key renumbered = TC_KRenumber_Key(part, 255, "global");
    std::printf("key: internal %s, ", format_message(text, "%k", 0, 0, &part, nullptr));
    std::printf("renumbered to %s, ", format_message(text, "%k", 0, 0, &renumbered, nullptr));
    tt_object_header *found = find_object_by_key(nullptr, 255);
    std::printf("found again: %s\n", found ? format_message(text, "%p", 0, 0, found, nullptr) : "no");
    print_pool("after making segments");

    // A formatted answer as a Show_ entry would hand it back.
    float size = 2500000.0f;
    float third = 1.0f / 3.0f;
    tt_counted_text name{const_cast<char *>("Model View"), 10};
    format_message(text, "name=%qn, size=%f", 0, 0, &name, &size);
    std::printf("formatted: %s\n", text);
    format_message(text, "third=%f", 0, 0, &third, nullptr);
    char field[24];
    copy_result_string(field, text, static_cast<int32_t>(std::char_traits<char>::length(text)), -1);
    std::printf("result string: %s\n", field);

    // An error report through a defined handler, with the chain of names.
    TC_UnDefine_Error_Handler(never_defined);  // takes the built-in alert away
    tt_thread_context *context = enter_routine("Report_Tool");
    push_routine_name(context);
    enter_routine("Sort_Segments");
    report_sort_depth_limit();
    pop_routine_name(context);

    std::u16string wide = platform::utf8_to_utf16("Gr\xC3\xBC\xC3\x9F" "e");
    std::printf("platform base: UTF-16 conversion of a 5-letter word gives %zu units\n", wide.size());

    print_pool("before reset");
    TC_Reset_System();
    std::printf("after reset the system record is %s\n", _TOLVAR ? "still there" : "gone");
    return 0;
}
