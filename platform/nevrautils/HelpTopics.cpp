/*
 * HelpTopics.cpp - help topics. There is no help viewer: a topic asked for
 * is written to stderr and kept, so that a caller (or a test) can see what
 * would have been shown.
 */
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/utf.h"
#include "platform/nevrautils/StringUtils.h"

namespace {

std::mutex &help_mutex()
{
    static std::mutex m;
    return m;
}

struct LastTopic {
    std::string file, topic;
    int count = 0;
};

LastTopic &last_topic()
{
    static LastTopic t;
    return t;
}

} // namespace

bool Utils::DisplayHelpTopic(const EString &file, const EString &topic, bool, bool)
{
    std::string f = file.GetAsUTF8() ? file.GetAsUTF8() : "", t = topic.GetAsUTF8() ? topic.GetAsUTF8() : "";
    {
        std::lock_guard<std::mutex> lock(help_mutex());
        last_topic().file = f;
        last_topic().topic = t;
        ++last_topic().count;
    }
    // The help file's name (the installation's folder) and the topic are
    // shown escaped, as every name on a terminal.
    std::fprintf(stderr, "help topic \"%s\" of \"%s\" (no help viewer)\n", platform::printable_text(t).c_str(),
                 platform::printable_text(f).c_str());
    return true;
}

int Utils::LastHelpTopic(EString &file, EString &topic)
{
    std::lock_guard<std::mutex> lock(help_mutex());
    file = EString(last_topic().file);
    topic = EString(last_topic().topic);
    return last_topic().count;
}
