/*
 * shell_runs.h - colours, normals and texture parameters set on a run of
 * consecutive vertices or faces of a shell or mesh by key (the MSet_,
 * MUnSet_ and MShow_ entries, declared in tolvar.h), and the net vertex
 * normals of a run.
 *
 * Each setter keeps the per-element flags, the per-kind counts and the
 * preparation words of the record consistent, so that the next draw
 * rebuilds only what the change reaches: new colour kinds clear the
 * colour-kind tags they invalidate, face colours ask for a regrouping of
 * the strips, and explicit normals on every vertex spare the computation.
 */
#pragma once

#include <cstdint>

/* A colour index outside [-0.5, 65535.5) is stored as 0. */
constexpr float RUN_INDEX_LOWEST = -0.5f;
constexpr float RUN_INDEX_LIMIT = 65535.5f;

/* The widest row of texture parameters a run may set. */
constexpr int32_t RUN_PARAMETER_WIDTH_LIMIT = 256;
