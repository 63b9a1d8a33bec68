/*
 * EFileDialog.cpp - the viewer's file dialogs over the window layer's.
 */
#include "platform/nevrautils/EFileDialog.h"

namespace {

std::string utf8(const EString &s) { return s.GetAsUTF8() ? s.GetAsUTF8() : ""; }

// The owner used when the caller names none: the top-level window around the focus, or kNullHandle
// when nothing has the focus.
platform::Handle active_top_level()
{
    platform::Handle focus = platform::ui::get_focus();
    return focus != platform::kNullHandle ? platform::ui::get_top_level(focus) : platform::kNullHandle;
}

} // namespace

EFileDialog::EFileDialog(bool open_dialog, const EString &default_extension, const EString &file_name,
                         unsigned int flags, const EString &filter, platform::Handle parent)
{
    // m_Request carries the answer as well as the question: the path getters read its file field,
    // which holds file_name until a dialog has run.
    m_Request.save = !open_dialog;
    m_Request.default_extension = utf8(default_extension);
    m_Request.file = utf8(file_name);
    m_Request.flags = flags;
    m_Request.filter = utf8(filter);
    m_Request.owner = parent;
}

EFileDialog::~EFileDialog() = default;

void EFileDialog::SetTemplate(platform::ModuleHandle module, uint32_t id, platform::ui::DialogProc proc, void *context)
{
    m_Request.template_module = module;
    m_Request.template_id = id;
    m_Request.hook = proc;
    m_Request.hook_context = context;
    // The flags are added to those given to the constructor, and the hook flag only when there is
    // a procedure to call.
    m_Request.flags |= platform::ui::kFileEnableTemplate | (proc ? uint32_t(platform::ui::kFileEnableHook) : 0u);
}

int EFileDialog::DoModal(platform::Handle owner)
{
    // An owner passed here wins over the constructor's parent, and the focus is asked only when
    // both are null. The result stays in m_Request, so a later DoModal without an owner uses the
    // same window again.
    if (owner != platform::kNullHandle)
        m_Request.owner = owner;
    else if (m_Request.owner == platform::kNullHandle)
        m_Request.owner = active_top_level();
    return platform::ui::run_file_dialog(m_Request) ? int(platform::ui::kIdOk) : int(platform::ui::kIdCancel);
}

EString EFileDialog::GetPathName() const { return EString(m_Request.file); }

EString EFileDialog::GetFileName() const
{
    // Either kind of slash ends the directory part, so "a\b/c.txt" gives "c.txt"; a path that ends
    // in a slash gives an empty name.
    size_t slash = m_Request.file.find_last_of("/\\");
    return EString(slash == std::string::npos ? m_Request.file : m_Request.file.substr(slash + 1));
}

EString EFileDialog::GetFileExt() const
{
    std::string name = utf8(GetFileName());
    // The search runs on the file name alone, so the dot in "v1.2/plan" does not count and the
    // extension is empty. The last dot decides: "a.tar.gz" gives "gz", and "plan." gives an empty
    // one.
    size_t dot = name.rfind('.');
    return EString(dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

CWebDavFileDialog::CWebDavFileDialog(bool open_dialog, int locations, const EString &default_extension,
                                     const EString &file_name, unsigned int flags, const EString &filter,
                                     platform::Handle parent)
    : EFileDialog(open_dialog, default_extension, file_name, flags, filter, parent), m_Locations(locations)
{
}

CWebDavFileDialog::~CWebDavFileDialog() = default;

bool CDlgVistaFileHelper::IsVista() { return false; }

bool CDlgVistaFileHelper::SaveAsDialog(platform::Handle window, const EString &filter, EString &path,
                                       unsigned int flags, int &filter_index, int &code)
{
    platform::ui::FileDialogRequest r;
    r.owner = window != platform::kNullHandle ? window : active_top_level();
    r.save = true;
    r.filter = utf8(filter);
    r.file = utf8(path);
    r.flags = flags;
    // On a cancel path keeps the caller's value; it is written only after a choice.
    if (!platform::ui::run_file_dialog(r)) {
        filter_index = 0;
        code = -1;
        return false;
    }
    path = EString(r.file);
    filter_index = int(r.filter_index);
    code = 0;
    return true;
}
