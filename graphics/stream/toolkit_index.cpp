/*
 * toolkit_index.cpp - the toolkit's side of file indices: tagging,
 * remembered segments, the revisit queue of multi-pass writing, external
 * references, and locating the dictionary and tagged objects in a file.
 *
 * Writer and reader pair indices in the same order (a Tag record is read
 * wherever one was written), so both sides agree on every index. Offsets
 * found in a file are checked against that file before it is positioned.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <new>
#include <utility>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

/* ---- tags ----------------------------------------------------------------- */

TK_Status BStreamFileToolkit::tag(int variant)
{
    // Resumable: a key that got its index in an earlier call is skipped, so
    // a Tag record that did not fit is simply written again next call.
    for (int i = 0; i < m_last_keys_used; ++i) {
        ID_Key key = m_last_keys[i];
        int index = 0;
        if (m_translator.key_to_index(key, index) != TK_Normal) {
            BBaseOpcodeHandler *tagger = opcode_handler('q');
            TK_Status status = tagger->Write(*this);
            if (status != TK_Normal)
                return status;
            tagger->Reset();
            if (m_translator.add_pair(NextTagIndex(), key) != TK_Normal)
                return Error(tk_msg::kTooManyTags);
        }
        if (variant != -1)
            m_translator.add_variant(key, variant,
                                     static_cast<int>(m_file_offset + static_cast<uint32_t>(m_position)),
                                     -1);
    }
    return TK_Normal;
}

TK_Status BStreamFileToolkit::IndexToKey(int index, ID_Key &key) const
{
    int64_t absolute = static_cast<int64_t>(index) + m_index_base;
    if (absolute < 0 || absolute > INT32_MAX)
        return TK_NotFound;
    return m_translator.index_to_key(static_cast<int>(absolute), key);
}

TK_Status BStreamFileToolkit::GetOffset(ID_Key key, int variant, int &offset, int &length,
                                        char const *&file) const
{
    int index = 0;
    TK_Status status = m_translator.key_variant_offset(key, variant, offset, length, index);
    if (status != TK_Normal)
        return status;
    file = nullptr;
    for (int i = 0; i < m_file_count; ++i)
        if (m_file_index_bases[i] <= index)
            file = m_file_names[i];
    return TK_Normal;
}

/* ---- remembered segments ---------------------------------------------------- */

void BStreamFileToolkit::remember_segment(ID_Key key)
{
    if (key == -1)
        return;
    if (m_visited_items.find_key(key) != TK_Normal)
        m_visited_items.add_key(key);
}

bool BStreamFileToolkit::find_segment(ID_Key key) const
{
    return m_visited_items.find_key(key) == TK_Normal;
}

/* ---- revisits -------------------------------------------------------------------- */

TK_Status BStreamFileToolkit::revisit(unsigned char opcode, float priority, int variant)
{
    if (m_last_keys_used == 0)
        return Error(tk_msg::kRevisitNone);
    if (m_last_keys_used > 1)
        return Error(tk_msg::kRevisitCompound);
    Internal_Revisit_Item *item = new (std::nothrow) Internal_Revisit_Item;
    if (item == nullptr)
        return Error(tk_msg::kRevisitAllocation);
    item->m_key = m_last_keys[0];
    item->m_context_key = m_context_key;
    item->m_variant = variant;
    item->m_priority = priority;
    item->m_opcode = opcode;
    item->m_next = m_revisit;
    m_revisit = item;
    return TK_Normal;
}

bool BStreamFileToolkit::issorted_revisit(Internal_Revisit_Item **items, int n)
{
    for (int i = 1; i < n; ++i)
        if (items[i]->m_priority > items[i - 1]->m_priority)
            return false;
    return true;
}

void BStreamFileToolkit::qsort_revisit(Internal_Revisit_Item **first, Internal_Revisit_Item **last)
{
    // Highest priority first. The smaller side recurses, the larger loops,
    // so the stack stays logarithmic.
    while (first < last) {
        Internal_Revisit_Item **middle = first + (last - first) / 2;
        // Median of three to the middle.
        if ((*middle)->m_priority > (*first)->m_priority)
            std::swap(*middle, *first);
        if ((*last)->m_priority > (*first)->m_priority)
            std::swap(*last, *first);
        if ((*last)->m_priority > (*middle)->m_priority)
            std::swap(*last, *middle);
        float pivot = (*middle)->m_priority;
        Internal_Revisit_Item **i = first;
        Internal_Revisit_Item **j = last;
        while (i <= j) {
            while ((*i)->m_priority > pivot)
                ++i;
            while ((*j)->m_priority < pivot)
                --j;
            if (i <= j) {
                std::swap(*i, *j);
                ++i;
                --j;
            }
        }
        if (j - first < last - i) {
            qsort_revisit(first, j);
            first = i;
        } else {
            qsort_revisit(i, last);
            last = j;
        }
    }
}

TK_Status BStreamFileToolkit::sort_revisit()
{
    int count = 0;
    for (Internal_Revisit_Item *r = m_revisit; r != nullptr; r = r->m_next)
        ++count;
    if (count == 0)
        return TK_Normal;
    Internal_Revisit_Item **items = new (std::nothrow) Internal_Revisit_Item *[count];
    if (items == nullptr)
        return Error(tk_msg::kRevisitAllocation);
    int n = 0;
    for (Internal_Revisit_Item *r = m_revisit; r != nullptr; r = r->m_next)
        items[n++] = r;
    if (!issorted_revisit(items, count))
        qsort_revisit(items, items + count - 1);
    for (int i = 0; i < count; ++i)
        items[i]->m_next = i + 1 < count ? items[i + 1] : nullptr;
    m_revisit = items[0];
    delete[] items;
    return TK_Normal;
}

/* ---- external references ------------------------------------------------------------ */

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

/* True for "/x", "\\x" and drive forms such as "C:x". */
bool is_absolute_reference(std::string const &path)
{
    if (!path.empty() && is_separator(path[0]))
        return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

/* Resolves a referenced path against the folder of the referring file.
 * "." parts are dropped and ".." parts remove the part before them; with
 * allow_any false, an absolute path or a ".." that climbs above the
 * referring folder refuses the reference. Answers false when refused. */
bool resolve_reference_path(char const *referring, char const *path, bool allow_any, std::string &out)
{
    std::string given(path);
    if (given.empty())
        return false;
    bool absolute = is_absolute_reference(given);
    if (absolute && !allow_any)
        return false;

    std::string base;
    if (!absolute && referring != nullptr) {
        std::string from(referring);
        size_t cut = from.find_last_of("/\\");
        if (cut != std::string::npos)
            base = from.substr(0, cut + 1);
    }

    // Split the referenced part and walk it; base stays untouched, so a
    // ".." that would climb into it is a climb out of the referring folder.
    std::vector<std::string> parts;
    size_t start = 0;
    std::string root;
    if (absolute) {
        size_t lead = is_separator(given[0]) ? 0 : 2; // past a drive letter and colon
        root = given.substr(0, lead) + "/";
        while (lead < given.size() && is_separator(given[lead]))
            ++lead;
        start = lead;
    }
    while (start <= given.size()) {
        size_t end = start;
        while (end < given.size() && !is_separator(given[end]))
            ++end;
        std::string part = given.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) {
                if (!allow_any)
                    return false;
                if (!absolute)
                    parts.push_back(part); // allowed to climb: keep it
            } else if (parts.back() == "..") {
                parts.push_back(part);
            } else {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return false;
    out = base + root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return true;
}

} // namespace

TK_Status BStreamFileToolkit::AddExternalReference(char const *given, ID_Key context)
{
    if (given == nullptr)
        return TK_Normal;
    std::string resolved;
    if (!resolve_reference_path(m_current_filename, given, m_allow_any_reference_path, resolved)) {
        if (m_logging) {
            LogEntry("external reference refused: ");
            LogEntry(given);
            LogEntry("\n");
        }
        ExternalReferenceRefused(given);
        return TK_Normal;
    }
    if (resolved.size() >= static_cast<size_t>(Max_Reference_Path))
        return Error(tk_msg::kReferenceTooLong);
    char const *path = resolved.c_str();
    Internal_ExRef_List *node = new (std::nothrow) Internal_ExRef_List;
    if (node == nullptr)
        return Error(tk_msg::kRecordMemory);
    size_t n = std::strlen(path) + 1;
    node->m_path = static_cast<char *>(std::malloc(n));
    if (node->m_path == nullptr) {
        delete node;
        return Error(tk_msg::kRecordMemory);
    }
    std::memcpy(node->m_path, path, n);
    node->m_context = context;
    if (m_external_ref_tail != nullptr)
        m_external_ref_tail->m_next = node;
    else
        m_external_references = node;
    m_external_ref_tail = node;
    return TK_Normal;
}

bool BStreamFileToolkit::NextExternalReference()
{
    if (m_external_references == nullptr)
        return false;
    Internal_ExRef_List *head = m_external_references;
    m_external_references = head->m_next;
    if (m_external_references == nullptr)
        m_external_ref_tail = nullptr;
    std::free(head->m_path);
    delete head;
    return m_external_references != nullptr;
}

/* ---- locating ------------------------------------------------------------------------ */

TK_Status BStreamFileToolkit::LocateDictionary()
{
    if ((m_write_flags & TK_Generate_Dictionary) == 0)
        return Error(tk_msg::kNoDictionary);
    if (m_fp == nullptr)
        return Error(tk_msg::kNoOpenFile);
    uint32_t size = 0;
    TK_Status status = GetFileSize(size);
    if (status != TK_Normal)
        return status;
    // The file ends with the dictionary offset and the Termination byte.
    if (size < 5)
        return Error(tk_msg::kBadEnding);
    if ((status = PositionFile(-5)) != TK_Normal)
        return status;
    char tail[5];
    int amount = 0;
    if ((status = ReadBuffer(tail, 5, amount)) != TK_Normal)
        return status;
    if (amount != 5 || tail[4] != 0)
        return Error(tk_msg::kBadEnding);
    unsigned char const *b = reinterpret_cast<unsigned char const *>(tail);
    uint32_t raw = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    int offset = static_cast<int>(raw);
    // The record starts inside the file, before its own last five bytes; a
    // negative value would otherwise seek from the end.
    if (offset < 0 || static_cast<uint32_t>(offset) >= size - 5)
        return Error(tk_msg::kDictionaryOffset);
    return PositionFile(offset);
}

TK_Status BStreamFileToolkit::LocateEntity(ID_Key key, int variant)
{
    int offset = 0, length = 0;
    char const *file = nullptr;
    TK_Status status = GetOffset(key, variant, offset, length, file);
    if (status == TK_NotFound)
        return TK_NotFound;
    if (status != TK_Normal)
        return Error(tk_msg::kLocateTranslation);
    if (offset == 0)
        return TK_NotFound;
    if (file != nullptr &&
        (m_current_filename == nullptr || std::strcmp(file, m_current_filename) != 0)) {
        if (SelectFile(file) != TK_Normal)
            return Error(tk_msg::kLocateSelect);
        if (m_fp != nullptr)
            CloseFile();
        if ((status = OpenFile(file, false)) != TK_Normal)
            return status;
    }
    uint32_t size = 0;
    if ((status = GetFileSize(size)) != TK_Normal)
        return status;
    if (offset < 0 || static_cast<uint32_t>(offset) >= size)
        return Error(tk_msg::kDictionaryVariant);
    return PositionFile(offset);
}
