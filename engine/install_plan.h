// The install plan: for the newest record of every group, fetch, delete or
// leave alone, asking the user about files they changed.
#pragma once
#include <string>

// The question about a file the user changed (full path, deleting) answers
// one of these. The shell installs its modal screen here
// (ask_modified_file); with nothing installed the answer is modified_cancel.
enum {
  modified_overwrite = 1,         // overwrite (or delete) this file
  modified_keep = 2,              // keep this file
  modified_cancel = 3,            // cancel the whole installation
  modified_overwrite_folder = 4,  // overwrite (or delete) this file and every changed file of its folder
  modified_keep_folder = 5,       // keep this one and every changed one of its folder
};
using install_question_fn = int (*)(const std::string& full_path, bool deleting);
void set_install_question(install_question_fn fn);

// 1 when the plan is made, 0 when the user cancelled the installation (or
// the install folder is not one the engine may work in).
int plan_install();
