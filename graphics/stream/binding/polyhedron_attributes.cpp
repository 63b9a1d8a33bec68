/*
 * polyhedron_attributes.cpp - vertex, face and edge attributes of
 * polyhedra between the scene and TK_Polyhedron.
 */
#include "graphics/stream/binding/polyhedron_attributes.h"

#include "graphics/stream/stream_toolkit.h"

int HTK_Polyhedron_Attributes::gather(TK_Polyhedron &, ID_Key, BStreamFileToolkit &, int)
{
    return Gather_Nothing;
}

TK_Status HTK_Polyhedron_Attributes::apply(TK_Polyhedron &, BStreamFileToolkit &, int)
{
    return TK_Normal;
}

int HTK_Polyhedron_Attributes::face_identifier(BStreamFileToolkit &, unsigned char, int, int j)
{
    return j;
}

bool HTK_Polyhedron_Attributes::legacy_mesh_faces(BStreamFileToolkit &) { return true; }

bool HTK_Polyhedron_Attributes::fits_item(TK_Polyhedron &, BStreamFileToolkit &, int, int)
{
    return true;
}
