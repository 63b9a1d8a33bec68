// Fuzz target: the readers of the Dimension tool's stored pick texts
// (".markup" files bring them in a dimension's record). The input is one
// pick text. Checks the documented results, aborting otherwise:
//   - kinds 0 to 3: the text written from what was read reads back to the
//     same text; a hole's value factor is never 0;
//   - faces: no segment is created, the open-segment stack is as deep
//     afterwards as before, a shell found is a shell of the document's
//     model and the face's model segment lies in it.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/pick_texts.h"
#include "tolvar.h"
#include "fuzz/scene_counts.h"

namespace {

/* The bound on the input's text. */
constexpr size_t kTextBound = 32768;

/* The viewer session of the whole run with the document's model: a part
 * holding one square shell. */
struct Session {
    Session()
    {
        app = new ViewerApplication;
        context = app->AttachCurrentThread();
        auto start_graphics = reinterpret_cast<NevraInitAddInFunction>(dlsym(RTLD_DEFAULT, "NevraInitAddIn"));
        graphics = start_graphics ? start_graphics(app) : nullptr;
        ITolvarManager *manager = TolvarUtils::Manager();
        if (context == nullptr || graphics == nullptr || manager == nullptr) {
            std::fprintf(stderr, "dimension pick fuzz: the session did not start\n");
            std::abort();
        }
        model = manager->TC_KOpen_Segment("/include library/model_1");
        manager->TC_Open_Segment("part/body");
        float const points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        int32_t const faces[] = {4, 0, 1, 2, 3};
        shell = manager->TC_KInsert_Shell(4, points, 5, faces);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    ViewerApplication *app = nullptr;
    ViewerThreadContext *context = nullptr;
    ViewerAddIn *graphics = nullptr;
    TC_Key model = -1;
    TC_Key shell = -1;
};

Session &session()
{
    static Session *s = new Session;
    return *s;
}

using fuzz_support::open_segments;

using fuzz_support::all_segments;

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

void check(bool ok, char const *what)
{
    if (!ok) {
        std::fprintf(stderr, "dimension pick fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    Session &s = session();
    ITolvarManager *manager = TolvarUtils::Manager();
    // A stored text ends at the first zero byte.
    std::string text(reinterpret_cast<char const *>(data), size < kTextBound ? size : kTextBound);
    text = text.substr(0, text.find('\0'));

    EPickRecord const record = ReadPickText(text.c_str());
    check(record.kind >= 0 && record.kind <= 4, "kind out of range");
    if (record.kind == 3)
        check(record.valueFactor != 0, "hole value factor 0");
    if (record.kind != 4) {
        std::string const once = utf8(WritePickText(record));
        std::string const twice = utf8(WritePickText(ReadPickText(once.c_str())));
        check(once == twice, "a written pick text does not read back to itself");
        return 0;
    }

    int32_t const depth = open_segments();
    int32_t const segments = all_segments();
    EFaceRecord const face = ReadFaceText(manager, text.c_str(), s.model);
    check(open_segments() == depth, "the open-segment stack changed");
    check(all_segments() == segments, "reading a face created a segment");
    check(face.shell == -1 || face.shell == s.shell, "a face found a shell outside the model");
    EString modelPath;
    manager->TC_Show_Segment(face.model, modelPath);
    check(PathBelowModel(utf8(modelPath), "/include library/model_1"), "a face moved off the document's model");
    return 0;
}
