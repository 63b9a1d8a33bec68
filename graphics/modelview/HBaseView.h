/*
 * HBaseView.h - one window's view of a model.
 *
 * A view binds a driver segment of the graphics core ("/driver/<type>/
 * <instance>+<n>") to a native window, builds below it a fixed tree of
 * segments (window space, the scene that includes the model, overwrite
 * layers for construction geometry, lights, cutting planes, bounding boxes,
 * the axis), gives them their initial attributes and decides when the
 * display is updated. Camera operations act on the scene segment's camera;
 * render modes and display options on the view and scene segments.
 *
 * The view segment's user index 1987081330 holds the view's id in a
 * process-wide table of live views; HBaseView::FindView turns an id back
 * into the view, and an id of a view that is gone finds nothing.
 *
 * Views are made and driven by the viewer library on its GUI thread.
 */
#pragma once

#include <cstdint>
#include <string>

#include "graphics/modelview/HCamera.h"
#include "graphics/modelview/HEventListener.h"
#include "graphics/modelview/HIOManager.h"
#include "tolvar.h"

class HBaseModel;
class HConstantFrameRate;
class HSelectionSet;
class HStencilProbe;
class HDebugZBuffer;

/* 1 wireframe, 2 triangulation, 3 silhouette, 4 hidden line, 5 hidden line
 * by the core's own method, 6 fast hidden line, 7 flat, 8 Gouraud, 9 Phong,
 * 10 shaded (Phong where the driver offers it). */
typedef int HRenderMode;
/* 1 none, 2/3 along z, 4/5 along y, 6/7 along x, 8 iso. */
typedef int ViewMode;
/* 0 none, 1 perspective, 2 orthographic, 3 stretched. */
typedef int ProjMode;
/* 0 left, 1 right; polygon handedness also 2 none. */
typedef int HandednessMode;
/* 0 software, 1 hardware, 2 software OpenGL. */
typedef int HShadowRenderingMode;
/* 0 immediate, 1 deferred. */
typedef int ViewUpdateMode;
typedef int AxisMode;

/* The user index of a view segment that holds the view's id. */
enum { HBASEVIEW_USER_INDEX = 1987081330 };

/* Called by Notify with the signal, its data and the registration's user
 * data; the result is not used. */
typedef bool (*HSignalNotifyFunction)(int signal, void *data, void *user_data);

struct HSharedKey;

/* A rectangle of whole pixels: x from left to right, y from bottom to top
 * (either way round). */
struct HIntRectangle {
    int left, right, bottom, top;
};

/* A view is a listener of all three kinds; a model's event manager removes
 * it from the update listeners before it goes. */
class TOLVAR_EXPORT HBaseView : public HUpdateListener, public HMouseListener, public HObjectManipulationListener {
public:
    /* A view of `model` (not owned; may be null) on the window handles
     * given (platform window handle numbers, written into the driver
     * options). A null driver type or instance name takes HDB's defaults.
     * Nothing is created in the graphics core until Init. */
    HBaseView(HBaseModel *model, char const *alias = nullptr, char const *driver_type = nullptr,
              char const *instance_name = nullptr, void *window_handle = nullptr, void *colormap_handle = nullptr,
              void *clip_override_handle = nullptr, void *window_handle_2 = nullptr);
    /* A detached view: no driver, no segments (every key -1), render mode
     * 0; the caller sets its keys. It never touches the core on its own. */
    HBaseView();
    virtual ~HBaseView();

    /* A view owns its segments, names and objects: it is never copied. */
    HBaseView(HBaseView const &) = delete;
    HBaseView &operator=(HBaseView const &) = delete;

    /* Builds the view's segment tree below its driver path. */
    virtual void Init();
    /* Fits the camera to the scene's extent; centre receives its middle. */
    virtual void FitWorld(HPoint *centre = nullptr);
    /* Fits the visible extent to the window without turning the camera. */
    virtual void FitWorldExact(HPoint *centre = nullptr);
    /* Redraws the view's display (deferred in view update mode 1). */
    virtual void Update();
    /* Redraws at once, whatever the update mode defers. */
    virtual void ForceUpdate();
    /* Reads file into the model with handler (by the handler's input
     * style), the options' view becoming this view. */
    virtual HFileInputResult FileInput(char const *file, HInputHandler *handler, HInputHandlerOptions *options);
    /* Writes the model with handler by its output style. */
    virtual HFileOutputResult FileOutput(char const *file, HOutputHandler *handler, HOutputHandlerOptions *options);
    /* Switches to a standard view; with toggle, the same mode twice turns
     * to the opposite side. */
    virtual void SetViewMode(ViewMode mode, bool toggle = false);
    virtual void SetHandedness(HandednessMode mode, bool emit_message = false);
    virtual void SetFontSize(char const *size, bool emit_message = false);
    virtual void SetWindowColor(HPoint top, HPoint bottom, bool emit_message = false);
    virtual void SetWindowColor(HPoint colour, bool emit_message = false);
    virtual void SetWindowColorRange(HPoint top, HPoint bottom, int range, bool emit_message = false);
    /* Sends signal 2; the arguments are not used. */
    virtual void CameraPositionChanged(bool emit_message = true, bool smooth_transition = false);
    virtual void SetCamera(HCamera camera);
    virtual void SetCamera(HPoint position, HPoint target, HPoint up, float width, float height,
                           char const *projection);
    virtual void GetCamera(HCamera *camera);
    virtual void GetCamera(HPoint *position, HPoint *target, HPoint *up, float &width, float &height,
                           char *projection);
    virtual void SetRenderMode(HRenderMode mode, bool emit_message = false);
    /* A new shared-key record without maps; the former one is destroyed
     * with its maps. */
    virtual void StartSharedKey();
    virtual void SetGeometryChanged();
    virtual void ClearGeometryChanged() { m_geometry_changed = false; }
    virtual bool GeometryChanged() { return m_geometry_changed; }
    /* Updates the displays unless updates are suppressed. */
    virtual void InternalUpdate();
    virtual void SetVisibilitySelectionMode(bool on);
    virtual bool GetVisibilitySelectionMode();
    virtual void SmartFilterCircumcuboid(char const *segment, char const *filter, HPoint *min, HPoint *max);
    virtual bool GetHasObjects() { return m_has_objects; }
    virtual void SetHasObjects(bool) {}
    virtual float GetDefaultSelectionProximity() { return m_default_selection_proximity; }
    virtual void SetDefaultSelectionProximity(float proximity);
    /* Places the axis triad's square window in the lower left corner of
     * the view's window: a size above 0 becomes the square's side, a
     * rectangle gives the window's pixel size (else the device is asked). */
    virtual void AdjustAxisWindow(int size = -1, HIntRectangle *window = nullptr);
    /* Reads `size` bytes of TSF stream data into the model segment, or into
     * its subsegment `segment` (made when missing) unless that is
     * "nosegment". The model's toolkit keeps its state, so a stream may come
     * in several blocks. Nothing happens for a model without a toolkit. */
    virtual void InsertTSFData(char const *segment, char const *data, unsigned int size, bool = false);

    /* Mouse listener: the wheel zooms about the point under the cursor. */
    int OnMouseWheel(HEventInfo &event) override;
    /* Mouse listener: clicks on the axis triad (consumed while the axis is
     * shown and the press landed in its square). */
    int OnLButtonDown(HEventInfo &event) override;
    int OnMouseMove(HEventInfo &event) override;
    int OnLButtonUp(HEventInfo &event) override;
    /* Object manipulation: consumed, nothing changes. */
    int SetupHandlesEvent(HBaseView *view, long key, bool complex) override;

    /* Moves the view to another driver and window; every key below the
     * view segment stays valid. */
    void RebindView(char const *alias, char const *driver_type, char const *instance_name, void *window_handle,
                    void *colormap_handle, void *clip_override_handle, void *window_handle_2, long debug = 0);
    /* A timer callback: a forced update of the view; true keeps the timer. */
    static bool UpdateTick(float request_time, float actual_time, void *view);

    /* The axis triad: 0 none, 1 arrows, 2 arrows with planes (other values
     * are stored and show nothing). */
    void SetAxisMode(AxisMode mode);
    void UpdateAxisTriad() { SetAxisMode(m_axis_mode); }
    /* Turns the scene's subsegment `subsegment` ("axis", "navcube") to look
     * at the origin from the scene camera's direction. */
    void RotateOnUpdate(char const *subsegment);
    int GetAxisWindowSize() const { return m_axis_window_size; }

    /* A stream toolkit's progress callback (`view` is the view): draws one
     * more bar of so_far / expected into the static geometry segment's
     * "progress" subsegment; true, the read goes on. */
    static bool StreamProgressCallback(unsigned long so_far, unsigned long expected, void *view);
    /* Removes the progress bar and updates. */
    void FlushProgressBar();

    /* Signals: 1 destroyed, 2 camera changed, 3 selected, 4 deselected,
     * 5 all deselected, 8 render mode changed. */
    unsigned long SetSignalNotify(int signal, HSignalNotifyFunction callback, void *user_data);
    void UnSetSignalNotify(unsigned long cookie);
    void Notify(int signal, void *data = nullptr);

    float GetIdleTime();
    void ResetIdleTime();
    void RequestUpdate() { m_update_requested = true; }
    void ClearUpdateRequest() { m_update_requested = false; }
    bool GetUpdateRequested() const { return m_update_requested; }
    void SetSuppressUpdate(bool suppress) { m_suppress_update = suppress; }
    bool GetSuppressUpdate() const { return m_suppress_update; }
    void SetViewUpdateMode(ViewUpdateMode mode, float = 0.0f) { m_view_update_mode = mode; }
    ViewUpdateMode GetViewUpdateMode() const { return m_view_update_mode; }
    /* Reports that stencil probes are disabled; always false. */
    bool SetStencilProbe(HStencilProbe *probe);

    /* Camera operations. */
    void SetProjMode(ProjMode mode);
    ProjMode GetProjMode();
    void SetZoomLimit();
    void SetZoomLimit(float limit) { m_zoom_limit = limit; }
    float GetZoomLimit() const { return m_zoom_limit; }
    void SetLightFollowsCamera(bool follow);
    bool IsLightFollowCamera() const { return m_light_follows_camera; }

    /* Render modes and display options. */
    void RenderWireframe() { SetRenderMode(1, true); }
    void RenderSilhouette() { SetRenderMode(3, true); }
    void RenderHiddenLine() { SetRenderMode(4, true); }
    void RenderHiddenLineFast() { SetRenderMode(6, true); }
    void RenderFlat() { SetRenderMode(7, true); }
    void RenderGouraud() { SetRenderMode(8, true); }
    void RenderPhong() { SetRenderMode(9, true); }
    HandednessMode GetHandedness();
    void SetPolygonHandednessMode(HandednessMode mode);
    HandednessMode GetPolygonHandednessMode();
    void SetBackplaneCulling(bool on);
    bool GetBackplaneCulling();
    void SetOcclusionCullingMode(bool on);
    void SetLodMode(bool on);
    bool GetLodMode();
    void SetLodThreshold(int threshold);
    int GetLodThreshold();
    void SetDisplayListMode(bool on);
    bool GetDisplayListMode();
    void SetColorInterpolation(bool on);
    void SetColorIndexInterpolation(bool on, bool isolines = false);
    void SetShadowRenderingMode(HShadowRenderingMode mode);
    HShadowRenderingMode GetShadowRenderingMode();
    void SetCPGeomVisibility(bool edges, bool faces);
    bool GetCPFaceVisibility() const { return m_cut_faces_visible; }
    void SetCuttingPlanesExist(bool exist);
    bool GetCuttingPlanesExist(char const *subsegment = nullptr);
    void GetWindowColor(HPoint &top);
    void GetWindowColor(HPoint &top, HPoint &bottom);
    void GetWindowColor(HPoint &top, HPoint &bottom, int &range);

    /* The view whose id a view segment's user index holds; null when that
     * view is gone or the id was never handed out. */
    static HBaseView *FindView(intptr_t id);
    /* This view's id in the table of live views (0 for a detached view). */
    intptr_t GetViewId() const { return m_view_id; }

    /* The model's key, or for a detached view the key set with SetModelKey;
     * -1 when none. */
    TC_Key GetModelKey() const;
    void SetModelKey(TC_Key key) { m_model_key = key; }

    HBaseModel *GetModel() const { return m_pModel; }
    TC_Key GetViewKey() const { return m_view_key; }
    void SetViewKey(TC_Key key) { m_view_key = key; }
    TC_Key GetSceneKey() const { return m_scene_key; }
    void SetSceneKey(TC_Key key) { m_scene_key = key; }
    TC_Key GetOverwriteKey() const { return m_overwrite_key; }
    TC_Key GetIncludeLinkKey() const { return m_include_link_key; }
    void SetIncludeLinkKey(TC_Key key) { m_include_link_key = key; }
    TC_Key GetLightsKey() const { return m_lights_key; }
    void SetLightsKey(TC_Key key) { m_lights_key = key; }
    TC_Key GetWindowspaceKey() const { return m_windowspace_key; }
    void SetWindowspaceKey(TC_Key key) { m_windowspace_key = key; }
    TC_Key GetConstructionKey() const { return m_construction_key; }
    void SetConstructionKey(TC_Key key) { m_construction_key = key; }
    TC_Key GetBBoxGeometryKey() const { return m_bbox_geometry_key; }
    void SetBBoxGeometryKey(TC_Key key) { m_bbox_geometry_key = key; }
    TC_Key GetCuttingPlanesKey() const { return m_cutting_planes_key; }
    void SetCuttingPlanesKey(TC_Key key) { m_cutting_planes_key = key; }
    TC_Key GetCuttingPlaneGeomKey() const { return m_cutting_plane_geometry_key; }
    void SetCuttingPlaneGeomKey(TC_Key key) { m_cutting_plane_geometry_key = key; }
    TC_Key GetIntersectPolylinesKey() const { return m_intersection_polylines_key; }
    void SetIntersectPolylinesKey(TC_Key key) { m_intersection_polylines_key = key; }
    TC_Key GetStaticGeometryKey() const { return m_static_geometry_key; }
    void SetStaticGeometryKey(TC_Key key) { m_static_geometry_key = key; }
    TC_Key GetAxisTriadKey() const { return m_axis_triad_key; }
    TC_Key GetDefaultLightKey() const { return m_default_light_key; }
    TC_Key GetAxisLightKey() const { return m_axis_light_key; }
    HSelectionSet *GetSelection() const { return m_selection; }
    void SetSelection(HSelectionSet *selection) { m_selection = selection; }
    /* The view's constant-frame-rate object, which it owns. */
    HConstantFrameRate *GetConstantFrameRateObject() const { return m_frame_rate; }
    void SetConstantFrameRateObject(HConstantFrameRate *control) { m_frame_rate = control; }
    void (*GetEventCheckerCallback() const)() { return m_event_checker; }
    void SetEventCheckerCallback(void (*callback)()) { m_event_checker = callback; }
    HSharedKey *GetSharedKey() const { return m_shared_key; }
    char const *GetDriverPath() const { return m_driver_path; }
    char const *GetDriverType() const { return m_driver_type; }
    void *GetWindowHandle() const { return m_window_handle; }
    HRenderMode GetRenderMode() const { return m_render_mode; }
    ViewMode GetViewMode() const { return m_view_mode; }
    AxisMode GetAxisMode() const { return m_axis_mode; }
    bool GetUpdateInterrupted() const { return m_update_interrupted; }
    void SetUpdateInterrupted(bool interrupted) { m_update_interrupted = interrupted; }
    HStencilProbe *GetStencilProbe() const { return m_stencil_probe; }
    HDebugZBuffer *GetDebugZBuffer() const { return m_debug_zbuffer; }
    void SetDebugZBuffer(HDebugZBuffer *buffer) { m_debug_zbuffer = buffer; }
    bool GetSpritingMode() const { return m_spriting_mode; }
    void SetSpritingMode(bool on) { m_spriting_mode = on; }
    void SetNavCube(bool on) { m_nav_cube = on; }
    bool GetSmoothTransition() const { return m_smooth_transition; }
    void SetSmoothTransition(bool on) { m_smooth_transition = on; }
    float GetSmoothTransitionDuration() const { return m_smooth_transition_duration; }
    void SetSmoothTransitionDuration(float seconds) { m_smooth_transition_duration = seconds; }
    bool GetAllowInteractiveShadows() const { return m_allow_interactive_shadows; }
    void SetAllowInteractiveShadows(bool allow) { m_allow_interactive_shadows = allow; }

protected:
    /* Draws unless view update mode 1 defers it; queries the device once
     * after the first pass. */
    virtual void UpdateInternal(bool antialias, bool force);
    /* After the first drawing update: falls back from shaded to Gouraud
     * when the device has no Phong lighting. */
    void QueryDeviceCapabilities();
    /* Reads a device's "pixels" answer, "%d,%d" or "%d, %d", into width
     * and height; false unless both numbers are there. */
    static bool ReadPixelSize(char const *text, int &width, int &height);
    /* True for render modes 7 to 10. */
    bool UseStencilProbe() const { return m_render_mode >= 7 && m_render_mode <= 10; }

    bool m_cut_edges_visible = true;
    bool m_cut_faces_visible = true;
    bool m_cutting_planes_exist = false;
    bool m_spriting_mode = true;
    bool m_axis_planes_transparent = true;
    int m_axis_window_size = 125;
    bool m_geometry_changed = true;
    AxisMode m_axis_mode = 0;
    bool m_nav_cube = false;
    bool m_smooth_transition = false;
    float m_smooth_transition_duration = 0.5f;
    bool m_light_follows_camera = true;
    HPoint m_window_color_top{0, 0, 0};
    HPoint m_window_color_bottom{0, 0, 0};
    int m_window_color_range = 100;
    HBaseModel *m_pModel = nullptr;
    TC_Key m_view_key = -1;
    TC_Key m_scene_key = -1;
    TC_Key m_overwrite_key = -1;
    TC_Key m_bbox_geometry_key = -1;
    TC_Key m_windowspace_key = -1;
    TC_Key m_construction_key = -1;
    TC_Key m_cutting_planes_key = -1;
    TC_Key m_cutting_plane_geometry_key = -1;
    TC_Key m_intersection_polylines_key = -1;
    TC_Key m_axis_triad_key = -1;
    TC_Key m_static_geometry_key = -1;
    TC_Key m_include_link_key = -1;
    TC_Key m_lights_key = -1;
    TC_Key m_default_light_key = -1;
    TC_Key m_axis_light_key = -1;
    HRenderMode m_render_mode = 8;
    ViewMode m_view_mode = 2;
    HSelectionSet *m_selection = nullptr;
    HConstantFrameRate *m_frame_rate = nullptr;
    HSharedKey *m_shared_key = nullptr;
    bool m_update_interrupted = false;
    void (*m_event_checker)() = nullptr;
    ViewUpdateMode m_view_update_mode = 0;
    bool m_update_requested = false;
    HStencilProbe *m_stencil_probe = nullptr;
    HDebugZBuffer *m_debug_zbuffer = nullptr;
    float m_idle_start = 0.0f;
    bool m_device_capabilities_queried = false;
    bool m_allow_interactive_shadows = true;
    float m_default_selection_proximity = 0.1f;
    char *m_driver_path = nullptr;
    char *m_driver_type = nullptr;
    char *m_alias = nullptr;
    void *m_window_handle = nullptr;
    void *m_colormap_handle = nullptr;
    void *m_clip_override_handle = nullptr;
    void *m_window_handle_2 = nullptr;
    struct SignalRecord;
    SignalRecord *m_signals = nullptr;  // singly linked, front first
    bool m_signal_list_made = false;
    bool m_backplane_culling_suspended = false;
    bool m_has_objects = false;
    float m_zoom_limit = 0.000001f;
    bool m_suppress_update = false;
    TC_Key m_model_key = -1;  // a detached view's model key
    intptr_t m_view_id = 0;   // 0: detached, not in the table of live views
    /* Projection mode 0 ("none") was asked for: the core's cameras always
     * carry a projection, so the view remembers the empty one itself. */
    bool m_projection_none = false;
    /* One left click on the axis triad: pressed in its square, then moved. */
    bool m_axis_click_started = false;
    bool m_axis_dragged = false;

public:
    /* Numbers the driver paths of all views of the process. */
    static int m_NameCount;

private:
    /* The driver path, driver type and alias from the arguments, as the
     * constructor and RebindView build them. */
    void set_names(char const *alias, char const *driver_type, char const *instance_name);
    /* The window driver options of the open segment. */
    void set_window_options();
    /* The hidden-surface choice of the driver type on the open segment. */
    void set_hidden_surface_choice();
    /* The hidden-surface rendering option of the driver type. */
    char const *hidden_surface_option() const;
    /* Opens the view's scene segment; false for a view without one. */
    bool open_scene() const;
    bool open_view_segment() const;
    /* The rendering options of an off-screen output: hidden line in render
     * modes 4 and 6, else the handler's preferred algorithm, else
     * `fallback`. */
    std::string output_hidden_surface_text(HOutputHandler *handler, char const *fallback);
    /* Output style 1: the scene drawn into an image that the handler
     * writes. */
    HFileOutputResult image_output(char const *file, HOutputHandler *handler, HOutputHandlerOptions *options);

public:
    /* Deletes every selected object of the view's selection set (the
     * model key flushes the model), forgetting their keys and those of
     * everything below a selected segment in the shared-key maps; clears
     * the cutting-planes flag when no cutting plane is left; then marks the
     * geometry changed and updates. Nothing without a selection set. */
    virtual void DeleteSelectionList(bool emit_message = false);
};
