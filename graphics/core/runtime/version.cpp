/*
 * version.cpp - the version banner (TC_Print_Version and the start-up
 * banner hook) and the material texture name tables.
 */
#include "runtime/version.h"

#include <cstdio>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Builds the version banner as four framed, centred lines and sends them as one informational
// report, either from the start-up hook or from TC_Print_Version. The line builders return plain
// strings and share one centring routine, so the frame is defined in one place. Apart from the
// banner, it hands out two constant tables of texture file names.
constexpr int32_t BUILD_NUMBER = 1;
constexpr const char *PRODUCT_TEXT = "This is TOLVAR";
constexpr const char *PLATFORM_NAME = "Microsoft Win32 Intel x86";
// A platform name of this length or more is not printed.
constexpr size_t PLATFORM_NAME_LIMIT = 39;
constexpr const char *CLOSING_LINES[] = {
    "Copyright the TOLVAR developers.",
    "All rights reserved.",
};

// This table and the normal one differ in length and order, so an index does not pair them: entry
// 5 is oak.dds here and ironcast_normalmap.dds there.
const char *const DIFFUSE_TEXTURES[] = {
    "polishedsteel_diffusemap.dds", "powdercoat_light.dds", "steelcastalloy_diffusemap.dds",
    "brasspolished_diffusemap.dds", "bronzealuminum_diffusemap.dds", "oak.dds", "maple.dds",
    "ironcast_diffusemap.dds", "stainlesssteel_diffusemap.dds", "steelcaststainless_diffusemap.dds",
    "diffuse_burnished.dds", "copperpolished_diffusemap.dds", "galvanized1.dds", "granite.dds",
    "marblebeige.dds", "bronzecommercial_diffusemap.dds", "cf_aramid_fabric.dds", "diffuseblank.dds",
    "dented.dds", "aluminum_diffusemap.dds", "teak.dds", "slate.dds", "sand.dds", "diamond_mesh.dds",
    "lightconcrete.dds", "hardwoodfloor.dds",
};

const char *const NORMAL_TEXTURES[] = {
    "plasticdimpled_normalmap.dds", "brushed.dds", "cast.dds", "treadplate.dds", "burnished.dds",
    "ironcast_normalmap.dds", "galvanized1_n.dds", "maple_n.dds", "oak_n.dds", "granite_n.dds",
    "marble1_n.dds", "powdercoat_n.dds", "cf_aramid_fabric_n.dds", "dented_n.dds", "teak_n.dds",
    "slate_n.dds", "sand_n.dds", "diamond_mesh_n.dds", "lightconcrete_n.dds", "hardwoodfloor_n.dds",
    "plastic1_n.dds", "plastic2_n.dds", "plastic3_n.dds",
};

void print_banner()
{
    tt_world *world = _TOLVAR;
    // Cleared before the report goes out, so code that runs during the report already finds the
    // banner done. The system record must exist.
    world->version_banner_pending = 0;
    if (tt_thread_context *context = current_context())
        set_routine_name(context, "Print_Version");
    // The strings are held in this array because the pointers taken below must stay valid through
    // the report call.
    const std::string lines[] = {
        version_line(PRODUCT_TEXT, world->version),
        platform_line(),
        center_banner_line(CLOSING_LINES[0]),
        center_banner_line(CLOSING_LINES[1]),
    };
    const char *texts[] = {lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str()};
    report_error(ERROR_VERSION_BANNER.category, ERROR_VERSION_BANNER.number, SEVERITY_INFO, 4, texts);
}

struct version_registration {
    version_registration() { core_hooks.startup.print_version = print_banner; }
};
const version_registration version_hook;

} // namespace

std::string center_banner_line(const char *text)
{
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // An odd remainder puts the extra space on the right: a pad of 5 gives 2 before and 3 after.
    // Text wider than the banner is not cut, so its line simply sticks out.
    const int32_t pad = length < BANNER_TEXT_WIDTH ? BANNER_TEXT_WIDTH - length : 0;
    std::string line = "** ";
    line.append(static_cast<size_t>(pad / 2), ' ');
    line += text;
    line.append(static_cast<size_t>(pad - pad / 2), ' ');
    line += " **";
    return line;
}

// The version is one number with the minor part in its last two digits: 305 prints as 3.05,
// followed by the build number.
std::string version_line(const char *text, int32_t version)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ", Version %d.%02d-%d", version / 100, version % 100, BUILD_NUMBER);
    return center_banner_line((std::string(text) + buffer).c_str());
}

std::string platform_line()
{
    const std::string text = std::strlen(PLATFORM_NAME) < PLATFORM_NAME_LIMIT
                                 ? std::string("for ") + PLATFORM_NAME
                                 : std::string("for defined string too long");
    return center_banner_line(text.c_str());
}

// The count must not be null. The table is static, so the caller must not free it.
const char *const *diffuse_texture_names(int32_t *count)
{
    *count = static_cast<int32_t>(sizeof DIFFUSE_TEXTURES / sizeof DIFFUSE_TEXTURES[0]);
    return DIFFUSE_TEXTURES;
}

const char *const *normal_texture_names(int32_t *count)
{
    *count = static_cast<int32_t>(sizeof NORMAL_TEXTURES / sizeof NORMAL_TEXTURES[0]);
    return NORMAL_TEXTURES;
}

TC_API void TC_Print_Version(void)
{
    enter_routine("Print_Version");
    print_banner();
}
