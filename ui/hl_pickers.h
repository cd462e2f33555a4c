// The native file and folder pickers: zenity (kdialog when zenity is not
// there) as a child process, arguments as argv elements, never a shell.
// Each call is modal: no frame is drawn until the picker closes.
#pragma once
#include <string>

enum { pick_open_file = 0, pick_save_file = 1, pick_folder = 2 };

// kind: pick_open_file, pick_save_file or pick_folder; any other kind gives
// false at once. prompt is the title (already translated); button label and
// flag are accepted and not used. start_folder (may be empty) is where the
// picker opens; path gives a save picker its suggested name and receives the
// result: a folder ends with '/'. A cancelled open picker leaves the path
// empty, a cancelled save picker the suggested name, a cancelled folder
// picker the path as it was. Without a display or either program the picker
// counts as cancelled and one log line says why.
bool os_file_dialog(int kind, const std::string& prompt, const std::string& button_label, int flag,
                    const std::string& start_folder, std::string& path);
