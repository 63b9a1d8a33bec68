/*
 * markup_control.cpp - the markup automation control (markup_control.h):
 * its interfaces, its dispatch table and the messages it sends to the
 * viewer's frame window and to the add-in's panes.
 *
 * The control relies only on the answers of the frame (frame_messages.h)
 * and of the panes; it reads nothing of the add-in itself. Invoke checks
 * every argument before a method runs, so a call with bad arguments sends
 * nothing.
 */
#include "redline/addin/markup_control.h"

#include <new>

#include "platform/nevraview/frame_messages.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

using namespace platform::com;

namespace {

/* The feature bits with the command each switches, in the order
 * EnableFeatures sends them. */
struct FeatureCommand {
    int32_t bit;
    int32_t command;
};
constexpr FeatureCommand kFeatureCommands[] = {
    {nvwMarkupMenuSaveMarkup, 33120},  {nvwMarkupToolBar, 33122},         {nvwMarkupLoadMarkupSilent, 33124},
    {nvwMarkupDisableMarkupTab, 33125}, {nvwMarkupDisableStampTab, 33200},
};

// The whole value must equal one table bit, so a combination such as 3 (bits 1 and 2) matches
// nothing and gives 0. get_EnableFeature and put_EnableFeature turn that 0 into S_FALSE, so no
// table entry may use 0 as its command.
int32_t feature_command(int32_t feature)
{
    for (FeatureCommand const &f : kFeatureCommands)
        if (f.bit == feature)
            return f.command;
    return 0;
}

/* The markup tool of each NVWMarkupOperators value, by value. Moving a
 * component is the add-in's command 33199 (33036 is only a command state
 * of the viewer's own menu). */
constexpr int32_t kOperatorCommands[] = {
    33010, // text with leader
    33009, // text
    33000, // cloud with leader
    33018, // cloud with text
    33077, // cloud
    33006, // line
    33017, // rectangle
    33011, // circle
    33012, // arc
    33008, // spline
    33081, // dimension
    33037, // measure
    33199, // move component
    33183, // image
    33179, // stamp
};
// Guards only the number of entries, 15 for the values 0 to 14. Two swapped rows would still
// compile, so a new operator's command has to go in at the position of its enum value.
static_assert(sizeof kOperatorCommands / sizeof kOperatorCommands[0] == nvwOperatorStamp + 1,
              "one command per markup operator");

/* The commands of the explode queries. */
constexpr int32_t kCommandExplode = 33082;
constexpr int32_t kCommandExplodeState = 33132;
constexpr int32_t kCommandCanExplode = 33133;
constexpr int32_t kCommandSaveAs = 33003;
constexpr int32_t kCommandSaveAll = 33123;
/* The first words of an explode-state query: the explode animation's state
 * or the configuration's. */
constexpr int32_t kExplodeAnimationState = 0;
constexpr int32_t kConfigExplodedState = 10;

/* The text of a BSTR up to its first NUL (a file or review name holds
 * none). */
std::u16string_view name_text(BSTR b)
{
    // The result is a view into b and lives no longer than b does. A string that starts with a NUL
    // gives an empty view, which ShowSaveMarkup takes as no name and AddStamp as nothing to do.
    std::u16string_view text = bstr_view(b);
    size_t const nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

/* ---- Invoke: argument checks, then the method ---- */

bool arg_i4(Variant const &v, int32_t *out)
{
    // Nothing is converted: a VT_I2 holding 5 is refused as much as a string. On failure *out is
    // left unwritten, so callers may declare it without a value but must return before they read
    // it.
    if (v.vt != VT_I4)
        return false;
    *out = v.lVal;
    return true;
}

bool arg_bool(Variant const &v, VARIANT_BOOL *out)
{
    // The raw VARIANT_BOOL goes on unnormalised, because the methods differ in how they read
    // values other than VARIANT_TRUE and VARIANT_FALSE.
    if (v.vt != VT_BOOL)
        return false;
    *out = v.boolVal;
    return true;
}

bool arg_r4(Variant const &v, float *out)
{
    if (v.vt != VT_R4)
        return false;
    *out = v.fltVal;
    return true;
}

bool arg_bstr(Variant const &v, BSTR *out)
{
    // Hands on the pointer held in the variant, not a new string, so the invoke functions below
    // must not free it.
    if (v.vt != VT_BSTR)
        return false;
    *out = v.bstrVal;
    return true;
}

using Control = NevraMarkupControl;

// The invoke functions share one signature so that kMembers can hold them. Each reads args without
// checking how many there are; the count in its table row covers that. They write result only when
// the method has an answer.
HRESULT invoke_get_features(Control *self, Variant const *, Variant *result)
{
    int32_t value = 0;
    HRESULT hr = self->get_EnableFeatures(&value);
    if (succeeded(hr))
        *result = variant_i4(value);
    return hr;
}

HRESULT invoke_put_features(Control *self, Variant const *args, Variant *)
{
    int32_t value;
    return arg_i4(args[0], &value) ? self->put_EnableFeatures(value) : DISP_E_TYPEMISMATCH;
}

HRESULT invoke_put_operator(Control *self, Variant const *args, Variant *)
{
    int32_t op;
    return arg_i4(args[0], &op) ? self->put_ViewOperator(op) : DISP_E_TYPEMISMATCH;
}

HRESULT invoke_comment_count(Control *self, Variant const *, Variant *result)
{
    int32_t count = 0;
    HRESULT hr = self->get_CommentCount(&count);
    if (succeeded(hr))
        *result = variant_i4(count);
    return hr;
}

HRESULT invoke_comment_id(Control *self, Variant const *args, Variant *result)
{
    int32_t index, id = 0;
    if (!arg_i4(args[0], &index))
        return DISP_E_TYPEMISMATCH;
    HRESULT hr = self->get_CommentID(index, &id);
    if (succeeded(hr))
        *result = variant_i4(id);
    return hr;
}

HRESULT invoke_comment_name(Control *self, Variant const *args, Variant *result)
{
    int32_t index;
    if (!arg_i4(args[0], &index))
        return DISP_E_TYPEMISMATCH;
    // get_CommentName leaves name null whenever it fails, so the failure path has no string to
    // release.
    BSTR name = nullptr;
    HRESULT hr = self->get_CommentName(index, &name);
    if (succeeded(hr))
        *result = variant_bstr(name);
    return hr;
}

HRESULT invoke_save_markup(Control *self, Variant const *args, Variant *)
{
    BSTR name;
    VARIANT_BOOL save_as;
    // Arguments are read in declaration order, the name at 0 and the flag at 1, and not last to
    // first as in the rgvarg array of a Windows DISPPARAMS.
    if (!arg_bstr(args[0], &name) || !arg_bool(args[1], &save_as))
        return DISP_E_TYPEMISMATCH;
    return self->ShowSaveMarkup(name, save_as);
}

HRESULT invoke_show_comment(Control *self, Variant const *args, Variant *)
{
    int32_t id;
    return arg_i4(args[0], &id) ? self->ShowComment(id) : DISP_E_TYPEMISMATCH;
}

HRESULT invoke_get_feature(Control *self, Variant const *args, Variant *result)
{
    int32_t feature;
    if (!arg_i4(args[0], &feature))
        return DISP_E_TYPEMISMATCH;
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = self->get_EnableFeature(feature, &value);
    // Tests for S_OK and not succeeded(), because S_FALSE is a success code too. With succeeded()
    // an unknown feature would come back as a plain false; this way result stays unset.
    if (hr == S_OK)
        *result = variant_bool(value != VARIANT_FALSE);
    return hr;
}

HRESULT invoke_put_feature(Control *self, Variant const *args, Variant *)
{
    int32_t feature;
    VARIANT_BOOL value;
    if (!arg_i4(args[0], &feature) || !arg_bool(args[1], &value))
        return DISP_E_TYPEMISMATCH;
    return self->put_EnableFeature(feature, value);
}

HRESULT invoke_get_view_state(Control *self, Variant const *args, Variant *result)
{
    int32_t state;
    if (!arg_i4(args[0], &state))
        return DISP_E_TYPEMISMATCH;
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = self->get_ViewState(state, &value);
    // As in invoke_get_feature, S_FALSE means that there is no state to report, so result is left
    // alone.
    if (hr == S_OK)
        *result = variant_bool(value != VARIANT_FALSE);
    return hr;
}

HRESULT invoke_put_view_state(Control *self, Variant const *args, Variant *)
{
    int32_t state;
    VARIANT_BOOL value;
    if (!arg_i4(args[0], &state) || !arg_bool(args[1], &value))
        return DISP_E_TYPEMISMATCH;
    return self->put_ViewState(state, value);
}

HRESULT invoke_can_explode(Control *self, Variant const *, Variant *result)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = self->get_CanExplode(&value);
    // Here S_FALSE does carry an answer, since get_CanExplode then stores VARIANT_FALSE, so any
    // success code fills result.
    if (succeeded(hr))
        *result = variant_bool(value != VARIANT_FALSE);
    return hr;
}

HRESULT invoke_add_stamp(Control *self, Variant const *args, Variant *)
{
    BSTR file;
    float x, y, width, height;
    if (!arg_bstr(args[0], &file) || !arg_r4(args[1], &x) || !arg_r4(args[2], &y) || !arg_r4(args[3], &width) ||
        !arg_r4(args[4], &height))
        return DISP_E_TYPEMISMATCH;
    return self->AddStamp(file, x, y, width, height);
}

// Serves both GetIDsOfNames and Invoke. A property that can be read and written has two rows with
// one id, told apart by the flag. The number is the argument count and includes the new value of a
// put: EnableFeature takes 1 to read (the feature) and 2 to write (feature and value). It must
// cover the highest args index its function reads.
constexpr DispatchMember<Control> kMembers[] = {
    {u"EnableFeatures", kDispidEnableFeatures, DISPATCH_PROPERTYGET, 0, invoke_get_features},
    {u"EnableFeatures", kDispidEnableFeatures, DISPATCH_PROPERTYPUT, 1, invoke_put_features},
    {u"ViewOperator", kDispidViewOperator, DISPATCH_PROPERTYPUT, 1, invoke_put_operator},
    {u"CommentCount", kDispidCommentCount, DISPATCH_PROPERTYGET, 0, invoke_comment_count},
    {u"CommentID", kDispidCommentID, DISPATCH_PROPERTYGET, 1, invoke_comment_id},
    {u"CommentName", kDispidCommentName, DISPATCH_PROPERTYGET, 1, invoke_comment_name},
    {u"ShowSaveMarkup", kDispidShowSaveMarkup, DISPATCH_METHOD, 2, invoke_save_markup},
    {u"ShowComment", kDispidShowComment, DISPATCH_METHOD, 1, invoke_show_comment},
    {u"EnableFeature", kDispidEnableFeature, DISPATCH_PROPERTYGET, 1, invoke_get_feature},
    {u"EnableFeature", kDispidEnableFeature, DISPATCH_PROPERTYPUT, 2, invoke_put_feature},
    {u"ViewState", kDispidViewState, DISPATCH_PROPERTYGET, 1, invoke_get_view_state},
    {u"ViewState", kDispidViewState, DISPATCH_PROPERTYPUT, 2, invoke_put_view_state},
    {u"CanExplode", kDispidCanExplode, DISPATCH_PROPERTYGET, 0, invoke_can_explode},
    {u"AddStamp", kDispidAddStamp, DISPATCH_METHOD, 5, invoke_add_stamp},
};

} // namespace

NevraMarkupControl::NevraMarkupControl(void *module) : mModule(module) {}

HRESULT NevraMarkupControl::QueryInterface(const Guid &iid, void **out)
{
    // The interface types and the ids are parallel lists and must stay in the same order. The
    // class has several interface bases, so each id has to be answered with the pointer of its own
    // base.
    return answer_interface<INevraMarkupControl, IDispatch, INevraAddinControl, ISupportErrorInfo>(
        this, iid, out, IID_INevraMarkupControl, IID_IDispatch, IID_INevraAddinControl, IID_ISupportErrorInfo);
}

HRESULT NevraMarkupControl::SetMainFrame(int32_t inValue)
{
    // Only stores the handle. Feature flags put earlier are not sent to the new frame, so a host
    // that wants them there puts them after this call.
    mFrame = static_cast<platform::Handle>(inValue);
    return S_OK;
}

HRESULT NevraMarkupControl::GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids)
{
    return dispatch_ids_of_names(kMembers, names, count, ids);
}

HRESULT NevraMarkupControl::Invoke(int32_t id, uint16_t flags, const Variant *args, uint32_t argc, Variant *result)
{
    return dispatch_invoke(kMembers, this, id, flags, args, argc, result);
}

HRESULT NevraMarkupControl::InterfaceSupportsErrorInfo(const Guid &iid)
{
    return iid == IID_INevraMarkupControl ? S_OK : S_FALSE;
}

int32_t NevraMarkupControl::OperatorCommand(int32_t op)
{
    // Both bounds are checked before the table is indexed: 14 gives 33179, while -1 and 15 give 0,
    // which put_ViewOperator takes as no command.
    return op >= 0 && op <= nvwOperatorStamp ? kOperatorCommands[op] : 0;
}

/* ---- what the control asks the frame ---- */

int32_t NevraMarkupControl::MapCommandId(int32_t id)
{
    // The query is both question and answer: the frame overwrites command in place. It can live on
    // the stack because send_message returns only after the message has been handled.
    nevraview::AddInCommandQuery query;
    query.module = mModule;
    query.command = id;
    platform::ui::send_message(mFrame, nevraview::kMsgAddInCommandNumber, 0, reinterpret_cast<intptr_t>(&query));
    return query.command;
}

bool NevraMarkupControl::IsMarkupReady()
{
    // Starts at 0, so a frame that does not answer counts as not ready.
    int32_t ready = 0;
    platform::ui::send_message(mFrame, nevraview::kMsgAddInReady, 0, reinterpret_cast<intptr_t>(&ready));
    return ready != 0;
}

ViewerAddIn *NevraMarkupControl::FindAddInObject()
{
    // The pointer is asked for anew on each call and not kept in the control, so no stale add-in
    // object is held between calls.
    nevraview::AddInQuery query;
    query.module = mModule;
    platform::ui::send_message(mFrame, nevraview::kMsgFindAddIn, 0, reinterpret_cast<intptr_t>(&query));
    return query.addin;
}

intptr_t NevraMarkupControl::SendCommand(int32_t id, intptr_t parameter)
{
    // Each command costs two messages, one to map the id and one to run it. The cast through
    // uint32_t keeps a negative number from being sign-extended in a 64-bit parameter: -1 goes out
    // as 0xFFFFFFFF.
    uintptr_t const number = static_cast<uint32_t>(MapCommandId(id));
    return platform::ui::send_message(mFrame, platform::ui::kMsgCommand, number, parameter);
}

VARIANT_BOOL NevraMarkupControl::QueryExplodeState()
{
    // The first word says which state is wanted and the second receives the answer; left at 0, it
    // reads as not exploded. Readiness is not checked here, so callers do that first.
    int32_t query[2] = {kExplodeAnimationState, 0};
    SendCommand(kCommandExplodeState, reinterpret_cast<intptr_t>(query));
    return query[1] != 0 ? VARIANT_TRUE : VARIANT_FALSE;
}

bool NevraMarkupControl::QueryCanExplode()
{
    // The answer is one byte, unlike the two words of the explode-state query, and an unanswered
    // query reads as no.
    uint8_t can = 0;
    SendCommand(kCommandCanExplode, reinterpret_cast<intptr_t>(&can));
    return can != 0;
}

/* ---- INevraMarkupControl ---- */

HRESULT NevraMarkupControl::get_EnableFeatures(int32_t *Val)
{
    if (!Val)
        return E_POINTER;
    *Val = mFeatures;
    return S_OK;
}

HRESULT NevraMarkupControl::put_EnableFeatures(int32_t Val)
{
    // Stored whole, including bits that have no command, so a later get returns exactly Val. With
    // Val 5 the loop sends 1, 0, 1, 0, 0 to the five commands in table order.
    mFeatures = Val;
    for (FeatureCommand const &f : kFeatureCommands)
        SendCommand(f.command, (Val & f.bit) != 0 ? 1 : 0);
    return S_OK;
}

HRESULT NevraMarkupControl::put_ViewOperator(int32_t Operator)
{
    int32_t const command = OperatorCommand(Operator);
    // The table look-up comes first, so an unknown operator costs no message. Both cases answer
    // S_OK, so the host cannot tell from the result whether a tool started.
    if (command == 0 || !IsMarkupReady())
        return S_OK;
    // Only the low 16 bits of the mapped number go on, where SendCommand passes all 32: 0x1234A
    // would become 0x234A.
    uintptr_t const number = static_cast<uint32_t>(MapCommandId(command)) & 0xFFFFu;
    platform::ui::send_message(mFrame, platform::ui::kMsgCommand, number, 0);
    return S_OK;
}

HRESULT NevraMarkupControl::get_CommentCount(int32_t *Count)
{
    if (!Count)
        return E_POINTER;
    *Count = 0;
    // The pane writes the number straight through Count, which keeps its 0 if no pane answers.
    if (IsMarkupReady())
        platform::ui::send_message(MarkupReviewPaneWindow(FindAddInObject()), kMsgReviewCommentCount, 0,
                                   reinterpret_cast<intptr_t>(Count));
    return S_OK;
}

HRESULT NevraMarkupControl::get_CommentID(int32_t CommentIndex, int32_t *ID)
{
    if (!ID)
        return E_POINTER;
    *ID = 0;
    // The index is not range-checked here; -1 reaches the pane as 4294967295. An index the pane
    // leaves unanswered gives ID 0 with S_OK.
    if (IsMarkupReady())
        platform::ui::send_message(MarkupReviewPaneWindow(FindAddInObject()), kMsgReviewCommentID,
                                   static_cast<uintptr_t>(static_cast<uint32_t>(CommentIndex)),
                                   reinterpret_cast<intptr_t>(ID));
    return S_OK;
}

HRESULT NevraMarkupControl::get_CommentName(int32_t CommentIndex, BSTR *Name)
{
    if (!Name)
        return E_POINTER;
    *Name = nullptr;
    // The pane is given the address of this Bstr object, not of its characters, so its handler
    // must treat the parameter as a Bstr pointer. The empty string is what the host gets if
    // nothing replaces it.
    Bstr name(bstr_alloc(u"", 0));
    if (!name.get())
        return E_OUTOFMEMORY;
    if (IsMarkupReady())
        platform::ui::send_message(MarkupReviewPaneWindow(FindAddInObject()), kMsgReviewCommentName,
                                   static_cast<uintptr_t>(static_cast<uint32_t>(CommentIndex)),
                                   reinterpret_cast<intptr_t>(&name));
    // The host needs a string of its own, since name goes away with this function. *Name is set
    // only once the copy exists, so it stays null on failure.
    BSTR copy = bstr_alloc(name.get(), name.length());
    if (!copy)
        return E_OUTOFMEMORY;
    *Name = copy;
    return S_OK;
}

HRESULT NevraMarkupControl::ShowSaveMarkup(BSTR SaveName, VARIANT_BOOL SaveAs)
{
    if (!IsMarkupReady())
        return S_OK;
    int32_t command = kCommandSaveAll;
    // Stays null for a save-as, where SaveName is ignored, and for an empty name. A name is
    // allocated on the heap because the posted command is handled after this function has
    // returned.
    EString *target = nullptr;
    if (SaveAs != VARIANT_FALSE) {
        command = kCommandSaveAs;
    } else if (!name_text(SaveName).empty()) {
        // The save takes the name over and frees it when it has run. The
        // name is a file's, whose bytes need not be UTF-8: it goes on as
        // those bytes.
        try {
            target = new EString(bstr_to_name(SaveName));
        } catch (std::bad_alloc const &) {
            return E_OUTOFMEMORY;
        }
    }
    // SendCommand cannot be used, as it waits for the command to finish. Only the mapping of the
    // id is synchronous; the save itself is posted.
    uintptr_t const number = static_cast<uint32_t>(MapCommandId(command));
    // Ownership of target passes with a successful post, after which it must not be touched here.
    // On failure it is still ours; deleting a null target does nothing.
    if (platform::ui::post_message(mFrame, platform::ui::kMsgCommand, number, reinterpret_cast<intptr_t>(target)) !=
        platform::Status::Ok)
        delete target; // nobody will run the save
    return S_OK;
}

HRESULT NevraMarkupControl::ShowComment(int32_t CommentID)
{
    // The id itself travels as the parameter and no reply is read, so S_OK does not say that the
    // comment was found.
    if (IsMarkupReady())
        platform::ui::send_message(MarkupReviewPaneWindow(FindAddInObject()), kMsgReviewShowComment, 0,
                                   static_cast<intptr_t>(CommentID));
    return S_OK;
}

HRESULT NevraMarkupControl::get_EnableFeature(int32_t Feature, VARIANT_BOOL *newVal)
{
    if (!newVal)
        return E_POINTER;
    if (feature_command(Feature) == 0)
        return S_FALSE;
    *newVal = (mFeatures & Feature) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT NevraMarkupControl::put_EnableFeature(int32_t Feature, VARIANT_BOOL newVal)
{
    int32_t const command = feature_command(Feature);
    if (command == 0)
        return S_FALSE;
    // VARIANT_TRUE is -1, so a host that passes 1 switches the feature off here, whereas
    // put_ViewState takes any nonzero value as true.
    bool const on = newVal == VARIANT_TRUE;
    // feature_command has accepted Feature as a single known bit, so the other flags survive:
    // clearing 4 in 5 leaves 1.
    mFeatures = on ? (mFeatures | Feature) : (mFeatures & ~Feature);
    SendCommand(command, on ? 1 : 0);
    return S_OK;
}

HRESULT NevraMarkupControl::get_ViewState(int32_t State, VARIANT_BOOL *retval)
{
    if (!retval)
        return E_POINTER;
    // On S_FALSE *retval is not written, so a caller must check the result before it reads the
    // value.
    if (State != nvwMarkupExplode || !IsMarkupReady())
        return S_FALSE;
    *retval = QueryExplodeState();
    return S_OK;
}

HRESULT NevraMarkupControl::put_ViewState(int32_t State, VARIANT_BOOL newVal)
{
    // The order matters: the state test costs no message, and the document is asked whether it can
    // explode only once the add-in is ready.
    if (State != nvwMarkupExplode || !IsMarkupReady() || !QueryCanExplode())
        return S_FALSE;
    bool const wanted = newVal != VARIANT_FALSE;
    bool const exploded = QueryExplodeState() != VARIANT_FALSE;
    // The same command with the same parameter both explodes and collapses, so it is sent only
    // when the current state differs. Sent regardless, it would undo a state that is already
    // right.
    if (wanted != exploded)
        SendCommand(kCommandExplode, 0);
    return S_OK;
}

HRESULT NevraMarkupControl::get_CanExplode(VARIANT_BOOL *retval)
{
    if (!retval)
        return E_POINTER;
    // VARIANT_FALSE can come back two ways: with S_OK when the document can explode but its
    // configuration is not exploded, and with S_FALSE when the question does not apply. Only the
    // HRESULT tells them apart.
    if (IsMarkupReady() && QueryCanExplode()) {
        int32_t query[2] = {kConfigExplodedState, 0};
        SendCommand(kCommandExplodeState, reinterpret_cast<intptr_t>(query));
        *retval = query[1] != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    *retval = VARIANT_FALSE;
    return S_FALSE;
}

HRESULT NevraMarkupControl::AddStamp(BSTR Filename, float X, float Y, float Width, float Height)
{
    if (name_text(Filename).empty() || !IsMarkupReady())
        return S_OK;
    // Lives on the stack, which works because the message is sent and not posted; the pane must
    // copy whatever it needs beyond the call. The path is built before anything is sent, so
    // running out of memory there leaves the pane untouched.
    StampRequest request;
    try {
        // A file's name, whose bytes need not be UTF-8: it goes on as
        // those bytes.
        request.path = EString(bstr_to_name(Filename));
    } catch (std::bad_alloc const &) {
        return E_OUTOFMEMORY;
    }
    request.x = X;
    request.y = Y;
    request.height = Height;
    request.width = Width;
    // The reply is not read, so S_OK means that the request was made, not that a stamp was placed.
    platform::ui::send_message(MarkupStampPaneWindow(FindAddInObject()), kMsgStampAdd, 0,
                               reinterpret_cast<intptr_t>(&request));
    return S_OK;
}
