// Folders the operating system tells us about. Every result is an absolute
// UTF-8 path ending with '/', or "" when the folder cannot be had.
#pragma once
#include <string>

// The program file itself (from /proc/self/exe), "" when unknown.
std::string os_program_file();
// The user's home folder ($HOME when it names a folder, else the password
// database's).
std::string os_home_dir();
// The XDG desktop folder, else ~/Desktop, else the home folder, whichever
// exists first.
std::string os_desktop_dir();
// The desktop folder only when the user has one (the first two above); ""
// when the home folder would stand in.
std::string os_real_desktop_dir();
// $XDG_DATA_HOME, else ~/.local/share; made (mode 0700) when missing.
std::string os_local_appdata_dir();
// $TMPDIR when it names a folder, else /tmp/.
std::string os_temp_dir();
