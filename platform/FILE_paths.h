// Paths and text encodings.
//
// A path is UTF-8 with '/' separators; a folder ends with '/'. It is absolute
// when it starts with '/' or '\' or with a drive prefix ("C:\"), else it is
// relative to system_folder. 16-bit text is std::u16string. None of these
// routines fails.
//
//   Operating-system folders
//   Clean-up and absolute paths
//   UTF-8 and UTF-16
//   Relative names and path pieces
#pragma once
#include <string>

// --- [Operating-system folders] ----------------------------------------------
enum {
  os_dir_this_app = 0,      // folder of the program file
  os_dir_program_file = 1,  // the program file itself
  os_dir_desktop = 2,
  os_dir_default_apps = 3,  // the desktop too: default parent of an install
  os_dir_temp = 4,
  os_dir_prefs = 5          // per-user local application data
};
// Fills path with the folder (ending with '/', kind 1 excepted); "" when the
// folder cannot be had or the kind is unknown.
void get_os_dir(int kind, std::string& path);

// --- [Clean-up and absolute paths] -------------------------------------------
// In place: text that is not UTF-8 is taken as Windows-1252 and re-encoded;
// then '\' and ':' become '/', except in a leading drive prefix. A path that
// starts with '/' came from this system and is kept byte for byte.
void normalize_path(std::string& path);
// True when the bytes are well-formed UTF-8 by the lead/continuation test.
bool is_utf8(const std::string& text);
bool is_absolute_path(const std::string& path);
// In place: a relative path gets system_folder in front.
void make_absolute_path(std::string& path);
void make_absolute_path_copy(const std::string& path, std::u16string& out);

// The last component of a path; a trailing separator is kept with it.
void hl_path_tail(std::string& out, const std::string& path);
// Removes a leading "RESOURCE:"; true when it was there.
bool GUI_strip_resource_prefix(std::string& path);

// --- [UTF-8 and UTF-16] ------------------------------------------------------
void utf8_to_utf16(const std::string& in, std::u16string& out);
void utf16_to_utf8(const std::u16string& in, std::string& out);
std::u16string utf8_to_utf16(const std::string& in);
std::string utf16_to_utf8(const std::u16string& in);

// --- [Relative names and path pieces] ----------------------------------------
// What a name made only of "." components ("", ".", "./") means to the caller.
enum class FILE_empty_name { refused, allowed };
// True when a relative name ('\\' taken as '/') stays inside the folder it is
// joined to: no NUL, not absolute, no drive prefix ("C:"), no ".." component.
// A name that names the folder itself ("", ".", "./") follows the policy.
bool FILE_is_safe_relative(const std::string& name, FILE_empty_name empty);

// The last component of a path ('/' or '\\'); a separator at the very end of
// a path of three bytes or more is passed over when searching and kept
// ("a/b/" gives "b/"); "/", "//" and "a/" give "". No separator: the whole
// path.
std::string FILE_path_tail(const std::string& path);
// Everything before FILE_path_tail, ending with its separator; "" when the
// path has none.
std::string FILE_path_folder(const std::string& path);
// True when the path is the folder outer or lies below it; either may end
// with '/' or not.
bool FILE_path_inside(const std::string& inner, const std::string& outer);

// A name as a log line may show it: control characters as \\xNN, so a name
// holding a line feed cannot forge a line.
std::string FILE_log_safe(const std::string& name);
