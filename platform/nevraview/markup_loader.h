/*
 * markup_loader.h - the viewer's reader of ".markup" files: reviews and
 * comments saved by the markup add-in, read onto an open document.
 *
 * A markup file is a TSF file whose first record after the header is the
 * markup add-in's own user-data record; the add-in library makes the
 * handler that frames it (its export NevraNewMarkupRecordHandler), so a
 * markup file loads only while that library is loaded. The file is read
 * into a segment of its own outside the document; only a file read whole
 * is moved into "Markup" below the document's model segment, after which
 * event 102 tells the add-in to fold it into the document's reviews. A
 * file that cannot be read leaves the document as it was and is reported
 * to the message sink as "<file>: <reason>" (message kind 115); a name
 * that is no regular file that opens is never read (document_files.h
 * gives the reasons: "is a directory", "cannot be opened: ...").
 *
 * Runs on the viewer's GUI thread, through its graphics manager.
 */
#pragma once

#include <string>

#include "platform/base/export.h"

class BBaseOpcodeHandler;
class EDocument;
class MessageSink;
class TolvarView;
class ViewerEventSource;

/* The add-in library's two entries the loader reads with: the maker of
 * the '[' handler for a view, and the text of the reason a handler it
 * made failed its last read (null when it did not fail). */
using MarkupRecordFactory = BBaseOpcodeHandler *(*)(TolvarView *view);
using MarkupRecordFailureText = char const *(*)(BBaseOpcodeHandler const *handler);

/* Reads file onto document (see above); true when read. sink and events
 * may be null (then nothing is reported, or no event sent). */
PLATFORM_EXPORT bool LoadMarkupFile(EDocument *document, std::string const &file, MessageSink *sink,
                                    ViewerEventSource *events);
/* LoadMarkupFile with the add-in's entries given by the caller instead of
 * found in the loaded add-in library, for a program that holds the add-in's
 * code itself. Without make the file does not load ("the markup add-in
 * is not loaded"); without failure the toolkit's own message is the
 * reason a record failed. */
PLATFORM_EXPORT bool LoadMarkupFileWith(EDocument *document, std::string const &file, MarkupRecordFactory make,
                                        MarkupRecordFailureText failure, MessageSink *sink,
                                        ViewerEventSource *events);
/* Why the viewer would refuse bytes, a whole markup stream, as a markup
 * file: the stream is read as LoadMarkupFileWith reads a file (the same
 * toolkit, the '[' record read by a handler make makes for view, failure
 * giving the record's reason), into a segment of its own that goes again
 * afterwards; the document is not touched. Empty when the stream reads
 * whole. A saver reads what it is about to write with it, so that it
 * never replaces a file with one the viewer would refuse. */
PLATFORM_EXPORT std::string MarkupStreamRefusal(TolvarView *view, std::string const &bytes, MarkupRecordFactory make,
                                                MarkupRecordFailureText failure);
/* Whether the file named file_name (no folder) is markup of the document
 * named document_name (no folder): "<stem>.markup", "<stem>.*.markup",
 * "<stem>-<extension>.markup" or "<stem>-<extension>.*.markup", where stem
 * is the document's name up to its first "." and extension the text after
 * its last ("<stem>-<extension>.All Reviews.markup" is the name the add-in
 * saves under; the names without a review are what a person gets who
 * types the document's name into the save dialog). */
PLATFORM_EXPORT bool IsMarkupOfDocument(std::string const &file_name, std::string const &document_name);
/* Loads the files beside the document that IsMarkupOfDocument accepts, in
 * name order. Answers how many loaded. */
PLATFORM_EXPORT int LoadMarkupBesideDocument(EDocument *document, MessageSink *sink, ViewerEventSource *events);
