/*
 * markup_loader.cpp - reading ".markup" files onto documents.
 *
 * The file goes into "/include library/markup load" first, with a toolkit
 * whose '[' handler the markup add-in made; the stream binding keeps what
 * a file names below that segment and charges what records build to the
 * toolkit's expansion account, so a damaged file costs at most the caps
 * of one read and leaves nothing in the document. A file read whole is
 * then moved below the model segment's "Markup".
 */
#include "platform/nevraview/markup_loader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "platform/nevraview/document_files.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/scene_walk.h"
#include "platform/nevraview/stream_reasons.h"
#include "platform/thread/thread.h"

using nevraview::subsegments;

namespace {

constexpr char kLoadSegment[] = "/include library/markup load";
/* Where a stream about to be written is read back, and the name it is
 * read under. */
constexpr char kCheckSegment[] = "/include library/markup check";
constexpr char kCheckStream[] = "markup stream";
constexpr char kAddInLibrary[] = "libNevraReviewer.so";

/* A symbol of the markup add-in's library when it is loaded, else null. */
void *addin_symbol(char const *name)
{
    void *library = dlopen(kAddInLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void *symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

std::string last_component(std::string const &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string name_of(ITolvarManager *manager, TC_Key key)
{
    EString path;
    manager->TC_Show_Segment(key, path);
    char const *text = path.GetAsUTF8();
    return last_component(text ? text : "");
}

void report(MessageSink *sink, std::string const &file, std::string const &reason)
{
    if (sink != nullptr)
        sink->AddMessage(nevraview::kMessageMarkupLoadError, EString((file + ": " + reason).c_str()));
}

/* Reads the stream named name through toolkit into the open segment, the
 * '[' record read by a handler make_handler makes for view; why the stream
 * is refused, empty when it was read whole. */
std::string read_markup(ReasonToolkit &toolkit, char const *name, TolvarView *view, MarkupRecordFactory make_handler,
                        MarkupRecordFailureText failure_text)
{
    BBaseOpcodeHandler *record = make_handler(view);
    if (record != nullptr)
        toolkit.SetOpcodeHandler('[', record);
    TK_Status status = HTK_Read_Stream_File(name, &toolkit);
    char const *record_reason = failure_text && record ? failure_text(record) : nullptr;
    if (record == nullptr)
        return "out of memory";
    if (status == TK_Version)
        return "the file is of a later format";
    if (status != TK_Complete)
        return record_reason ? record_reason : !toolkit.Reason().empty() ? toolkit.Reason() : "the file cannot be read";
    return std::string();
}

/* A ReasonToolkit that reads the stream of one name from memory instead of
 * a file; any other name (a file the stream refers to) is a file. */
class MemoryReasonToolkit : public ReasonToolkit {
public:
    MemoryReasonToolkit(char const *name, std::string const &bytes) : mName(name), mBytes(bytes) {}

    using ReasonToolkit::OpenFile;
    TK_Status OpenFile(char const *name, bool write) override
    {
        mOpen = false;
        if (write || name == nullptr || mName != name)
            return ReasonToolkit::OpenFile(name, write);
        mOpen = true;
        mAt = 0;
        return TK_Normal;
    }
    TK_Status CloseFile() override
    {
        if (!mOpen)
            return ReasonToolkit::CloseFile();
        mOpen = false;
        return TK_Normal;
    }
    TK_Status ReadBuffer(char *buffer, int size, int &amount) override
    {
        if (!mOpen)
            return ReasonToolkit::ReadBuffer(buffer, size, amount);
        size_t const left = mBytes.size() - mAt;
        amount = static_cast<int>(std::min(left, static_cast<size_t>(size > 0 ? size : 0)));
        if (amount == 0)
            return Error("read past end of file");
        std::memcpy(buffer, mBytes.data() + mAt, static_cast<size_t>(amount));
        mAt += static_cast<size_t>(amount);
        return TK_Normal;
    }
    TK_Status GetFileSize(uint32_t &size) override
    {
        if (!mOpen)
            return ReasonToolkit::GetFileSize(size);
        size = static_cast<uint32_t>(mBytes.size());
        return TK_Normal;
    }

private:
    std::string const mName;
    std::string const &mBytes;
    size_t mAt = 0;
    bool mOpen = false;
};

} // namespace

bool LoadMarkupFile(EDocument *document, std::string const &file, MessageSink *sink, ViewerEventSource *events)
{
    auto make_handler = reinterpret_cast<MarkupRecordFactory>(addin_symbol("NevraNewMarkupRecordHandler"));
    auto failure_text = reinterpret_cast<MarkupRecordFailureText>(addin_symbol("NevraMarkupRecordFailureText"));
    return LoadMarkupFileWith(document, file, make_handler, failure_text, sink, events);
}

bool LoadMarkupFileWith(EDocument *document, std::string const &file, MarkupRecordFactory make_handler,
                        MarkupRecordFailureText failure_text, MessageSink *sink, ViewerEventSource *events)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    TolvarView *view = document ? document->GetView() : nullptr;
    TC_Key model = document && document->GetModel() ? document->GetModel()->GetModelKey() : -1;
    if (manager == nullptr || view == nullptr || model == -1) {
        report(sink, file, "no document to load the markup onto");
        return false;
    }
    if (make_handler == nullptr) {
        report(sink, file, "the markup add-in is not loaded");
        return false;
    }
    // What is not a regular file that opens is never handed to the reader:
    // a FIFO would block it for ever, and the rest would fail it with a
    // reason about the stream rather than the file.
    std::string const unreadable = UnreadableFileReason(file);
    if (!unreadable.empty()) {
        report(sink, file, unreadable);
        return false;
    }

    std::string reason;
    bool reference_failed = false;
    std::vector<std::string> refused;
    TC_Key loaded = manager->TC_KOpen_Segment(kLoadSegment);
    {
        ReasonToolkit toolkit;
        reason = read_markup(toolkit, file.c_str(), view, make_handler, failure_text);
        reference_failed = !reason.empty() && reason == toolkit.Reason() && !toolkit.ReasonFile().empty();
        refused = toolkit.RefusedReferences();
    }
    manager->TC_Close_Segment();

    // The files the markup refers to that were left unread are named. A
    // markup that fails over a file it refers to is dropped whole, and one
    // that had a reference refused is kept without it: each line says
    // which, as the two would otherwise read alike.
    if (!reason.empty()) {
        manager->TC_Delete_By_Key(loaded);
        for (std::string const &path : refused)
            report(sink, file, RefusedReferenceText(path));
        report(sink, file, reference_failed ? "is not loaded: " + reason : reason);
        return false;
    }
    for (std::string const &path : refused)
        report(sink, file, LoadedWithoutReferenceText(path));

    // The file holds the tree the add-in wrote, under the name of its
    // scratch segment; that tree's contents go below "Markup".
    manager->TC_Open_Segment_By_Key(loaded);
    std::vector<TC_Key> roots = subsegments(manager);
    TC_Key source = loaded;
    if (roots.size() == 1 && name_of(manager, roots[0]) == "markup")
        source = roots[0];
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(source);
    std::vector<TC_Key> parts = subsegments(manager);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(model);
    manager->TC_Open_Segment("Markup");
    // Loaded markup is not shown until the add-in has folded it into the
    // document's comments, which show themselves.
    manager->TC_Set_Visibility("off");
    for (TC_Key part : parts)
        manager->TC_Move_By_Key(part, ".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Delete_By_Key(loaded);

    if (events != nullptr) {
        EAppEvent event(&nevraview::kEventMarkupLoaded, events);
        events->Send(&event);
    }
    return true;
}

bool IsMarkupOfDocument(std::string const &file_name, std::string const &document_name)
{
    size_t const dot = document_name.find('.');
    std::string const stem = document_name.substr(0, dot);
    std::string const suffix = ".markup";
    if (stem.empty() || file_name.size() <= suffix.size() ||
        file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // What comes before ".markup": the stem or the stem and the document's
    // extension, alone or followed by "." and a review's name.
    std::string const head = file_name.substr(0, file_name.size() - suffix.size());
    std::vector<std::string> names = {stem};
    if (dot != std::string::npos && dot + 1 < document_name.size())
        names.push_back(stem + "-" + document_name.substr(document_name.rfind('.') + 1));
    for (std::string const &name : names)
        if (head == name || (head.size() > name.size() + 1 && head.compare(0, name.size(), name) == 0 &&
                             head[name.size()] == '.'))
            return true;
    return false;
}

int LoadMarkupBesideDocument(EDocument *document, MessageSink *sink, ViewerEventSource *events)
{
    if (document == nullptr)
        return 0;
    std::string const &path = document->GetFileName();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (IsMarkupOfDocument(name, leaf))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    int count = 0;
    for (std::string const &name : names)
        count += LoadMarkupFile(document, slash == std::string::npos ? name : folder + "/" + name, sink, events);
    return count;
}

std::string MarkupStreamRefusal(TolvarView *view, std::string const &bytes, MarkupRecordFactory make_handler,
                                MarkupRecordFailureText failure_text)
{
    ITolvarManager *manager = CurrentGraphicsManager(platform::current_thread_id());
    if (manager == nullptr || view == nullptr)
        return "no view to read the markup for";
    if (make_handler == nullptr)
        return "the markup add-in is not loaded";
    if (bytes.size() > UINT32_MAX)
        return "the stream is too large";
    // The record's reader clears the model's record flag, which a stream
    // read only to be checked leaves as it was.
    TolvarModel *model = view->GetTolvarModel();
    uint8_t const flag = model ? model->GetRecordFlag() : 0;
    std::string reason;
    TC_Key const checked = manager->TC_KOpen_Segment(kCheckSegment);
    {
        MemoryReasonToolkit toolkit(kCheckStream, bytes);
        reason = read_markup(toolkit, kCheckStream, view, make_handler, failure_text);
    }
    manager->TC_Close_Segment();
    manager->TC_Delete_By_Key(checked);
    if (model)
        model->SetRecordFlag(flag);
    return reason;
}
