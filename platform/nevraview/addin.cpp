/*
 * addin.cpp - the per-thread registry of started add-in objects.
 */
#include "platform/nevraview/addin.h"

AddInRegistry::~AddInRegistry() { ReleaseAll(); }

void AddInRegistry::Add(void *module, ViewerAddIn *addin) {
    if (addin)
        mEntries.push_back({module, addin});
}

ViewerAddIn *AddInRegistry::GetAddIn(void *module) const {
    for (Entry const &e : mEntries) {
        if (e.module == module)
            return e.addin;
    }
    return nullptr;
}

void AddInRegistry::ReleaseAll() {
    // An add-in's release may look itself up again; take it out first.
    while (!mEntries.empty()) {
        ViewerAddIn *addin = mEntries.back().addin;
        mEntries.pop_back();
        addin->Release();
    }
}

bool AddInRegistry::IdleAll() {
    bool more = false;
    for (size_t i = 0; i < mEntries.size(); ++i)
        more = mEntries[i].addin->OnIdle() != 0 || more;
    return more;
}

bool AddInRegistry::PreTranslateAll(platform::ui::Message *msg) {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].addin->PreTranslateMessage(msg) != 0)
            return true;
    }
    return false;
}
