/*
 * Rings the X display's bell over a throwaway connection, or the terminal's by writing BEL to
 * standard error.
 */
#include "os/os_bell.h"

#include <X11/Xlib.h>
#include <unistd.h>

bool os_display_bell() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XBell(d, 0);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

bool os_terminal_bell() {
  if (!::isatty(STDERR_FILENO)) return false;
  return ::write(STDERR_FILENO, "\a", 1) == 1;
}
