/*
 * toolkit_read_file.cpp - reading a whole TSF file, and the files it
 * refers to, block by block through the toolkit's virtual file operations
 * and ParseBuffer, with logging, progress reports and the acceptance of
 * files written by newer versions.
 *
 * Blocks are at most the buffer limit (32768 bytes by default). A file
 * must end with its Termination record: one that runs out first is an
 * error, never a pending success. Each referenced file is read once.
 */
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

TK_Status BStreamFileToolkit::Read_Stream_File()
{
    if (m_logging) {
        char const *name = m_log_file_name ? m_log_file_name : "tsf_import_log.txt";
        if (OpenLogFile(name, "w") != TK_Normal)
            return TK_Error;
    }
    int size = m_buffer_limit > 32768 ? 32768 : m_buffer_limit;
    int saved_read_flags = m_read_flags;
    // One byte more than a block, so ParseVersion always finds an end.
    std::vector<char> block(static_cast<size_t>(size) + 1);

    std::string name = m_filename ? m_filename : "";
    std::u16string wide_name;
    bool wide = m_filename == nullptr && m_wfilename != nullptr;
    if (wide)
        wide_name = m_wfilename;
    ID_Key context = -1;
    TK_Status status = TK_Error;
    Internal_ExRef_List const *reference = nullptr; // the queued reference being read

    auto already_read = [this](char const *path) {
        for (int i = 0; i < m_file_count; ++i)
            if (std::strcmp(m_file_names[i], path) == 0)
                return true;
        return false;
    };

    for (;;) {
        if (!wide)
            SetNewFile(name.c_str());
        if (context != -1)
            NewFileContext(context);
        if (m_logging) {
            if (wide) {
                LogEntry(wide_name.c_str());
                LogEntry("\n");
            } else {
                LogEntry(name.c_str());
                LogEntry("\n");
                log_separator(static_cast<int>(name.size()), '-');
            }
            m_opcode_sequence = 0;
        }

        status = wide ? OpenFile(wide_name.c_str(), false) : OpenFile(name.c_str(), false);
        if (status != TK_Normal)
            break;

        uint32_t total = 0;
        uint32_t so_far = 0;
        if (m_progress_callback != nullptr && GetFileSize(total) != TK_Normal)
            total = 0;
        if (context != -1) {
            AddSegment(context);
            ActivateContext(context);
        }

        bool newer = false;
        bool out_of_data = true;
        int amount = 0;
        status = TK_Error; // a file that yields no block at all
        while (ReadBuffer(block.data(), size, amount) == TK_Normal) {
            block[static_cast<size_t>(amount)] = '\0';
            if (ParseVersion(block.data()) > TK_File_Format_Version) {
                m_read_flags |= TK_Flag_Accept_Newer;
                saved_read_flags |= TK_Flag_Accept_Newer;
                newer = true;
            }
            try {
                status = ParseBuffer(block.data(), amount, TK_Normal);
            } catch (...) {
                status = newer ? TK_Version : TK_Error;
            }
            if (newer && status == TK_Error)
                status = TK_Version; // a newer file that this reader cannot parse
            // A refused version ends the file like an error: reading on
            // would report the refused file as read.
            if (status == TK_Error || status == TK_Version) {
                out_of_data = false;
                break;
            }
            if (m_progress_callback != nullptr) {
                so_far += static_cast<uint32_t>(amount);
                if (!m_progress_callback(so_far, total, m_progress_value)) {
                    status = TK_Abort;
                    out_of_data = false;
                    break;
                }
            }
            if (status == TK_Complete) {
                out_of_data = false;
                break;
            }
        }
        // Running out of file before the Termination record is an error;
        // ReadBuffer has reported "read past end of file".
        if (out_of_data)
            status = TK_Error;

        if (context != -1) {
            DeactivateContext(context);
            RemoveSegment();
        }
        if (m_fp != nullptr)
            CloseFile();

        if (status != TK_Complete || (m_read_flags & TK_Flag_Ignore_External_References) != 0)
            break;

        // The reference just read heads the queue: drop it. The next file
        // is the first queued one not read yet (a file that refers back to
        // one already read is not read again).
        if (reference != nullptr && m_external_references == reference)
            NextExternalReference();
        while (m_external_references != nullptr && already_read(m_external_references->m_path))
            NextExternalReference();
        if (m_external_references == nullptr)
            break;
        reference = m_external_references;
        name = reference->m_path;
        context = reference->m_context;
        wide = false;
        if (m_logging)
            LogEntry(std::string(80, '=').append("\n").c_str());
    }

    if (m_logging)
        CloseLogFile();
    m_read_flags = saved_read_flags;
    return status;
}

TK_Status TK_Read_Stream_File(char const *filename, BStreamFileToolkit *toolkit)
{
    if (toolkit != nullptr) {
        toolkit->Restart();
        toolkit->SetFilename(filename);
        return toolkit->Read_Stream_File();
    }
    BStreamFileToolkit *temporary = new BStreamFileToolkit;
    temporary->SetFilename(filename);
    temporary->SetReadFlags(0);
    TK_Status status = temporary->Read_Stream_File();
    delete temporary;
    return status;
}
