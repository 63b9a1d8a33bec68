/*
 * message_sink.h - the message sink of one viewer thread (context
 * operation 3): short texts for the user, each with a message kind
 * (event_ids.h names the kinds).
 *
 * The stand-in shows nothing: it records every message in order so that a
 * test can read them back, and writes the graphics core's error texts
 * (kind 114) to stderr as well.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/export.h"

class EString;

class PLATFORM_EXPORT MessageSink {
public:
    struct Message {
        int32_t kind;
        std::string text; // UTF-8
    };

    MessageSink() = default;
    MessageSink(const MessageSink &) = delete;
    MessageSink &operator=(const MessageSink &) = delete;
    virtual ~MessageSink();

    /* Operation 2: takes a message of the given kind. The text is copied. */
    virtual void AddMessage(int32_t kind, EString const &text);

    /* The messages taken so far, oldest first, and a way to start afresh. */
    std::vector<Message> const &Messages() const { return mMessages; }
    void ClearMessages() { mMessages.clear(); }

private:
    std::vector<Message> mMessages;
};
