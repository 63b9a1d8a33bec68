/*
 * stream_read.cpp - reading a TSF file into the core's open segment:
 * HTK_Read_Stream_File.
 *
 * The base reader parses the file block by block; the toolkit's context
 * operations keep the segment on top of the stream's segment stack open
 * in the core while records execute (stream_file_toolkit.cpp). This entry
 * adds the checks of a whole read: the header comment must have been met,
 * and the core's open-segment stack must be as deep afterwards as before
 * (after a failure the segments left open are closed).
 */
#include "tolvar.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

namespace {

int open_segment_count()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

} // namespace

TK_Status HTK_Read_Stream_File(char const *file, HStreamFileToolkit *toolkit)
{
    if (toolkit == nullptr) {
        HStreamFileToolkit *made = new HStreamFileToolkit;
        made->SetReadFlags(0);
        TK_Status status = HTK_Read_Stream_File(file, made);
        delete made;
        return status;
    }
    int const open_before = open_segment_count();
    toolkit->Restart();
    toolkit->SetFilename(file);
    TK_Status status = toolkit->Read_Stream_File();
    if (!toolkit->HeaderCommentSeen())
        status = toolkit->Error(tk_msg::kHeaderNeverProcessed);
    // A read that ends in any other way with segments left open (a newer
    // file whose record failed ends with TK_Version) is unmatched: the
    // caller's segment is made the innermost one again all the same.
    int const open_after = open_segment_count();
    if (status != TK_Error && open_after != open_before)
        status = toolkit->Error(tk_msg::kUnmatchedRead);
    for (int i = open_before; i < open_after; ++i)
        TC_Close_Segment();
    return status;
}
