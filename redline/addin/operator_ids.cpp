/*
 * operator_ids.cpp - operator ids taken once from the viewer's counter,
 * and the variant flags of the cloud and text operators.
 */
#include "redline/addin/operator_ids.h"

#include <atomic>

#include "platform/nevraview/operators.h"

namespace {

/* The id of one operator kind: 0 until first asked for, then the next id
 * of the viewer's counter, kept for the process. */
class OperatorId {
public:
    int32_t Get()
    {
        int32_t id = mId.load(std::memory_order_acquire);
        if (id != 0)
            return id;
        int32_t const fresh = NevraOperator::GetNextOperatorID();
        // Another thread may have taken one first; its id is kept.
        if (mId.compare_exchange_strong(id, fresh, std::memory_order_acq_rel))
            return fresh;
        return id;
    }

private:
    std::atomic<int32_t> mId{0};
};

OperatorId g_line, g_curve, g_rectangle, g_circle, g_arc, g_cloud, g_text, g_ink_collect, g_ink_erase,
    g_ink_select, g_image, g_measure, g_move_component, g_dimension, g_stamp;

bool g_cloud_leader = false;
bool g_cloud_plain = false;
bool g_text_leader = false;

} // namespace

int32_t LineOperatorId() { return g_line.Get(); }
int32_t CurveOperatorId() { return g_curve.Get(); }
int32_t RectangleOperatorId() { return g_rectangle.Get(); }
int32_t CircleOperatorId() { return g_circle.Get(); }
int32_t ArcOperatorId() { return g_arc.Get(); }
int32_t CloudOperatorId() { return g_cloud.Get(); }
int32_t TextOperatorId() { return g_text.Get(); }
int32_t InkCollectOperatorId() { return g_ink_collect.Get(); }
int32_t InkEraseOperatorId() { return g_ink_erase.Get(); }
int32_t InkSelectOperatorId() { return g_ink_select.Get(); }
int32_t ImageOperatorId() { return g_image.Get(); }
int32_t MeasureOperatorId() { return g_measure.Get(); }
int32_t MoveComponentOperatorId() { return g_move_component.Get(); }
int32_t DimensionOperatorId() { return g_dimension.Get(); }
int32_t StampOperatorId() { return g_stamp.Get(); }

void SetCloudVariant(bool leader, bool plain)
{
    g_cloud_leader = leader;
    g_cloud_plain = plain;
}
bool CloudHasLeader() { return g_cloud_leader; }
bool CloudIsPlain() { return g_cloud_plain; }

void SetTextLeader(bool leader) { g_text_leader = leader; }
bool TextHasLeader() { return g_text_leader; }

