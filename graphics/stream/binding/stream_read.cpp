/*
 * stream_read.cpp - reading a TSF file into the core's open segment:
 * HTK_Read_Stream_File.
 */
#include "tolvar.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

TK_Status HTK_Read_Stream_File(char const *file, HStreamFileToolkit *toolkit)
{
    if (toolkit == nullptr) {
        HStreamFileToolkit *made = new HStreamFileToolkit;
        made->SetReadFlags(0);
        TK_Status status = HTK_Read_Stream_File(file, made);
        delete made;
        return status;
    }
    toolkit->Restart();
    toolkit->SetFilename(file);
    return toolkit->Read_Stream_File();
}
