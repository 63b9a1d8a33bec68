/*
 * markup_file.h - saving reviews to a ".markup" file: the scratch tree the
 * chosen reviews and their comments are moved into, the write of that tree
 * (with the add-in's record ahead of it) and its upload for documents that
 * live on a server, and the save commands.
 *
 * The scratch tree is "/include library/scratch/Markup" (invisible, its
 * visibility locked): "Reviews" with the chosen review segments, and for
 * each of their comments the comment's configuration name (when its
 * container's pathname has a "config" component), its container name and
 * "SheetReviews", into which the comment is moved. Segments are moved,
 * never copied, so that they come back under their own keys when the save
 * ends, whatever happened in between.
 *
 * Everything goes through the calling thread's graphics manager and runs
 * on the viewer's GUI thread.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class EDocument;
class RedlineAddIn;
class TolvarView;

/* What WriteMarkupFile answers. */
enum MarkupWriteResult {
    kMarkupWritten = 0,
    kMarkupStreamFailed = 1,
    kMarkupUploadFailed = 2,
    kMarkupServerChanged = 3,
};

/* A comment moved into the scratch tree and where it came from. */
struct MarkupMovedComment {
    TC_Key comment = -1;
    TC_Key container = -1;
    std::string containerName;
    std::string configName;
};

/* One save: the reviews chosen, and what was moved into the scratch tree.
 * Its end puts the tree back (see the destructor). */
class REDLINE_EXPORT MarkupSaveContext {
public:
    /* A save of review_name ("All Reviews", any case, saves every review)
     * from view. */
    MarkupSaveContext(TolvarView *view, const EString &review_name);
    /* When reviews were collected: moves every review and comment back
     * where it came from, deletes "/include library/scratch", sets the
     * view's auto-load-markup flag and sends viewer event 102. */
    ~MarkupSaveContext();
    MarkupSaveContext(const MarkupSaveContext &) = delete;
    MarkupSaveContext &operator=(const MarkupSaveContext &) = delete;

    /* Moves the chosen reviews and their comments into the scratch tree;
     * false (nothing or part moved, put back at the end all the same) when
     * the view has no model, the model no review, or no review's display
     * name equals the chosen name. */
    bool BuildScratchTree();

    TolvarView *view;
    EString reviewName;
    bool allReviews;
    std::vector<TC_Key> configurationKeys;
    std::vector<TC_Key> sheetKeys;
    std::vector<TC_Key> reviewKeys;
    /* The range of reviewKeys saved. */
    size_t first = 0;
    size_t end = 0;
    std::vector<MarkupMovedComment> movedComments;
    /* The system's error of a failed write of the file (0 when none). */
    int writeError = 0;

private:
    void RestoreScratchSegments();
};

/* Whether the event 102 being handled is a save's own (sent by
 * ~MarkupSaveContext): no markup came in, so the view keeps its camera. */
REDLINE_EXPORT bool MarkupSaveEnding();

/* Writes the open scratch tree ("/include library/scratch") as a TSF file
 * to target, with the add-in's record ahead of the scene. The stream is
 * made in memory with every highlight of the view set aside (what is
 * selected or under the pointer is written as drawn) and read back as the
 * viewer reads a markup file (MarkupStreamRefusal) before it goes to the
 * disk: a stream the viewer would refuse is not written, and the result
 * is kMarkupStreamFailed with every file as it was. A document with
 * an upload location, or a target that is not local, is written to one
 * temporary file (same extension) and uploaded: to the upload location
 * when the view has one, else to target; the temporary file is removed
 * afterwards. last_modified: when not 0, the target's date must still be
 * that one (else kMarkupServerChanged and nothing is uploaded); after an
 * upload it becomes the target's new date. */
REDLINE_EXPORT MarkupWriteResult WriteMarkupFile(const EString &target, MarkupSaveContext &context,
                                                 double &last_modified);
/* Saves review_name of the current view to target: has the panes keep
 * what is being typed (event 104, so that a description typed into the
 * review tree is saved with its comment), builds the scratch
 * tree, writes it, shows resource string 33060 when there was nothing to
 * save or the write failed, posts message 0x703 to the frame's window when
 * it succeeded, and always puts the tree back. True when written. */
REDLINE_EXPORT bool SaveMarkup(const EString &target, const EString &review_name);
/* Before (aside true) and after (false) a write of document's markup, by
 * a markup save or by the viewer's save of the whole document: what the
 * markup tool in use has not finished goes out of the markup and comes
 * back, and an item whose drag is under way stands in the markup as it
 * was before the drag and then goes back to the drag's state. A second
 * call with the same flag changes nothing; nothing for a null document. */
REDLINE_EXPORT void SetUnfinishedMarkupAside(EDocument *document, bool aside);
/* The name a markup file of the current document starts from: the
 * document's file name up to its first ".", followed, unless its
 * extension is "markup", by "-" and its extension ("part.vprt" gives
 * "part-vprt", "part.All Reviews.markup" gives "part"). The file name
 * whole when it has no "." or ends with one. */
REDLINE_EXPORT EString DefaultMarkupFileName(const EString &document_file);
/* Save As: asks which review to save (the reviews dialog) and where (a
 * save dialog starting from the default file name followed by "." + the
 * review's name + ".markup"), then saves it there. A cancelled dialog
 * saves nothing. */
REDLINE_EXPORT void SaveMarkupAs(RedlineAddIn *addin);
/* Saves every review to base + ".All Reviews.markup"; base is the given
 * name (the call deletes it) or, when null, the default file name of the
 * current document. */
REDLINE_EXPORT void SaveAllReviews(RedlineAddIn *addin, EString *base);
