/*
 * mesh_handlers.h - the scene-bound handlers of meshes ('M') and of
 * polyline sets (0x10, PolyPolyline).
 *
 * A mesh travels with its attributes (polyhedron_attributes.h) and takes
 * part in instance detection like shells. A polyline set carries all the
 * lines and polylines of a segment that have no user key in one record;
 * reading inserts them again, one line or polyline each, and makes all
 * their keys the toolkit's last keys.
 */
#pragma once

#include "graphics/stream/mesh.h"
#include "graphics/stream/polyline_set.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT HTK_Mesh : public TK_Mesh {
public:
    HTK_Mesh() = default;
    /* TC_KInsert_Mesh in the open segment, then the attributes; the key
     * becomes the last key. A failing attribute status is returned. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the mesh of key, with its attributes; offers
     * earlier meshes of the same size for instancing. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Mesh::Interpret;
    bool Match_Instance(BStreamFileToolkit const &tk, Recorded_Instance *candidate) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

class TOLVAR_EXPORT HTK_PolyPolypoint : public TK_PolyPolypoint {
public:
    explicit HTK_PolyPolypoint(unsigned char opcode = 0x10) : TK_PolyPolypoint(opcode) {}
    ~HTK_PolyPolypoint() override;
    /* Inserts each item: two points as a line, any other count as a
     * polyline; their keys become the toolkit's last keys, in order. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Gathers the lines and polylines of the open segment that have no
     * user key. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_PolyPolypoint::Interpret;
    /* Frees the keys, then the record's Reset. */
    void Reset() override;
    /* Keeps the opcode. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The keys of the items inserted or gathered (null when none). */
    ID_Key const *GetKeys() const { return m_keys; }

protected:
    ID_Key *m_keys = nullptr;
};
