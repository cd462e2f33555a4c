// How long the folders of the deepest paths take to make and to delete:
//   deep_folders_bench [--files N] [--levels L]
// N files, each at the end of its own chain of L one-letter folders (2046 is
// the most a path within the system's limit holds), are given folders by
// make_install_folders in a temporary install folder, in slices of 0.02 s
// as the Install page calls it, which a Cancel then deletes in slices of
// 0.02 s, as the frames do. Before the last line: deep_folders calls=C
// longest_call_s=X (making), then deep_folders delete_calls=C
// longest_delete_call_s=X
// Last line: deep_folders files=N levels=L make_s=X delete_s=Y
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"

namespace {
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  int files = 20, levels = 2046;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--levels") == 0) levels = std::atoi(argv[i + 1]);
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base =
      os_make_private_dir(std::string(tmp && *tmp ? tmp : "/tmp") + "/deep_folders_XXXXXX");
  if (base.empty() || files < 1 || levels < 1) return 1;
  install_path = base + "/Sim/";
  set_install_filters(1, 0);
  std::string chain;
  for (int l = 1; l < levels; ++l) chain += "d/";
  for (int i = 0; i < files; ++i) {
    file_record r;
    r.path = "c" + std::to_string(i) + "/" + chain + "f";
    r.install = 1;
    r.sig_want = "any";
    install_groups.push_back({r});
  }
  // In the Install page's slices: the longest call is how long a frame waits.
  auto start = std::chrono::steady_clock::now();
  int made = folders_in_progress, calls = 0;
  double longest_s = 0;
  while (made == folders_in_progress) {
    const auto call = std::chrono::steady_clock::now();
    made = make_install_folders(0.02);
    longest_s = std::max(longest_s, seconds_since(call));
    ++calls;
  }
  const double make_s = seconds_since(start);
  release_install_folder();
  start = std::chrono::steady_clock::now();
  FILE_tree_deletion deletion;
  int deleted = FILE_delete_dir_begin(deletion, base + "/"), delete_calls = 0;
  double longest_delete_s = 0;
  while (deleted == FILE_delete_in_progress) {
    const auto call = std::chrono::steady_clock::now();
    deleted = FILE_delete_dir_more(deletion, 0.02);
    longest_delete_s = std::max(longest_delete_s, seconds_since(call));
    ++delete_calls;
  }
  const double delete_s = seconds_since(start);
  if (made != 0 || deleted != 0) {
    std::fprintf(stderr, "deep_folders_bench: make %d, delete %d\n", made, deleted);
    return 1;
  }
  std::printf("deep_folders calls=%d longest_call_s=%.3f\n", calls, longest_s);
  std::printf("deep_folders delete_calls=%d longest_delete_call_s=%.3f\n", delete_calls, longest_delete_s);
  std::printf("deep_folders files=%d levels=%d make_s=%.3f delete_s=%.3f\n", files, levels, make_s, delete_s);
  return 0;
}
