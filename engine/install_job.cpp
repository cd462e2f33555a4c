#include "engine/install_job.h"

#include "platform/pref.h"

install_job_rec install_job;
std::string download_folder;
std::string install_path;
std::vector<server_record> server_list;

void install_job_reset() {
  install_job = install_job_rec();
  download_folder.clear();
  install_path.clear();
  server_list.clear();
}

namespace {
// The preferences keep three of the fields; they reach them through here.
const bool linked = [] {
  prefs_install = {&install_job.stream_count, &install_job.log_actions, &install_job.beta_wanted};
  return true;
}();
}  // namespace
