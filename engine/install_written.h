// What this run wrote in the folders it installs into: the install folder
// it made, the files' folders it made and the files it put in place, each
// with the file it was then. A cancelled copy loses these and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/os_file.h"

// One install folder's record, its paths taken name by name: a chain of
// thousands of deep folders costs a name a folder, not its whole path.
struct written_tree {
  struct item {
    uint64_t device = 0, inode = 0;
    bool noted = false;  // written by this run, not only on the way to what was
  };
  std::vector<item> items = std::vector<item>(1);          // [0]: the install folder
  std::map<std::pair<size_t, std::string>, size_t> below;  // (folder, name) -> item
};

// This run made the install folder (absolute, ending with '/'): what it
// writes below it from now on is noted. Any thread may note: the record
// has a lock of its own.
void note_install_folder(const std::string& folder, const os_stat_info& at);
// A folder made or a file put in place, by its absolute path; at: what it
// is now (looked at when not given). Nothing outside a noted install folder.
void note_written(const std::string& path, const os_stat_info& at);
void note_written(const std::string& path);
// The same by the item of the folder it lies in (0: the install folder)
// and its name, as a walk down the folders has them: a folder thousands of
// levels deep costs a step, not its whole path. noted false: only on the
// way to what this run writes. The item, or SIZE_MAX when this run noted
// no such install folder.
size_t note_written_in(const std::string& folder, size_t in, const std::string& name, const os_stat_info& at,
                       bool noted = true);
// The record of the install folder, taken off: empty (no item noted) when
// this run did not note that folder.
written_tree take_written(const std::string& folder);
// Whether the record holds the thing at rel (below its folder, a folder's
// ending with '/') as it stands now: the same file this run wrote there.
bool written_holds(const written_tree& tree, const std::string& rel, const os_stat_info& at);
// Forgets every record (tests).
void install_written_reset();
