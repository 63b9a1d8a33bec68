/*
 * animation_commands.h - playing a named animation of the view's current
 * configuration.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/review_info.h"

class EDocument;
struct ECommentInfo;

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

/* Applies a comment appearance (colour, font, effects, size, line weight)
 * to the markup of one comment, or of every comment for -1, leaving
 * comments of other reviews than the current reviewer's as they are; the
 * model is then marked changed and the view updated. Of the appearance,
 * only the settings its changed bits name are set (ApplyCommentSettings);
 * each comment keeps the rest of its look. Nothing without a document or
 * an appearance, or with no setting named. */
class REDLINE_EXPORT ECmdApplyCommentInfo : public NevraTolvarCommand {
public:
    ECmdApplyCommentInfo(ECommentInfo const *info, EDocument *document, int32_t comment);

    void Execute() override;

private:
    uint32_t m_color = 0;
    float m_fontSize = 0;
    uint32_t m_fontEffects = 0;
    uint32_t m_lineWeight = 0;
    EString m_fontName;
    EString m_unused;
    int32_t m_comment;
    bool m_valid;
    /* The ECommentInfo settings to set. */
    unsigned m_changed = ECommentInfo::kAllSettings;
};
