/*
 * cross_section.h - what the add-in asks of a view's section planes.
 */
#pragma once

class TolvarView;

/* Whether the view's cutting-planes segment holds a "cutting plane"
 * segment; false for a null view or without a graphics manager. */
bool CuttingPlaneExists(TolvarView *view);
