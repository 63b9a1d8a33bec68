/*
 * HUtilityShellMerge.cpp - see HUtility.h.
 */
#include "graphics/modelview/HUtility.h"
