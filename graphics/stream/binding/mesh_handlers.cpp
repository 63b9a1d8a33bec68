/*
 * mesh_handlers.cpp - meshes and polyline sets between stream records and
 * the scene.
 */
#include "graphics/stream/binding/mesh_handlers.h"

TK_Status HTK_Mesh::Execute(BStreamFileToolkit &tk) { return TK_Mesh::Execute(tk); }

TK_Status HTK_Mesh::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    return TK_Mesh::Interpret(tk, key, variant);
}

bool HTK_Mesh::Match_Instance(BStreamFileToolkit const &, Recorded_Instance *) { return false; }

TK_Status HTK_Mesh::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Mesh>(tk, handler, "HTK_Mesh");
}

HTK_PolyPolypoint::~HTK_PolyPolypoint() { delete[] m_keys; }

void HTK_PolyPolypoint::Reset()
{
    delete[] m_keys;
    m_keys = nullptr;
    TK_PolyPolypoint::Reset();
}

TK_Status HTK_PolyPolypoint::Execute(BStreamFileToolkit &tk) { return TK_PolyPolypoint::Execute(tk); }

TK_Status HTK_PolyPolypoint::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    return TK_PolyPolypoint::Interpret(tk, key, variant);
}

TK_Status HTK_PolyPolypoint::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_PolyPolypoint>(tk, handler, "HTK_PolyPolypoint", Opcode());
}
