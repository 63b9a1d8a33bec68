/*
 * Reading a saved markup file back as the add-in reads it: the stream read
 * below a segment of the test's own, with the add-in's record handler, so
 * that a test can search what the file made there.
 */
#pragma once

#include <memory>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/markup_record.h"

namespace markup_read_back {

/* Reads file below segment (made if it is missing) through the thread's
 * manager, the add-in's record handled for view; gives the read's status. */
inline TK_Status read_markup_into(char const *segment, char const *file, TolvarView *view)
{
    ITolvarManager *const manager = TolvarUtils::Manager();
    manager->TC_Open_Segment(segment);
    auto toolkit = std::make_unique<HStreamFileToolkit>();
    toolkit->SetOpcodeHandler('[', new TK_Markup_User_Data(view));
    TK_Status const status = HTK_Read_Stream_File(file, toolkit.get());
    toolkit.reset();
    manager->TC_Close_Segment();
    return status;
}

} // namespace markup_read_back
