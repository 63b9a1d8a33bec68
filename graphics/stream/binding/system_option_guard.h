/*
 * system_option_guard.h - a scope guard over one of the core's system
 * options ("errors", "c string length" ...): the option's text is saved
 * when the guard is made and defined back when it goes, on every path out
 * of the scope, returns and failures included.
 *
 * The handlers switch the core's error reporting off while they try texts
 * that may be rejected (colour names), and raise the core's text bound
 * while they read answers longer than it; neither change may outlive the
 * handler's call.
 */
#pragma once

#include <string>

namespace binding {

class System_Option_Guard {
public:
    /* Saves the option named by keyword (as TC_Show_One_System_Option
     * takes it: lower case, e.g. "errors", "c string length"); when
     * setting is given, defines it (TC_Define_System_Options) after the
     * save. */
    explicit System_Option_Guard(char const *keyword, char const *setting = nullptr);
    /* Restores the saved value unless restore() already did. */
    ~System_Option_Guard();

    System_Option_Guard(System_Option_Guard const &) = delete;
    System_Option_Guard &operator=(System_Option_Guard const &) = delete;

    /* Defines the saved value back now; later calls and the destructor do
     * nothing more. */
    void restore();

    /* The option's text as the core showed it before the guard's change. */
    std::string const &saved() const { return m_saved; }

    /* The option text that gives keyword the value the core showed as
     * shown: message levels as "errors=(on,disable=...)", the default of a
     * numeric option ("off") as "no c string length", any other value as
     * "keyword=value". */
    static std::string restoring_text(std::string const &keyword, std::string const &shown);

private:
    std::string m_keyword;
    std::string m_saved;
    bool m_known = false; // the core knew the keyword when the guard was made
    bool m_restored = false;
};

/* The usual pairing: the core's error reports off for the guard's scope. */
class Errors_Off : public System_Option_Guard {
public:
    Errors_Off() : System_Option_Guard("errors", "no errors") {}
};

} // namespace binding
