/*
 * redline_hooks.h - how the add-in object reaches the tools, commands and
 * per-document helpers that other parts of the add-in provide.
 *
 * The add-in object decides what a command does and in which order; the
 * work itself (a markup operator, a section command, a saved markup file,
 * the opening of a comment ...) belongs to the part that provides it. That
 * part fills its slots of the one RedlineHooks table when the library
 * starts, through the installer it registers (RegisterHookInstaller; each
 * slot's comment says what it is called for). A slot left
 * empty makes the command that needs it do nothing but refresh the command
 * states, so a command never reaches half-built work; a slot the command
 * states read answers as its comment says when empty.
 *
 * The per-document helpers are owned by the document's add-in data
 * (document_data.h): the markup and stamp edit handlers, the section-plane
 * handles and the component mover, each made by its factory slot, and the
 * measure engine's state.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"
#include "tolvar.h"

class EAppEvent;
struct ECommentInfo;
class EDocument;
class EDocUICommand;
class MeasureTab;
class NevraDisplayChange;
class NevraOperator;
class RedlineAddIn;
class TolvarView;
struct StampRequest;

/* A helper the document's add-in data owns: it is made with the document
 * and destroyed with the data. */
class DocumentHolder {
public:
    DocumentHolder() = default;
    DocumentHolder(const DocumentHolder &) = delete;
    DocumentHolder &operator=(const DocumentHolder &) = delete;
    virtual ~DocumentHolder() = default;
};

/* The mouse handlers that select and edit placed stamps. */
class StampEditHolder : public DocumentHolder {};

/* The mouse handlers that select and edit markup items. */
class MarkupEditHolder : public DocumentHolder {
public:
    /* The markup item these handlers selected, -1 for none. */
    virtual TC_Key SelectedItemKey() const = 0;
    /* For the life of a save (aside true, then false): an item whose drag
     * is under way stands in the markup as it was before the drag, and
     * the drag goes on afterwards. Nothing while no drag runs. */
    virtual void SetUnfinishedAside(bool) {}
};

/* The mouse handlers of the section plane's handles. */
class SectionHandleHolder : public DocumentHolder {
public:
    /* Starts (true) or stops picking a point of the model to lay the
     * section plane through. */
    virtual void StartPointPick(bool start) = 0;
};

/* The mouse handlers that drag components of an assembly. */
class MoveComponentHolder : public DocumentHolder {
public:
    /* A new move-component operator over these handlers (the caller gives
     * it to the document's operator stack), or null. */
    virtual NevraOperator *MakeOperator() = 0;
    /* Puts every moved component back; true when something moved. */
    virtual bool ResetPlacement() = 0;
    /* Item index of the first (0) or second (1) component menu chosen;
     * true when it acted. */
    virtual bool RunMenuItem(int menu, int index) = 0;
};

/* The state of the measure engine for one document. */
class MeasureEngineState {
public:
    explicit MeasureEngineState(EDocument *document) : mDocument(document) {}
    MeasureEngineState(const MeasureEngineState &) = delete;
    MeasureEngineState &operator=(const MeasureEngineState &) = delete;
    virtual ~MeasureEngineState() = default;

    EDocument *Document() const { return mDocument; }
    /* The Measure operator bound to the state, or null. */
    NevraOperator *boundOperator = nullptr;
    /* Whether the exact geometry is prepared for measuring. */
    bool prepared = false;
    /* Whether measuring is suspended (while the document is written). */
    bool suspended = false;

private:
    EDocument *mDocument;
};

/* The Dimension operator's four picking switches: its picking takes only
 * items of the kinds whose switch is set. */
struct DimensionPickSwitches {
    bool points = true;
    bool edges = true;
    bool faces = true;
    bool holes = true;
};

/* A section plane as the section commands read and apply it. */
struct SectionPlaneValues {
    float centre[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    /* Which side is kept: set when the side opposite the normal is. */
    bool flipped = false;
    bool gridHidden = false;
    bool cutFacesVisible = true;
};

struct RedlineHooks {
    /* ---- what the command states read of other parts ---- */
    /* Whether the measure engine can measure the view's model (the Measure
     * command is enabled); empty: it cannot. */
    bool (*canMeasure)(TolvarView *view) = nullptr;

    /* ---- reviews and comments ---- */
    /* Makes a review current (review set) or opens a comment. */
    void (*activateComment)(EDocument *document, TC_Key key, bool review, bool refresh) = nullptr;
    /* Closes the open comment, leaves the current review and returns the
     * view to viewing; rebuild asks the review tree to rebuild. */
    void (*exitCommentMode)(EDocument *document, bool rebuild) = nullptr;

    /* ---- the markup commands ----
     * Each runs its command for the document through the calling thread's
     * command runner, which executes it at once; the commands part fills
     * them when the library starts. */
    /* A review for the reviewer's identity, made current. */
    void (*runCreateReview)(EDocument *document, EString const &name, EString const &phone, EString const &email,
                            EString const &review_id) = nullptr;
    /* A new comment in the view's current container, left open; a reply
     * when parent_path (a stored comment path) is not empty. */
    void (*runCreateComment)(EDocument *document, EString const &parent_path) = nullptr;
    /* Stores the view in the comment. */
    void (*runCaptureCommentView)(EDocument *document, TC_Key comment) = nullptr;
    /* Replaces the comment's description. */
    void (*runSetCommentDescription)(EDocument *document, TC_Key comment, EString const &description) = nullptr;
    /* Sets the comment's accepted state: 1 accepted, 2 rejected, other
     * undecided. */
    void (*runSetCommentAccepted)(EDocument *document, TC_Key comment, int state) = nullptr;
    /* Goes to the comment chosen in the review tree (-1: none). */
    void (*runShowComment)(EDocument *document, TC_Key comment, bool refresh) = nullptr;
    /* Leaves the open comment when it holds a saved view. */
    void (*runLeaveComment)(EDocument *document) = nullptr;
    /* Makes key the markup selection (-1 clears it); record_only keeps
     * the view's selection and highlight as they are. */
    void (*runSelectMarkup)(EDocument *document, TC_Key key, bool record_only) = nullptr;
    /* Deletes a markup item, or a comment with all its replies. */
    void (*runDeleteMarkup)(EDocument *document, TC_Key key) = nullptr;

    /* ---- markup files ---- */
    /* Saves the markup under a name the user chooses. */
    void (*saveMarkupAs)(RedlineAddIn *addin) = nullptr;
    /* Saves every review; target (owned by the save, may be null) names
     * the file. */
    void (*saveAllReviews)(RedlineAddIn *addin, EString *target) = nullptr;

    /* ---- operators ---- */
    /* The markup operator of a markup tool command (33006, 33008, 33017,
     * 33011, 33012, 33018, 33000, 33077, 33009, 33010, 33126, 33127,
     * 33128) or of the image command 33183, built with its kind's id. */
    NevraOperator *(*makeMarkupOperator)(int32_t command, EDocument *document, RedlineAddIn *addin,
                                         TC_Key open_comment) = nullptr;
    /* The image operator's start, after it became current. */
    void (*startImageOperator)(NevraOperator *op) = nullptr;
    /* A save is about to write the document's markup (aside set) or has
     * written it (aside clear): the markup tool in use moves what it shows
     * of an item it has not finished out of the comment for the save, and
     * back afterwards. Empty: nothing is set aside. */
    void (*setUnfinishedMarkupAside)(EDocument *document, bool aside) = nullptr;
    /* A Measure operator over the measure tab's pane and the document's
     * measure state. */
    NevraOperator *(*makeMeasureOperator)(MeasureTab *tab, MeasureEngineState *state) = nullptr;
    /* A Dimension operator. */
    NevraOperator *(*makeDimensionOperator)(TC_Key open_comment, RedlineAddIn *addin,
                                            EDocument *document) = nullptr;
    /* The running Dimension operator's action for command. */
    void (*runDimensionAction)(NevraOperator *op, int32_t command) = nullptr;
    /* Switches the Dimension (true) or Measure operator off. */
    void (*switchMeasureOperator)(EDocument *document, bool dimension) = nullptr;
    /* The running Dimension operator's picking switches, which its panel
     * reads and writes directly; empty (or null): the panel's filters have
     * no effect. */
    DimensionPickSwitches *(*dimensionPickSwitches)(NevraOperator *op) = nullptr;
    /* Shows (true) or hides the Dimension operator's hole markers in the
     * model. */
    void (*showDimensionHoleMarkers)(NevraOperator *op, bool show) = nullptr;
    /* Gives the document's Dimension operator the length unit index (0 to
     * 5, -1 none) and the angle unit code (1000 degrees, 1001 radians, -1
     * none), which reformats its dimensions when they changed. */
    void (*runSetDimensionUnits)(EDocument *document, int32_t length_unit, int32_t angle_unit) = nullptr;
    /* A stamp placement operator on view, over the view's stamp parent
     * segment; the caller hands it to the operator stack or deletes it. */
    NevraOperator *(*makeStampOperator)(TolvarView *view) = nullptr;
    /* Gives the stamp operator the image file it places. */
    void (*setStampFile)(NevraOperator *op, EString const &path) = nullptr;
    /* Places the stamp operator's image as the request says. */
    void (*placeStamp)(NevraOperator *op, StampRequest const &request) = nullptr;

    /* ---- per-document helpers ---- */
    StampEditHolder *(*makeStampEditHolder)(EDocument *document) = nullptr;
    MarkupEditHolder *(*makeMarkupEditHolder)(EDocument *document) = nullptr;
    SectionHandleHolder *(*makeSectionHandleHolder)(EDocument *document) = nullptr;
    MoveComponentHolder *(*makeMoveComponentHolder)(EDocument *document) = nullptr;
    /* The measure engine's state; a plain one when empty. */
    MeasureEngineState *(*makeMeasureState)(EDocument *document) = nullptr;
    /* The overlay buttons the view shows (given to the document). */
    EDocUICommand *(*makeCrossSectionOverlayButton)(EDocument *document) = nullptr;
    EDocUICommand *(*makeExplodeOverlayButton)(EDocument *document) = nullptr;

    /* ---- sections ---- */
    /* The view's section plane (its stored one, or one facing the
     * camera); false when it cannot be read. */
    bool (*readSectionPlane)(TolvarView *view, SectionPlaneValues *plane) = nullptr;
    /* Applies plane to the document's view. */
    void (*setCrossSection)(EDocument *document, SectionPlaneValues const &plane, int notify_pane,
                            int redraw) = nullptr;
    /* Removes the view's section planes. */
    void (*removeCrossSection)(EDocument *document) = nullptr;
    /* Shows the cutting grid (grid_hidden set) or hides it. */
    void (*toggleSectionGrid)(EDocument *document, bool grid_hidden) = nullptr;
    /* Shows (true) or hides the cut faces. */
    void (*setSectionCutFaces)(EDocument *document, bool visible) = nullptr;
    /* Turns the camera to a standard view (view id) along direction. */
    void (*standardView)(EDocument *document, int32_t view_id, float const direction[3]) = nullptr;
    /* Writes the view's section plane into the segment definition (a
     * comment's "cross section"); empty: a comment's saved view keeps no
     * section (no "cross section" is made). */
    void (*writeSectionDefinition)(TolvarView *view, TC_Key definition) = nullptr;
    /* A new section plane for view read from the segment definition,
     * wrapped in the display change that applies it (behaviour type 2, run
     * from 0 to 1, no segment); the caller owns the change. Null when
     * nothing can be read. Empty: a saved section is not restored. */
    NevraDisplayChange *(*readSectionDefinition)(TolvarView *view, TC_Key definition) = nullptr;
    /* Reads the section plane written into the segment definition;
     * false when none can be read (empty: none can). */
    bool (*readSectionPlaneDefinition)(TolvarView *view, TC_Key definition, SectionPlaneValues *plane) = nullptr;
    /* Removes the view's section planes; restore_view is false when a
     * saved section is applied right after, true when the view goes back
     * to having none. */
    void (*removeSectionPlanes)(TolvarView *view, bool restore_view) = nullptr;

    /* ---- measuring while a document is written ---- */
    /* Hides (true) or shows again the view's measurement displays. */
    void (*setMeasurementsHidden)(bool hidden, TolvarView *view) = nullptr;
    /* Prepares the exact geometry of the state's document for measuring
     * (prepare set) or undoes the preparation. */
    void (*prepareMeasureGeometry)(MeasureEngineState *state, bool prepare) = nullptr;
    /* Hides (true) or shows the result displays of a Measure operator. */
    void (*setMeasureResultsHidden)(NevraOperator *op, bool hidden) = nullptr;

    /* ---- comment styles ---- */
    /* Applies the comment settings info, with the sender's value, to the
     * document's open comment as a command. */
    void (*runApplyCommentInfo)(ECommentInfo *info, EDocument *document, int32_t value) = nullptr;

    /* ---- markup text ---- */
    /* Fills name with the text font of the markup segment key when it has
     * one and answers its size; empty: no look-up (the name stays as it
     * is). */
    float (*findMarkupFont)(int key, EString *name) = nullptr;
    /* Converts one line of right-to-left text for storage, in place;
     * empty: the line stays as it is. */
    void (*convertRightToLeft)(EString &text) = nullptr;

    /* ---- explode and animations ---- */
    /* Explodes the model (or puts it back) at speed, animated or not. */
    void (*runExplode)(EDocument *document, float speed, bool animated) = nullptr;
    /* Imports the animation file at path into the view's model. */
    bool (*importAnimations)(TolvarView *view, EString const &path) = nullptr;
    /* Plays the animation name of the current configuration of the
     * document's view with a new behaviour manager given to the view:
     * loop_type 0 once, 1 over and over, 2 back and forth, from
     * start_time seconds, at speed (negative: backwards). */
    void (*runPlayAnimation)(EDocument *document, EString const &name, int loop_type, float start_time,
                             int speed) = nullptr;
};

/* The one table of the library. */
REDLINE_EXPORT RedlineHooks &Hooks();

/* Fills the slots one part of the library provides. An installer fills
 * only slots that are still empty, so that what was set before the add-in
 * started (a test's recorder, say) stays. */
using HookInstaller = void (*)(RedlineHooks &hooks);
/* Keeps installer for InstallHooks; each part registers its own when the
 * library is loaded. Answers true (so that a part can register in a
 * static initialiser); a null installer is ignored. */
REDLINE_EXPORT bool RegisterHookInstaller(HookInstaller installer);
/* Runs every registered installer over Hooks(), in registration order.
 * NevraInitAddIn calls it before it makes the add-in object. */
REDLINE_EXPORT void InstallHooks();

/* For the life of a save of document's markup, what the markup tool in
 * use has not finished stays out of the markup (setUnfinishedMarkupAside)
 * and an item whose drag is under way stands in it as it was before the
 * drag (MarkupEditHolder::SetUnfinishedAside): a save writes finished
 * items only, and the tool and the drag go on after it. Defined with the
 * markup save (markup_file.cpp). */
class REDLINE_EXPORT UnfinishedMarkupAside {
public:
    explicit UnfinishedMarkupAside(EDocument *document);
    ~UnfinishedMarkupAside();
    UnfinishedMarkupAside(const UnfinishedMarkupAside &) = delete;
    UnfinishedMarkupAside &operator=(const UnfinishedMarkupAside &) = delete;

private:
    EDocument *mDocument;
};
