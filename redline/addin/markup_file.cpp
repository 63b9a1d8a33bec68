/*
 * markup_file.cpp - the scratch tree of a markup save, the write and
 * upload of a ".markup" file, and the save commands.
 *
 * Relies on the review model (reviews, their display names and numbers),
 * the stream binding (HStreamFileToolkit, HTK_Write_Stream_File), the
 * add-in's record (markup_record.h) and NetUtils for dates and uploads.
 */
#include "redline/addin/markup_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "platform/base/named_files.h"
#include "platform/base/utf.h"
#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/markup_loader.h"
#include "platform/nevraview/markup_selection.h"
#include "platform/nevrautils/EFileDialog.h"
#include "platform/nevrautils/NetUtils.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/document_data.h"
#include "redline/addin/markup_record.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/addin/reviews_dialog.h"
#include "redline/model/comment_texts.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

using redline_model::last_component;
using redline_model::open_subsegments;
using redline_model::pathname_of;
using redline_model::utf8;

namespace {

constexpr char kScratch[] = "/include library/scratch";
constexpr char kScratchMarkup[] = "/include library/scratch/Markup";
constexpr char kAllReviews[] = "All Reviews";
constexpr uint32_t kSaveFailedString = 33060;
constexpr uint32_t kSavedMessage = 0x703;

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

/* The component of path that starts with prefix, up to the next "/";
 * empty when none does. */
std::string component_starting(const std::string &path, const char *prefix)
{
    size_t at = 0;
    while (at < path.size()) {
        size_t next = path.find('/', at);
        std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
            return part;
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return std::string();
}

/* The review number in a comment's name: the digits between "comment"
 * and the first "-"; false when the name has no such number or it does
 * not fit an int. */
bool comment_review_number(const std::string &name, int &number)
{
    size_t at = name.find("comment");
    if (at == std::string::npos)
        return false;
    at += 7;
    size_t dash = name.find('-', at);
    if (dash == std::string::npos || dash == at)
        return false;
    long long value = 0;
    for (size_t i = at; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + (name[i] - '0');
        if (value > INT32_MAX)
            return false;
    }
    number = static_cast<int>(value);
    return true;
}

/* Opens the path of names (empty ones skipped) one below the other from
 * the open segment, and closes them again at the end of the scope. */
class OpenedNames {
public:
    OpenedNames(ITolvarManager *manager, std::initializer_list<std::string> names) : mManager(manager)
    {
        for (const std::string &name : names) {
            if (name.empty())
                continue;
            mManager->TC_Open_Segment(name.c_str());
            ++mCount;
        }
    }
    ~OpenedNames()
    {
        while (mCount-- > 0)
            mManager->TC_Close_Segment();
    }
    OpenedNames(const OpenedNames &) = delete;
    OpenedNames &operator=(const OpenedNames &) = delete;

private:
    ITolvarManager *mManager;
    int mCount = 0;
};

TC_Key model_key_of(TolvarView *view)
{
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return model ? model->GetModelKey() : -1;
}

/* A temporary file with extension (".markup", say) made and closed: a new
 * file of the saver only (mode 0600) in the temporary folder, under a name
 * of six random letters and digits. Its name, or empty when none could be
 * made. */
std::string make_temporary_file(const std::string &extension)
{
    const char *folder = std::getenv("TMPDIR");
    const std::string stem = std::string(folder && *folder ? folder : "/tmp") + "/markup";
    std::string name;
    const int fd = platform::files::create_temporary_file(stem, extension, &name);
    if (fd < 0)
        return std::string();
    if (close(fd) != 0) {
        platform::files::remove_file(name);
        return std::string();
    }
    return name;
}

std::string extension_of(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot);
}

/* A scene-bound toolkit whose written stream goes into memory instead of
 * a file; reading is a file's as ever. */
class MemoryWriteToolkit : public HStreamFileToolkit {
public:
    using HStreamFileToolkit::OpenFile;
    TK_Status OpenFile(char const *name, bool write) override
    {
        if (!write)
            return HStreamFileToolkit::OpenFile(name, write);
        return Begin();
    }
    TK_Status OpenFile(char16_t const *name, bool write) override
    {
        if (!write)
            return HStreamFileToolkit::OpenFile(name, write);
        return Begin();
    }
    TK_Status WriteBuffer(char *buffer, int size) override
    {
        if (!mWriting)
            return HStreamFileToolkit::WriteBuffer(buffer, size);
        if (size <= 0)
            return TK_Normal;
        try {
            mBytes.append(buffer, static_cast<size_t>(size));
        } catch (std::bad_alloc const &) {
            mFailed = true;
            return Error("out of memory");
        }
        return TK_Normal;
    }
    TK_Status CloseFile() override
    {
        if (!mWriting)
            return HStreamFileToolkit::CloseFile();
        mWriting = false;
        return TK_Normal;
    }
    /* The stream written, whole once the write answered success. */
    std::string &Bytes() { return mBytes; }
    bool Failed() const { return mFailed; }

private:
    TK_Status Begin()
    {
        mBytes.clear();
        mWriting = true;
        mFailed = false;
        return TK_Normal;
    }

    std::string mBytes;
    bool mWriting = false;
    bool mFailed = false;
};

/* Writes bytes as the whole file path through the toolkit's file
 * operations, which replace the file only once every byte is on the disk;
 * false (the file as it was) when any step fails. */
bool write_whole_file(const std::string &path, std::string &bytes)
{
    BStreamFileToolkit toolkit;
    if (toolkit.OpenFile(path.c_str(), true) != TK_Normal)
        return false;
    constexpr size_t kBlock = 1 << 20;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        int const size = static_cast<int>(std::min(kBlock, bytes.size() - at));
        if (toolkit.WriteBuffer(bytes.data() + at, size) != TK_Normal) {
            toolkit.DiscardFile();
            return false;
        }
    }
    return toolkit.CloseFile() == TK_Normal;
}

/* Why a markup file could not be written at target, for a person, from the
 * error of the write: the folder that is not there, the file or folder
 * that may not be written, a name that is no regular file, else the
 * system's words. */
std::string save_failure_reason(const std::string &target, int error)
{
    size_t const slash = target.find_last_of('/');
    std::string const folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    auto shown = [](const std::string &name) { return "\"" + platform::printable_text(name) + "\""; };
    struct stat file{}, place{};
    bool const has_file = ::lstat(target.c_str(), &file) == 0;
    bool const has_folder = ::stat(folder.c_str(), &place) == 0;
    if (!has_folder || !S_ISDIR(place.st_mode))
        return "The folder " + shown(folder) + " does not exist.";
    if (has_file && !S_ISREG(file.st_mode) && !S_ISLNK(file.st_mode))
        return shown(target) + " is not a regular file.";
    if (has_file && S_ISREG(file.st_mode) && (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return shown(target) + " is read-only.";
    switch (error) {
    case EACCES:
    case EPERM:
        return (has_file ? shown(target) : "The folder " + shown(folder)) + " may not be written by you.";
    case EROFS:
        return "The disk of " + shown(folder) + " is read-only.";
    case ENOSPC:
    case EDQUOT:
        return "There is no room left on the disk of " + shown(folder) + ".";
    case EISDIR:
        return shown(target) + " is not a regular file.";
    case ENOENT:
        return "The folder " + shown(folder) + " does not exist.";
    default: {
        std::string said = std::strerror(error);
        return shown(target) + ": " + said + ".";
    }
    }
}

/* The box that tells a save failed; with the reason when the write to
 * target failed for one. */
void show_save_failed(const std::string &target = std::string(), int error = 0)
{
    EString text = ResourceString(kSaveFailedString);
    if (!target.empty() && error != 0) {
        std::string const reason = save_failure_reason(target, error);
        text = EString((utf8(text) + "\n\n" + reason).c_str());
    }
    NevraMessageBox(text, platform::ui::kBoxOk | platform::ui::kBoxIconWarning, platform::ui::kIdOk);
}

} // namespace

/* ---- the save context and the scratch tree ---------------------------------------- */

MarkupSaveContext::MarkupSaveContext(TolvarView *view_, const EString &review_name)
    : view(view_), reviewName(review_name),
      allReviews(strcasecmp(utf8(review_name).c_str(), kAllReviews) == 0)
{
}

bool MarkupSaveContext::BuildScratchTree()
{
    ITolvarManager *manager = CurrentGraphicsManager();
    TC_Key model = model_key_of(view);
    if (manager == nullptr || model == -1)
        return false;

    {
        redline_model::OpenSegment open(manager, model);
        for (TC_Key key : open_subsegments(manager))
            if (contains(last_component(pathname_of(manager, key)), "config"))
                configurationKeys.push_back(key);
    }
    if (configurationKeys.empty())
        configurationKeys.push_back(model);

    for (TC_Key config : configurationKeys) {
        redline_model::OpenSegment open_config(manager, config);
        for (TC_Key sheet : open_subsegments(manager)) {
            if (!contains(last_component(pathname_of(manager, sheet)), "sheet"))
                continue;
            redline_model::OpenSegment open_sheet(manager, sheet);
            manager->TC_Open_Segment("SheetReviews");
            bool has_comments = !open_subsegments(manager).empty();
            manager->TC_Close_Segment();
            if (has_comments)
                sheetKeys.push_back(sheet);
        }
    }

    EDynList reviews;
    CollectReviewKeys(view, reviews);
    for (int i = 0; i < reviews.Count(); ++i)
        reviewKeys.push_back(static_cast<TC_Key>(reviews.At(i)));
    if (reviewKeys.empty())
        return false;

    if (allReviews) {
        first = 0;
        end = reviewKeys.size();
    } else {
        std::string wanted = utf8(reviewName);
        for (size_t i = 0; i < reviewKeys.size(); ++i)
            if (strcasecmp(utf8(GetReviewDisplayName(view, reviewKeys[i])).c_str(), wanted.c_str()) == 0) {
                first = i;
                end = i + 1;
                break;
            }
        if (first == end)
            return false;
    }

    manager->TC_Open_Segment(kScratchMarkup);
    manager->TC_Set_Visibility("off");
    manager->TC_Set_Rendering_Options("attribute lock=visibility");
    std::vector<int> numbers;
    manager->TC_Open_Segment("Reviews");
    for (size_t i = first; i < end; ++i) {
        numbers.push_back(NumberAfterPrefix(reviewKeys[i], "review"));
        manager->TC_Move_By_Key(reviewKeys[i], ".");
    }
    manager->TC_Close_Segment();

    for (TC_Key sheet : sheetKeys) {
        std::string container_path = pathname_of(manager, sheet);
        std::string config_name = component_starting(container_path.substr(1), "config");
        std::string container_name = last_component(container_path);
        redline_model::OpenSegment open_sheet(manager, sheet);
        manager->TC_Open_Segment("SheetReviews");
        for (TC_Key comment : open_subsegments(manager)) {
            std::string name = last_component(pathname_of(manager, comment));
            int review = 0;
            if (!contains(name, "comment") || !comment_review_number(name, review))
                continue;
            for (int n : numbers)
                if (n == review) {
                    movedComments.push_back({comment, sheet, container_name, config_name});
                    break;
                }
        }
        manager->TC_Close_Segment();
    }
    for (const MarkupMovedComment &moved : movedComments) {
        OpenedNames opened(manager, {moved.configName, moved.containerName, std::string("SheetReviews")});
        manager->TC_Move_By_Key(moved.comment, ".");
    }
    manager->TC_Close_Segment();
    return true;
}

void MarkupSaveContext::RestoreScratchSegments()
{
    ITolvarManager *manager = CurrentGraphicsManager();
    TC_Key model = model_key_of(view);
    if (manager == nullptr || model == -1)
        return;
    redline_model::OpenSegment open_model(manager, model);
    manager->TC_Open_Segment("Reviews");
    for (size_t i = first; i < end; ++i)
        manager->TC_Move_By_Key(reviewKeys[i], ".");
    manager->TC_Close_Segment();
    for (const MarkupMovedComment &moved : movedComments) {
        OpenedNames opened(manager, {moved.configName, moved.containerName, std::string("SheetReviews")});
        manager->TC_Move_By_Key(moved.comment, ".");
    }
}

namespace {
/* How many saves are sending their closing event 102 (nested only where a
 * handler of the event saves again). */
int g_save_endings = 0;
} // namespace

MarkupSaveContext::~MarkupSaveContext()
{
    if (reviewKeys.empty())
        return;
    RestoreScratchSegments();
    if (ITolvarManager *manager = CurrentGraphicsManager())
        manager->TC_Delete_Segment(kScratch);
    if (view)
        view->SetAutoLoadMarkup(true);
    if (ViewerEventSource *events = CurrentEventSource()) {
        ++g_save_endings;
        EAppEvent loaded(&nevraview::kEventMarkupLoaded, events);
        events->Send(&loaded);
        --g_save_endings;
    }
}

bool MarkupSaveEnding()
{
    return g_save_endings > 0;
}

/* ---- writing ------------------------------------------------------------------------ */

MarkupWriteResult WriteMarkupFile(const EString &target, MarkupSaveContext &context, double &last_modified)
{
    ITolvarManager *manager = CurrentGraphicsManager();
    TolvarView *view = context.view;
    if (manager == nullptr || view == nullptr)
        return kMarkupStreamFailed;
    const EString location = view->GetUploadLocation();
    const bool to_location = !location.IsEmpty();

    manager->TC_Open_Segment(kScratch);
    manager->TC_UnSet_Visibility();
    manager->TC_UnSet_One_Rendering_Option("attribute lock");

    MarkupWriteResult result = kMarkupWritten;
    std::string target_name = utf8(target);
    std::string written = target_name;
    const bool temporary = to_location || !NetUtils::IsFileLocal(target);
    if (temporary) {
        written = make_temporary_file(extension_of(target_name));
        if (written.empty())
            result = kMarkupStreamFailed;
    }

    // The stream is made in memory first, with every highlight of the view
    // set aside: a selected, dragged or hovered item is written as drawn,
    // never with the selection's look (a style of the style library, which
    // no markup file may name).
    std::string bytes;
    if (result == kMarkupWritten) {
        EHighlightsSetAside aside(view);
        auto *toolkit = new (std::nothrow) MemoryWriteToolkit;
        auto *record = toolkit ? new (std::nothrow) TK_Markup_User_Data(view) : nullptr;
        if (record == nullptr) {
            result = kMarkupStreamFailed;
        } else {
            toolkit->SetPrewalkHandler(record);
            if (HTK_Write_Stream_File(written.c_str(), 0, toolkit) == TK_Error || toolkit->Failed())
                result = kMarkupStreamFailed;
            else
                bytes.swap(toolkit->Bytes());
        }
        delete toolkit;
    }
    // Read back as the viewer reads a markup file before it goes to the
    // disk: a stream the viewer would refuse never replaces a file.
    if (result == kMarkupWritten &&
        !MarkupStreamRefusal(view, bytes, NevraNewMarkupRecordHandler, NevraMarkupRecordFailureText).empty())
        result = kMarkupStreamFailed;
    errno = 0;
    if (result == kMarkupWritten && !write_whole_file(written, bytes)) {
        result = kMarkupStreamFailed;
        context.writeError = errno != 0 ? errno : EIO;
    }

    if (temporary && result == kMarkupWritten) {
        intptr_t owner = static_cast<intptr_t>(platform::ui::desktop_window());
        double current = 0;
        if (last_modified != 0 &&
            (!NetUtils::GetLastModifiedDate(owner, target, EString(""), EString(""), current) ||
             NetUtils::IsModified(current, last_modified))) {
            result = kMarkupServerChanged;
        } else {
            bool uploaded = to_location
                                ? NetUtils::UploadFile(owner, EString(written.c_str()), location,
                                                       view->GetUploadText(0), view->GetUploadText(1),
                                                       view->GetUploadText(2), true)
                                : NetUtils::UploadFile(owner, EString(written.c_str()), target, EString(""),
                                                       EString(""), EString(""), false);
            if (!uploaded)
                result = kMarkupUploadFailed;
            else
                NetUtils::GetLastModifiedDate(owner, target, EString(""), EString(""), last_modified);
        }
    }
    // The temporary file has served its purpose, uploaded or not.
    if (temporary && !written.empty())
        platform::files::remove_file(written);

    manager->TC_Close_Segment();
    return result;
}

/* ---- the save commands -------------------------------------------------------------- */

void SetUnfinishedMarkupAside(EDocument *document, bool aside)
{
    if (!document)
        return;
    if (Hooks().setUnfinishedMarkupAside)
        Hooks().setUnfinishedMarkupAside(document, aside);
    RedlineAddIn *addin = CurrentAddin();
    RedlineDocumentData *data = addin ? addin->DocumentData().DataOf(document) : nullptr;
    if (data && data->MarkupEdit())
        data->MarkupEdit()->SetUnfinishedAside(aside);
}

UnfinishedMarkupAside::UnfinishedMarkupAside(EDocument *document) : mDocument(document)
{
    SetUnfinishedMarkupAside(mDocument, true);
}

UnfinishedMarkupAside::~UnfinishedMarkupAside() { SetUnfinishedMarkupAside(mDocument, false); }

bool SaveMarkup(const EString &target, const EString &review_name)
{
    // What is being typed in the panes goes into the markup first.
    if (ViewerEventSource *events = CurrentEventSource()) {
        EAppEvent keep(&nevraview::kEventKeepTypedText, events);
        events->Send(&keep);
    }
    // The reviews go back where they were before any box is shown: a save
    // asked for while the box is up (closing the frame, say) finds them.
    // So does what the tool in use has not finished, which stays out of
    // the file, and a drag under way, whose item is written as it was
    // before the drag: the box's own events may go on with them.
    bool built = false;
    MarkupWriteResult written = kMarkupStreamFailed;
    int error = 0;
    {
        UnfinishedMarkupAside const unfinished(DocumentOfView(CurrentView()));
        MarkupSaveContext context(CurrentView(), review_name);
        built = context.BuildScratchTree();
        double date = 0;
        if (built) {
            written = WriteMarkupFile(target, context, date);
            error = context.writeError;
        }
    }
    if (!built) {
        show_save_failed();
        return false;
    }
    if (written != kMarkupWritten) {
        show_save_failed(utf8(target), error);
        return false;
    }
    if (ViewerFrame *frame = CurrentFrame())
        platform::ui::post_message(frame->GetWindow(), kSavedMessage, 0, 0);
    return true;
}

EString DefaultMarkupFileName(const EString &document_file)
{
    std::string name = utf8(document_file);
    size_t first_dot = name.find('.');
    if (first_dot == std::string::npos || first_dot + 1 == name.size())
        return EString(name.c_str());
    std::string extension = name.substr(name.rfind('.') + 1);
    std::string result = name.substr(0, first_dot);
    if (strcasecmp(extension.c_str(), "markup") != 0)
        result += "-" + extension;
    return EString(result.c_str());
}

void SaveAllReviews(RedlineAddIn *, EString *base)
{
    EString name;
    if (base != nullptr) {
        name = *base;
        delete base;
    } else {
        EDocument *document = DocumentOfView(CurrentView());
        name = DefaultMarkupFileName(EString(document ? document->GetFileName().c_str() : ""));
    }
    std::string target = utf8(name) + "." + kAllReviews + ".markup";
    SaveMarkup(EString(target.c_str()), EString(kAllReviews));
}

void SaveMarkupAs(RedlineAddIn *)
{
    TolvarView *view = CurrentView();
    EDocument *document = DocumentOfView(view);
    std::string name = utf8(DefaultMarkupFileName(EString(document ? document->GetFileName().c_str() : "")));

    ViewerFrame *frame = CurrentFrame();
    platform::Handle const frame_window = frame ? frame->GetWindow() : platform::kNullHandle;
    platform::Handle active = platform::ui::get_focus();
    active = active != platform::kNullHandle ? platform::ui::get_top_level(active) : frame_window;

    auto *dialog = new (std::nothrow) ReviewsDialog(view);
    if (dialog == nullptr) {
        platform::gdi::set_last_error(platform::gdi::kErrorNotEnoughMemory);
        return;
    }
    std::unique_ptr<ReviewsDialog> owned(dialog);
    dialog->chosenKey = view ? view->GetCurrentConfigKey(0) : -1;
    dialog->chosenName = EString(kAllReviews);
    if (dialog->DoModal(active) != platform::ui::kIdOk)
        return;

    name += "." + utf8(dialog->chosenName) + ".markup";
    if (!NetUtils::IsFileLocal(EString(name.c_str()))) {
        size_t const slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
    }
    // The frame may forbid saving for now: no file is asked for then.
    if (frame && frame->IsSaveBlocked())
        return;

    EString const filter("Vellora Markup Files (*.markup)|*.markup|");
    if (CDlgVistaFileHelper::IsVista()) {
        EString path;
        int filter_index = 0, code = -1;
        if (CDlgVistaFileHelper::SaveAsDialog(frame_window, filter, path, 0, filter_index, code))
            SaveMarkup(path, dialog->chosenName);
        return;
    }
    CWebDavFileDialog save(false, 1, EString("markup"), EString(name.c_str()),
                           platform::ui::kFileOverwritePrompt | platform::ui::kFileHideReadOnly, filter, frame_window);
    if (save.DoModal(active) == platform::ui::kIdOk)
        SaveMarkup(save.GetPathName(), dialog->chosenName);
}

namespace {

void install_markup_file_hooks(RedlineHooks &hooks)
{
    if (!hooks.saveAllReviews)
        hooks.saveAllReviews = SaveAllReviews;
    if (!hooks.saveMarkupAs)
        hooks.saveMarkupAs = SaveMarkupAs;
}

const bool kRegistered = RegisterHookInstaller(install_markup_file_hooks);

} // namespace
