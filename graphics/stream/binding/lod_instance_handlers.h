/*
 * lod_instance_handlers.h - the scene-bound handlers of records that stand
 * for more than one item: 0x19 LOD (the levels of detail of the segment
 * being written, each level a list of item handlers) and '&'
 * Repeat_Object (a shell or mesh that repeats one written earlier under a
 * transformation).
 *
 * The conventions of segment_handlers.h hold. Levels of detail run from 1
 * to 7 in the stream; level 0 is the segment itself.
 */
#pragma once

#include <vector>

#include "graphics/stream/instances.h"
#include "graphics/stream/lod_record.h"
#include "platform/base/export.h"

/* 0x19 LOD. */
class TOLVAR_EXPORT HTK_LOD : public TK_LOD {
public:
    /* The levels a stream may hold. */
    enum { First_Level = 1, Last_Level = 7 };

    HTK_LOD() = default;
    /* Opens each level from 1 to the highest present on the open segment
     * and executes its items there (an empty level is opened and closed).
     * A record holding items at level 0 or above 7 is an Error before
     * anything is opened. A failing item does not stop the rest of its
     * level, but no later level is replayed; the result is then Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Collects the geometry of levels 1 to 7 of the open segment, one
     * handler per item filled through Interpret(tk, item, -2). A handler
     * that cannot be made or filled ends the collection with Error; what
     * was gathered stays in the record. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_LOD::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* '&' Repeat_Object. */
class TOLVAR_EXPORT HTK_Instance : public TK_Instance {
public:
    HTK_Instance() : TK_Instance(0, 0, 0, 0, 0, nullptr) {}
    /* Inserts the transformed copy of the earlier shell or mesh (into the
     * target's level when the record names a target) and, when neither
     * level is set, copies the vertex normals, colours and parameters and
     * the face normals and colours onto the copy. Indices that name
     * nothing and sources of other kinds are an Error and insert nothing.
     * The copy becomes the last key. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Repeat records are made by the instance detection of the shell and
     * mesh writers: Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Instance::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Sets the record's fields (tests and the writers). */
    void SetFields(int from_index, int from_variant, int to_index, int to_variant, int options,
                   float const *matrix);

    /* Faces of a face list: entries with a positive count (holes, with a
     * negative count, belong to the face before them); a list that runs
     * past its length stops the count there. */
    static int count_faces(int length, int const *list);
    /* The face identifier the core gives the j-th triangle of a mesh with
     * columns columns. */
    static int mesh_face_identifier(int j, int columns);

private:
    /* Copies the per-vertex and per-face attributes of source onto copy;
     * points are the source's own, columns 0 for a shell. */
    void copy_attributes(ID_Key source, ID_Key copy, int vertex_count, int face_count, int columns,
                         std::vector<float> const &points) const;
};
