/*
 * addin.h - add-ins: the interface an add-in object gives the viewer, the
 * entry point every add-in library exports, and the per-thread registry of
 * the add-in objects that were started.
 *
 * The viewer loads each add-in library, calls its NevraInitAddIn with the
 * application object on the GUI thread, keeps the object it answers in the
 * thread's AddInRegistry (context operation 8) under the library's module
 * handle, and releases it (operation 0) when the thread's context ends.
 *
 * A module handle is the handle dlopen answered for the library. A library
 * finds its own with dlopen(own path, RTLD_LAZY | RTLD_NOLOAD) (balanced by
 * a dlclose).
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/ui/ui.h"

class ViewerApplication;

/* The add-in object. Operations in slot order, with the defaults an add-in
 * inherits: 0 Release (destroys the object through operation 5); 1 OnIdle
 * (answers 0: no more idle work wanted); 2 PreTranslateMessage (answers 0:
 * the message is not consumed); 3 OnCommand (a command id of the add-in
 * chosen by the user; does nothing); 4 OnFrameNotice (does nothing);
 * 5 the destructor. */
class ViewerAddIn {
public:
    virtual void Release() { delete this; }
    virtual int OnIdle() { return 0; }
    virtual int PreTranslateMessage(platform::ui::Message *) { return 0; }
    virtual void OnCommand(uintptr_t, int32_t, intptr_t) {}
    virtual void OnFrameNotice(intptr_t) {}
    virtual ~ViewerAddIn() = default;
};

class ViewerThreadContext;

/* An add-in's description, which it hands the frame when it registers
 * (frame operation 21); the frame asks it about the documents and files
 * the add-in deals with. Operations in slot order, with the answers of an
 * add-in that deals with none: 0 the add-in's name (every add-in gives
 * one); 1 the name of its document menu for the current document (empty);
 * 2 the extension of its own files (empty); 3 whether it accepts a
 * document, through answer (yes); 4 and 5 the open and save filters it
 * adds, through filter (none, answering true); 6 imports a file into the
 * current document of the context's frame (false: not done); 7 the
 * version of its files (0, 0); 8 its description (empty); 9 whether it
 * opens files by itself, 10 whether it must be asked before a document
 * closes, 11 whether it needs a licence (no to each); 12 the destructor.
 * The answers' meanings beyond these are the frame's. */
class AddInInfo {
public:
    virtual EString GetAddInName() = 0;
    virtual EString GetDocumentMenuName() { return EString(); }
    virtual EString GetFileExtension() { return EString(); }
    virtual void AcceptsDocument(int32_t, int32_t, int32_t, bool *answer) { if (answer) *answer = true; }
    virtual bool GetOpenFilter(int32_t, int32_t, int32_t, int32_t, EString *filter) {
        if (filter) *filter = EString();
        return true;
    }
    virtual bool GetSaveFilter(int32_t, int32_t, int32_t, EString *filter) {
        if (filter) *filter = EString();
        return true;
    }
    virtual bool ImportFile(ViewerThreadContext *, EString const &) { return false; }
    virtual void GetFileVersion(int32_t *major, int32_t *minor) {
        if (major) *major = 0;
        if (minor) *minor = 0;
    }
    virtual EString GetDescription() { return EString(); }
    virtual bool OpensFiles() { return false; }
    virtual bool AsksBeforeClose() { return false; }
    virtual bool NeedsLicence() { return false; }
    virtual ~AddInInfo() = default;
};

/* The entry point of an add-in library, exported extern "C" with default
 * visibility under the name "NevraInitAddIn". Answers the new add-in object
 * (the caller releases it), or null when it cannot be made. */
extern "C" {
typedef ViewerAddIn *(*NevraInitAddInFunction)(ViewerApplication *app);
}

/* The add-in objects started on one thread, in start order. Releases each
 * (operation 0) when the registry ends, newest first. */
class PLATFORM_EXPORT AddInRegistry {
public:
    AddInRegistry() = default;
    AddInRegistry(const AddInRegistry &) = delete;
    AddInRegistry &operator=(const AddInRegistry &) = delete;
    virtual ~AddInRegistry() { ReleaseAll(); }

    /* Records the add-in object module's NevraInitAddIn answered; takes the
     * object over. A null add-in is not recorded. */
    virtual void Add(void *module, ViewerAddIn *addin);
    /* Operation 2: the add-in object of module, or null. */
    virtual ViewerAddIn *GetAddIn(void *module) const;
    /* Releases every add-in object, newest first, and forgets them. */
    virtual void ReleaseAll();

    /* The frame's idle time: OnIdle of every add-in, in start order;
     * answers whether any wants more idle calls. */
    bool IdleAll();
    /* Offers msg to every add-in, in start order, before it is dispatched;
     * true when one consumed it. */
    bool PreTranslateAll(platform::ui::Message *msg);
    /* The add-in whose PreTranslateMessage runs now, or null: a command an
     * add-in's accelerator table sends the frame while it translates a key
     * is that add-in's, whether or not it registered the command. */
    ViewerAddIn *TranslatingAddIn() const { return mTranslating; }

    size_t Count() const { return mEntries.size(); }

private:
    struct Entry {
        void *module;
        ViewerAddIn *addin;
    };
    std::vector<Entry> mEntries;
    ViewerAddIn *mTranslating = nullptr;
};

inline void AddInRegistry::Add(void *module, ViewerAddIn *addin) {
    if (addin)
        mEntries.push_back({module, addin});
}

inline ViewerAddIn *AddInRegistry::GetAddIn(void *module) const {
    for (Entry const &e : mEntries) {
        if (e.module == module)
            return e.addin;
    }
    return nullptr;
}

inline void AddInRegistry::ReleaseAll() {
    // An add-in's release may look itself up again; take it out first.
    while (!mEntries.empty()) {
        ViewerAddIn *addin = mEntries.back().addin;
        mEntries.pop_back();
        addin->Release();
    }
}

inline bool AddInRegistry::IdleAll() {
    bool more = false;
    for (size_t i = 0; i < mEntries.size(); ++i)
        more = mEntries[i].addin->OnIdle() != 0 || more;
    return more;
}

inline bool AddInRegistry::PreTranslateAll(platform::ui::Message *msg) {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        ViewerAddIn *const outer = mTranslating;
        mTranslating = mEntries[i].addin;
        bool const consumed = mEntries[i].addin->PreTranslateMessage(msg) != 0;
        mTranslating = outer;
        if (consumed)
            return true;
    }
    return false;
}
