/*
 * polyhedron_attributes.h - moving the per-vertex, per-face and per-edge
 * attributes of shells, meshes and polycylinders between the scene and
 * the polyhedron record TK_Polyhedron.
 *
 * Gathering runs in a handler's Interpret after the points and faces are
 * in the record: it asks the core for every attribute of every vertex,
 * face and edge and fills the record's arrays, counts and flag words, and
 * collects the item's own attribute records (a colour set on the item...)
 * into the record's collection. Applying runs in a handler's Execute after
 * the item is inserted: attributes every vertex (or face) has go in one
 * bulk call, the others one element at a time.
 *
 * The indices a record read from a file carries are checked against the
 * inserted item before anything is opened: a record whose elements the
 * item does not have fails with an error and sets nothing.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/polyhedron.h"
#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

class BStreamFileToolkit;

class TOLVAR_EXPORT HTK_Polyhedron_Attributes {
public:
    /* Answers of gather. */
    enum Gather_Result { Gathered = 0, Gather_Failed = 1, Gather_Nothing = 8 };

    /* Fills record's attribute arrays, counts and flag words from the item
     * of key (the record's points and point, face and edge counts already
     * set), and appends a handler for each of the item's own attribute
     * records to the record's collection. columns is the mesh's column
     * count (meshes only; 0 otherwise). Answers Gather_Nothing when the
     * item has no attribute, no face region and no attribute record,
     * Gather_Failed (after Error) when an array cannot be allocated or an
     * attribute handler fails, else Gathered. face_numbers, when given,
     * names for each of the record's faces the item's face it comes from
     * (a shell written as triangle strips: one entry per triangle, in
     * strip order), so that every triangle carries its face's attributes
     * and region; face_number_count is its length. */
    static int gather(TK_Polyhedron &record, ID_Key key, BStreamFileToolkit &tk, int columns = 0,
                      int const *face_numbers = nullptr, int face_number_count = 0);

    /* Sets record's attributes on the item whose key the record holds;
     * columns as for gather. Nothing happens when the record has no
     * points. Answers TK_Normal, the status of a failing attribute
     * handler, or Error when an element of the record lies beyond the
     * item's vertices or faces (then nothing is set). */
    static TK_Status apply(TK_Polyhedron &record, BStreamFileToolkit &tk, int columns = 0);

    /* The core's face identifier of face j of a polyhedron of opcode:
     * j itself, except for a mesh ('M') of columns columns under legacy
     * mesh face numbering, where the two triangles of each grid cell are
     * numbered from the cell's corner (odd faces negative). */
    static int face_identifier(BStreamFileToolkit &tk, unsigned char opcode, int columns, int j);

    /* Whether the meshes of tk's scene number faces the legacy way: always
     * before graphics-system version 1350, else unless the system option
     * "legacy mesh face numbering" is off. */
    static bool legacy_mesh_faces(BStreamFileToolkit &tk);

    /* A record of the core calls apply makes on this thread, for tests
     * that must tell a bulk call from calls per element: while a trace is
     * set, each call appends its name (and, for element calls, the element
     * or the channel) to it. Null (the default) records nothing. */
    static void set_trace(std::vector<std::string> *trace);

    /* Checks record's vertex, face and edge elements against an item of
     * points points and faces faces: false (after Error) when any lies
     * beyond them. */
    static bool fits_item(TK_Polyhedron &record, BStreamFileToolkit &tk, int points, int faces);
};
