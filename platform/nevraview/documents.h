/*
 * documents.h - the viewer library's documents: the application's list of
 * open documents with the active one, a document with its model, view,
 * operator stack, undoable command stack and custom data slots, and the
 * model and view classes the library puts over the model/view layer.
 *
 * A document is one TSF file read into a TolvarModel and shown by one
 * TolvarView. The scene layout the library expects of a document (a
 * configuration segment holding a sheet container below the model
 * segment, and the kind of document) is described in
 * docs/document-layout.md.
 *
 * Documents send these events through the GUI thread's event source, each
 * with the document as source and payload: 145 when a document is made,
 * 100 when its model is loaded, 101 when its view becomes the current
 * one, 117 before it closes and 146 when it goes away.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevraview/selection.h"
#include "platform/nevraview/transparency_helper.h"

class NevraDisplayStateMgr;
class NevraLayerMgr;
class EScnScene;
class TolvarView;
class ViewerEventSource;

/* What the read of a document leaves to say to a person: why it failed
 * ("no such file", "is a directory", "is not a regular file" (for a pipe
 * with why the viewer does not read it), "cannot be opened: <why>", "ends
 * before the end of its stream", or the stream's own words; empty when it
 * did not fail or could not say), and the external references of the
 * document that were refused and left unread, as the stream gives them. */
struct DocumentReadNotes {
    std::string reason;
    std::vector<std::string> refused_references;
};

/* A document's model. */
class PLATFORM_EXPORT TolvarModel : public HBaseModel {
public:
    /* Document kinds GetNevraType answers. */
    enum { kNoDocument = 0, kDrawing = 1, kPart = 2, kAssembly = 3 };

    /* Makes the model's segments, information and stream toolkit. */
    TolvarModel();

    /* The kind of the loaded document: the "nevra type" user option of its
     * configuration segment ("drawing" 1, "part" 2, "assembly" 3); a
     * loaded document without one is a part; 0 before anything is loaded
     * or when the model holds no configuration. */
    virtual int GetNevraType();
    /* The first segment directly below the model whose name contains
     * "config", or -1. */
    TC_Key FindConfigurationKey();
    /* The first segment directly below the configuration whose name
     * contains "sheet", or -1. */
    TC_Key FindSheetKey();

    /* The model's kind field, which the markup add-in compares to decide
     * whether a comment's item display is redone when comments are shown
     * again; 0 until set. */
    int GetModelKind() const { return m_model_kind; }
    void SetModelKind(int kind) { m_model_kind = kind; }

    /* Set while the model reads its document (EApplication::OpenDocument). */
    bool GetIsLoading() const { return m_loading; }
    void SetIsLoading(bool loading) { m_loading = loading; }
    /* Whether section views of the model are allowed; set until the
     * viewer clears it. */
    bool GetSectioning() const { return m_sectioning; }
    void SetSectioning(bool sectioning) { m_sectioning = sectioning; }
    /* Whether the model may be measured; set until the viewer clears it. */
    bool GetMeasureOkay() const { return m_measure_okay; }
    void SetMeasureOkay(bool okay) { m_measure_okay = okay; }
    /* The length unit the document's values are given in: 0 millimetres,
     * 1 centimetres, 2 metres, 3 inches, 4 feet, 5 feet and inches;
     * millimetres until set. */
    int GetUnits() const { return m_units; }
    void SetUnits(int units) { m_units = units; }
    /* Whether the components of view's model may be moved: only those of
     * an assembly can; false without a view or model. */
    static bool AllowAssemblyTranslation(TolvarView *view);

    /* Whether the document is an album: its model segment is the "asm" or
     * the "drw" child of the model's root segment. Clear until set. */
    bool IsAlbum() const { return m_album; }
    void SetAlbum(bool album) { m_album = album; }
    /* Which part of an album the model shows: 3 the assembly, 1 the
     * drawing (0 until set). SetAlbumType records type; with update set,
     * view (when given) is redrawn. The flag is the viewer's, unused here. */
    int GetAlbumType() const { return m_album_type; }
    void SetAlbumType(TolvarView *view, int type, int flag, int update);
    /* The two change flags (which 0 or 1): set when the markup of the
     * document changed since it was last saved. Indexes other than 0 and 1
     * read false and change nothing. */
    bool GetModified(int which) const { return which == 0 || which == 1 ? m_modified[which] : false; }
    void SetModified(int which, bool modified)
    {
        if (which == 0 || which == 1) {
            m_modified[which] = modified;
            if (modified)
                m_stamps_only = false;
        }
    }
    /* Stamps changed: both change flags are set, as for any change. A
     * markup file keeps nothing of stamps, so while stamps are all that
     * changed since the flags were last clear, MarkupChanged is false. */
    void SetStampsModified()
    {
        if (!m_modified[0] && !m_modified[1])
            m_stamps_only = true;
        m_modified[0] = m_modified[1] = true;
    }
    /* Whether what a markup save keeps changed since the document was
     * read or its markup last saved: a change flag is set, by something
     * other than stamps alone. */
    bool MarkupChanged() const { return (m_modified[0] || m_modified[1]) && !m_stamps_only; }

    /* The names of the textures that markup pictures define and that are
     * kept with the document when it is saved, in the order first added.
     * A name already listed (compared exactly) or an empty one adds
     * nothing. */
    void AddToTextureList(EString const &name)
    {
        if (name.IsEmpty())
            return;
        for (EString const &listed : m_textures) {
            if (listed == name)
                return;
        }
        m_textures.push_back(name);
    }
    std::vector<EString> const &GetTextureList() const { return m_textures; }

    /* Set when the viewer has already asked the reviewer about the
     * document's reviews; while clear, a document that opens with reviews
     * has the markup add-in offer its review tab. Clear until set. */
    bool GetReviewPrompt() const { return m_review_prompt; }
    void SetReviewPrompt(bool prompted) { m_review_prompt = prompted; }
    /* Drops the model's update callbacks that no view listens to any more
     * (all of them with all); answers how many went. The stand-in's
     * models register no callbacks of their own, so it counts the passes
     * for tests and answers 0. */
    int RemoveUnusedCallbacks(bool all);
    int CallbackCleanups() const { return m_callback_cleanups; }

    /* A byte of the viewer's that the markup file's record reader clears
     * whenever it reads (TK_Markup_User_Data); 0 until set. */
    uint8_t GetRecordFlag() const { return m_record_flag; }
    void SetRecordFlag(uint8_t flag) { m_record_flag = flag; }
    /* Set once an explode of the model has been built, so that a document
     * builds its explode only once. Clear until set. */
    bool GetExplodeBuilt() const { return m_explode_built; }
    void SetExplodeBuilt(bool built) { m_explode_built = built; }

    /* The switch for the model's transparent materials, which a section
     * turns off while it shows. */
    ETransparencyHelper *GetTransparencyHelper() { return &m_transparency; }
    /* Set when a new section leaves the colour of its cut faces alone
     * instead of giving them the colour of the geometry they cut; clear
     * until set. */
    bool GetSuppressCutGeometryColor() const { return m_suppress_cut_color; }
    void SetSuppressCutGeometryColor(bool suppress) { m_suppress_cut_color = suppress; }

private:
    int m_model_kind = 0;
    uint8_t m_record_flag = 0;
    bool m_loading = false;
    bool m_sectioning = true;
    bool m_measure_okay = true;
    int m_units = 0;
    bool m_album = false;
    int m_album_type = 0;
    bool m_modified[2] = {false, false};
    bool m_stamps_only = false; // the flags were set by stamps alone
    std::vector<EString> m_textures;
    bool m_review_prompt = false;
    int m_callback_cleanups = 0;
    bool m_explode_built = false;
    ETransparencyHelper m_transparency;
    bool m_suppress_cut_color = false;
};

/* The markup state a view carries for the markup add-in, which reads and
 * writes it directly; each view has its own. Keys are -1 for none. */
struct ViewReviewState {
    /* The container (the current sheet of a drawing) whose "SheetReviews"
     * receives new comments. */
    TC_Key containerKey = -1;
    /* The review new comments belong to, and the number in its name. */
    TC_Key currentReviewKey = -1;
    int currentReviewNumber = 0;
    /* The number of the comment being made, or the highest comment number
     * of the current review in the current container. */
    int commentNumber = 0;
    /* The comment open for editing. */
    TC_Key openCommentKey = -1;
    /* Cached number of reviews, negative until known, and the key of the
     * model's "Reviews" segment. */
    int reviewCount = -1;
    TC_Key reviewsKey = -1;
    /* The current markup style: colour (red, green, blue, 0 to 1), line
     * weight, text font name, size and effects (1 bold, 2 italic). The
     * name is a string of its own: names arrive from ".markup" files and
     * have no length bound. */
    float styleColor[3] = {1.0f, 0.0f, 0.0f};
    int styleLineWeight = 1;
    EString styleFontName;
    float styleFontSize = 0.0f;
    int styleFontEffects = 0;
    /* Whether the document carries mesh, table and title overlays whose
     * display state comments record. */
    uint8_t overlayFlag = 0;
};

/* A document's view on one window (or on none, for pictures drawn only
 * into images). */
class PLATFORM_EXPORT TolvarView : public HBaseView {
public:
    /* A view of model through driver type driver_type, bound to the
     * window-layer window `window` (0 for none). Init builds its segments. */
    TolvarView(TolvarModel *model, char const *driver_type, uintptr_t window);
    ~TolvarView() override;

    /* Builds the view's segments (HBaseView::Init), then makes the window
     * show what the view's pictures drawn into images show, so that one
     * document gives one picture on screen and in a file:
     * - the view's window colours (GetWindowColor, black until changed) go
     *   on its driver segment, top and contrast with the pattern "Down",
     *   as on a picture's, instead of the driver tree's default colour;
     * - a view on a window gets the driver option "physical size" of a
     *   screen of 72 pixels per inch, the resolution of an image, so that
     *   sizes in points (text, for one) cover as many pixels on screen as
     *   in a picture. */
    void Init() override;

    TolvarModel *GetTolvarModel() const { return m_tolvar_model; }
    /* The container comments and markups go into: the document's sheet
     * segment once loaded, -1 before (the review state's container key). */
    TC_Key GetActiveSheetKey() const { return m_review_state.containerKey; }
    /* Makes key the container and gives it its "SheetReviews", drawn in
     * front of the model (a depth range near the eye): markup lies in the
     * plane of the camera's target, which the model's faces may cross, and
     * must show across them as the selection's handle dots do. */
    void SetActiveSheetKey(TC_Key key);

    /* The markup add-in's state of this view. */
    ViewReviewState &GetReviewState() { return m_review_state; }
    /* The reviewer this view's markups are made by. */
    NevraReviewInfo *GetReviewInfo() { return &m_review_info; }

    /* The view's mode: 1 viewing, 2 markup (the markup add-in's), 3 the
     * viewer's own special mode; 1 until set. The configuration the mode
     * was set for is kept with it. */
    int GetCurrentMode() const { return m_mode; }
    void SetCurrentMode(int mode, TC_Key config) { m_mode = mode; m_mode_config = config; }
    TC_Key GetModeConfigKey() const { return m_mode_config; }
    /* The configuration segment the view shows (the one SetConfig gave,
     * else the model's configuration, TolvarModel::FindConfigurationKey);
     * which is ignored, as a view shows one configuration at a time. -1
     * without either. */
    TC_Key GetCurrentConfigKey(int which);
    /* Makes config the configuration the view shows (GetCurrentConfigKey
     * answers it from then on; -1 goes back to the model's own); with
     * update, the view is redrawn afterwards. */
    void SetConfig(TC_Key config, bool update);
    /* Fits the camera to the whole scene without telling anyone; config
     * and name say which configuration and which named view the fit is
     * for (a view shows one configuration, so both only document it). */
    void FitWorldSilent(TC_Key config, char const *name);
    /* While set, tools leave the view-dependent state they show alone (the
     * viewer sets it while it rebuilds the view). */
    bool IsSuspended() const { return m_suspended; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    /* Set when measuring is not allowed on this view. */
    bool GetNoMeasure() const { return m_no_measure; }
    void SetNoMeasure(bool no_measure) { m_no_measure = no_measure; }
    /* The colour behind the picture, 0x00BBGGRR: the top colour of the
     * view's window (HBaseView::GetWindowColor). */
    uint32_t GetBackgroundColor();
    /* The colour of a drawing's paper, 0x00BBGGRR; white until set. */
    uint32_t GetPaperColor() const { return m_paper_color; }
    void SetPaperColor(uint32_t color) { m_paper_color = color; }
    /* The pen input the view takes ink from; 0 (none) here, where there is
     * no tablet. */
    int GetInkInput() const { return m_ink_input; }
    void SetInkInput(int ink_input) { m_ink_input = ink_input; }
    /* Whether the viewer offers to save the document's markup. */
    bool GetEnableSave() const { return m_enable_save; }
    void SetEnableSave(bool enable) { m_enable_save = enable; }
    /* For a document opened from a server: the location its markup is
     * uploaded to, and three texts the upload takes unchanged (the
     * server's user, password and folder). All empty for other
     * documents. */
    EString const &GetUploadLocation() const { return m_upload_location; }
    EString const &GetUploadText(int which) const { return m_upload_texts[which >= 0 && which < 3 ? which : 0]; }
    void SetUploadLocation(EString const &location, EString const &user, EString const &password,
                           EString const &folder)
    {
        m_upload_location = location;
        m_upload_texts[0] = user;
        m_upload_texts[1] = password;
        m_upload_texts[2] = folder;
    }
    /* Whether the markup files beside the document load with it; set by a
     * markup save. Clear until set. */
    bool GetAutoLoadMarkup() const { return m_auto_load_markup; }
    void SetAutoLoadMarkup(bool load) { m_auto_load_markup = load; }
    /* The animations of the view's model, or null when it has none. */
    NevraAnimationMgr *GetAnimationMgr() const { return m_animations.get(); }
    /* Gives the view an animation manager (null removes it). */
    void SetAnimationMgr(std::unique_ptr<NevraAnimationMgr> animations) { m_animations = std::move(animations); }
    /* The view's display-state manager (display_state.h), made on first
     * use. */
    NevraDisplayStateMgr *GetDisplayStateMgr();
    /* The layer manager over the layers of the view's drawing, made on
     * first use. */
    NevraLayerMgr *GetLayerMgr();
    /* With compute, the view computes the bounding box of its scene now
     * (of what is visible only, with visible_only) and keeps it; without,
     * it drops the kept box. */
    void SetBoundingBox(bool compute, bool visible_only);
    /* Fits the camera to the whole scene and redraws. */
    void ZoomToFit();
    /* How a section shows its cut: 0 edges and faces, 1 edges only, 2
     * faces or edges, whichever the reviewer chose last (the viewer's
     * setting); 0 until set. */
    int GetCutDisplayMode() const { return m_cut_display_mode; }
    void SetCutDisplayMode(int mode) { m_cut_display_mode = mode; }
    /* Whether the cut faces and the cut edges of a section show: set on
     * the view's scene segment as the visibility of "cut faces" and "cut
     * edges"; both shown until set. */
    bool GetCPFaceVisibility() const { return m_cut_faces; }
    bool GetCPEdgeVisibility() const { return m_cut_edges; }
    void SetCPGeomVisibility(bool edges, bool faces);
    /* How many times SetCPGeomVisibility was called. */
    int CPGeomVisibilityCalls() const { return m_cut_visibility_calls; }
    /* The kept bounding box; false (points untouched) when none is kept or
     * the scene is empty. */
    bool GetBoundingBox(HPoint *minimum, HPoint *maximum) const;
    /* Looks through the texts directly in the open segment, in their
     * order, for the first one that starts with prefix (case-sensitive):
     * text receives the rest of it after the prefix and key its key;
     * false (text emptied, key -1) when no text starts so, or with no
     * open segment. */
    bool FindStringInSegment(char const *prefix, EString &text, TC_Key &key);
    /* The view's system options: the reviewer and the base comment style
     * new comments start from. */
    NevraSystemOptions *GetSystemOptions() { return &m_system_options; }
    /* Replaces the view's current selection by selection (null: none) and
     * takes it; with clear_highlight the view's highlight set is emptied
     * too. The third argument is the viewer's and unused here. */
    void SetCurrentSelection(ESelection *selection, bool clear_highlight, void *reserved);
    /* The view's current selection, or null. */
    ESelection *GetCurrentSelection() const { return m_selection.get(); }
    /* When the current selection is of key, the view has none afterwards
     * and key loses its highlight. include (-1: none) names the include
     * segment the key was reached through and is not needed here. */
    void DeSelectIfSelected(TC_Key key, TC_Key include);
    /* Stops the camera and component animations the view is playing (its
     * animation behaviour manager stops where it is); flag is the
     * viewer's. The calls are counted. */
    void StopBehaviorAnimations(bool flag);
    int BehaviorStopCount() const { return m_behavior_stops; }
    /* The view's player state, made on first use. */
    NevraAnimate *GetAnimate();
    /* Gives the view the behaviour manager that plays its animation (the
     * view owns it from now on) and starts it; the one it had goes. Null
     * leaves the view without one. */
    void SetAnimationBhvrManager(NevraBehaviorManager *manager);
    /* The behaviour manager given last, or null. */
    NevraBehaviorManager *GetAnimationBhvrManager() const { return m_behaviors.get(); }
    /* Whether the view is in the middle of an animation: its behaviour
     * manager plays, or was stopped part-way through its animation (neither
     * at the start nor at the end of it). */
    bool IsAnimating() const;
    /* The radius of the sphere around the model segment's contents (its
     * circumsphere), 0 without a model or an empty model. */
    float GetBoundingRadius();
    /* A point (three floats, changed in place) carried between the space
     * of a segment (its key; a model segment, say) and world coordinates
     * by the segment's net modelling matrix. ConvertToWorldSpace2 asks the
     * core's coordinate conversion from "object" to "world" with the
     * segment open, as the segments of a sheet layout need. The point stays
     * as it is for a key of -1 or, from world space, for a matrix that
     * cannot be inverted. */
    void ConvertToWorldSpace(TC_Key segment, float *point);
    void ConvertToWorldSpace2(TC_Key segment, float *point);
    void ConvertFromWorldSpace(TC_Key segment, float *point);
    /* The model point nearest the pointer at window_point ("outer window"
     * coordinates of the view), found through the core's selection at that
     * position among the selectable geometry of the model (shells, meshes,
     * polylines, polygons and lines reached through the model segment):
     * the nearest vertex of a hit within kSnapPixels of the pointer, else
     * the nearest point of a hit edge within that reach, else, with
     * option, the point of a hit face under the pointer. Found: point and
     * second_point (both may be the same array) receive it in viewpoint
     * coordinates, *vertex (when given) whether it is a vertex, and the
     * answer is true. Nothing found, or no scene: false, nothing written
     * (*vertex false). */
    static constexpr float kSnapPixels = 8.0f;
    bool SelectClosestPoint(float const *window_point, float *point, float *second_point, bool option,
                            bool *vertex);
    /* Fast display while something is dragged: the view draws a
     * simplified picture (fast) and, with update, redraws at once. The
     * stand-in records the calls: the state, how many calls, and how many
     * times the shadows were destroyed and updated. */
    void SetFastDisplay(bool fast, bool update);
    bool GetFastDisplay() const { return m_fast_display; }
    int FastDisplayCalls() const { return m_fast_display_calls; }
    void DestroyShadows();
    void UpdateShadows();
    int ShadowDestroyCount() const { return m_shadow_destroys; }
    int ShadowUpdateCount() const { return m_shadow_updates; }

private:
    TolvarModel *m_tolvar_model;
    int m_mode = 1;
    TC_Key m_mode_config = -1;
    TC_Key m_config = -1;
    bool m_suspended = false;
    bool m_no_measure = false;
    uint32_t m_paper_color = 0x00FFFFFF;
    int m_ink_input = 0;
    bool m_enable_save = false;
    bool m_auto_load_markup = false;
    EString m_upload_location;
    EString m_upload_texts[3];
    std::unique_ptr<NevraAnimationMgr> m_animations;
    std::unique_ptr<NevraDisplayStateMgr> m_display_state;
    std::unique_ptr<NevraLayerMgr> m_layers;
    int m_cut_display_mode = 0;
    bool m_cut_faces = true;
    bool m_cut_edges = true;
    int m_cut_visibility_calls = 0;
    bool m_has_bounding_box = false;
    HPoint m_bounding_min, m_bounding_max;
    ViewReviewState m_review_state;
    NevraReviewInfo m_review_info;
    NevraSystemOptions m_system_options{&m_review_info};
    std::unique_ptr<ESelection> m_selection;
    int m_behavior_stops = 0;
    std::unique_ptr<NevraAnimate> m_animate;
    std::unique_ptr<NevraBehaviorManager> m_behaviors;
    bool m_fast_display = false;
    int m_fast_display_calls = 0;
    int m_shadow_destroys = 0;
    int m_shadow_updates = 0;
};

/* One open document. Made and destroyed by EApplication. */
class PLATFORM_EXPORT EDocument {
public:
    EDocument(const EDocument &) = delete;
    EDocument &operator=(const EDocument &) = delete;
    virtual ~EDocument();

    /* The path the document was opened from, as given. */
    std::string const &GetFileName() const { return mFileName; }
    TolvarModel *GetModel() const { return mModel.get(); }
    TolvarView *GetView() const { return mView.get(); }
    EDocOperatorMgr *GetOperatorMgr() const { return mOperators.get(); }
    ECmdCommandStack *GetCommandStack() const { return mCommands.get(); }
    /* The model's kind (TolvarModel::GetNevraType). */
    int GetNevraType() const { return mModel ? mModel->GetNevraType() : 0; }

    /* The document's selected items. */
    ESelSelectionMgr *SelectionMgr() { return &mSelection; }
    /* The document's user interface (its overlay commands). */
    EDocUI *UI() { return &mUI; }
    /* The document's scene objects (scene_objects.h), read from the loaded
     * model on first use; null before the model is loaded. */
    EScnScene *Scene();
    /* One value per key; the document does not own the values. A key with
     * no value answers null; storing null removes the key. */
    void SetCustomData(void const *key, void *value);
    void *GetCustomData(void const *key) const;

private:
    friend class EApplication;
    explicit EDocument(std::string file);

    std::string mFileName;
    // The view goes before the model it shows.
    std::unique_ptr<TolvarModel> mModel;
    std::unique_ptr<TolvarView> mView;
    std::unique_ptr<EDocOperatorMgr> mOperators;
    std::unique_ptr<ECmdCommandStack> mCommands;
    std::map<void const *, void *> mCustomData;
    ESelSelectionMgr mSelection;
    EDocUI mUI;
    std::unique_ptr<EScnScene> mScene;
};

/* The open documents of a viewer session. One application object is
 * current at a time (GetApplication); it is made by the session run, or by
 * a test. */
class PLATFORM_EXPORT EApplication {
public:
    /* Becomes the current application; events go to events (may be null:
     * then none are sent). Registers the library's file handlers with the
     * model/view layer: the TSF reader for "tsf" and the PNG picture writer
     * for "png". */
    explicit EApplication(ViewerEventSource *events);
    /* Closes every document, newest first; no longer current. */
    virtual ~EApplication();
    EApplication(const EApplication &) = delete;
    EApplication &operator=(const EApplication &) = delete;

    /* The current application object, or null. */
    static EApplication *GetApplication();

    /* Opens file into a new document whose view draws with driver_type on
     * window (0: no window) and makes it the active document. Null when
     * the file cannot be read; result (when given) receives the read's
     * result either way, and notes (when given) why the read failed and
     * which files the document refers to were left unread. A name that is
     * no regular file that opens is never read (InputFail, the reason of
     * document_files.h). */
    EDocument *OpenDocument(char const *file, char const *driver_type, uintptr_t window,
                            HFileInputResult *result = nullptr, DocumentReadNotes *notes = nullptr);
    /* Closes document (117, then 146) and destroys it; the newest remaining
     * document becomes active. Nothing for a document not open here. */
    void CloseDocument(EDocument *document);
    /* The active document, or null. */
    EDocument *GetActiveDocument() const { return mActive; }
    /* The open document whose view is view, or null. */
    EDocument *FindDocumentOfView(TolvarView const *view) const;
    /* Makes document the active one: the calling thread's frame shows its
     * view (ViewerFrame::SetCurrentView), then 101 is sent; nothing for a
     * document not open here. */
    void SetActiveDocument(EDocument *document);
    size_t DocumentCount() const { return mDocuments.size(); }
    /* The event source the application's documents send through, or
     * null. */
    ViewerEventSource *GetEventSource() const { return mEvents; }

private:
    void Send(int32_t const *event_id, EDocument *document);
    /* Sends 146, takes the view off the calling thread's frame when it is
     * the current one there, and deletes the document. */
    void Destroy(EDocument *document);

    ViewerEventSource *mEvents;
    std::vector<std::unique_ptr<EDocument>> mDocuments; // oldest first
    EDocument *mActive = nullptr;
    EApplication *mPrevious;
};
