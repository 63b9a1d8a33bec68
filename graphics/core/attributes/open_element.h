/*
 * open_element.h - the per-element forms of attributes: finding the edge,
 * vertex, face or region of a shell or mesh that the calling thread has
 * open, and marking the shell after one of its elements changed.
 *
 * Line and edge patterns, weights, marker symbols and sizes and face
 * patterns set on an open element go into the shell's per-element arrays
 * (attributes/shell_element_attributes.h, geometry/shell_attributes.h)
 * instead of the attribute store.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "database/geometry_records.h"

/* Bits of a geometry item's geometry_flags word that element changes
 * read and set. */
constexpr uint32_t GEOMETRY_VISIBILITY_SET = 0x800;  // the item's visibility was set through the item
constexpr uint32_t GEOMETRY_FACES_CHANGED = 0x2000;  // face attributes changed since strips were grouped

/* The marks of element changes. */
constexpr uint32_t MARK_ELEMENT_REDRAW = MARK_ITEMS_REDRAW | CHANGED_RENDITION;    // 0x84119A
constexpr uint32_t MARK_ELEMENT_REBUILD = MARK_ITEMS_REBUILD | CHANGED_RENDITION;  // 0x84139B
constexpr uint32_t MARK_FACE_ELEMENTS =
    (MARK_ITEMS_REDRAW & ~CHANGED_DRAW_AGAIN) | CHANGED_LIGHTING | CHANGED_RENDITION;  // 0x849198
constexpr uint32_t MARK_STRIP_FACES = MARK_ITEMS_REDRAW | CHANGED_LIGHTING;            // 0x4919A
static_assert(MARK_ELEMENT_REDRAW == 0x84119A && MARK_ELEMENT_REBUILD == 0x84139B &&
                  MARK_FACE_ELEMENTS == 0x849198 && MARK_STRIP_FACES == 0x4919A,
              "element marks");

/* The shell or mesh whose element of `kind` (OPEN_EDGE, OPEN_VERTEX,
 * OPEN_FACE or OPEN_REGION) is the calling thread's top open entry, with
 * the element's index (region number) in *index; null when the top entry
 * opens anything else. Called inside the exclusive or shared section. */
tt_shell *open_shell_element(uint32_t kind, int32_t *index);

/* The mark of a change to an edge or vertex: MARK_ELEMENT_REDRAW when the
 * shell's visibility was set through it, else MARK_ELEMENT_REBUILD. */
uint32_t element_change_mark(const tt_shell *shell);

/* Marks the shell changed with `bits` (mark_changed_and_update) unless
 * its change word holds every one of them already. */
void mark_element_change(tt_shell *shell, uint32_t bits);
