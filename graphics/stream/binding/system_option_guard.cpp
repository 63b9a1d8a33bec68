/*
 * system_option_guard.cpp - saving and restoring one system option of the
 * core around a handler's call (System_Option_Guard), and the shared text
 * helpers of binding_support.h that read the core's option answers into
 * growing strings and print numbers without the locale.
 */
#include "graphics/stream/binding/system_option_guard.h"

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/opcode_handler.h"
#include "tolvar.h"

namespace binding {

namespace {

/* The keywords whose value is a nested list of message levels. */
bool is_message_level(std::string const &keyword)
{
    static char const *const kLevels[] = {"info",     "informational", "infos",       "informationals",
                                          "warning",  "warnings",      "error",       "errors",
                                          "fatal error", "fatal errors"};
    for (char const *level : kLevels)
        if (keyword == level)
            return true;
    return false;
}

} // namespace

std::string show_one_system_option(char const *keyword, bool *known)
{
    // An unknown keyword leaves the answer untouched: a marker byte that
    // no answer starts with tells the two apart.
    bool answered = false;
    std::string text = show_text([keyword, &answered](char *out) {
        out[0] = '\x01';
        out[1] = '\0';
        TC_Show_One_System_Option(keyword, out);
        answered = out[0] != '\x01';
    });
    if (!answered)
        text.clear();
    if (known != nullptr)
        *known = answered;
    return text;
}

std::string float_text(double value)
{
    char text[64] = {};
    BBaseOpcodeHandler::write_float(text, value);
    return text;
}

std::string System_Option_Guard::restoring_text(std::string const &keyword, std::string const &shown)
{
    if (is_message_level(keyword))
        return keyword + "=(" + shown + ")";
    if (shown == "off")
        return "no " + keyword;
    return keyword + "=" + shown;
}

System_Option_Guard::System_Option_Guard(char const *keyword, char const *setting)
    : m_keyword(keyword != nullptr ? keyword : "")
{
    m_saved = show_one_system_option(m_keyword.c_str(), &m_known);
    if (setting != nullptr)
        TC_Define_System_Options(setting);
}

System_Option_Guard::~System_Option_Guard()
{
    restore();
}

void System_Option_Guard::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    if (m_known)
        TC_Define_System_Options(restoring_text(m_keyword, m_saved).c_str());
}

} // namespace binding
