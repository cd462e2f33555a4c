// The bell that goes with a message asking for the user's attention.
#pragma once

// Rings the bell of the X display named by $DISPLAY (on a connection of its
// own, so it works before and after the window layer is up); false when no
// display answers.
bool os_display_bell();
// Rings the terminal's bell when standard error is a terminal; false when it
// is not (a BEL byte in a log file helps nobody).
bool os_terminal_bell();
