/*
 * message_sink.cpp - the message sink: records every message and writes the
 * graphics core's error texts to stderr.
 */
#include "platform/nevraview/message_sink.h"

#include <cstdio>

#include "graphics/manager/EString.h"
#include "platform/nevraview/event_ids.h"

MessageSink::~MessageSink() = default;

void MessageSink::AddMessage(int32_t kind, EString const &text) {
    char const *utf8 = text.GetAsUTF8();
    mMessages.push_back({kind, utf8 ? std::string(utf8) : std::string()});
    if (kind == nevraview::kMessageGraphicsError)
        std::fprintf(stderr, "%s\n", mMessages.back().text.c_str());
}
