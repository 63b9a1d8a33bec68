/*
 * component_commands.h - the undoable commands that move components and
 * that copy and move them, kept on a document's command stack.
 *
 * A move is a matrix in world coordinates (row vectors: the translation
 * in the last row), always measured from where the components were when
 * the command was made. For a component whose parent segments carry the
 * net matrix P and whose own modelling matrix was L0 then, the move M
 * gives the modelling matrix L0 P M P^-1, so that the component's net
 * matrix becomes its old one followed by M. Without appending
 * (AppendMatrix(false)) the move starts from the component's placement as
 * the document was read (EScnComponent::GetHomeTransform) instead of L0:
 * the identity then takes the component back home.
 *
 * Execute (the command stack's DoCommand and redo) sets the moved
 * matrices; Undo sets L0 back. With UseAnimation(true) the change is
 * played as a display change of the view's display-state manager, which
 * sends event 203 (1 before, 0 after) around it. Execute and Undo send
 * event 181, payload NevraDocumentPayload {document, the command}.
 *
 * A copy (ECmdDuplicateComponent) copies the component segments beside
 * their originals when made; the copies are the command's components and
 * take the move, the originals stay. RestoreToOriginal and Undo remove the
 * copies; redo copies again.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EGeoMatrix.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"

class EDocument;
class EScnComponent;
class EScnComponentTree;
class ESel_Component_Set;

class PLATFORM_EXPORT ECmdTransformComponent : public ECommand {
public:
    /* Over the components of set (null or empty: a command that does
     * nothing); the document is the first component's. */
    explicit ECmdTransformComponent(ESel_Component_Set const *set);
    ~ECmdTransformComponent() override;
    ECmdTransformComponent(ECmdTransformComponent const &) = delete;
    ECmdTransformComponent &operator=(ECmdTransformComponent const &) = delete;

    /* The move (see above). False, nothing changed, when it equals the
     * move already set. */
    virtual bool SetTransformMatrix(EGeoMatrix const &move);
    EGeoMatrix const &GetTransformMatrix() const { return mMove; }
    /* Append (the default) or start from the home placements. */
    void AppendMatrix(bool append) { mAppend = append; }
    bool GetAppendMatrix() const { return mAppend; }
    /* Play Execute as a display change (see above). */
    void UseAnimation(bool animate) { mAnimate = animate; }
    bool GetUseAnimation() const { return mAnimate; }

    /* Shows the move without executing (a drag's step); snapped says the
     * move is a snap result and is kept for GetPreviewSnapped. Whether a
     * component's matrix changed. */
    virtual bool Preview(bool snapped);
    bool GetPreviewSnapped() const { return mSnapped; }
    /* Sets every component's matrix back to L0 (a cancelled drag); a copy
     * also removes its copies. */
    virtual void RestoreToOriginal();
    /* Whether executing would change a component's matrix. */
    bool WillThisCommandDoAnything() const;

    /* The components the move works on. */
    std::vector<EScnComponent *> const &GetComponents() const { return mComponents; }
    EDocument *GetDocument() const { return mDocument; }

    void Execute() override;
    void Undo() override;

protected:
    /* The moved modelling matrix of component i. */
    EGeoMatrix Moved(size_t i) const;
    /* Sets component i's modelling matrix (unsets it for the identity when
     * the component had none). */
    void Apply(size_t i, EGeoMatrix const &matrix, bool setOriginal);
    /* Takes over the components and their matrices now. */
    void Capture(std::vector<EScnComponent *> const &components);
    void Announce();

    EDocument *mDocument = nullptr;
    std::vector<EScnComponent *> mComponents;
    std::vector<EGeoMatrix> mOriginal;   // L0
    std::vector<bool> mHadMatrix;        // L0 was set on the segment
    std::vector<EGeoMatrix> mHome;       // the placement as read
    std::vector<EGeoMatrix> mParentNet;  // P
    EGeoMatrix mMove;
    bool mMoveSet = false;
    bool mAppend = true;
    bool mAnimate = false;
    bool mSnapped = false;
};

class PLATFORM_EXPORT ECmdDuplicateComponent : public ECmdTransformComponent {
public:
    /* Copies the components of set (in tree) beside their originals; the
     * copies are this command's components. */
    ECmdDuplicateComponent(EScnComponentTree *tree, ESel_Component_Set const *set);
    /* Removes copies that were never executed (or were undone). */
    ~ECmdDuplicateComponent() override;

    std::vector<EScnComponent *> const &GetOriginals() const { return mOriginals; }

    void RestoreToOriginal() override;
    void Execute() override;
    void Undo() override;

private:
    void MakeCopies();
    void RemoveCopies();

    EScnComponentTree *mTree;
    std::vector<EScnComponent *> mOriginals;
    bool mCopiesLive = false;
    bool mExecuted = false;
};
