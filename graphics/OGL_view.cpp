#include "graphics/OGL_view.h"

UTL_tunable view_kill_cull("perf/kill_cull", tunable_kind_rendering, 0.0f);
UTL_tunable view_kill_clip("perf/kill_clip", tunable_kind_rendering, 0.0f);
UTL_tunable view_pad_near_const("shadow/csm/pad_near_const", tunable_kind_rendering, 5.0f);
UTL_tunable view_pad_near_ratio("shadow/csm/pad_near_ratio", tunable_kind_rendering, 1.0f);
// The framebuffer-object unit's only setting; it lives with the view until
// that unit exists.
UTL_tunable fbo_flush_per_frame("fbo/flush_per_frame", tunable_kind_framebuffer, 0.0f);
