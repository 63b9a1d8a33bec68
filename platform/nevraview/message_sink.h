/*
 * message_sink.h - the message sink of one viewer thread (context
 * operation 3): short texts for the user, each with a message kind
 * (event_ids.h names the kinds).
 *
 * The stand-in shows nothing: it records every message in order so that a
 * test can read them back, and writes to stderr as well what the user must
 * hear of: the graphics core's error texts (kind 114) as they are, and the
 * markup and animation files that could not be read onto a document
 * (kinds 115 and 117, "<file>: <reason>") as "NevraView: markup file
 * <file>: <reason>" and "NevraView: animation file <file>: <reason>", and
 * the comments of loaded markup that were not loaded (kind 118) as
 * "NevraView: " and the text.
 *
 * Header-only: the graphics library hands its error texts to it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class PLATFORM_EXPORT MessageSink {
public:
    struct Message {
        int32_t kind;
        std::string text; // UTF-8
    };

    MessageSink() = default;
    MessageSink(const MessageSink &) = delete;
    MessageSink &operator=(const MessageSink &) = delete;
    virtual ~MessageSink() = default;

    /* Operation 2: takes a message of the given kind. The text is copied. */
    virtual void AddMessage(int32_t kind, EString const &text) {
        char const *utf8 = text.GetAsUTF8();
        mMessages.push_back({kind, utf8 ? std::string(utf8) : std::string()});
        if (kind == kGraphicsErrorKind)
            std::fprintf(stderr, "%s\n", mMessages.back().text.c_str());
        else if (kind == kMarkupLoadErrorKind)
            std::fprintf(stderr, "NevraView: markup file %s\n", mMessages.back().text.c_str());
        else if (kind == kAnimationLoadErrorKind)
            std::fprintf(stderr, "NevraView: animation file %s\n", mMessages.back().text.c_str());
        else if (kind == kCommentsDroppedKind)
            std::fprintf(stderr, "NevraView: %s\n", mMessages.back().text.c_str());
    }

    /* The messages taken so far, oldest first, and a way to start afresh. */
    std::vector<Message> const &Messages() const { return mMessages; }
    void ClearMessages() { mMessages.clear(); }

private:
    // kMessageGraphicsError, kMessageMarkupLoadError,
    // kMessageAnimationLoadError and kMessageMarkupCommentsDropped of
    // event_ids.h.
    static constexpr int32_t kGraphicsErrorKind = 114;
    static constexpr int32_t kMarkupLoadErrorKind = 115;
    static constexpr int32_t kAnimationLoadErrorKind = 117;
    static constexpr int32_t kCommentsDroppedKind = 118;
    std::vector<Message> mMessages;
};
