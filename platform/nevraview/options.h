/*
 * options.h - the viewer's options as tools and add-ins read them: the
 * markup colour, the viewer's option flag, whether the markup toolbar is
 * shown, and the positions dialogs were last closed at.
 *
 * The values live in the profile (platform/config), section "Options":
 * "MarkupColor" (a number, packed 0x00BBGGRR; red when absent or
 * malformed), "ShowMarkupToolbar" ("0" hides it), and one key per dialog,
 * "Dialog.<name>", holding "left,top,right,bottom". The options record is
 * read from the profile on first use; its flag is a setting of the running
 * viewer that tools switch off for a while and back on.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/base/geometry.h"

/* The options record. */
struct ViewerOptions {
    /* The viewer's option flag. */
    bool flag = true;
    /* The colour of markup drawn by tools, packed 0x00BBGGRR. */
    uint32_t markupColor = 0x000000FF;
    /* The colour selected model items are shown in, packed 0x00BBGGRR. */
    uint32_t selectionColor = 0x0000FF00;
};

class PLATFORM_EXPORT NevraOptions {
public:
    /* The running viewer's options record (read from the profile on first
     * use). */
    static ViewerOptions &GetOptions();
    /* Whether the markup toolbar is shown. */
    static bool ShowAdViewToolbarToolBar();
    /* The rectangle the dialog name was last closed at; false when none is
     * stored (or what is stored is malformed). */
    static bool GetDialogPosition(EString const &name, platform::Rect *rect);
    /* Stores the rectangle of the dialog name. */
    static void SetDialogPosition(EString const &name, platform::Rect const &rect);
};
