/*
 * directory_listing.cpp - folder listings over platform/fs.
 */
#include "runtime/directory_listing.h"

#include <vector>

#include "platform/fs/fs.h"

// Loads the matching entries of a folder into memory when a listing is opened, then hands out
// their names one call at a time. The handle carries the entries, the read position and the
// filters, which are applied while reading rather than at opening. Each handle from a successful
// open has to be closed, since closing is what frees it.
struct tt_directory_listing {
    std::string path;  // the folder with a trailing "\"
    std::vector<platform::fs::DirectoryEntry> entries;
    size_t next = 0;
    uint32_t filters = 0;
};

namespace {

const char *const PROGRAM_PATTERNS[] = {"*.bat", "*.cmd", "*.com", "*.exe", "*.dll", "*.tdi"};

// The filters add up: an entry has to pass every flag that is set.
bool skipped(const tt_directory_listing &listing, const platform::fs::DirectoryEntry &entry)
{
    if ((listing.filters & LISTING_SKIP_READ_ONLY) && entry.read_only)
        return true;
    if ((listing.filters & LISTING_SKIP_DIRECTORIES) && entry.directory)
        return true;
    // Only the name is tested here, so a folder named "tools.exe" passes unless directories are
    // skipped as well.
    if (listing.filters & LISTING_ONLY_PROGRAMS) {
        for (const char *pattern : PROGRAM_PATTERNS)
            if (platform::fs::match_pattern(entry.name, pattern))
                return false;
        return true;
    }
    return false;
}

} // namespace

int32_t open_directory_listing(const tt_counted_text &directory, const tt_counted_text *pattern,
                               tt_directory_listing **handle, std::string *message1, std::string *message2,
                               uint32_t filters)
{
    *handle = nullptr;
    message1->clear();
    message2->clear();
    const std::string folder = directory.text && directory.length > 0
                                   ? std::string(directory.text, static_cast<size_t>(directory.length))
                                   : std::string();
    // A null or empty pattern lists with "*.*".
    const std::string wanted = pattern && pattern->text && pattern->length > 0
                                   ? std::string(pattern->text, static_cast<size_t>(pattern->length))
                                   : std::string("*.*");
    auto listing = new tt_directory_listing;
    listing->filters = filters;
    int error = 0;
    const platform::Status status = platform::fs::list_directory(folder, wanted, &listing->entries, &error);
    if (status != platform::Status::Ok) {
        // The caller's handle is still null from the start of the call, so a failed open leaves
        // nothing to close.
        delete listing;
        *message1 = "Directory open of " + folder + " failed";
        *message2 = status == platform::Status::NotFound ? std::string("Directory does not exist")
                                                         : "GetLastError returned " + std::to_string(error);
        return 0;
    }
    listing->path = folder;
    // "C:\data" is kept as "C:\data\", and an empty folder as a lone "\".
    if (listing->path.empty() || (listing->path.back() != '\\' && listing->path.back() != '/'))
        listing->path += '\\';
    *handle = listing;
    return -1;
}

int32_t read_directory_listing(tt_directory_listing *handle, std::string *name, std::string *message1,
                               std::string *message2)
{
    name->clear();
    message1->clear();
    message2->clear();
    while (handle->next < handle->entries.size()) {
        // The position moves on before the filter test, so a skipped entry is not looked at again.
        const platform::fs::DirectoryEntry &entry = handle->entries[handle->next++];
        if (!skipped(*handle, entry)) {
            *name = entry.name;
            break;
        }
    }
    // The end of the listing also returns -1; the caller recognises it by the name left empty.
    return -1;
}

int32_t close_directory_listing(std::string *message, tt_directory_listing *handle)
{
    message->clear();
    // This also ends the life of the string that directory_listing_path returned by reference.
    delete handle;
    return -1;
}

const std::string &directory_listing_path(const tt_directory_listing *handle) { return handle->path; }
