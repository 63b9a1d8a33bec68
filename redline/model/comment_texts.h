/*
 * comment_texts.h - the markup add-in's readers and writers of the texts a
 * review or comment carries in its user options and text font: the
 * accepted state, the names of the reviewers who have seen a comment, the
 * creation time, the number in a segment name, and the markup text font
 * specification.
 *
 * These texts arrive from ".markup" files, so every reader takes any text
 * and answers its documented default for one it cannot read. Numbers are
 * written and read in the "C" numeric locale whatever the process locale.
 * Nothing here touches the scene.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"

/* The accepted state of a comment from the value of its "accepted" option:
 * 0 for an empty value, 1 when the value contains "yes" (case-sensitive),
 * 2 for any other value. */
int AcceptedStateOfText(const EString &value);

/* Whether name is one of the reviewer names of a "seenby" value, which
 * joins the names by "-". Names are compared whole and case-sensitively:
 * "Ann" is not in "Anna". A name that itself holds "-" is found as the
 * run of names it makes. An empty name counts as present (there is no one
 * to add). */
bool SeenByHasName(const EString &seenby, const EString &name);
/* The "seenby" value with name added: unchanged when SeenByHasName, the
 * name alone when the value is empty, else the value, "-" and the name. */
EString SeenByWithName(const EString &seenby, const EString &name);

/* Reads a "datetime" value, seconds since 1970 as a whole 64-bit number: an
 * optional sign and decimal digits, nothing else. False (seconds left as
 * they were) for an empty value, other characters, or a number outside
 * 64 bits. */
bool ParseCommentDateTime(const EString &value, int64_t &seconds);
/* The option text that stores a creation time: "datetime=" and the
 * seconds in decimal. */
EString CommentDateTimeOption(int64_t seconds);
/* A time as local date and time, "%x - %X" in the process's locale, at
 * most 127 characters; empty when the time cannot be shown as a local
 * date. */
EString FormatCommentDate(int64_t seconds);
/* The date text of a "datetime" value: FormatCommentDate of what
 * ParseCommentDateTime reads, empty when it reads nothing. */
EString CommentDateTextOf(const EString &value);

/* The number in a segment name: when prefix occurs in name, the integer
 * that starts at position length(prefix) of name (EString::GetAsInt: the
 * leading digits, 0 when there are none); 0 when it does not occur. */
int NumberAfterPrefixInName(const EString &name, const EString &prefix);
/* The integer that follows the first occurrence of prefix in name, or
 * false when prefix does not occur in name. */
bool NumberFollowingPrefix(const EString &name, const EString &prefix, int &number);

/* Splits a font name read back from the scene: name receives the text
 * before "-gdi" (the whole text when it has none) and effects the bits of
 * the words after it: 2 for "italic", 1 for "bold" (letters compared
 * without regard to case). */
void ParseMarkupFontName(EString &name, int &effects, const EString &font);
/* The suffix of a markup font name: "-GDI-VECTOR", then "-ITALIC" for
 * effects bit 2, then "-BOLD" for bit 1. */
EString MarkupFontSuffix(int effects);
/* The text font specification of markup text with the English font name,
 * the effects and the size in object-relative units:
 * "name='<name><suffix>', size=<size> oru, size tolerance=0 pt, no
 * transforms, line spacing = 0.900000". A quote in the name is doubled so
 * that it stays part of the name. */
EString MarkupTextFontSpec(const EString &english_name, int effects, double size);

/* The font name of a text font text (as TC_Show_Text_Font answers it): the
 * value after "name=" (blanks allowed around "=") up to the next ",", with blanks, "(" and quotes
 * trimmed from its start and blanks, ")" and quotes from its end; empty
 * when the text names no font. */
EString FontNameOfFontText(const EString &font_text);
/* The size of a text font text: the number after "size=" (blanks allowed
 * around "=") up to the next blank or comma, read in the "C" locale; 0 when there is none or it is
 * not a number. */
float FontSizeOfFontText(const EString &font_text);
/* The line spacing of a text font text: the value after "line spacing"
 * (and an "=" with blanks around it) up to the next blank or comma; empty
 * when the text sets none. */
EString LineSpacingOfFontText(const EString &font_text);
