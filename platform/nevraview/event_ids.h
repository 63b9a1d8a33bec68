/*
 * event_ids.h - the viewer's event ids and message kinds, one list each.
 *
 * Event ids travel in EAppEvent (events.h) through a thread's event source;
 * listeners subscribe by id. Each row gives the name, the id, when the event
 * is sent and its payload. The rows that name a sender are sent by that
 * sender (the graphics manager, the markup add-in, operators); the
 * document events (100, 101, 102, 117, 145, 146, 158, 159, ...) are sent
 * by the documents and views; 163, 179, 181, 203 and 207 by the component
 * selection, the component commands, the display-state manager and the
 * animation tick timer (document_events.h describes their payload).
 *
 * Message kinds go with a text to a thread's message sink (message_sink.h):
 * the kinds up to 112 name the tool the user started, for the viewer's
 * record of what is used; 114 carries the graphics core's error texts.
 *
 * Subscribers pass a pointer to a constant id; the constants below have
 * static storage, so &nevraview::kEventDocumentLoaded and the like serve.
 */
#pragma once

#include <cstdint>

/* NEVRA_EVENT(name, id, when it is sent, payload) */
#define NEVRA_EVENT_LIST(NEVRA_EVENT) \
    NEVRA_EVENT(DocumentLoaded, 100, "a document finished loading into its view", "the document (EDocument*)") \
    NEVRA_EVENT(DocumentActivated, 101, "a document became the active one (markup state is reloaded)", "the document (EDocument*)") \
    NEVRA_EVENT(MarkupLoaded, 102, "markup was loaded into, or saved from, the current view", "none") \
    NEVRA_EVENT(Viewer103, 103, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(KeepTypedText, 104, "what is being typed in the panes is to be kept (before a markup save or before the frame closes)", "none") \
    NEVRA_EVENT(Viewer105, 105, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer106, 106, "an event of the viewer's own; a pending dimension edit ends on it", "none") \
    NEVRA_EVENT(ShowReviewTab, 107, "sent by the markup add-in: show the review tab when there are comments", "none") \
    NEVRA_EVENT(Viewer108, 108, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer109, 109, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(ResetMarkupState, 110, "a viewer mode change asks the add-in to reset its markup state", "one int32 code") \
    NEVRA_EVENT(PickCommentIcon, 111, "the user picked in the view", "two floats x, y: the picked window position") \
    NEVRA_EVENT(Viewer112, 112, "an event of the viewer's own; the markup add-in refreshes its command states on it", "none") \
    NEVRA_EVENT(Viewer113, 113, "an event of the viewer's own; the markup add-in refreshes its command states on it", "none") \
    NEVRA_EVENT(Viewer114, 114, "an event of the viewer's own; the markup add-in refreshes its command states on it", "none") \
    NEVRA_EVENT(Viewer115, 115, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer116, 116, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(DocumentClosing, 117, "a document is about to close", "the document (EDocument*)") \
    NEVRA_EVENT(CutGeometryVisibility, 118, "the visibility of cut geometry changed", "none") \
    NEVRA_EVENT(ViewScaleChanged, 119, "the view's scale changed (dimensions rescale)", "none") \
    NEVRA_EVENT(Viewer120, 120, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer121, 121, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(SectionReapplyForDocument, 122, "a document's section is to be applied again", "the document (EDocument*)") \
    NEVRA_EVENT(Viewer123, 123, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer124, 124, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer125, 125, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer126, 126, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(CreateToolbars, 127, "the frame is ready for add-in toolbars", "none") \
    NEVRA_EVENT(ToolbarsRebuild, 128, "toolbars are to be rebuilt", "none") \
    NEVRA_EVENT(HideMarkupToolbar, 129, "the markup toolbar is to be hidden", "none") \
    NEVRA_EVENT(ShowMarkupToolbar, 130, "the markup toolbar is to be shown", "none") \
    NEVRA_EVENT(ResetViewTools, 131, "view tools are reset (measuring, section, open comment)", "none") \
    NEVRA_EVENT(SectionReapply, 132, "the section of the current view is to be applied again", "none") \
    NEVRA_EVENT(RefreshAddIns, 133, "every add-in refreshes its command states", "none") \
    NEVRA_EVENT(CommandStatesRefreshed, 134, "sent by the markup add-in at the end of its command-state refresh", "none") \
    NEVRA_EVENT(Viewer135, 135, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(LeaveComment, 136, "the open comment is to be left", "none") \
    NEVRA_EVENT(Explode, 137, "explode state flags changed", "one int32 of flags") \
    NEVRA_EVENT(ToolbarsChanged, 138, "toolbars changed", "none") \
    NEVRA_EVENT(Viewer139, 139, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer140, 140, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer141, 141, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer142, 142, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer143, 143, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer144, 144, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(DocumentCreated, 145, "a document was created", "the new document (EDocument*)") \
    NEVRA_EVENT(DocumentDestroyed, 146, "a document is going away", "the document (EDocument*)") \
    NEVRA_EVENT(ComponentDragStarted, 147, "a component drag started", "NevraDocumentPayload {document, the selected component set (ESel_Component_Set*)}") \
    NEVRA_EVENT(ComponentDragMoved, 148, "a component drag moved the components", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(ComponentDragEnded, 149, "a component drag ended or was cancelled", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(TriadDragStarted, 150, "a drag on a move triad element started", "NevraDocumentPayload {document, the 28-byte constraint record: int32 kind (1 axis, 2 plane, 3 rotation), origin and direction (three floats each)}") \
    NEVRA_EVENT(TriadDragMoved, 151, "a triad drag step whose move was accepted", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(TriadDragEnded, 152, "a triad drag ended or was cancelled", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(SnapCandidatesFound, 153, "drag snapping found at least one candidate", "NevraDocumentPayload {document, the candidate list (the drag style's array of EGeoMatrix)}") \
    NEVRA_EVENT(Viewer154, 154, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer155, 155, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer156, 156, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(Viewer157, 157, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(DocumentSaving, 158, "a document is about to be written", "the document (EDocument*) and the file (EFile*)") \
    NEVRA_EVENT(DocumentSaved, 159, "a document was written", "the document (EDocument*)") \
    NEVRA_EVENT(ComponentSelectionChanged, 163, "the component selection of a document changed", "NevraDocumentPayload {document, the selected component set (ESel_Component_Set*)}") \
    NEVRA_EVENT(FaceSelected, 179, "a pick selected a component on a face (a face pick that waits for a selection takes it)", "NevraDocumentPayload {document, the selected component set (ESel_Component_Set*)}") \
    NEVRA_EVENT(ComponentsMoved, 181, "selected components were moved by a command, its undo or its redo", "NevraDocumentPayload {document, the command (ECmdTransformComponent*)}") \
    NEVRA_EVENT(SnapPreview, 182, "a drag is about to preview a snapped move", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(OperatorDispatcher, 202, "an operator announces its event dispatcher", "the document and its EOpEventDispatcher") \
    NEVRA_EVENT(ViewAnimation, 203, "a camera or behaviour animation of a view starts (1) or has ended (0)", "NevraDocumentPayload {document, the int32 flag 1 or 0 (DocumentFlag)}") \
    NEVRA_EVENT(OperatorDispatcherGone, 204, "an event dispatcher that announced itself (202) is being destroyed", "the document and the EOpEventDispatcher, as announced (not to be called)") \
    NEVRA_EVENT(AnimationTick, 207, "an animation tick, sent from a GUI-thread timer while an animation asks for ticks", "NevraDocumentPayload {document, null}") \
    NEVRA_EVENT(GraphicsError, 213, "sent by the graphics manager before the text of an error of category 3", "one word, 0; source null") \
    NEVRA_EVENT(CommentInfo, 2000, "comment information for the markup add-in", "a pointer to a pair {ECommentInfo pointer, int32 value}") \
    NEVRA_EVENT(CommentShown, 2001, "the markup add-in went to a comment chosen in its review tree", "the comment key (int32)") \
    NEVRA_EVENT(MarkupChanged, 2002, "sent by the markup add-in after markup display changes", "none") \
    NEVRA_EVENT(Viewer2003, 2003, "an event of the markup add-in's handler sets", "none") \
    NEVRA_EVENT(ReviewsChanged, 2004, "reviews changed (the review tree is rebuilt)", "none") \
    NEVRA_EVENT(MarkupCommand, 2005, "sent by the markup add-in for its command 33113", "none") \
    NEVRA_EVENT(CommentDeleted, 2006, "a comment was deleted (sent by the markup add-in's own sender)", "none") \
    NEVRA_EVENT(AskToolbarEnabled, 2007, "asks the markup add-in whether its toolbar is enabled", "one byte the listener fills with the answer") \
    NEVRA_EVENT(DimensionDistance, 2008, "a dimension's distance", "a double") \
    NEVRA_EVENT(DimensionAngle, 2009, "a dimension's angle in radians", "a double") \
    NEVRA_EVENT(DimensionFirstPick, 2010, "the first pick of a dimension", "the pick's kind code") \
    NEVRA_EVENT(DimensionSecondPick, 2011, "the second pick of a dimension", "the pick's kind code") \
    NEVRA_EVENT(DimensionUnits1, 2012, "dimension units announced", "none") \
    NEVRA_EVENT(DimensionUnits2, 2013, "dimension units announced", "none") \
    NEVRA_EVENT(Viewer2014, 2014, "an event of the viewer's own", "none fixed") \
    NEVRA_EVENT(MeasureOff, 2015, "the Measure tool was switched off (the Measure switch command); the Dimension panel then ends the Dimension operator when one is on the stack", "an int32, 0") \
    NEVRA_EVENT(DimensionPanel, 2016, "the Measure operator switched on or the Dimension operator ended (the Measure switch command); the Dimension panel destroys its window", "one bool") \
    NEVRA_EVENT(SectionCreated, 2018, "sent by the markup add-in: a section plane was made in the current view", "none") \
    NEVRA_EVENT(AskMarkupSavable, 2019, "asks the markup add-in, before the frame asks whether to save changed markup, whether a markup save of the current view can keep anything", "one byte the sender sets to 1 and the listener fills with the answer")

/* NEVRA_MESSAGE_KIND(name, kind, meaning) */
#define NEVRA_MESSAGE_KIND_LIST(NEVRA_MESSAGE_KIND) \
    NEVRA_MESSAGE_KIND(ExplodeTool, 100, "the explode tool was used (\"Explode\")") \
    NEVRA_MESSAGE_KIND(SectionTool, 104, "the cross section was switched on (\"Cross Section On\")") \
    NEVRA_MESSAGE_KIND(MoveTool, 105, "the component move tool was started (\"Move Component\")") \
    NEVRA_MESSAGE_KIND(MeasureTool, 106, "a measuring tool was switched on (\"Measure On\", \"Dimension On\")") \
    NEVRA_MESSAGE_KIND(CommentTool, 111, "a markup comment is being made (\"Create Markup Comment\")") \
    NEVRA_MESSAGE_KIND(MarkupTool, 112, "a markup side-panel tool was chosen (\"Stamp\", \"Markup Image\")") \
    NEVRA_MESSAGE_KIND(GraphicsError, 114, "an error text of the graphics core; the sink also writes it to stderr") \
    NEVRA_MESSAGE_KIND(MarkupLoadError, 115, "a markup file could not be loaded: its name and the reason; the sink also writes it to stderr") \
    NEVRA_MESSAGE_KIND(StampLoadError, 116, "a stamp image could not be read: its name and the reason") \
    NEVRA_MESSAGE_KIND(AnimationLoadError, 117, "an animation file could not be imported: its name and the reason; the sink also writes it to stderr") \
    NEVRA_MESSAGE_KIND(MarkupCommentsDropped, 118, "comments of loaded markup were not loaded: how many and their names; the sink also writes it to stderr")

namespace nevraview {

// Turns one row into a constant named after its first column: the DocumentLoaded row becomes
// kEventDocumentLoaded with the value 100, and the when and payload texts are dropped. EAppEvent
// keeps the pointer it is given and Subscribe reads through it, so a constant needs an address as
// well as a value. As an inline variable it has one definition shared by the source files that
// include this header. A repeated name in the list would fail to compile as a redefinition, but a
// repeated id under two names would compile, and listeners of either would then receive both
// events.
#define NEVRA_EVENT_CONSTANT(name, id, when, payload) inline constexpr int32_t kEvent##name = id;
// The list macro takes the name of a row macro and applies it to each row, so the constants and
// event_description stay in step from a single edit. Row order does not affect the constants, and
// gaps are allowed: there is no constant for 160 or 2017. The event source matches on the integer,
// not on the address of a constant, so code compiled with an old number stops matching once a row
// is renumbered; sender and listeners must be rebuilt together. The kEvent prefix also keeps
// GraphicsError here (213) apart from the message kind of the same name (114).
NEVRA_EVENT_LIST(NEVRA_EVENT_CONSTANT)
#undef NEVRA_EVENT_CONSTANT

#define NEVRA_MESSAGE_CONSTANT(name, kind, meaning) inline constexpr int32_t kMessage##name = kind;
NEVRA_MESSAGE_KIND_LIST(NEVRA_MESSAGE_CONSTANT)
#undef NEVRA_MESSAGE_CONSTANT

/* The text of an event's row (its "when" column), or null for an id that
 * is not in the list. */
inline char const *event_description(int32_t id) {
// Turns one row into a test that returns the row's text. The second parameter is called value, not
// id, for a reason: a macro parameter named id would also replace the function's own id in the
// condition, so the first row would become 100 == 100 and every call would return the
// DocumentLoaded text. The text is a string literal with static storage, so the caller may keep
// the pointer and must not free it. The payload column is not used here.
#define NEVRA_EVENT_CASE(name, value, when, payload) \
    if (id == value)                                  \
        return when;
    // Expands to a chain of tests in list order. For 163 the rows from 100 to 159 fail and the
    // next one returns "the component selection of a document changed"; for 160 no row matches and
    // control reaches the null return. The same happens for 0, which EAppEvent::Id gives for an
    // event without an id pointer, so a caller must check for null before printing the text. If
    // two rows ever shared an id, the earlier one would win without a compile error, which a
    // switch would have reported as a duplicate case.
    NEVRA_EVENT_LIST(NEVRA_EVENT_CASE)
#undef NEVRA_EVENT_CASE
    return nullptr;
}

} // namespace nevraview
