/* HUtilitySegments.cpp - segment, key, selection, path and text routines of HUtility (see HUtility.h). */
