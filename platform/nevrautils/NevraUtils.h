/*
 * NevraUtils.h - the utility library's whole interface in one include:
 * the viewer's folder and extension tests, scene helpers and the camera
 * value, local-file network helpers, font and string helpers, the mouse
 * cursor value, and the bitmap and file classes the library shares with
 * the metadata reader (EBitmap, EFile: one implementation, in mdreader/,
 * exported by the shared NevraMDReader this library links).
 *
 * The window parts of the library (message boxes, context menus, sheet
 * dialogs, file dialogs) are not part of it yet.
 */
#pragma once

#include "mdreader/EBitmap.h"
#include "mdreader/EFile.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/NetUtils.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
