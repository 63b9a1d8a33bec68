/*
 * tolvar_segment_reads.h - what the viewer reads of a segment given by its
 * key many times over, each in one call: its last name and the keys of its
 * includes and subsegments; beside tolvar.h (kept apart so that the many
 * units that include tolvar.h do not depend on it).
 *
 * A walk of a large model (the viewer's sort of components, assemblies and
 * bodies by name) asks every segment for its name and its subsegments: a
 * full pathname (TC_Show_Segment) costs a walk to the root and a text as
 * long as the path, and a contents search a search list and a call for
 * each key. The answers here are the same, where these calls can give
 * them; where they cannot they say so, and the caller takes the general
 * calls.
 */
#pragma once

#include "tolvar.h"

/* Writes the segment's own name, as the last component of its pathname
 * (TC_Show_Segment) shows it, with a terminator into `name` (room bytes
 * with the terminator) and answers its length. Answers -1 and writes
 * nothing when the name is not answered this way: a key that names no
 * live segment, the root (whose pathname has no last name), a nameless
 * segment (its pathname shows its key), a segment in streaming mode (its
 * pathname is that of the outermost streaming segment above it), a name
 * its pathname writes quoted (anything beyond lower-case letters, digits,
 * # $ + - . _ and single blanks), or a name that does not fit. Callers
 * then take the pathname's last component. */
TC_API int32_t TC_Show_Segment_Own_Name(TC_Key key, char *name, int32_t room);

/* The keys of the segment's includes and subsegments, as a contents search
 * of "subsegments" in the segment (opened by key) hands them out with
 * TC_Find_Contents, in that order (includes first, newest first, then the
 * subsegments in name order, nameless ones first): writes the first `room` of them into
 * `keys` (which may be null when room is 0) and answers how many there
 * are, so that a caller whose room was short asks again with room for
 * all. Answers -1 and writes nothing for a key that names no live segment
 * and for a segment in streaming mode (whose contents continue in its
 * streaming chain): the caller then searches. */
TC_API int32_t TC_Show_Subsegment_Keys(TC_Key key, TC_Key *keys, int32_t room);

/* Opens the segment `key` names, as TC_Open_Segment_By_Key does, and
 * answers the key; answers -1, opening nothing and reporting nothing, for
 * a key that names no live segment (a deleted one, a geometry item, a key
 * never given). A reader that opens segments by key many times over (the
 * stream reader, at every segment of a file) thus learns in the one call
 * whether its close is owed, without asking the key's type first. */
TC_API TC_Key TC_KOpen_Segment_By_Key(TC_Key key);
