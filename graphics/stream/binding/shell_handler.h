/*
 * shell_handler.h - HTK_Shell, the scene-bound handler of shells ('S'),
 * the main geometry of the stream.
 *
 * Reading inserts a shell, or one level of detail of a shell, with its
 * attributes (polyhedron_attributes.h); stand-in records become empty shells
 * or, when the reader asks for it, boxes (cuboid_corners.h). Writing
 * decides whether a shell is written now or as an empty stand-in whose levels
 * follow in a revisit pass, reads points and faces (face list or triangle
 * strips), gathers attributes, and looks for an earlier shell of which
 * this one is a rigid copy, so that a Repeat_Object record is written in
 * its place.
 */
#pragma once

#include "graphics/stream/shell.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT HTK_Shell : public TK_Shell {
public:
    HTK_Shell() = default;

    /* Inserts the shell (or its level) in the open segment, applies its
     * attributes and makes the owning shell the toolkit's last key. An
     * opcode other than 'S' is an Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the shell of key; variant is the level asked
     * for (-2: the shell is an item of a level-of-detail record). Answers
     * TK_Normal, TK_Continue when the level is queued for a later pass, or
     * a failing status. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Shell::Interpret;
    /* True when the recorded shell candidate has this shell's face list
     * and normals and its points map onto this shell's points under one
     * rigid transform within the tolerance; the instance record is then
     * set. */
    bool Match_Instance(BStreamFileToolkit const &tk, Recorded_Instance *candidate) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Flags the edges derived from triangle strips that differ from the
     * edges of the shell's own polygon faces, so that they get no
     * attributes. Runs after the edge flags are allocated. */
    int edges_allocated() override;

    /* Whether the candidate (key other, its count points other_points)
     * is carried onto this item (key self, points self_points) by one
     * transform within the tolerance, with the same normals and no other
     * attribute kind; the transform is left in transform (16 floats).
     * Shared by the shell and mesh handlers. */
    static bool rigid_copy(Recorded_Instance *candidate, ID_Key other, float const *other_points,
                           int count, ID_Key self, float const *self_points, int normal_count,
                           float const *normals, unsigned int const *vertex_flags,
                           unsigned int vertex_kinds, float *transform);

    /* The revisit priority of level of key: the squared box diagonal over
     * the level's cost (0 when the cost vanishes). */
    static float lod_priority(ID_Key key, int level, float const *box);

protected:
    /* Reads the shell open in the core (points, face list or strips) into
     * the record; false when it has no points, or when another thread
     * deleted it while it was read (the core then answers nothing). */
    bool read_open_shell(BStreamFileToolkit &tk, ID_Key shell);
    /* Makes the record an empty shell (a placeholder where the target
     * version has one) and answers false. */
    bool vanished(BStreamFileToolkit &tk);
    /* Gathers a level that holds other geometry into the collection. */
    TK_Status collect_level(BStreamFileToolkit &tk, int level);

    /* The face indices of the strips, kept while the record is written. */
    int *m_face_indices = nullptr;
    int m_face_index_count = 0;
    /* Set by Interpret until Reset: the record describes a shell of the
     * scene (the edge fix-up asks the core only then). */
    bool m_from_scene = false;
    /* Frees them (Reset and the destructor). */
    void free_face_indices();
    /* The face each written triangle comes from, while the record holds
     * strips; null for a face list. */
    int const *strip_face_numbers() const { return (m_options & Option_Tristrips) ? m_face_indices : nullptr; }

public:
    ~HTK_Shell() override;
    /* Frees the face indices, then the record's Reset. */
    void Reset() override;
};
