// A process that measures with the markup add-in in a viewer session kept
// as the add-in's benchmark programs keep theirs (session_of), and ends
// from main. The add-in is loaded as the viewer loads it, the Measure
// operator is made through the add-in's hooks on the generated part and
// takes a click on the part's top face, so that the document's measure
// state holds its style set, picker, entity list and labels when the
// process ends. The session ends as the viewer ends: documents first,
// then the add-ins and the graphics manager, while the thread is whole.
// Under the sanitizers the process must end without a report (nothing
// leaked, no memory touched after it was freed); its exit status says
// whether the click listed the face.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/redline/viewer_session.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/view_events.h"
#include "redline/addin/document_data.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/measure/measure_entities.h"
#include "redline/measure/measure_operator.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

struct Session : bench_session::ViewerSession {
    Session() : ViewerSession("measure session exit", AddIn::With)
    {
        document = OpenPart();
        TolvarView *view = document->GetView();
        view->SetCamera(HPoint(0, 0, 1), HPoint(0, 0, 0), HPoint(0, 1, 0), 0.2f, 0.2f, "orthographic");
        view->Update();
        void *module = dlopen("libNevraReviewer.so", RTLD_LAZY | RTLD_NOLOAD);
        addin = static_cast<RedlineAddIn *>(context->GetAddInRegistry()->GetAddIn(module));
        if (module != nullptr)
            dlclose(module);
        if (addin == nullptr)
            Fail("the add-in is not in the thread's registry");
    }

    EDocument *document = nullptr;
    RedlineAddIn *addin = nullptr;
};

/* The window pixel of world point p in the document's view. */
void pixel_of(TolvarView *view, float const *p, int32_t *x, int32_t *y)
{
    float out[3] = {p[0], p[1], p[2]};
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Compute_Coordinates(".", "world", out, "local pixels", out);
    manager->TC_Close_Segment();
    *x = static_cast<int32_t>(std::lround(out[0]));
    *y = static_cast<int32_t>(std::lround(out[1]));
}

} // namespace

int main()
{
    Session &s = bench_session::session_of<Session>();
    MeasureEngineState *state = MeasureStateOf(CurrentDocumentData(s.addin));
    NevraOperator *made = Hooks().makeMeasureOperator ? Hooks().makeMeasureOperator(nullptr, state) : nullptr;
    auto *op = dynamic_cast<EOpMeasure *>(made);
    if (op == nullptr) {
        std::fprintf(stderr, "measure session exit: the add-in made no Measure operator\n");
        delete made;
        bench_session::end_session();
        return 1;
    }
    s.document->GetOperatorMgr()->SetOperator(op);
    float const top[3] = {-0.03f, 0.005f, sample_document::part_box::z1};
    int32_t x = 0, y = 0;
    pixel_of(s.document->GetView(), top, &x, &y);
    nevraview::DeliverViewEvent(s.document, nevraview::ViewEvent::Move, x, y, 0);
    nevraview::DeliverViewEvent(s.document, nevraview::ViewEvent::LeftDown, x, y, 1);
    nevraview::DeliverViewEvent(s.document, nevraview::ViewEvent::LeftUp, x, y, 0);
    bool const listed = op->EntityList()->Count() == 1 && op->EntityList()->At(0)->TypeCode() == kMeasureFaceEntity;
    if (!listed)
        std::fprintf(stderr, "measure session exit: the click listed %d entities\n", op->EntityList()->Count());
    // The operator stays on the document's stack: the document's closing
    // ends it with the rest.
    bench_session::end_session();
    return listed ? 0 : 1;
}
