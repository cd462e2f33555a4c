// Hands the shell the menus, the text fields and the focus, and the install
// plan its changed-file question. The program's start-up calls it once,
// before the framework starts.
#pragma once
void widgets_install_hooks();
