/*
 * explode_commands.h - playing the explode animation of the view's current
 * configuration, forwards (exploding) or backwards (collapsing).
 */
#pragma once

#include "platform/base/export.h"
#include "platform/nevraview/commands.h"

class EDocument;

/* Stops what the view animates and plays the current configuration's
 * explode animation in a new behaviour manager handed to the view: reversed
 * when collapsing, over playbackTime seconds of the manager, the animation
 * marked played when exploding and not played when collapsing. Unless the
 * view is in the middle of another animation, the camera is fitted to the
 * scene as the animation starts. Nothing more without an animation manager
 * or an explode animation. */
class REDLINE_EXPORT ECmdPlayExplode : public NevraTolvarCommand {
public:
    ECmdPlayExplode(EDocument *document, bool collapse, float playbackTime);

    void Execute() override;

private:
    bool m_collapse;
    float m_playbackTime;
};
