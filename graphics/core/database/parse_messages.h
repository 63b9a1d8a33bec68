/*
 * parse_messages.h - the messages of the core's readers of outside text:
 * option strings (their scanners and the item parser) and segment
 * pathname specifications.
 *
 * One list (an X-macro giving the name and the text the system prints);
 * code answers or formats a message by its name, so that each text is
 * written once. Texts with "%n" and "%d" are formats for format_message
 * (format.h). The static_assert ties the list to the count its users were
 * written for.
 */
#pragma once

#define TT_PARSE_MESSAGES(X)                                                                                   \
    /* value scanners of option strings */                                                                     \
    X(MSG_UNBALANCED_QUOTES, "Unbalanced quote marks")                                                         \
    X(MSG_ILLEGAL_CHARACTER, "Illegal character found - try more quote marks?")                                \
    X(MSG_BAD_BOOLEAN, "Expected TT_Boolean value (On/Off/True/False/1/0/Yes/No) not found")                  \
    X(MSG_FLOAT_OVERFLOW, "Floating-point number too big (overflow)")                                          \
    X(MSG_FLOAT_UNDERFLOW, "Floating-point number too small (underflow)")                                      \
    X(MSG_FLOAT_MISSING, "Expected floating-point number not found")                                           \
    X(MSG_FLOAT_SYNTAX, "Floating-point number syntax error")                                                  \
    X(MSG_BAD_HEX, "Bad hex constant")                                                                         \
    X(MSG_BAD_OCTAL, "Bad octal digit (8 or 9!)")                                                              \
    X(MSG_INTEGER_MISSING, "Expected integer not found")                                                       \
    /* the item parser of option strings */                                                                    \
    X(MSG_MISMATCHED_QUOTES, "Mismatched quote marks")                                                         \
    X(MSG_TOO_MANY_OPENS, "Too many ('s")                                                                      \
    X(MSG_TOO_MANY_CLOSES, "Too many )'s")                                                                     \
    X(MSG_NO_PARAMETER_LIST, "Can't find parameter list for '%n'")                                             \
    X(MSG_CANT_SCAN, "Can't scan '%n' - %s")                                                                   \
    X(MSG_TOO_FEW_VALUES, "Too few values for '%n' - %d are needed")                                           \
    X(MSG_NEITHER_FOUND, "Neither '%n' nor '%n' was found in the current tables")                              \
    X(MSG_NOT_NEGATABLE, "Option '%n' is not negatable and '%n' was not found")                                \
    X(MSG_NEGATED_WITH_VALUES, "A negated option ('%n') doesn't take any parameters")                          \
    X(MSG_OPTION_NOT_FOUND, "Option '%n' was not found in the current tables")                                 \
    X(MSG_TOO_MANY_VALUES, "Too many values for '%n' - only %d are needed")                                    \
    X(MSG_BAD_AFTER_EQUALS, "Mismatched ()'s or illegal character after '%n ='")                               \
    X(MSG_EXPECTED_VALUE_LIST, "Expected parenthesized list of values for '%n'")                               \
    /* segment pathname specifications */                                                                      \
    X(MSG_TRAILING_SLASH, "Trailing '/' with no name following")                                               \
    X(MSG_BLANK_SPECIFICATION, "Completely blank or void specification")                                       \
    X(MSG_WILDCARDS_NOT_ALLOWED, "Wildcards not allowed in this context")                                      \
    X(MSG_MISSING_SEPARATOR_NAME, "Missing separator (near '%n')")                                             \
    X(MSG_MISSING_SEPARATOR_ELLIPSIS, "Missing separator (near '...')")                                        \
    X(MSG_MISSING_SEPARATOR_PERCENT, "Missing separator (near '%')")                                           \
    X(MSG_MISSING_SEPARATOR_STAR, "Missing separator (near '*')")                                              \
    X(MSG_MISSING_SEPARATOR_AT, "Missing separator (near '@')")                                                \
    X(MSG_MISSING_SEPARATOR_CARET, "Missing separator (near '^')")                                             \
    X(MSG_MISSING_SEPARATOR_QUESTION, "Missing separator (near '?')")                                          \
    X(MSG_NO_ROOT_NO_OPEN_SEGMENT, "Specification did not start with root ('/'), and no segment is open")      \
    X(MSG_DOT_NOT_AT_START, "'.' may only be used at start of the " "specification")                              \
    X(MSG_DOT_WITHOUT_OPEN_SEGMENT, "'.' referred to, but no segment is open")                                 \
    X(MSG_CARET_WITHOUT_OPEN_SEGMENT, "'^' referred to, but no segment is open")                               \
    X(MSG_TOO_MANY_CARETS, "Too many ^'s - fell off the top")                                                  \
    X(MSG_TOO_MANY_SLASHES, "Too many /'s")                                                                    \
    X(MSG_ALIAS_NOT_DEFINED, "'?%n' is not currently defined")                                                 \
    X(MSG_ALIAS_RECURSIVE, "Alias '?%n' currently has a recursive definition - can't expand")                  \
    X(MSG_ALTERNATIVES_NOT_ALLOWED, "Alternatives (i.e., commas) not allowed in this context")

/* An entry such as X(MSG_BAD_HEX, "Bad hex constant") becomes an array of 17 characters, 16 of
   text and the terminator. Being inline, the array is one object shared by the whole program, so
   including the header in several sources causes no duplicate definitions. The semicolon belongs
   to this helper, because the list puts nothing between its entries. */
#define TT_DEFINE_PARSE_MESSAGE(name, text) inline constexpr char name[] = text;
/* This expansion puts the names into whatever scope is open here, the global one, so a new entry
   needs a name that is unused throughout the program. Texts with a placeholder must go through the
   formatter, while the others can be answered as they stand. MSG_MISSING_SEPARATOR_PERCENT belongs
   to the second kind although it contains a percent sign, and path validation answers it
   unformatted. */
TT_PARSE_MESSAGES(TT_DEFINE_PARSE_MESSAGE)
#undef TT_DEFINE_PARSE_MESSAGE

#define TT_COUNT_PARSE_MESSAGE(name, text) +1
constexpr int PARSE_MESSAGE_COUNT = 0 TT_PARSE_MESSAGES(TT_COUNT_PARSE_MESSAGE);
#undef TT_COUNT_PARSE_MESSAGE
/* The counting helper leaves 0 +1 +1 and so on, which the compiler adds up: 10 scanner messages,
   13 of the item parser and 19 for pathnames make 42. Adding or removing an entry stops the build
   here until the number is changed too, which is the moment to visit the code that uses the
   messages. Changing only the wording of a text goes unnoticed by this check. */
static_assert(PARSE_MESSAGE_COUNT == 42, "parse messages: update the users of the list");
