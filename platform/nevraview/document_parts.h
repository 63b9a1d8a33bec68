/*
 * document_parts.h - the parts of a document that tools and add-ins work
 * with besides its model and view: the selection manager, the overlay
 * command manager of the document's user interface; the animation
 * objects of a view are in animation.h.
 *
 * The selection manager keeps the keys of the selected scene items of one
 * document. The overlay command manager owns the small commands an add-in
 * hands to a document's view (overlay buttons), each under a number.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/manager/EDbImage.h"
#include "platform/base/export.h"
#include "platform/nevraview/animation.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "tolvar.h"

class EDocument;
class ESel_Component_Selector;

/* The selected items of one document: selected segment keys and the
 * component selector (component_selection.h), made on first use for the
 * document the manager was bound to. */
class PLATFORM_EXPORT ESelSelectionMgr {
public:
    ESelSelectionMgr();
    ESelSelectionMgr(const ESelSelectionMgr &) = delete;
    ESelSelectionMgr &operator=(const ESelSelectionMgr &) = delete;
    virtual ~ESelSelectionMgr();

    /* The document whose components the selector picks (EDocument binds
     * its own manager). */
    void SetDocument(EDocument *document) { mDocument = document; }
    /* Adds key to the selection (once). */
    virtual void Select(TC_Key key);
    /* Empties the selection: the keys and the selected components. */
    virtual void ClearAllSelections();
    std::vector<TC_Key> const &Selected() const { return mSelected; }
    /* The document's component selector (never null). */
    ESel_Component_Selector *GetComponentSelector();
    /* Empties the hovered items of every selector; whether there were
     * any. */
    bool ClearHoverItems();

private:
    std::vector<TC_Key> mSelected;
    EDocument *mDocument = nullptr;
    std::unique_ptr<ESel_Component_Selector> mComponents;
};

/* A command of a document's user interface (an overlay button of the
 * view). Whoever hands one to EDocUI_Cmd_Mgr gives it away. */
class PLATFORM_EXPORT EDocUICommand {
public:
    EDocUICommand() = default;
    EDocUICommand(const EDocUICommand &) = delete;
    EDocUICommand &operator=(const EDocUICommand &) = delete;
    virtual ~EDocUICommand() = default;
};

/* An overlay button of a document's view: a command number, the document,
 * an optional parent button, and the pictures shown for its states (not
 * owned; the button that sets them keeps them alive). A subclass answers
 * the click and the two state queries. */
class PLATFORM_EXPORT EDocUI_Cmd : public EDocUICommand {
public:
    EDocUI_Cmd(EDocument *document, int32_t id, EDocUI_Cmd *parent)
        : mDocument(document), mId(id), mParent(parent)
    {
    }

    EDocument *GetDocument() const { return mDocument; }
    int32_t GetId() const { return mId; }
    EDocUI_Cmd *GetParent() const { return mParent; }

    /* The button was clicked. The base does nothing. */
    virtual void OnClick() {}
    /* The number of the menu the button opens; -1 for none (the base). */
    virtual int32_t GetMenuId() { return -1; }
    /* Whether the button can be clicked; the base answers true. */
    virtual bool IsEnabled() { return true; }
    /* Whether the button shows as pressed; the base answers false. */
    virtual bool IsSelected() { return false; }

    void BaseImage(EDbImage *image) { mBase = image; }
    void DisabledImage(EDbImage *image) { mDisabled = image; }
    void HoverImage(EDbImage *image) { mHover = image; }
    void SelectedImage(EDbImage *image) { mSelected = image; }
    EDbImage *GetBaseImage() const { return mBase; }
    EDbImage *GetDisabledImage() const { return mDisabled; }
    EDbImage *GetHoverImage() const { return mHover; }
    EDbImage *GetSelectedImage() const { return mSelected; }
    /* The picture the button shows now: disabled, else selected, else
     * (with the pointer over it) hover, else base; null when that one is
     * not set. */
    EDbImage *GetShownImage(bool hovered);

private:
    EDocument *mDocument;
    int32_t mId;
    EDocUI_Cmd *mParent;
    EDbImage *mBase = nullptr;
    EDbImage *mDisabled = nullptr;
    EDbImage *mHover = nullptr;
    EDbImage *mSelected = nullptr;
};

/* The overlay commands of one document, by number. Owns them. */
class PLATFORM_EXPORT EDocUI_Cmd_Mgr {
public:
    EDocUI_Cmd_Mgr() = default;
    EDocUI_Cmd_Mgr(const EDocUI_Cmd_Mgr &) = delete;
    EDocUI_Cmd_Mgr &operator=(const EDocUI_Cmd_Mgr &) = delete;
    virtual ~EDocUI_Cmd_Mgr() = default;

    /* Keeps command under id, replacing (and destroying) one kept there
     * before. A null command removes the one kept under id. */
    virtual void AddCommand(int32_t id, EDocUICommand *command);
    /* The command kept under id, or null. */
    EDocUICommand *GetCommand(int32_t id) const;
    size_t Count() const { return mCommands.size(); }
    /* The numbers commands are kept under, in increasing order. */
    std::vector<int32_t> Ids() const;
    /* A click on the overlay button kept under id: an enabled button
     * (EDocUI_Cmd::IsEnabled) gets OnClick. False, and nothing happens,
     * when no button is kept there or it is disabled. */
    bool ClickCommand(int32_t id);
    /* Destroys every command, highest number first. */
    void Clear();

private:
    std::map<int32_t, std::unique_ptr<EDocUICommand>> mCommands;
};

/* The pointer shapes that handlers of a document ask the view for, each
 * under an owner key (the handler or its record). The one set last by an
 * owner that has not cleared it is shown; with none, the current
 * operator's cursor is (nevraview::ShownCursor). */
class PLATFORM_EXPORT EDocUI_MouseCursor_Mgr {
public:
    EDocUI_MouseCursor_Mgr() = default;
    EDocUI_MouseCursor_Mgr(const EDocUI_MouseCursor_Mgr &) = delete;
    EDocUI_MouseCursor_Mgr &operator=(const EDocUI_MouseCursor_Mgr &) = delete;
    virtual ~EDocUI_MouseCursor_Mgr() = default;

    /* owner's cursor becomes cursor and the newest; a null owner is
     * ignored. */
    virtual void SetMouseCursor(EMouseCursor const &cursor, void const *owner);
    /* Drops owner's cursor; nothing when owner set none. */
    virtual void ClearMouseCursor(void const *owner);
    /* The newest cursor set, or null when no owner has one. */
    EMouseCursor const *GetMouseCursor() const;
    bool HasMouseCursor(void const *owner) const;

private:
    std::vector<std::pair<void const *, EMouseCursor>> mCursors; // oldest first
};

/* A document's user interface. */
class PLATFORM_EXPORT EDocUI {
public:
    EDocUI_Cmd_Mgr *CmdMgr() { return &mCommands; }
    EDocUI_MouseCursor_Mgr *MouseCursorMgr() { return &mCursors; }

private:
    EDocUI_Cmd_Mgr mCommands;
    EDocUI_MouseCursor_Mgr mCursors;
};
