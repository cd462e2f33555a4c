// The install plan.
#include "engine/install_plan.h"
#include "engine/install_job.h"

#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"

namespace {

// The shell's hook for asking about a file the user changed; it stays null until
// set_install_question is called.
install_question_fn question = nullptr;

// With no hook set, every changed file answers modified_cancel, so plan_install returns 0 at the
// first such file.
int ask(const std::string& full, bool deleting) { return question ? question(full, deleting) : modified_cancel; }

// The folder of a full path, up to and including its last separator.
std::string folder_text(const std::string& full) { return FILE_path_folder(full); }

// Exact text match, so a folder is found only when spelled as folder_text gives it, last separator
// included.
bool listed(const std::vector<std::string>& list, const std::string& folder) {
  for (const std::string& f : list) {
    if (f == folder) return true;
  }
  return false;
}

}  // namespace

void set_install_question(install_question_fn fn) { question = fn; }

// Both flags are cleared before each newest record is decided, so a record not wanted or refused
// for its path ends with neither. On a cancel, records already decided keep their new flags.
int plan_install() {
  if (!is_safe_install_path(install_path)) {
    log_stream << "Refused install folder (not absolute, or holding '..'): " << install_path << "\n";
    return 0;
  }
  // Folders whose changed files the user answered for all at once; an answer
  // stands for replacing and deleting alike.
  std::vector<std::string> overwrite_folders;
  std::vector<std::string> keep_folders;

  for (size_t g = 0; g < install_groups.size(); ++g) {
    install_group& group = install_groups[g];
    if (group.empty()) continue;
    size_t last = group.size() - 1;
    file_record& r = group[last];
    r.install = 0;
    r.delete_ = 0;
    int decide = wants_file(g, last);
    if (!decide) continue;
    if (!FILE_is_safe_relative(r.path, FILE_empty_name::refused)) {
      log_stream << "Refused a path outside the install folder: " << r.path << "\n";
      continue;
    }

    std::string full = install_path + r.path;
    // A wanted signature "GONE" means the file is to be deleted; a present signature "NONE" means
    // it is absent.
    bool gone = r.sig_want == "GONE";
    bool exists = r.sig_have != "NONE";
    bool same = exists && r.sig_have == r.sig_want;
    // A tile outside the grid or not selected is treated as to be deleted, even when the directory
    // still lists it.
    if (r.is_tile) {
      int cell = r.tile_column * tile_rows + r.tile_row;
      if (cell < 0 || cell >= tile_cells || tiles_selected[cell] == 0) {
        gone = true;
        same = false;
      }
    }

    if (!exists && gone) {
      decide = 0;
    } else if (exists && same) {
      decide = 0;
    } else if (exists && !same) {
      // The user's copy matches the wanted signature of some record in the group, so it is a
      // version the installer knows and is replaced without asking.
      bool known = false;
      for (const file_record& v : group) {
        if (r.sig_have == v.sig_want) known = true;
      }
      if (!known) {
        std::string folder = folder_text(full);
        if (listed(overwrite_folders, folder)) {
          decide = 1;
        } else if (listed(keep_folders, folder)) {
          decide = 0;
        } else {
          log_stream << "File: " << full << "  sig_want=" << r.sig_want << "  sig_have=" << r.sig_have << "\n";
          switch (ask(full, gone)) {
            case modified_overwrite: decide = 1; break;
            case modified_overwrite_folder:
              decide = 1;
              overwrite_folders.push_back(folder);
              break;
            case modified_keep_folder:
              decide = 0;
              keep_folders.push_back(folder);
              break;
            case modified_cancel: return 0;
            default: decide = 0; break;  // keep: only an explicit answer replaces the user's file
          }
        }
      }
    }
    r.install = decide && !gone;
    r.delete_ = decide && gone;
  }

  // Each record's offset is its share of the total installed KB planned before it, in group order.
  // For installs of 100, 300 and 600 KB the offsets are 0, 0.1 and 0.4. With nothing to install,
  // every offset is 0.5.
  float total = 0.0f;
  for (const install_group& group : install_groups) {
    if (!group.empty() && group.back().install) total += group.back().kb_installed;
  }
  float running = 0.0f;
  for (install_group& group : install_groups) {
    if (group.empty()) continue;
    file_record& r = group.back();
    r.progress_offset = total > 0.0f ? running / total : 0.5f;
    if (r.install) running += r.kb_installed;
  }
  return 1;
}
