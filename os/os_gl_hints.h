// What the GLFW users inside os/ (os_gl.cpp, os_window_glfw.cpp) share;
// nothing above os/ includes it.
#pragma once

// Resets GLFW's window hints to a double-buffered OpenGL context of the
// compatibility profile; callers add their own hints after it.
void os_gl_context_hints();
