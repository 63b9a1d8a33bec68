/*
 * animation_commands.h - playing a named animation of the view's current
 * configuration.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"

class EDocument;

/* Stops what the view animates and plays the animation name of its current
 * configuration in a new behaviour manager handed to the view: loop type and
 * start value as the manager takes them, at speed. Playing any animation
 * leaves the configuration's explode animation marked not played. Nothing
 * without a document or without animations. */
class REDLINE_EXPORT ECmdPlayAnimation : public NevraTolvarCommand {
public:
    ECmdPlayAnimation(EDocument *document, EString const &name, int32_t loopType, float value, int32_t speed);

    void Execute() override;

private:
    EString m_name;
    int32_t m_loopType;
    float m_value;
    int32_t m_speed;
};
