/*
 * animation_scene.h - the animations a model holds in its scene, read into
 * a view's animation manager.
 *
 * An imported animation file leaves each animation as a segment below
 * "animations" of its configuration, or of the model segment when the file
 * names no configuration the model has (redline/sections/animation_import.h
 * gives the layout): its user option "name" (else its segment's name), its
 * "playbacktime", and its numbered "componentframe_%d" segments, each with
 * the component it moves (user option "target", the component's segment
 * name) and its numbered "translation_%d" steps (user options "time", "x",
 * "y" and "z").
 *
 * Each component frame becomes one behaviour of its animation: at a step's
 * time the component stands moved by the step's x, y and z from where it
 * stood when the animations were read; between two steps the move goes in
 * a straight line, before the first step it is the first step's and after
 * the last the last step's. The animations of the model segment belong to
 * every configuration. Camera frames, transformations and visual
 * transformations are kept in the scene but not played.
 *
 * Everything goes through the calling thread's graphics manager (nothing is
 * read on a thread without one) and runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

class NevraAnimationMgr;
class TolvarView;

/* Adds to animations, for each configuration of view's model, the
 * animations its scene holds (see above) that the configuration does not
 * hold yet by name; nothing without a view or a model. */
PLATFORM_EXPORT void ReadSceneAnimations(TolvarView *view, NevraAnimationMgr &animations);
