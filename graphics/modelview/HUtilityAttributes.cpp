/* HUtilityAttributes.cpp - the attribute stack, the option queries and HUserOptions (see HUtility.h). */
