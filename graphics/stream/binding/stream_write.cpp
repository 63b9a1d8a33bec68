/*
 * stream_write.cpp - writing a segment tree of the scene as a TSF stream:
 * GenerateBuffer, the segment walk, revisit passes, Write_Stream_File.
 */
#include "tolvar.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

TK_Status HStreamFileToolkit::Write_Stream_File()
{
    return Error();
}

TK_Status HStreamFileToolkit::GenerateBuffer(char *, int, int &used, char const *)
{
    used = 0;
    return Error();
}

TK_Status HStreamFileToolkit::GenerateOneItemBuffer(char *, int, int &used, ID_Key)
{
    used = 0;
    return Error();
}

int HStreamFileToolkit::CountObjects(char const *)
{
    return 0;
}

int HStreamFileToolkit::count_segment_objects(ID_Key, char const *)
{
    return 0;
}

void HStreamFileToolkit::find_textures() {}

TK_Status HStreamFileToolkit::sort_revisit()
{
    return BStreamFileToolkit::sort_revisit();
}

void HStreamFileToolkit::qsort_revisit(Internal_Revisit_Item **first, Internal_Revisit_Item **last)
{
    BStreamFileToolkit::qsort_revisit(first, last);
}

HTK_Segment_Walker::HTK_Segment_Walker() : BBaseOpcodeHandler('s') {}

HTK_Segment_Walker::~HTK_Segment_Walker() {}

TK_Status HTK_Segment_Walker::Read(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Segment_Walker::Execute(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Segment_Walker::Interpret(BStreamFileToolkit &, ID_Key key, int)
{
    m_key = key;
    return TK_Normal;
}

TK_Status HTK_Segment_Walker::Interpret(BStreamFileToolkit &, ID_Key key, char const *)
{
    m_key = key;
    return TK_Normal;
}

TK_Status HTK_Segment_Walker::Write(BStreamFileToolkit &tk)
{
    return tk.Error();
}

void HTK_Segment_Walker::Reset()
{
    BBaseOpcodeHandler::Reset();
}

TK_Status HTK_Segment_Walker::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Segment_Walker>(tk, handler, "HTK_Segment_Walker");
}

TK_Status HTK_Write_Stream_File(char const *file, int flags, HStreamFileToolkit *toolkit)
{
    if (toolkit != nullptr) {
        toolkit->SetFilename(file);
        return toolkit->Write_Stream_File();
    }
    HStreamFileToolkit *made = new HStreamFileToolkit;
    made->SetFilename(file);
    made->SetWriteFlags(flags);
    TK_Status status = made->Write_Stream_File();
    delete made;
    return status;
}
