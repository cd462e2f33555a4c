#include "graphics/OGL_view.h"

UTL_tunable view_kill_cull("perf/kill_cull", 5, 0.0f);
UTL_tunable view_kill_clip("perf/kill_clip", 5, 0.0f);
UTL_tunable view_pad_near_const("shadow/csm/pad_near_const", 5, 5.0f);
UTL_tunable view_pad_near_ratio("shadow/csm/pad_near_ratio", 5, 1.0f);
// The framebuffer-object unit's only setting; it lives with the view until
// that unit exists.
UTL_tunable fbo_flush_per_frame("fbo/flush_per_frame", 2, 0.0f);
