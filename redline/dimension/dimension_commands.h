/*
 * dimension_commands.h - the Dimension tool's commands: deleting,
 * selecting and re-uniting the dimensions of the running Dimension
 * operator, filing a finished dimension into a comment in place of a
 * placeholder item, and carrying a shape's text form through the command
 * runner after an edit.
 *
 * The operator sits on a higher floor; it offers these commands its state
 * through EDimensionOperatorLink. The first three commands do nothing
 * unless the document's current operator is the Dimension operator, or a
 * Dimension operator is on its way out (DimensionOperatorOf).
 *
 * Built on the caller's stack and run at once (RunCommand). GUI thread
 * only.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"

class EDimension;
class EDimensionMgr;

/* What the Dimension operator offers its commands. */
class REDLINE_EXPORT EDimensionOperatorLink {
public:
    virtual ~EDimensionOperatorLink() = default;
    /* The operator's dimension manager. */
    virtual EDimensionMgr &Manager() = 0;
    /* The dimension being measured or selected, or null. */
    virtual EDimension *&CurrentDimension() = 0;
    /* The dimension held in editing, or null. */
    virtual EDimension *&SelectedDimension() = 0;
    /* Events 2012 and 2013 with the manager's codes. */
    virtual void AnnounceUnits() = 0;
    /* The pane learns that no dimension is current. */
    virtual void AnnounceNoDimension() = 0;
    /* The pane learns the current dimension. */
    virtual void AnnounceSelectedDimension() = 0;
    /* The dimension held in editing learns that another one was
     * selected. */
    virtual void EditedDimensionReplaced(EDimension *selected) = 0;
};

/* The document's current operator as the Dimension operator's link; while
 * a Dimension operator that left the stack is being deleted, that one (its
 * destructor deselects and files its dimensions through the commands).
 * Null when neither is a Dimension operator. */
REDLINE_EXPORT EDimensionOperatorLink *DimensionOperatorOf(EDocument *document);

/* Deletes the operator's dimension of a number: out of the map, its segment
 * gone, no current dimension. */
class REDLINE_EXPORT ECmdDeleteDimension : public NevraTolvarCommand {
public:
    ECmdDeleteDimension(EDocument *document, int32_t number) : NevraTolvarCommand(document), number(number) {}
    void Execute() override;

    int32_t number;
};

/* Makes the dimension of a number (-1: none) the current one, highlighted;
 * the previous current one is unhighlighted, or deleted when it still has
 * nothing measurable. */
class REDLINE_EXPORT ECmdSelectDimension : public NevraTolvarCommand {
public:
    ECmdSelectDimension(EDocument *document, int32_t number) : NevraTolvarCommand(document), number(number) {}
    void Execute() override;

    int32_t number;
};

/* New unit and angle codes for the operator's manager: every dimension
 * redraws its value and the codes are announced; nothing when both are in
 * use already. */
class REDLINE_EXPORT ECmdSetDimensionUnits : public NevraTolvarCommand {
public:
    ECmdSetDimensionUnits(EDocument *document, int32_t units, int32_t angle_units)
        : NevraTolvarCommand(document), units(units), angleUnits(angle_units)
    {
    }
    void Execute() override;

    int32_t units;
    int32_t angleUnits;
};

/* Takes the colours of the dimension's own (red lines and arrows, a blue
 * value locked so) off the dimension segment and its parts, so that it is
 * drawn in the colour of the comment it is filed in, as the comment's other
 * markup is; the value's box keeps its face colour. */
REDLINE_EXPORT void TakeCommentColour(int32_t dimension);

/* Writes a finished dimension into a comment in place of a placeholder
 * item: the dimension's record is stored, its highlight removed, every
 * segment below it made selectable again, the placeholder (a path below the
 * model segment) deleted, the dimension's segment moved into the
 * owner of the item it replaces and given the comment's colour. The
 * dimension object is deleted when the command runs, also without a
 * document (then nothing else happens). */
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
