/*
 * dimension_commands.h - the Dimension tool's commands that need no live
 * Dimension operator: filing a finished dimension into a comment in place
 * of a placeholder item, and carrying a shape's text form through the
 * command runner after an edit.
 *
 * Built on the caller's stack and run at once (RunCommand). GUI thread
 * only.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"

class EDimension;

/* Writes a finished dimension into a comment in place of a placeholder
 * item: the dimension's record is stored, its highlight removed, every
 * segment below it made selectable again, the placeholder (a path below the
 * model segment) deleted and the dimension's segment moved into the
 * placeholder's owner. The dimension object is deleted when the command
 * runs, also without a document (then nothing else happens). */
class REDLINE_EXPORT ECmdPlaceDimension : public NevraTolvarCommand {
public:
    ECmdPlaceDimension(EDocument *document, EString const &placeholder_path, EString const &second_text,
                       EDimension *dimension);
    ~ECmdPlaceDimension() override;
    void Execute() override;

    /* The dimension's record, once the command ran. */
    EString resultText;
    EString placeholderPath;
    EString secondText;
    EDimension *dimension = nullptr;
};

/* The text form of a dimension shape after an edit; changes nothing in the
 * scene. */
class REDLINE_EXPORT ECmdDimensionRecord : public NevraTolvarCommand {
public:
    ECmdDimensionRecord(EDocument *document, EString const &text) : NevraTolvarCommand(document), text(text) {}
    void Execute() override {}

    EString text;
};
