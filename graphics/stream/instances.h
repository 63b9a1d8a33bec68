/*
 * instances.h - recorded shells and meshes for instancing, and the
 * Repeat_Object record '&' that writes a repeat as the earlier object's
 * file index and a placement instead of the geometry.
 *
 * Every shell or mesh written is recorded under a hash of three of its
 * counts; a later object with the same opcode and counts is offered each
 * record in turn. The comparison itself belongs to the scene binding; the
 * frame computed here (four well-spread points and the inverse of the frame
 * they span) makes it cheap, and is computed once per record.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

struct TOLVAR_EXPORT Recorded_Instance {
    Recorded_Instance *m_next = nullptr;
    ID_Key m_key = -1;
    int m_variant = 0;
    int m_values[3] = {0, 0, 0};          // the three counts
    float m_local_basis[16] = {};         // inverse frame, row-major
    int m_basis_indices[4] = {0, 0, 0, 0};
    float m_arbitrary_point[3] = {0, 0, 0}; // check point
    int m_arbitrary_index = 0;
    bool m_basis_valid = false;           // frame ready
    unsigned char m_opcode = 0;           // 0 once found degenerate
};

/* '&' Repeat_Object: from index and variant (the earlier object), to index
 * and variant (this object), options, and the first three columns of a 4x4
 * row-major matrix; the fourth column is (0, 0, 0, 1). 66 bytes. */
class TOLVAR_EXPORT TK_Instance : public BBaseOpcodeHandler {
public:
    TK_Instance(int from_index = 0, int from_variant = 0, int to_index = 0, int to_variant = 0,
                int options = 0, float const *matrix = nullptr);
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    int GetFromIndex() const { return m_from_index; }
    int GetFromVariant() const { return m_from_variant; }
    int GetToIndex() const { return m_to_index; }
    int GetToVariant() const { return m_to_variant; }
    int GetOptions() const { return m_options; }
    float const *GetMatrix() const { return m_matrix; }

protected:
    void log_indices(BStreamFileToolkit &tk) const;

    int m_from_index;
    int m_from_variant;
    int m_to_index;
    int m_to_variant;
    int m_options;
    float m_matrix[16];
};
