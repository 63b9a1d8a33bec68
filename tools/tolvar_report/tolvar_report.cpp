// tolvar_report - the system's main job until the viewer program exists:
// starts the graphics core, runs a few of its entry points and prints what
// the core answers. It is a consumer of the core like any program: it
// includes only the public header tolvar.h.
#include <cstdio>
#include <string>

#include "platform/base/utf.h"
#include "tolvar.h"

namespace {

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

void print_option(const char *keyword)
{
    char value[256] = "(unknown)";
    TC_Show_One_System_Option(keyword, value);
    std::printf("system option \"%s\": %s\n", keyword, value);
}

} // namespace

int main()
{
    std::printf("Tolvar graphics core report\n");

    // Any entry point starts the system.
    TC_Define_Error_Handler(print_report);
    std::printf("started: %s\n", _TOLVAR ? "yes" : "no");
    for (const char *keyword : {"multithreading", "c string length", "string history limit", "camera near limit",
                                "conserve memory"})
        print_option(keyword);
    {
        std::string options(1 << 16, '\0');
        TC_Show_System_Options(options.data());
        std::printf("system options: %s\n", options.c_str());
    }

    // A few segments, and a user key for one of them.
    const char *paths[] = {"/model/assembly/Part 1", "/model/assembly/part_2", "/model/annotations"};
    TC_Key keys[3];
    for (int i = 0; i < 3; ++i) {
        keys[i] = TC_KCreate_Segment(paths[i]);
        std::printf("segment %-24s key %08X\n", paths[i], static_cast<unsigned>(keys[i]));
    }
    TC_Key part = TC_KCreate_Segment("/model/assembly/part_2");
    TC_Key renumbered = TC_KRenumber_Key(part, 255, "global");
    std::printf("key: internal %08X, renumbered to %d, ", static_cast<unsigned>(part), renumbered);
    std::printf("found again: %s\n", TC_KRenumber_Key(255, 255, "global") == 255 ? "yes" : "no");
    TC_Open_Segment_By_Key(255);
    TC_Key opened = TC_KOpen_Segment("details");
    std::printf("opened \"details\" below key 255: key %08X\n", static_cast<unsigned>(opened));
    TC_Close_Segment();
    TC_Close_Segment();

    // Option strings as callers split them.
    char field[64] = "";
    TC_Parse_String("name=Model View, size=2.5e+6, third=0.333333", ",", -1, field);
    std::printf("last field: %s\n", field);

    // A matrix computation.
    float rotation[16];
    TC_Compute_Rotation_Matrix(0.0, 0.0, 90.0, rotation);
    float point[3] = {1.0f, 0.0f, 0.0f};
    TC_Compute_Transformed_Points(1, point, rotation, point);
    std::printf("(1, 0, 0) turned 90 degrees about z: (%.3f, %.3f, %.3f)\n", static_cast<double>(point[0]),
                static_cast<double>(point[1]), static_cast<double>(point[2]));

    // A string that does not parse changes nothing; reports, if any, reach
    // the handler defined above (never the built-in alert, taken away here).
    TC_UnDefine_Error_Handler(never_defined);
    TC_Define_System_Options("string history limit=(");
    print_option("string history limit");

    // Deleting what was made.
    TC_Delete_Segment("/model/annotations");
    std::printf("after deleting /model/annotations its key names %s\n",
                TC_KRenumber_Key(keys[2], 7, "global") == -1 ? "nothing" : "a live segment");

    std::u16string wide = platform::utf8_to_utf16("Gr\xC3\xBC\xC3\x9F" "e");
    std::printf("platform base: UTF-16 conversion of a 5-letter word gives %zu units\n", wide.size());

    TC_Reset_System();
    std::printf("after reset the system record is %s\n", _TOLVAR ? "still there" : "gone");
    return 0;
}
