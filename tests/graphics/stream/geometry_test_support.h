/*
 * geometry_test_support.h - fixtures shared by the tests of the geometry
 * records: a toolkit that keeps the messages it reports, a mesh and a
 * polyhedron whose protected parts the tests reach, and helpers that
 * write one record to bytes and parse a stream.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/stream/bit_packing.h"
#include "graphics/stream/mesh.h"
#include "graphics/stream/normal_codes.h"
#include "tests/graphics/stream/tsf_test_writer.h"

/* A toolkit that keeps every message reported through Error. */
class Capture_Toolkit : public Test_Toolkit {
public:
    TK_Status Error(char const *message = nullptr) const override
    {
        messages.push_back(message != nullptr ? message : "");
        return TK_Error;
    }
    bool reported(std::string const &text) const
    {
        for (auto const &m : messages)
            if (m == text)
                return true;
        return false;
    }
    mutable std::vector<std::string> messages;
};

/* A mesh whose protected parts the tests reach. */
class Test_Mesh : public TK_Mesh {
public:
    using TK_Polyhedron::m_bits_per_sample;
    using TK_Polyhedron::m_collection_depth;
    using TK_Polyhedron::m_compression_scheme;
    using TK_Polyhedron::m_fcolorcount;
    using TK_Polyhedron::m_fflags;
    using TK_Polyhedron::m_findexcount;
    using TK_Polyhedron::m_fnormalcount;
    using TK_Polyhedron::m_fpatterncount;
    using TK_Polyhedron::m_fvisibilitycount;
    using TK_Polyhedron::m_normalcount;
    using TK_Polyhedron::m_paramcount;
    using TK_Polyhedron::m_vfcolorcount;
    using TK_Polyhedron::m_vecolorcount;
    using TK_Polyhedron::m_vmcolorcount;
    using TK_Polyhedron::m_vfindexcount;
    using TK_Polyhedron::m_veindexcount;
    using TK_Polyhedron::m_vmindexcount;
    using TK_Polyhedron::m_vmvisibilitycount;
    using TK_Polyhedron::m_normals;
    using TK_Polyhedron::m_params;
    using TK_Polyhedron::m_vfcolors;
    using TK_Polyhedron::m_vmsymbolstrings;
    using TK_Polyhedron::m_vmvisibilities;
    using TK_Polyhedron::m_fcolors;
    using TK_Polyhedron::m_fnormals;
    using TK_Polyhedron::m_fvisibilities;
    using TK_Polyhedron::m_fregions;
    using TK_Polyhedron::m_evisibilities;
    using TK_Polyhedron::m_eflags;
    using TK_Polyhedron::m_vflags;
    using TK_Polyhedron::m_workspace;
    using TK_Polyhedron::m_workspace_used;

    /* Clone works here (the plain mesh leaves it to the scene binding), so
     * that collections of meshes can be read. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override
    {
        return clone_as<Test_Mesh>(tk, handler, "Test_Mesh");
    }
};

/* A polyhedron that writes and reads one of the base's parts on its own
 * (no opcode): the point block (after its scheme byte when reading), the
 * attribute section or the collection. */
class Part_Record : public TK_Polyhedron {
public:
    enum Part { Point_Block, Section, Collection };
    explicit Part_Record(Part part, unsigned char opcode = 'M') : TK_Polyhedron(opcode), m_part(part)
    {
    }
    TK_Status Write(BStreamFileToolkit &tk) override
    {
        switch (m_part) {
        case Point_Block:
            return write_trivial_points(tk);
        case Section:
            return TK_Polyhedron::Write(tk);
        default:
            return write_collection(tk, false, 0);
        }
    }
    TK_Status Read(BStreamFileToolkit &tk) override
    {
        switch (m_part) {
        case Point_Block:
            if (m_stage == 0) {
                TK_Status status = GetData(tk, m_compression_scheme);
                if (status != TK_Normal)
                    return status;
                m_stage = 1;
            }
            return read_trivial_points(tk);
        case Section:
            return TK_Polyhedron::Read(tk);
        default:
            return read_collection(tk);
        }
    }
    using TK_Polyhedron::m_bbox;
    using TK_Polyhedron::m_compression_scheme;
    using TK_Polyhedron::m_fflags;
    using TK_Polyhedron::m_fregions;
    using TK_Polyhedron::m_fvisibilities;
    using TK_Polyhedron::m_evisibilities;
    using TK_Polyhedron::m_vmvisibilities;
    using TK_Polyhedron::m_fnormals;
    using TK_Polyhedron::m_enormals;
    using TK_Polyhedron::m_vmsizes;
    using TK_Polyhedron::m_collection_depth;

private:
    Part m_part;
};

/* Writes handler's Write through tk into bytes (no header), as the
 * record's key when given; answers the bytes and sets status. */
std::vector<char> write_bytes(Test_Toolkit &tk, BBaseOpcodeHandler &handler, TK_Status &status,
                              ID_Key key = kNoKey);

/* Feeds bytes to handler's Read (not through the opcode reader) in one
 * block; answers the status. With header_version, the toolkit first
 * parses a header comment of that version. */
TK_Status read_part(Test_Toolkit &tk, BBaseOpcodeHandler &handler, std::vector<char> bytes,
                    int header_version = 1450);

/* The stream header ";; TSF Vx.yy \n" of a version. */
std::vector<char> header_bytes(int version);
/* Little-endian bytes of an int32 and a float. */
void put_int(std::vector<char> &out, int value);
void put_float(std::vector<char> &out, float value);
