/*
 * pane_messages.h - the private messages the markup control sends the
 * add-in's panes, and what they carry.
 *
 * To the review tree's pane:
 *   kMsgReviewCommentCount (0, int32_t *count)
 *   kMsgReviewCommentID (index, int32_t *key), -1 for an index past the end
 *   kMsgReviewCommentName (index, platform::com::Bstr *name): the pane
 *     replaces the text with "reviewer - title", and leaves it as it was
 *     for an index past the end
 *   kMsgReviewShowComment (0, comment key): opens the comment
 * To the stamp pane:
 *   kMsgStampAdd (0, StampRequest *)
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"

constexpr uint32_t kMsgReviewCommentCount = 0x60A;
constexpr uint32_t kMsgReviewCommentID = 0x60B;
constexpr uint32_t kMsgReviewCommentName = 0x60C;
constexpr uint32_t kMsgReviewShowComment = 0x60D;
constexpr uint32_t kMsgStampAdd = 0x61A;

/* A stamp to place: the image file, the window position and the size, in
 * the order the pane reads them (height before width). */
struct StampRequest {
    EString path;
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
    float width = 0.0f;
};
