// The view unit's settings that the view code reads directly; the shadow
// pads are kept for the simulator's renderer and read by nothing here.
#pragma once
#include "platform/UTL_tunables.h"

extern UTL_tunable view_kill_cull;         // "perf/kill_cull"
extern UTL_tunable view_kill_clip;         // "perf/kill_clip"
extern UTL_tunable view_pad_near_const;    // "shadow/csm/pad_near_const"
extern UTL_tunable view_pad_near_ratio;    // "shadow/csm/pad_near_ratio"
extern UTL_tunable fbo_flush_per_frame;    // "fbo/flush_per_frame"
