/*
 * draw_flags.h - the bits of the draw context's two flag words (the flags
 * part of update/net_rendition.h) that the draw-context services read and
 * write: the capability bits of cutting planes and the transparency bit
 * that asks for disjoint cutting-plane sets.
 *
 * Each word is its own family (one X-macro list each, checked below); the
 * attribute folding that sets the other bits of the words adds them here.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

/* Flag word 0. */
#define TT_RENDITION_FLAG_WORD_0(X)                                                      \
    X(RENDITION_HARDWARE_CUTTING, 0x2000)  /* the device cuts with its own clip planes */ \
    X(RENDITION_TRANSPARENT_BOTH, 0x20000) /* transparency style 2 sets it in both words */

/* Flag word 1. */
#define TT_RENDITION_FLAG_WORD_1(X)                                                              \
    X(RENDITION_WINDOW_SET, 0x10)               /* a window or driver attribute was folded */    \
    X(RENDITION_CUTTING_PLANES_PRESENT, 0x2000) /* cutting planes exist and are visible */       \
    X(RENDITION_TRANSPARENT, 0x20000)           /* some material in use lets light through */

#define TT_RENDITION_FLAG_DEFINE(name, value) constexpr uint32_t name = value;
TT_RENDITION_FLAG_WORD_0(TT_RENDITION_FLAG_DEFINE)
TT_RENDITION_FLAG_WORD_1(TT_RENDITION_FLAG_DEFINE)
#undef TT_RENDITION_FLAG_DEFINE

namespace rendition_flag_words_check {
#define TT_RENDITION_FLAG_VALUE(name, value) value,
constexpr uint32_t word_0[] = {TT_RENDITION_FLAG_WORD_0(TT_RENDITION_FLAG_VALUE)};
constexpr uint32_t word_1[] = {TT_RENDITION_FLAG_WORD_1(TT_RENDITION_FLAG_VALUE)};
#undef TT_RENDITION_FLAG_VALUE
static_assert(word_checks::single_distinct_bits(word_0), "flag word 0: one bit, one name");
static_assert(word_checks::single_distinct_bits(word_1), "flag word 1: one bit, one name");
} // namespace rendition_flag_words_check
