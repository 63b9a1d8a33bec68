/*
 * shell_handler.cpp - shells between stream records and the scene.
 */
#include "graphics/stream/binding/shell_handler.h"

HTK_Shell::~HTK_Shell() { free_face_indices(); }

void HTK_Shell::free_face_indices()
{
    delete[] m_face_indices;
    m_face_indices = nullptr;
    m_face_index_count = 0;
}

void HTK_Shell::Reset()
{
    free_face_indices();
    TK_Shell::Reset();
}

TK_Status HTK_Shell::Execute(BStreamFileToolkit &tk) { return TK_Shell::Execute(tk); }

TK_Status HTK_Shell::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    return TK_Shell::Interpret(tk, key, variant);
}

bool HTK_Shell::Match_Instance(BStreamFileToolkit const &, Recorded_Instance *) { return false; }

TK_Status HTK_Shell::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Shell>(tk, handler, "HTK_Shell");
}

int HTK_Shell::edges_allocated() { return 0; }

float HTK_Shell::lod_priority(ID_Key, int, float const *) { return 0.0f; }

bool HTK_Shell::read_open_shell(BStreamFileToolkit &, ID_Key) { return false; }

TK_Status HTK_Shell::collect_level(BStreamFileToolkit &, int) { return TK_Normal; }
