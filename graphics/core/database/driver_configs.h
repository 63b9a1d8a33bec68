/*
 * driver_configs.h - configurations per graphics card: rows that name a
 * display driver, a pattern for the card's renderer name and a pattern for
 * its driver version, with workaround words and triangle-strip thresholds.
 *
 * The world's list starts with a built-in table (loaded at start-up, and
 * again by the "reset" option of TC_Define_Driver_Config) and is emptied
 * at reset. The OpenGL driver looks up the row of the renderer it finds.
 * The list is read and changed under the world's reference section.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* The configuration words, each with its workaround bit. */
#define TT_DRIVER_CONFIG_WORDS(X)                                          \
    X(XBIT_NONE, 0, "NONE")                                                \
    X(XBIT_UNDRAW_OVERLAY_FRONT_AND_BACK, 1, "UNDRAW_OVERLAY_FRONT_AND_BACK") \
    X(XBIT_BAD_KTX, 2, "BAD_KTX")                                          \
    X(XBIT_DOUBLE_BUFFER_SWAP_ONLY, 3, "DOUBLE_BUFFER_SWAP_ONLY")          \
    X(XBIT_BAD_VERTEX_ARRAYS, 4, "BAD_VERTEX_ARRAYS")                      \
    X(XBIT_BAD_SCISSORING, 5, "BAD_SCISSORING")                            \
    X(XBIT_EYE_SPACE_DEPTH, 6, "EYE_SPACE_DEPTH")                          \
    X(XBIT_FORCE_DEFAULT_SOFTWARE, 7, "FORCE_DEFAULT_SOFTWARE")            \
    X(XBIT_BAD_OVERLAY, 8, "BAD_OVERLAY")                                  \
    X(XBIT_BAD_STENCIL, 9, "BAD_STENCIL")                                  \
    X(XBIT_BAD_TRANSPARENT_POINT, 10, "BAD_TRANSPARENT_POINT")             \
    X(XBIT_RESTORE_REGION_ZBUFFER_OFF, 11, "RESTORE_REGION_ZBUFFER_OFF")   \
    X(XBIT_BAD_MULTILIGHT, 12, "BAD_MULTILIGHT")                           \
    X(XBIT_BAD_DISPLAY_LIST, 13, "BAD_DISPLAY_LIST")                       \
    X(XBIT_FORCE_OLD_CHOOSE_PIXEL_FORMAT, 14, "FORCE_OLD_CHOOSE_PIXEL_FORMAT") \
    X(XBIT_BAD_PIXEL_STORE, 15, "BAD_PIXEL_STORE")                         \
    X(XBIT_RASTERS_AS_VERTICES, 16, "RASTERS_AS_VERTICES")                 \
    X(XBIT_ALLOW_DRAWPIXEL_RESTORE, 17, "ALLOW_DRAWPIXEL_RESTORE")         \
    X(XBIT_DOUBLE_BUFFER_COPY_ONLY, 18, "DOUBLE_BUFFER_COPY_ONLY")         \
    X(XBIT_LIES_ABOUT_SWAP, 19, "LIES_ABOUT_SWAP")                         \
    X(XBIT_PIXEL_OPERATIONS_EXPENSIVE, 20, "PIXEL_OPERATIONS_EXPENSIVE")   \
    X(XBIT_BAD_PHONG, 21, "BAD_PHONG")                                     \
    X(XBIT_BAD_PATTERNED_LINES, 22, "BAD_PATTERNED_LINES")                 \
    X(XBIT_BAD_PBUFFER, 23, "BAD_PBUFFER")                                 \
    X(XBIT_BAD_SPOTLIGHT_TEXTURE, 24, "BAD_SPOTLIGHT_TEXTURE")             \
    X(XBIT_4142_WORKAROUND, 25, "4142_WORKAROUND")                         \
    X(XBIT_BAD_TWO_SIDED_LIGHTING, 26, "BAD_TWO_SIDED_LIGHTING")           \
    X(XBIT_BAD_FLAT_VERTEX_ARRAYS, 27, "BAD_FLAT_VERTEX_ARRAYS")           \
    X(XBIT_WGL_ARB_BUFFER_1024_LIMIT, 28, "WGL_ARB_BUFFER_1024_LIMIT")     \
    X(XBIT_FLAT_TRISTRIP_MISMATCH, 29, "FLAT_TRISTRIP_MISMATCH")           \
    X(XBIT_BAD_NONDL_VERTEX_ARRAYS, 30, "BAD_NONDL_VERTEX_ARRAYS")         \
    X(XBIT_BAD_SINGLE_BUFFERING, 31, "BAD_SINGLE_BUFFERING")               \
    X(XBIT_BAD_ACCUMULATION_BUFFER, 32, "BAD_ACCUMULATION_BUFFER")
#define TT_DRIVER_CONFIG_WORD(name, bit, text) constexpr int32_t name = bit;
TT_DRIVER_CONFIG_WORDS(TT_DRIVER_CONFIG_WORD)
#undef TT_DRIVER_CONFIG_WORD

/* Row flags. */
constexpr uint32_t DRIVER_CONFIG_SOFTWARE = 0x1;

/* One configuration word, in a row's list. */
struct tt_driver_config_word {
    tt_driver_config_word *next;
    tt_counted_text word;
};

/* A configuration row. A new row is all zero. */
struct tt_driver_config {
    tt_counted_text driver;    // the driver name ("opengl")
    tt_counted_text renderer;  // a pattern for the renderer name
    tt_counted_text version;   // a version pattern (match_version_pattern)
    uint32_t flags;            // DRIVER_CONFIG_SOFTWARE
    uint32_t bits[2];          // workaround bit i in word i / 32 (filled by the lookup)
    tt_driver_config_word *words;
    int32_t tristrip_minimum;
    int32_t display_list_tristrip_minimum;
    int32_t flat_tristrip_minimum;
    int32_t flat_display_list_tristrip_minimum;
    tt_driver_config *next;
};

/* True when workaround `bit` (0 to 63) is set in a looked-up row. */
inline bool driver_config_bit(const tt_driver_config *config, int32_t bit)
{
    return config && bit >= 0 && bit < 64 && (config->bits[bit / 32] & (1u << (bit % 32)));
}

/* The configuration of the first row of the world's list whose driver
 * matches "opengl", whose renderer pattern matches `renderer` (either way
 * round) and whose version pattern accepts `version`, with its bits set
 * from its words; an empty row when none does (never null). The caller
 * frees it with free_driver_config. */
tt_driver_config *find_driver_config(const char *renderer, const char *version);

/* Frees every row of the world's list whose driver, renderer and version
 * texts equal or match the given patterns (the row's text matched against
 * the pattern); the others keep their order. */
void remove_driver_configs(const char *driver, const char *renderer, const char *version);

/* Adds the built-in rows at the head of the world's list, in table order
 * (so later rows are found first). */
void load_builtin_driver_configs();

/* A new unlinked row: zero for null, else a copy of every field with its
 * own strings and word list (the words in reverse order). */
tt_driver_config *copy_driver_config(const tt_driver_config *row);

/* Frees a row's strings, its words and the row. Null does nothing. */
void free_driver_config(tt_driver_config *row);
