// Fuzz target: reading a document package from bytes. Lists the entries,
// reads each whole (sizes and CRCs unchecked by the input), copies one raw
// into a new package, and asks the built-in readers for the preview image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mdreader/NevraMDReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        EMemoryStream stream(data, size);
        EFileArchive archive(&stream);
        std::vector<EString> names;
        bool listed = archive.ListFiles(names);
        // A refused package must say why.
        if (!listed && archive.GetLastError() == EArchiveError::None)
            __builtin_trap();
        if (listed && !names.empty() && archive.OpenArchiveForRead()) {
            size_t count = 0;
            for (const EString &name : names) {
                if (++count > 16)
                    break;
                std::vector<uint8_t> bytes;
                archive.ReadOneFileToVector(name, bytes);
            }
            EMemoryStream out;
            EFileArchive copy(&out);
            if (copy.OpenArchiveForWrite()) {
                copy.CopyOneFile(EString("copy"), archive, names.front());
                copy.CloseArchiveForWrite();
            }
            archive.CloseArchiveForRead();
        }
    }
    EMemoryStream stream(data, size);
    EApplicationFileIO registry;
    EBitmap bitmap;
    registry.GetPreviewImage(EFileReaderData(&stream), bitmap, false);
    return 0;
}
