/*
 * markup_control.h - the markup automation control NevraMarkupControl: what
 * a host that embeds the viewer creates (class ids CLSID_NevraMarkupControl
 * and CLSID_NevraNonVersionSpecificMarkupControl, type library
 * NevraViewMarkup 8.0) to drive markup from outside.
 *
 * The host hands the control the viewer's frame window through
 * INevraAddinControl::SetMainFrame and then calls the dual interface
 * INevraMarkupControl, directly or through IDispatch::Invoke. The control
 * keeps almost no state: each call becomes a message to the frame window
 * (frame_messages.h), addressed with the frame's number for the add-in
 * command, or a private message to the review tree pane or the stamp pane
 * of the add-in object the frame names. The add-in then does the work as
 * for the same menu command.
 *
 * A file's name handed to the control (SaveName, Filename) is any bytes:
 * those that are not UTF-8 come as platform::com::bstr_from_name carries
 * them, and reach the file as the very bytes.
 *
 * Apartment-threaded: every call comes on the thread that made the
 * control, the viewer's GUI thread. All messages are sent synchronously
 * except ShowSaveMarkup's, which is posted.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/base/handle_table.h"
#include "platform/com/automation.h"
#include "platform/com/nevra_ids.h"
#include "redline/addin/pane_messages.h"

class ViewerAddIn;

constexpr platform::com::Guid IID_INevraAddinControl =
    platform::com::guid_of("8152A192-D4C3-4324-971E-EB80C36C3404");
constexpr platform::com::Guid IID_INevraMarkupControl =
    platform::com::guid_of("2C63557E-9723-4436-A9A0-CD058A82B3AD");

/* The markup tools ViewOperator starts. */
enum NVWMarkupOperators : int32_t {
    nvwOperatorMarkupTextWithLeader = 0,
    nvwOperatorMarkupText = 1,
    nvwOperatorMarkupCloudWithLeader = 2,
    nvwOperatorMarkupCloudWithText = 3,
    nvwOperatorMarkupCloud = 4,
    nvwOperatorMarkupLine = 5,
    nvwOperatorMarkupRectangle = 6,
    nvwOperatorMarkupCircle = 7,
    nvwOperatorMarkupArc = 8,
    nvwOperatorMarkupSpline = 9,
    nvwOperatorMarkupDimension = 10,
    nvwOperatorMeasure = 11,
    nvwOperatorMoveComponent = 12,
    nvwOperatorMarkupImage = 13,
    nvwOperatorStamp = 14,
};

/* The feature bits of EnableFeatures and EnableFeature. */
enum NVWMarkupEnableFeatures : int32_t {
    nvwMarkupMenuSaveMarkup = 1,
    nvwMarkupToolBar = 2,
    nvwMarkupLoadMarkupSilent = 4,
    nvwMarkupDisableMarkupTab = 8,
    nvwMarkupDisableStampTab = 16,
};

/* The view states of ViewState. */
enum NVWMarkupViewState : int32_t {
    nvwMarkupExplode = 1,
};

/* Dispatch ids of INevraMarkupControl (SetMainFrame's, 50, is that of the
 * type library's INevraAddinControl, which has no IDispatch). */
enum MarkupControlDispid : int32_t {
    kDispidEnableFeatures = 1,
    kDispidViewOperator = 2,
    kDispidCommentCount = 4,
    kDispidCommentID = 5,
    kDispidCommentName = 6,
    kDispidShowSaveMarkup = 7,
    kDispidShowComment = 8,
    kDispidEnableFeature = 9,
    kDispidViewState = 10,
    kDispidCanExplode = 11,
    kDispidAddStamp = 12,
    kDispidSetMainFrame = 50,
};


class INevraAddinControl : public platform::com::IUnknown {
public:
    /* Stores inValue as the frame window every later call talks to; S_OK. */
    virtual platform::com::HRESULT SetMainFrame(int32_t inValue) = 0;
};

/* Every out pointer must be valid: a null one answers E_POINTER. "Ready"
 * below means the frame answers that the markup add-in can take requests
 * (a document is open); a call that needs it and finds the add-in not
 * ready answers S_OK with its out values at 0 and sends nothing, unless
 * its comment says otherwise. */
class INevraMarkupControl : public platform::com::IDispatch {
public:
    /* The stored feature flags (NVWMarkupEnableFeatures bits); no message. */
    virtual platform::com::HRESULT get_EnableFeatures(int32_t *Val) = 0;
    /* Stores the flags and, ready or not, sends the five feature commands
     * (save menu 33120, toolbar 33122, silent loading 33124, markup tab
     * disabled 33125, stamp tab disabled 33200) in that order, each with
     * parameter 1 when its bit is set and 0 when not. */
    virtual platform::com::HRESULT put_EnableFeatures(int32_t Val) = 0;
    /* Needs ready: starts the markup tool of operator (its command with
     * parameter 0); a value outside NVWMarkupOperators sends nothing. */
    virtual platform::com::HRESULT put_ViewOperator(int32_t Operator) = 0;
    /* Needs ready: the number of comments the review tree shows. */
    virtual platform::com::HRESULT get_CommentCount(int32_t *Count) = 0;
    /* Needs ready: the key of the comment at CommentIndex. */
    virtual platform::com::HRESULT get_CommentID(int32_t CommentIndex, int32_t *ID) = 0;
    /* A new string in *Name: empty, or when ready the name of the comment at
     * CommentIndex; E_OUTOFMEMORY when a string cannot be made. */
    virtual platform::com::HRESULT get_CommentName(int32_t CommentIndex, platform::com::BSTR *Name) = 0;
    /* Needs ready: saves markup. Empty SaveName: asks for a name (33003)
     * when SaveAs, else saves every review under the default name (33123
     * with 0); with a name, SaveAs asks for a name (33003), else 33123
     * saves under it. Posted: the save runs after the call returns, and
     * takes over the name it is given. */
    virtual platform::com::HRESULT ShowSaveMarkup(platform::com::BSTR SaveName,
                                                  platform::com::VARIANT_BOOL SaveAs) = 0;
    /* Needs ready: the review tree shows comment CommentID. */
    virtual platform::com::HRESULT ShowComment(int32_t CommentID) = 0;
    /* Whether the single feature bit is set in the stored flags; S_FALSE,
     * *newVal untouched, for any other value. No message. */
    virtual platform::com::HRESULT get_EnableFeature(int32_t Feature, platform::com::VARIANT_BOOL *newVal) = 0;
    /* Sets or clears the single feature bit (set exactly for VARIANT_TRUE)
     * and sends its command with 1 (VARIANT_TRUE) or 0, ready or not;
     * S_FALSE, nothing sent, for any other value. */
    virtual platform::com::HRESULT put_EnableFeature(int32_t Feature, platform::com::VARIANT_BOOL newVal) = 0;
    /* Whether the model shows exploded (nvwMarkupExplode only); S_FALSE
     * unless ready and State is nvwMarkupExplode. */
    virtual platform::com::HRESULT get_ViewState(int32_t State, platform::com::VARIANT_BOOL *retval) = 0;
    /* Explodes or collapses the model (33082) when newVal differs from its
     * state; S_FALSE unless ready, State is nvwMarkupExplode and the
     * document can explode. */
    virtual platform::com::HRESULT put_ViewState(int32_t State, platform::com::VARIANT_BOOL newVal) = 0;
    /* Whether the document can explode and its configuration is exploded;
     * VARIANT_FALSE with S_FALSE when not ready or not an assembly. */
    virtual platform::com::HRESULT get_CanExplode(platform::com::VARIANT_BOOL *retval) = 0;
    /* Needs ready and a non-empty Filename: places the stamp image at (X,
     * Y) with that size through the stamp pane; E_OUTOFMEMORY when the name
     * cannot be copied. */
    virtual platform::com::HRESULT AddStamp(platform::com::BSTR Filename, float X, float Y, float Width,
                                            float Height) = 0;
};

/* The windows of the review tree pane and of the stamp pane of the add-in
 * object the frame answered for the control's module; 0 when addin is null
 * or has no such pane. Defined with the add-in object
 * (markup_control_server.cpp). */
platform::Handle MarkupReviewPaneWindow(ViewerAddIn *addin);
platform::Handle MarkupStampPaneWindow(ViewerAddIn *addin);

class REDLINE_EXPORT NevraMarkupControl : public INevraAddinControl,
                                          public INevraMarkupControl,
                                          public platform::com::ISupportErrorInfo {
public:
    /* A control of the add-in whose library was loaded under module (what
     * identifies the add-in to the frame); no frame window yet, no feature
     * flags. */
    explicit NevraMarkupControl(void *module);

    platform::com::HRESULT QueryInterface(const platform::com::Guid &iid, void **out) override;

    platform::com::HRESULT SetMainFrame(int32_t inValue) override;

    platform::com::HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids) override;
    /* Checks the argument count and every argument's type (VT_I4 for long
     * and enumeration arguments, VT_BOOL, VT_R4, VT_BSTR; no conversion)
     * before anything is sent: DISP_E_MEMBERNOTFOUND for an id or flag the
     * interface lacks, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH. */
    platform::com::HRESULT Invoke(int32_t id, uint16_t flags, const platform::com::Variant *args, uint32_t argc,
                                  platform::com::Variant *result) override;

    platform::com::HRESULT get_EnableFeatures(int32_t *Val) override;
    platform::com::HRESULT put_EnableFeatures(int32_t Val) override;
    platform::com::HRESULT put_ViewOperator(int32_t Operator) override;
    platform::com::HRESULT get_CommentCount(int32_t *Count) override;
    platform::com::HRESULT get_CommentID(int32_t CommentIndex, int32_t *ID) override;
    platform::com::HRESULT get_CommentName(int32_t CommentIndex, platform::com::BSTR *Name) override;
    platform::com::HRESULT ShowSaveMarkup(platform::com::BSTR SaveName, platform::com::VARIANT_BOOL SaveAs) override;
    platform::com::HRESULT ShowComment(int32_t CommentID) override;
    platform::com::HRESULT get_EnableFeature(int32_t Feature, platform::com::VARIANT_BOOL *newVal) override;
    platform::com::HRESULT put_EnableFeature(int32_t Feature, platform::com::VARIANT_BOOL newVal) override;
    platform::com::HRESULT get_ViewState(int32_t State, platform::com::VARIANT_BOOL *retval) override;
    platform::com::HRESULT put_ViewState(int32_t State, platform::com::VARIANT_BOOL newVal) override;
    platform::com::HRESULT get_CanExplode(platform::com::VARIANT_BOOL *retval) override;
    platform::com::HRESULT AddStamp(platform::com::BSTR Filename, float X, float Y, float Width,
                                    float Height) override;

    /* S_OK for IID_INevraMarkupControl, S_FALSE for every other interface. */
    platform::com::HRESULT InterfaceSupportsErrorInfo(const platform::com::Guid &iid) override;

    /* The add-in command that ViewOperator sends for op, 0 for a value
     * outside NVWMarkupOperators. */
    static int32_t OperatorCommand(int32_t op);

private:
    /* The frame's number for the add-in's command id (the id itself when
     * the frame leaves it). */
    int32_t MapCommandId(int32_t id);
    /* Whether the frame answers that the markup add-in can take requests. */
    bool IsMarkupReady();
    /* The add-in object of the control's module, null when none. */
    ViewerAddIn *FindAddInObject();
    platform::com::VARIANT_BOOL QueryExplodeState();
    bool QueryCanExplode();
    /* The frame's command message for add-in command id with parameter. */
    intptr_t SendCommand(int32_t id, intptr_t parameter);

    platform::Handle mFrame = platform::kNullHandle;
    int32_t mFeatures = 0;
    void *mModule;
};

/* Makes a control of this library (the class factory's routine for both
 * class ids) and answers its interface iid. */
platform::com::HRESULT CreateMarkupControl(const platform::com::Guid &iid, void **out);
