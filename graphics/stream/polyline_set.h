/*
 * polyline_set.h - TK_PolyPolypoint, the polyline-set record (opcode 0x10):
 * many polylines sharing one point array, with the number of points of
 * each polyline.
 *
 * Before writing, coordinates that are constant within every polyline
 * (lines in the plane z = 0, or at one height per polyline) are found and
 * stored once instead of per point; the other coordinates are written as
 * plain floats or quantised against a box. Every polyline counts as one
 * object of the stream.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Option bits of the record. The axis codes take two bits per axis:
 * 0 stored per point, then zero everywhere, one value for all points, one
 * value per polyline. */
#define TK_POLYPOLYPOINT_OPTIONS(X)                                                         \
    X(Option_Compressed, 0x0001)          /* a scheme byte follows the lengths */          \
    X(Option_Primitive_Count, 0x0002)     /* the polyline count follows the point count */ \
    X(Option_Single_Polyline, 0x0004)     /* one polyline of all points, no lengths */      \
    X(Option_Global_Quantization, 0x0008) /* the box is the toolkit's world bounding */    \
    X(X_Zero, 0x0100)                                                                       \
    X(X_One_Value, 0x0200)                                                                  \
    X(X_Per_Polyline, 0x0300)                                                               \
    X(Y_Zero, 0x0400)                                                                       \
    X(Y_One_Value, 0x0800)                                                                  \
    X(Y_Per_Polyline, 0x0C00)                                                               \
    X(Z_Zero, 0x1000)                                                                       \
    X(Z_One_Value, 0x2000)                                                                  \
    X(Z_Per_Polyline, 0x3000)

class TOLVAR_EXPORT TK_PolyPolypoint : public BBaseOpcodeHandler {
public:
#define TK_POLYPOLYPOINT_ENUM_ENTRY(name, value) name = value,
    enum Options : unsigned short { TK_POLYPOLYPOINT_OPTIONS(TK_POLYPOLYPOINT_ENUM_ENTRY) };
#undef TK_POLYPOLYPOINT_ENUM_ENTRY
    enum {
        /* The two bits of an axis code, shifted by 8 + 2 * axis. */
        Axis_Code_Mask = 0x3,
        Axis_Code_Stored = 0,
        Axis_Code_Zero = 1,
        Axis_Code_One_Value = 2,
        Axis_Code_Per_Polyline = 3,
        /* Largest point or polyline count a record may declare. */
        Max_Count = 1 << 24
    };

    /* Opcode 0x10; arrays null, capacities 0; then Reset. */
    explicit TK_PolyPolypoint(unsigned char opcode = 0x10);
    /* Frees the points, the lengths and the work buffer. */
    ~TK_PolyPolypoint() override;

    /* Reads the record. Counts above 16777216 or negative, lengths that are
     * negative, pass the point count or (with a polyline count) do not add
     * up to it, and more packed floats than three per point are refused. A
     * record with option 0x0004 is one polyline of all points. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Writes the record (nothing below target version 702). Every length
     * must be at least 1 and the lengths must add up to the point count;
     * option 0x0008 is dropped below target version 806 or without a world
     * bounding, 0x0004 unless there is exactly one polyline. The points
     * array holds the packed floats afterwards. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Appends the key -1 to the toolkit's last keys once per polyline. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Counts, box, options, bits and stages 0, stored axes 3, scheme 4;
     * the arrays stay for reuse. */
    void Reset() override;
    /* "memory allocation inTK_PolyPolypoint::clone failed" on failure. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Point count = count; the array grows to 3 * count floats when
     * smaller. Nonzero on failure or a count outside 0..16777216. */
    int set_points(int count);
    /* Polyline count = count; the array grows to count + 16 entries when
     * smaller. Nonzero on failure or a count outside 0..16777216. */
    int set_lengths(int count);

    int GetPointCount() const { return m_point_count; }
    float *GetPoints() { return m_points; }
    float const *GetPoints() const { return m_points; }
    int GetPrimitiveCount() const { return m_primitive_count; }
    int *GetLengths() { return m_lengths; }
    int const *GetLengths() const { return m_lengths; }
    unsigned short GetOptions() const { return m_options; }
    void SetOptions(unsigned short options) { m_options = options; }
    int GetStoredAxes() const { return m_stored_axes; }
    int GetPackedFloatCount() const { return m_points_num_floats; }
    int GetLeftoverCount() const { return m_leftover_count; }
    unsigned char GetCompressionScheme() const { return m_compression_scheme; }
    float const *GetBox() const { return m_bbox; }
    int GetBits() const { return m_bits; }

protected:
    /* The axis code of axis 0 (x), 1 (y) or 2 (z) in the options. */
    int axis_code(int axis) const { return (m_options >> (8 + 2 * axis)) & Axis_Code_Mask; }
    /* Sets the axis codes (ORed into the options) and the stored axes from
     * the points and lengths. */
    void find_constant_coordinates();
    /* m_points_num_floats from the axis codes; needs a polyline count of
     * at least 1 (else the internal error message, TK_Error). */
    TK_Status figure_m_points_num_floats(BStreamFileToolkit &tk);
    /* Writing: replaces the points by the packed floats when an axis code
     * is set; then the compressed forms of the points. */
    TK_Status mangle(BStreamFileToolkit &tk);
    /* Reading: replaces the packed floats by three floats per point. */
    TK_Status unmangle(BStreamFileToolkit &tk);
    TK_Status compute_trivial_points(BStreamFileToolkit &tk);
    TK_Status write_compressed_points(BStreamFileToolkit &tk);
    TK_Status write_trivial_leftovers(BStreamFileToolkit &tk);
    TK_Status read_compressed_points(BStreamFileToolkit &tk);
    TK_Status read_trivial_leftovers(BStreamFileToolkit &tk);
    /* Decodes the line-extend data of scheme 6 into the points. */
    TK_Status process_line_extend_points(BStreamFileToolkit &tk);
    /* The box of the stored axes taken from the toolkit's world bounding:
     * each stored axis gets the range of the same axis. False without a
     * world bounding. */
    bool box_from_world(BStreamFileToolkit &tk);
    /* Reads n floats into m_points in pieces as they arrive (m_progress
     * counts the floats read). */
    TK_Status read_point_floats(BStreamFileToolkit &tk, int n);
    /* Reads n bytes into the work buffer in pieces as they arrive. */
    TK_Status read_work_bytes(BStreamFileToolkit &tk, int n);

    int m_point_count = 0;
    int m_points_allocated = 0;  // floats m_points holds
    float *m_points = nullptr;
    int m_points_num_floats = 0;
    int m_stored_axes = 3;
    int m_primitive_count = 0;
    int m_lengths_allocated = 0;
    int *m_lengths = nullptr;
    float m_bbox[6] = {};
    int m_leftover_count = 0;
    float m_leftover_range[2] = {};
    unsigned short m_options = 0;
    unsigned char m_compression_scheme = 4;
    unsigned char *m_workspace = nullptr;
    int m_workspace_used = 0;
    int m_workspace_allocated = 0;
    int m_bits = 0;
    int m_substage = 0;
    int m_length_sum = 0;
};
