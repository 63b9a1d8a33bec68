// A reader add-in for tests. Built several times under the add-in names the
// reader looks for; each build registers one reader that accepts the file
// extensions in ADDIN_EXTENSIONS, answers metadata with its ADDIN_NAME and a
// 3 x 2 green preview, and notes its destruction in the file named by
// MDREADER_TEST_ADDIN_LOG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "addin_metadata.h"
#include "mdreader/NevraMDReader.h"

namespace {

class TestReader : public EFileReader {
public:
    ~TestReader() override
    {
        if (const char *log = std::getenv("MDREADER_TEST_ADDIN_LOG")) {
            if (FILE *f = std::fopen(log, "a")) {
                std::fprintf(f, "%s destroyed\n", ADDIN_NAME);
                std::fclose(f);
            }
        }
    }
    EString GetName() const override { return EString(ADDIN_NAME); }
    EFileFilter GetFilter() const override { return EFileFilter(EString("*." ADDIN_NAME)); }
    bool CanRead(const EFileReaderData &data) override
    {
        std::string ext = data.m_File.GetExtension().GetAsSTLString();
        std::string list = std::string(",") + ADDIN_EXTENSIONS + ",";
        return !ext.empty() && list.find("," + ext + ",") != std::string::npos;
    }
    bool ReservedQuery(void *, void *) override { return false; }
    bool GetPreviewImage(const EFileReaderData &, EBitmap &bitmap, bool) override
    {
        mdreader::EDbImage green;
        green.SetSize(3, 2, EString("RGB"), 18);
        for (int i = 0; i < 6; ++i)
            green.GetData()[i * 3 + 1] = 255;
        bitmap.SetFromTolvarImage(green);
        return bitmap.IsValid();
    }
    bool GetMetaData(const EFileReaderData &, EMDMetaData &metadata) override
    {
        metadata.title = ADDIN_NAME;
        return true;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool NevraInitAddInForMDReading(EApplicationFileIO *registry)
{
    registry->AddFileReader(new TestReader);
    return true;
}
