// File records and the directory file: the table of every file of the
// product with its versions, read from "directory.txt".
//
//   File records and the global tables
//   Reading the directory file
//   Path checks shared by the engine
//   Tiles and small text tests
//   Alerts about a newer installer
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// --- [File records and the global tables] ------------------------------------
// One FILE line of the directory file.
struct file_record {
  int32_t platform = 0;       // 0..6; 0 = every platform
  int32_t aux_value = 0;      // kept, read by nothing
  float kb_download = 0.0f;   // size of the archive on the servers
  float kb_installed = 0.0f;  // size of the installed file
  std::string sig_want;       // 32 lower-case hex digits, or "GONE"
  std::string sig_have;       // set by the scan; "NONE" when missing
  std::string path;           // relative to install_path, DIR prefix included
  int32_t disk = 0;
  int32_t current = 0;        // sig_have equals sig_want
  int32_t is_tile = 0;
  int32_t tile_column = 0;    // 0..35 when is_tile
  int32_t tile_row = 0;       // 0..17 when is_tile
  int32_t install = 0;        // fetch and put in place
  int32_t delete_ = 0;        // remove from disk
  float progress_offset = 0.0f;
};

// The versions of one file, oldest first; the last one is the one to install.
using install_group = std::vector<file_record>;

extern std::vector<install_group> install_groups;

enum { tile_columns = 36, tile_rows = 18, tile_cells = tile_columns * tile_rows };

// Folders (ending "/") that held a file the worker deleted, removed at the end
// of the install when empty. The reader clears it, so it lives with the tables.
extern std::set<std::string> emptied_folders;
// No groups and no emptied folders, as at start (tests).
void directory_file_reset();

// --- [Reading the directory file] --------------------------------------------
enum { dir_read_done = 3, dir_read_bad_header = 2 };

// Rebuilds install_groups from the file; 3 when read, 2 when the header does
// not match (the user is told a newer installer is needed). A missing file
// is a fatal alert.
int read_directory_file(const std::string& path);

// Reads the body (the lines after the header) into install_groups and the
// tile flags; the tables must have been cleared by the caller.
void read_directory_body(const char* begin, const char* end);

// --- [Path checks shared by the engine] --------------------------------------
// Record paths and DIR prefixes are checked with FILE_is_safe_relative (an
// empty prefix allowed).
// An install folder the engine may work in: absolute ("/"), ending with "/",
// without a ".." component.
bool is_safe_install_path(const std::string& path);

// --- [Tiles and small text tests] --------------------------------------------
// 1 when the file name starts with a latitude/longitude pair inside the
// grid; column and row are written in every case.
int tile_from_dsf_name(const std::string& path, int& column, int& row);
bool is_integer_text(const std::string& text);
int char_sign_or_digit(char c);
bool ends_with_slash(const std::string& text);

// --- [Alerts about a newer installer] ----------------------------------------
void alert_newer_file_format(const std::string& file_name);
void alert_installer_too_old(const std::string& web_address);
