// What the parts of the window layer share among themselves; nothing
// outside os/os_window*.cpp includes it.
#pragma once
#include "os/os_window.h"

// A keysym as a Unicode code point, 0 when it is no character.
unsigned os_keysym_to_ucs(unsigned long keysym);
// A US layout's plain and shifted characters by virtual key (0 for none).
void os_us_chars(unsigned vk, unsigned& plain, unsigned& shifted);
