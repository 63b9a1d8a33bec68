/*
 * operator_ids.h - the ids of the add-in's interactive operators, and the
 * variant flags the running cloud and text operators keep.
 *
 * Each operator kind has one id for the process, taken from the viewer's
 * id counter (NevraOperator::GetNextOperatorID) on first use and kept. An
 * operator is built with its kind's id and the add-in recognises the
 * running tool by comparing the current operator's id with these.
 *
 * The cloud operator keeps two flags while it runs (with leader; plain
 * cloud) and the text operator one (with leader), so that the add-in can
 * tell the variants of one operator apart; they are library-wide because
 * one operator of each runs at a time.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

REDLINE_EXPORT int32_t LineOperatorId();
REDLINE_EXPORT int32_t CurveOperatorId();
REDLINE_EXPORT int32_t RectangleOperatorId();
REDLINE_EXPORT int32_t CircleOperatorId();
REDLINE_EXPORT int32_t ArcOperatorId();
REDLINE_EXPORT int32_t CloudOperatorId();
REDLINE_EXPORT int32_t TextOperatorId();
REDLINE_EXPORT int32_t InkCollectOperatorId();
REDLINE_EXPORT int32_t InkEraseOperatorId();
REDLINE_EXPORT int32_t InkSelectOperatorId();
REDLINE_EXPORT int32_t ImageOperatorId();
REDLINE_EXPORT int32_t MeasureOperatorId();
REDLINE_EXPORT int32_t MoveComponentOperatorId();
REDLINE_EXPORT int32_t DimensionOperatorId();
REDLINE_EXPORT int32_t StampOperatorId();

/* The running cloud operator's variant: with leader, plain cloud (both
 * clear: the cloud with text). */
REDLINE_EXPORT void SetCloudVariant(bool leader, bool plain);
REDLINE_EXPORT bool CloudHasLeader();
REDLINE_EXPORT bool CloudIsPlain();
/* The running text operator's variant: with leader. */
REDLINE_EXPORT void SetTextLeader(bool leader);
REDLINE_EXPORT bool TextHasLeader();

