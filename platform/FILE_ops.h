// File and folder operations. Paths follow FILE_paths.h (UTF-8, '/',
// relative to system_folder unless absolute). Operations return 0 or the
// errno of the failing call; tests return 1 or 0.
//
//   Type codes and listing
//   Tests
//   Deleting, copying, creating
//   Disk space and error tests
//   Shell open
//   Output files with the shared header
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// --- [Type codes and listing] ------------------------------------------------
enum {
  FILE_kind_file = 0,
  FILE_kind_dir = 1,
  FILE_type_image = 2,   // ".BMP", ".PNG"
  FILE_type_acf = 3,
  FILE_type_afl = 4,
  FILE_type_wpn = 5,
  FILE_type_wav = 6,
  FILE_type_obj = 7,
  FILE_type_fdr = 8,
  FILE_type_sit = 9,
  FILE_type_rep = 10,
  FILE_type_fms = 11,
  FILE_filter_panel = 12,  // cockpit-panel images
  FILE_type_tra = 13,
  FILE_type_car = 14,
  FILE_type_spa = 15,
  FILE_type_reg = 16,
  FILE_type_dsf = 17,
  FILE_type_hgt = 18,
  FILE_type_oz = 19,
  FILE_type_txt = 20,
  FILE_type_pro = 21,
  FILE_filter_none = 22,      // lists nothing
  FILE_filter_commands = 23   // children in the command registry
};

// The type code of a name's extension, or -1 when it has none of ours.
int FILE_type_of_name(const std::string& name);
// Decides whether a listed entry stays (1) or goes (0); kind may be
// replaced by the extension's type code.
int FILE_type_filter(const std::string& folder, const std::string& name, int filter, int& kind);
// Lists a folder path ending with '/' (an internal-error alert otherwise):
// names without path and their kinds, sorted without regard to case. Names
// beginning with '.' never appear. Returns the number of entries; a folder
// that cannot be listed has none.
int FILE_list_dir(const std::string& folder, int filter, std::vector<std::string>& names,
                  std::vector<int>& kinds);
// Byte-wise comparison after folding ASCII to lower case; a prefix is less.
bool FILE_less_nocase(const char* a_begin, const char* a_end, const char* b_begin, const char* b_end);
bool FILE_less_nocase(const std::string& a, const std::string& b);
// Sorts a listing as FILE_list_dir does (names and kinds move together):
// the exchange sort's order, also for names equal but for case.
void FILE_sort_listing(std::vector<std::string>& names, std::vector<int>& kinds);

// Splits a path into its parent folder (ending with its separator) and its
// last component; a trailing separator is stepped over. The parent is ""
// for a bare name.
void FILE_split_parent(const std::string& path, std::string& parent, std::string& leaf);

// --- [Tests] -----------------------------------------------------------------
// 1 when a file (not a folder) opens for reading.
int FILE_exists(const std::string& path);
// 1 when the parent's listing holds a folder named exactly as the leaf.
int FILE_is_dir(const std::string& path);
// The nearest folder that exists at or above an absolute path, links
// followed, without its closing '/' ("/" for the root); rest, when given,
// gets what lies below it ("" or from a '/' on). "" when there is none.
std::string FILE_nearest_folder(const std::string& path, std::string* rest = nullptr);

// --- [Deleting, copying, creating] -------------------------------------------
// A path ending with '/' removes an empty folder; any other deletes a file
// (or a symbolic link itself). An empty path gives ENOENT.
int FILE_delete_file(const std::string& path);
// Deletes the folder's contents depth first, then the folder, through open
// folders (no path grows past the system's limit), hidden names included.
// Symbolic links are removed, never followed, and a file system or a bind
// mount inside is left whole (EXDEV). Goes on past what cannot be deleted and logs
// each thing left (not the folders that hold it). 0 or the first error.
int FILE_delete_dir_recursive(const std::string& folder);
// A folder's deletion spread over many calls, so that whoever waits for a
// tree thousands of folders deep goes on answering. Holds the folders on its
// way open until it ends.
class os_tree_deletion;
struct os_stat_info;
struct FILE_tree_deletion {
  FILE_tree_deletion();
  ~FILE_tree_deletion();
  FILE_tree_deletion(const FILE_tree_deletion&) = delete;
  FILE_tree_deletion& operator=(const FILE_tree_deletion&) = delete;
  std::string folder;  // absolute, without its last "/"; "" when none is under way
  int up = -1;         // the folder holding it
  std::unique_ptr<os_tree_deletion> walk;
  std::vector<std::string> spared;  // below folder, as FILE_delete_dir_spare had them
  std::string spared_because;
  bool spared_told = false;
  std::string not_ours;  // the last thing FILE_delete_dir_only left
  std::string not_ours_because;
};
// FILE_delete_dir_more found more to do: call it again.
inline constexpr int FILE_delete_in_progress = -1;
// Starts deleting the folder as FILE_delete_dir_recursive does; with
// empty_only only the folders that are or become empty go, never a file or
// a link. FILE_delete_in_progress, or the result when nothing is left to
// do (a link at the folder's name goes at once, or stays with empty_only).
int FILE_delete_dir_begin(FILE_tree_deletion& deletion, const std::string& folder, bool empty_only = false);
// Deletes on for seconds (one thing at least) from where the last call
// stopped: FILE_delete_in_progress while more is left, else 0 or the first
// error, each thing left logged as by FILE_delete_dir_recursive.
int FILE_delete_dir_more(FILE_tree_deletion& deletion, double seconds);
// From here on leaves the folders below the one being deleted ("a/b")
// standing whole, with the folders on the way to them; each met is logged
// as "Left ... standing: " and why.
void FILE_delete_dir_spare(FILE_tree_deletion& deletion, const std::vector<std::string>& below,
                           const std::string& why);
// From here on deletes only what ours takes for its own (its path below the
// folder, a folder's ending with "/"); each thing left is logged as
// "Left ... standing: " and why.
void FILE_delete_dir_only(FILE_tree_deletion& deletion,
                          std::function<bool(const std::string& rel, const os_stat_info& at)> ours,
                          const std::string& why);
// Ends a deletion under way where it stands; the log tells what stays and
// where the deletion was.
void FILE_delete_dir_stop(FILE_tree_deletion& deletion);
// Gives a read-only file its owner write bit back. A symbolic link is left
// alone, and so is what it points at (0).
int FILE_clear_read_only(const std::string& path);
// Copies a file, replacing the destination only once the copy is whole. A
// read-only destination is refused with EACCES.
int FILE_copy_file(const std::string& source, const std::string& dest);
// Copies a file or a whole folder, keeping the destination's other files.
int FILE_copy_tree(const std::string& source, const std::string& dest);
// Creates the last component only; an existing folder gives EEXIST.
int FILE_make_dir(const std::string& path);

// The folder (absolute, ending with "/"; "" for none) below which no file is
// written or deleted through a symbolic link: extraction, verified copies and
// FILE_delete_file open every folder below it without following one, and
// refuse with EPERM where one stands. Links in its own path stay followed:
// they are the user's. Any thread may ask.
void FILE_set_link_free_folder(const std::string& folder);
// Whether path (absolute) lies below that folder: then root gets the folder
// and rel the rest of the path.
bool FILE_below_link_free_folder(const std::string& path, std::string& root, std::string& rel);

// --- [Disk space and error tests] --------------------------------------------
// Total and free (to this user) bytes of the volume holding the path's
// parent folder; either out may be null.
int FILE_get_disk_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes);
// 0 for success and for "already exists" (17 and 183), else 1.
int FILE_is_real_error(int code);
// A failed deletion is never fatal here: always 0.
int FILE_delete_error_is_fatal(int code);

// --- [Shell open] ------------------------------------------------------------
// Results above 32 mean success, as the callers test.
enum { FILE_shell_ok = 33, FILE_shell_not_found = 2, FILE_shell_no_app = 31 };
// Opens a document, folder or web address: an executable file is started
// directly with the parameters (split at blanks, double quotes group), any
// other target goes to the desktop's opener. On success with quit set, the
// quit routine runs with saving and the process exits with status 1;
// otherwise the result is returned.
int FILE_shell_open(const std::string& target, const std::string& parameters, int quit);

// --- [Output files with the shared header] -----------------------------------
enum { FILE_header_binary = 10000, FILE_header_text = 10001 };
// Opens the stream on the path (truncating) and writes the header of the
// type (binary: 'i' and the version as 4 little-endian bytes; text: "I\n",
// the version, " version", the copyright unless "no-copyright-string", and
// "\n"). A missing folder is made (one level) and the open retried. Returns
// 1, or 0 after a code-1 alert. The file is close-on-exec.
int ouf_open(std::ofstream& stream, const std::string& path, int type, int version,
             const std::string& copyright);
