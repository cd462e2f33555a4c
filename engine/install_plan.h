// The install plan: for the newest record of every group, fetch, delete or
// leave alone, asking the user about files they changed.
#pragma once
#include <string>

// The question about a file the user changed (full path, deleting):
// 1 overwrite/delete, 2 keep, 3 cancel the installation, 4 overwrite/delete
// every changed file of its folder, 5 keep every one of them. The shell
// installs its modal screen here (ask_modified_file); with nothing installed
// the answer is 3.
using install_question_fn = int (*)(const std::string& full_path, bool deleting);
void set_install_question(install_question_fn fn);
install_question_fn get_install_question();

// 1 when the plan is made, 0 when the user cancelled the installation (or
// the install folder is not one the engine may work in).
int plan_install();
