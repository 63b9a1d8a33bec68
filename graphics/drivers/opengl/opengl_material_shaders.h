/*
 * opengl_material_shaders.h - the module-wide material shader manager of
 * the OpenGL driver: GLSL programs and DDS maps of the material presets a
 * face asks for through its diffuse texture name ("steel+4": preset 4),
 * and the environment background drawn at the end of a shader pass.
 *
 * Programs and maps are files under "images/shaders" of the base
 * directory (this library's own folder, the program's folder when the
 * driver is linked into a program). They are made once, in the first
 * context that needs them, and serve every context: platform/gl keeps all
 * contexts of the process in one share group.
 *
 * Everything runs on a thread with a GL context current; the manager's
 * lock orders threads that update displays at the same time.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/handle_table.h"

constexpr int32_t SHADER_PROGRAMS = 5;
constexpr int32_t SHADER_ENVIRONMENTS = 3;
constexpr int32_t SHADER_MAPS = 51;          // diffuse 0..25, normal 28..50
constexpr int32_t SHADER_FIRST_NORMAL_MAP = 28;

/* The preset a number too large to convert stands for: one in no row of
 * the table (so the "any other" row applies) and below the background
 * presets (so a clip plane still turns it off). */
constexpr int32_t SHADER_PRESET_OUT_OF_RANGE = 89;

struct tt_material_shader_manager {
    uint32_t vertex_shaders[SHADER_PROGRAMS] = {};
    uint32_t fragment_shaders[SHADER_PROGRAMS] = {};
    uint32_t programs[SHADER_PROGRAMS] = {};
    uint32_t environment_cubes[SHADER_ENVIRONMENTS] = {};
    uint32_t maps[SHADER_MAPS] = {};
    double reference_zoom = -1;
    bool background_requested = false;
    int32_t background_environment = 0;
    bool loaded = false;
    bool applied = false;
};

/* The one manager of the module. */
tt_material_shader_manager &material_shader_manager();

/* True when the name (a face's first diffuse texture name; null reads as
 * "Default") selects a preset: the text after its last "+" read as a
 * decimal number (blanks and a sign allowed before the digits, no digits
 * reading as 0), at least 0. Never while GL clip plane 0 is enabled. With
 * a context current, probes shader support once and loads the programs
 * when they are not loaded. */
bool shader_preset_of(const char *name, int32_t *preset);

/* Applies a preset with the face colour (components 0..1). */
void apply_shader_material(int32_t preset, float red, float green, float blue);

/* Undoes an applied material and draws a requested environment background
 * with the camera matrix (16 floats, GL order) and field width. */
void end_shader_material(const float camera[16], double camera_width);

/* The background's zoom for a camera field width: the first width seen is
 * the reference (1.0); z = width / reference x 0.1 + 0.9, damped above 2.5. */
double shader_background_zoom(tt_material_shader_manager &manager, double camera_width);

bool probe_shader_support();
/* Whether the probe found shader support (false before it ran). */
bool shader_support_established();
void load_shader_programs(tt_material_shader_manager &manager);
bool build_shader_program(tt_material_shader_manager &manager, const std::string &vertex_path,
                          const std::string &fragment_path, int32_t index);
void load_shader_maps(int32_t environment, tt_material_shader_manager &manager, int32_t diffuse, int32_t normal);
bool load_map_texture(tt_material_shader_manager &manager, const std::string &path, int32_t index);
bool load_environment_cube(int32_t blur, tt_material_shader_manager &manager, const std::string &path,
                           int32_t index);
int32_t uniform_location(int32_t program, const char *name);
void forget_shader_objects(tt_material_shader_manager &manager);
/* The file's lines, each followed by a line end; "" when unreadable or
 * larger than a shader source can be. */
std::string read_text_file(const std::string &path);
/* The folder of this module (or of the program), without a final "/". */
std::string shader_base_directory();

/* A context goes away: when it is the one the shared objects were made in,
 * they are forgotten (not deleted) and the next context that needs them
 * makes them again. */
void shader_context_released(platform::Handle context);
