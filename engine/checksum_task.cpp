// MD5 scan with checksum tasks.
//
//   The signature of one file
//   checksum_task
//   The scan steps
#include "engine/checksum_task.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/UTL_clock.h"
#include "platform/UTL_thread.h"
#include "platform/services.h"

namespace {

// --- [The signature of one file] ---------------------------------------------
// Only regular files are read: opening a FIFO or a device left in the folder
// could block a worker, and the scan for ever.
int default_signature(const std::string& path, std::string& signature) {
  os_stat_info st = os_stat(path);
  if (!st.exists || !st.is_file) return ENOENT;
  return FILE_md5_of_file(path, signature);
}

std::atomic<checksum_signature_fn> signature_fn{&default_signature};

// Marks a record whose file could not be checked: it is neither missing nor
// any known version, so the plan asks before replacing it.
const char* const sig_unchecked = "UNCHECKED";

}  // namespace

void set_checksum_signature(checksum_signature_fn fn) { signature_fn = fn ? fn : &default_signature; }

// --- [checksum_task] ---------------------------------------------------------
checksum_task::checksum_task(int32_t first, int32_t end, int32_t quick_)
    : first_group(first), end_group(end), quick(quick_), failed_group(first) {}

// The pool catches whatever escapes run (and hands back a task whose thread
// is ended under it) and marks it failed; failed_group then says how far the
// task had come.
void checksum_task::run() {
  checksum_signature_fn fn = signature_fn.load();
  for (int32_t g = first_group; g < end_group; ++g) {
    failed_group = g;
    install_group& group = install_groups[static_cast<size_t>(g)];
    if (group.empty()) continue;
    size_t last = group.size() - 1;
    if (!wants_file(static_cast<size_t>(g), last)) continue;
    file_record& r = group[last];
    std::string full = install_path + r.path;
    std::string sig = "NONE";
    if (!quick) {
      std::string computed;
      if (fn(full, computed) == 0) sig = computed;
    } else if (FILE_exists(full)) {
      sig = r.sig_want;
    }
    r.sig_have = sig;
    r.current = r.sig_have == r.sig_want;
  }
}

// --- [The scan steps] --------------------------------------------------------
namespace {

UTL_work_pool* scan_pool = nullptr;

// The scan's slices, largest first, and the next one to submit.
struct scan_slice {
  int32_t first, end;
  double bytes;
};
std::vector<scan_slice> slices;
size_t next_slice = 0;

// At most ten groups a slice, fewer once its files' sizes (from the records)
// pass a budget, so neighbouring large files go to different threads. The
// largest slices go first, so that no thread is left alone with the tail.
void plan_slices(uint32_t groups, int cpus) {
  slices.clear();
  next_slice = 0;
  std::vector<double> sizes(groups, 0.0);
  double total = 0.0;
  for (uint32_t g = 0; g < groups; ++g) {
    const install_group& group = install_groups[g];
    if (group.empty() || !wants_file(g, group.size() - 1)) continue;
    sizes[g] = std::max(0.0, static_cast<double>(group.back().kb_installed)) * 1024.0;
    total += sizes[g];
  }
  const double budget = std::max(1.0e6, total / (8.0 * cpus));
  for (uint32_t g = 0; g < groups;) {
    scan_slice s{static_cast<int32_t>(g), static_cast<int32_t>(g), 0.0};
    while (g < groups && s.end - s.first < 10 && (s.bytes < budget || s.end == s.first)) {
      s.bytes += sizes[g];
      s.end = static_cast<int32_t>(++g);
    }
    slices.push_back(s);
  }
  std::stable_sort(slices.begin(), slices.end(),
                   [](const scan_slice& a, const scan_slice& b) { return a.bytes > b.bytes; });
}

std::string clock_text() {
  std::ostringstream s;  // six significant digits, whatever the log's format
  s << UTL_app_clock();
  return s.str();
}

// The records a failed task did not get to: unchecked, never "NONE", so a
// file the user changed is not replaced without a question.
void finish_failed(const checksum_task& t) {
  log_stream << "MD5 check failed for groups " << t.failed_group << " to " << t.end_group - 1 << ": "
             << t.failure << "\n";
  for (int32_t g = t.failed_group; g < t.end_group; ++g) {
    install_group& group = install_groups[static_cast<size_t>(g)];
    if (group.empty() || !wants_file(static_cast<size_t>(g), group.size() - 1)) continue;
    file_record& r = group.back();
    bool present = os_stat(install_path + r.path).exists;
    r.sig_have = present ? sig_unchecked : "NONE";
    r.current = 0;
  }
}

}  // namespace

int md5_scan_step(uint32_t* next, int quick, float* progress) {
  uint32_t groups = static_cast<uint32_t>(install_groups.size());
  if (!scan_pool) {
    bool safe = is_safe_install_path(install_path);
    if (!safe) log_stream << "Refused install folder (not absolute, or holding '..'): " << install_path << "\n";
    if (!safe || !FILE_is_dir(install_path)) {
      for (install_group& group : install_groups) {
        if (group.empty()) continue;
        group.back().sig_have = "NONE";
        group.back().current = group.back().sig_have == group.back().sig_want;
      }
      return 1;
    }
    int cpus = std::max(1, UTL_get_cpu_count());
    scan_pool = new UTL_work_pool(cpus, 4 * cpus);
    plan_slices(groups, cpus);
    log_stream << " Start of MD5 at " << clock_text() << "\n";
  }

  while (next_slice < slices.size() && scan_pool->has_room()) {
    const scan_slice& s = slices[next_slice++];
    scan_pool->submit(new checksum_task(s.first, s.end, quick));
    *next += static_cast<uint32_t>(s.end - s.first);
  }
  while (UTL_work_task* done = scan_pool->collect()) {
    checksum_task* t = static_cast<checksum_task*>(done);
    if (t->failed) finish_failed(*t);
    delete t;
  }
  *progress = groups ? static_cast<float>(*next) / static_cast<float>(groups) : 0.0f;

  if (next_slice >= slices.size() && scan_pool->in_flight() == 0) {
    delete scan_pool;
    scan_pool = nullptr;
    log_stream << " End of MD5 at " << clock_text() << "\n";
    return 1;
  }
  return 0;
}

void md5_scan_run(int quick) {
  uint32_t next = 0;
  float progress = 0.0f;
  while (!md5_scan_step(&next, quick, &progress)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void md5_scan_reset() {
  set_checksum_signature(nullptr);
  if (!scan_pool) return;
  // Every task comes back, run or failed, even when its thread was ended.
  while (scan_pool->in_flight() > 0) {
    if (UTL_work_task* t = scan_pool->collect())
      delete static_cast<checksum_task*>(t);
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  delete scan_pool;
  scan_pool = nullptr;
}
