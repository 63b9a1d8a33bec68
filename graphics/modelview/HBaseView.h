/*
 * HBaseView.h - a window's view of a model: the operations of the view that
 * the static routines of the layer (HUtility) call.
 *
 * A view names its segments by key (the driver's view segment, the scene
 * below it, the model segment the scene includes), carries a render mode,
 * the duration of its smooth camera transitions and, optionally, a
 * constant-frame-rate object. Update, ForceUpdate and CameraPositionChanged
 * are virtual so that a view type decides what redrawing means.
 */
#pragma once

#include "graphics/modelview/HCamera.h"
#include "graphics/modelview/HEventListener.h"
#include "graphics/modelview/HIOManager.h"
#include "tolvar.h"

class HBaseModel;
class HConstantFrameRate;
struct HSharedKey;

/* A view is a listener of all three kinds; a model's event manager removes
 * it from the update listeners before it goes. */
class TOLVAR_EXPORT HBaseView : public HUpdateListener, public HMouseListener, public HObjectManipulationListener {
public:
    /* A view with no segments yet (every key -1), render mode 0, smooth
     * transitions of 0.5 s and no constant-frame-rate object. */
    HBaseView();
    virtual ~HBaseView();

    HBaseView(HBaseView const &) = delete;
    HBaseView &operator=(HBaseView const &) = delete;

    /* Redraws the view's display. */
    virtual void Update();
    /* Redraws at once, whatever the update mode defers. */
    virtual void ForceUpdate();
    /* Announces that the camera moved; the arguments are not used. */
    virtual void CameraPositionChanged(bool emit_message, bool smooth_transition);

    TC_Key GetViewKey() const { return m_view_key; }
    void SetViewKey(TC_Key key) { m_view_key = key; }
    TC_Key GetSceneKey() const { return m_scene_key; }
    void SetSceneKey(TC_Key key) { m_scene_key = key; }
    int GetRenderMode() const { return m_render_mode; }
    float GetSmoothTransitionDuration() const { return m_smooth_transition_duration; }
    void SetSmoothTransitionDuration(float seconds) { m_smooth_transition_duration = seconds; }
    /* The view's constant-frame-rate object, which it does not own; null when
     * none is set. */
    HConstantFrameRate *GetConstantFrameRateObject() const { return m_frame_rate; }
    void SetConstantFrameRateObject(HConstantFrameRate *control) { m_frame_rate = control; }

protected:
    TC_Key m_view_key = -1;
    TC_Key m_scene_key = -1;
    int m_render_mode = 0;
    float m_smooth_transition_duration = 0.5f;
    HConstantFrameRate *m_frame_rate = nullptr;

public:
    /* The key of the model segment the scene includes; -1 when none. */
    TC_Key GetModelKey() const { return m_model_key; }
    void SetModelKey(TC_Key key) { m_model_key = key; }

protected:
    TC_Key m_model_key = -1;

public:
    /* The model the view shows, which it does not own; null when none. */
    HBaseModel *GetModel() const { return m_pModel; }
    /* Reads file into the model with handler (by the handler's input
     * style), the options' view becoming this view. */
    virtual HFileInputResult FileInput(char const *file, HInputHandler *handler, HInputHandlerOptions *options);
    /* Writes the model with handler by its output style. */
    virtual HFileOutputResult FileOutput(char const *file, HOutputHandler *handler,
                                         HOutputHandlerOptions *options);
    /* The camera of the scene segment; nothing without a scene. */
    virtual void SetCamera(HCamera camera);
    virtual void GetCamera(HCamera *camera);

    /* Starts a new shared-key record, destroying the former one with its
     * maps. */
    virtual void StartSharedKey();
    HSharedKey *GetSharedKey() const { return m_pSharedKey; }

protected:
    HBaseModel *m_pModel = nullptr;
    HSharedKey *m_pSharedKey = nullptr;
};
