/*
 * delete_commands.h - deleting markup, and switching a measuring tool
 * off.
 *
 * Deleting a comment deletes its replies with it, replies of replies
 * included, and leaves no open comment behind when one of them was open;
 * deleting a markup item touches nothing else. There is no undo.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/commands/markup_command.h"

/* Deletes a markup item, or a comment with all its replies. */
class REDLINE_EXPORT ECmdDeleteMarkup : public NevraTolvarCommand {
public:
    ECmdDeleteMarkup(EDocument *document, TC_Key key);
    /* Clears the view's highlight, deletes, sets the change flags and
     * redraws; for a comment also renumbers the view's comments, marks the
     * review tree dirty, sends event 2006 through the add-in's sender and
     * has the review tab rebuilt. Nothing without a view or for a key
     * that was no segment. */
    void Execute() override;

private:
    EString mPath;
};

/* Switches the Dimension tool (dimension set) or the Measure tool off. */
class REDLINE_EXPORT ECmdSwitchMeasureOperator : public NevraTolvarCommand {
public:
    ECmdSwitchMeasureOperator(EDocument *document, bool dimension);
    /* Dimension: clears the operator stack. Measure: ends the Measure
     * operator, brings the frame's side panel back (tab 10 with a section,
     * else the viewer's tab 4 in an assembly or 6 in a drawing, else the
     * tabs are read again) and sends event 2015 with 0. Then the command
     * states are refreshed. */
    void Execute() override;

private:
    bool mDimension;
    // Every caller switches off; on is kept for the command's shape.
    [[maybe_unused]] bool mOn = false;
};
