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
 * <file>: <reason>" and "NevraView: animation file <file>: <reason>", the
 * stamp images of the reviewer's stamp folder that could not be read (kind
 * 116) as "NevraView: stamp file <file>: <reason>", and the comments of
 * loaded markup that were not loaded (kind 118) as
 * "NevraView: " and the text. What it writes may come from a file or a
 * file's name: control characters are written escaped
 * (platform::printable_text), line breaks too but between the lines of a
 * graphics error text. At most kLinesPerKind lines of one kind are
 * written until ReportWithheld says how many more there were, so that a
 * folder of ten thousand damaged files does not flood the terminal; every
 * message is recorded all the same.
 *
 * Header-only: the graphics library hands its error texts to it.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include <cstdio>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/base/utf.h"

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

    /* Lines of one kind written to stderr before ReportWithheld. */
    static constexpr size_t kLinesPerKind = 20;

    /* Operation 2: takes a message of the given kind. The text is copied. */
    virtual void AddMessage(int32_t kind, EString const &text) {
        char const *utf8 = text.GetAsUTF8();
        mMessages.push_back({kind, utf8 ? std::string(utf8) : std::string()});
        Written *written = WrittenOf(kind);
        if (written == nullptr)
            return;
        if (written->lines == kLinesPerKind) {
            ++written->withheld;
            return;
        }
        ++written->lines;
        std::string const &said = mMessages.back().text;
        std::string shown;
        // The graphics core's texts are lines of their own; the other
        // kinds are one line each, whatever a file's name holds.
        for (size_t from = 0; from <= said.size();) {
            size_t const end = written->keeps_lines ? std::min(said.find('\n', from), said.size()) : said.size();
            shown += platform::printable_text(std::string_view(said).substr(from, end - from));
            if (end < said.size())
                shown += '\n';
            from = end + 1;
        }
        std::fprintf(stderr, "%s%s\n", written->prefix, shown.c_str());
    }

    /* Writes to stderr, for each kind whose lines were held back since the
     * last call, how many ("NevraView: 9980 more lines of markup files are
     * not shown"), and lets each kind write its lines again. */
    void ReportWithheld() {
        for (Written &written : mWritten) {
            if (written.withheld > 0)
                std::fprintf(stderr, "NevraView: %zu more %s %s %s not shown\n", written.withheld,
                             written.withheld == 1 ? "line" : "lines", written.what,
                             written.withheld == 1 ? "is" : "are");
            written.lines = 0;
            written.withheld = 0;
        }
    }

    /* The messages taken so far, oldest first, and a way to start afresh. */
    std::vector<Message> const &Messages() const { return mMessages; }
    void ClearMessages() { mMessages.clear(); }

private:
    // kMessageGraphicsError, kMessageMarkupLoadError,
    // kMessageStampLoadError, kMessageAnimationLoadError and
    // kMessageMarkupCommentsDropped of event_ids.h.
    static constexpr int32_t kGraphicsErrorKind = 114;
    static constexpr int32_t kMarkupLoadErrorKind = 115;
    static constexpr int32_t kStampLoadErrorKind = 116;
    static constexpr int32_t kAnimationLoadErrorKind = 117;
    static constexpr int32_t kCommentsDroppedKind = 118;

    /* How the lines of a kind written to stderr begin, and what those not
     * written are called when counted. */
    struct Written {
        int32_t kind;
        char const *prefix;
        char const *what;
        bool keeps_lines;
        size_t lines = 0;
        size_t withheld = 0;
    };
    Written *WrittenOf(int32_t kind) {
        for (Written &written : mWritten)
            if (written.kind == kind)
                return &written;
        return nullptr;
    }

    std::vector<Message> mMessages;
    Written mWritten[5] = {
        {kGraphicsErrorKind, "", "of the graphics library's errors", true},
        {kMarkupLoadErrorKind, "NevraView: markup file ", "of markup files", false},
        {kStampLoadErrorKind, "NevraView: stamp file ", "of stamp files", false},
        {kAnimationLoadErrorKind, "NevraView: animation file ", "of animation files", false},
        {kCommentsDroppedKind, "NevraView: ", "of comments not loaded", false},
    };
};
