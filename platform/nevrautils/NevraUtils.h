/*
 * NevraUtils.h - the utility library's whole interface in one include:
 * the viewer's folder and extension tests, scene helpers and the camera
 * value, the copy of a bitmap into the graphics library's image value,
 * local-file network helpers, font and string helpers, the mouse
 * cursor value, and the bitmap and file classes the library shares with
 * the metadata reader (EBitmap, EFile: one implementation, in mdreader/,
 * exported by the shared NevraMDReader this library links).
 *
 * and its window parts: message boxes, context menus, sheet dialogs, file
 * dialogs, resource libraries loaded by name and the tablet query.
 */
#pragma once

#include "mdreader/EBitmap.h"
#include "mdreader/EFile.h"
#include "platform/nevrautils/CNevraTabletInfo.h"
#include "platform/nevrautils/EContextMenu.h"
#include "platform/nevrautils/EFileDialog.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/NetUtils.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/ResourceHandleSetter.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/nevrautils/TolvarImage.h"
#include "platform/nevrautils/TolvarUtils.h"
