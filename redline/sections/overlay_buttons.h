/*
 * overlay_buttons.h - the two buttons the add-in puts on a document's view:
 * the cross-section button (command 1003), which runs "Cross Section On",
 * and the explode button (command 1004), which plays the configuration's
 * explode or builds one.
 *
 * Each button shows one picture for all its states, read from the
 * viewer's folder ("images/context/cross_section.png",
 * "images/context/explode.png"); a button whose picture cannot be read
 * shows none.
 */
#pragma once

#include "graphics/manager/EDbImage.h"
#include "platform/base/export.h"
#include "platform/nevraview/document_parts.h"

class EDocument;

/* The picture files below the viewer's folder. */
inline constexpr char kCrossSectionPicture[] = "images/context/cross_section.png";
inline constexpr char kExplodePicture[] = "images/context/explode.png";

/* A button with one picture for its base, disabled, hover and selected
 * states, whose image format gets the picture's name appended. */
class REDLINE_EXPORT EOverlayPictureButton : public EDocUI_Cmd {
public:
    EOverlayPictureButton(EDocument *document, int32_t id, char const *picture, char const *imageName);

    EDbImage const &GetImage() const { return m_image; }

private:
    EDbImage m_image;
};

class REDLINE_EXPORT ECrossSectionButton : public EOverlayPictureButton {
public:
    enum { kId = 1003 };
    explicit ECrossSectionButton(EDocument *document);

    /* Runs the add-in's "Cross Section On" command (33038). */
    void OnClick() override;
    /* Whether some component of the active configuration includes a
     * body. */
    bool IsEnabled() override;
    /* Whether the view has a cutting plane. */
    bool IsSelected() override;
};

class REDLINE_EXPORT EExplodeButton : public EOverlayPictureButton {
public:
    enum { kId = 1004 };
    explicit EExplodeButton(EDocument *document);

    /* While the configuration shows exploded, runs the add-in's Explode
     * command; otherwise, when the model's explode has been built, asks the
     * frame for the viewer's own explode (command 32819 posted to its
     * window); otherwise builds the explode and marks it built. */
    void OnClick() override;
    /* Whether the explode animation left the model exploded. */
    bool IsSelected() override;
};
