/*
 * net_rendition.cpp - the draw-time attribute state: roots, parts,
 * copy-on-write modifiers, clones and releases (see net_rendition.h).
 */
#include "update/net_rendition.h"
