// The extraction pool.
//
//   Putting a file in place
//   The pool and its tasks
#include "engine/extraction_pool.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "engine/install_written.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_thread.h"
#include "platform/services.h"

// --- [Putting a file in place] -----------------------------------------------
bool is_shortage(int e) { return e == EMFILE || e == ENFILE; }

int put_in_place(const std::string& archive, const std::string& destination, const std::string& want_md5,
                 uint64_t max_bytes, bool log_actions) {
  FILE_clear_read_only(destination);
  const std::string folder = FILE_path_folder(destination);
  FILE_extract_rules rules;
  rules.only_entry = FILE_path_tail(destination);
  rules.want_md5 = want_md5;
  rules.max_bytes = max_bytes;

  int e;
  if (archive.ends_with(".7z")) e = FILE_un7z_archive(archive, folder, nullptr, 0, &rules);
  else if (archive.ends_with(".zip")) e = FILE_unzip_archive(archive, folder, nullptr, 0, &rules);
  else e = FILE_copy_verified(archive, destination, want_md5);
  if (log_actions)
    log_stream.write_locked("EXPANDING file " + FILE_log_safe(destination) +
                            ", with result=" + std::to_string(e) + ".\n");
  // The archive is good as far as anyone knows; it is extracted again once
  // a descriptor is free.
  if (!is_shortage(e)) FILE_delete_file(archive);
  if (e == 0) note_written(destination);
  return e;
}

// --- [The pool and its tasks] ------------------------------------------------
void expansion_task::run() {
  result = put_in_place(archive, destination, want_md5, max_bytes, log_actions);
  ran = true;
}

namespace {

constexpr int most_expansion_threads = 8;

// Not a static object: a process ended by exit() must not join workers
// from a destructor while the log they write to is being torn down.
UTL_work_pool* expansion_pool = nullptr;
// Submitted, not yet taken back; never destroyed either, as its tasks may
// still run then.
std::vector<std::unique_ptr<expansion_task>>& expansions = *new std::vector<std::unique_ptr<expansion_task>>;
// Files each stream has on the pool.
std::vector<int> pending_expansions;
int waiting_expansions = 0;

void count_expansion(size_t stream, int change) {
  if (pending_expansions.size() <= stream) pending_expansions.resize(stream + 1, 0);
  pending_expansions[stream] += change;
}

// Tasks that ran out of descriptors go back on the pool once their rest is
// over, not at once (the pool would only spin meanwhile), and one at a time
// with nothing else on the pool: two that each took half of what is left
// would fail each other for ever.
bool resubmit_waiting() {
  // Every task not waiting is on the pool until it is collected.
  if (waiting_expansions == 0 || expansions.size() > static_cast<size_t>(waiting_expansions)) return false;
  for (const auto& t : expansions) {
    if (!t->waiting || frame_clock < t->not_before) continue;
    t->waiting = false;
    --waiting_expansions;
    t->ran = false;
    expansion_pool->submit(t.get());
    return true;
  }
  return false;
}

}  // namespace

int expansions_of(size_t stream) {
  return stream < pending_expansions.size() ? pending_expansions[stream] : 0;
}
int expansions_waiting() { return waiting_expansions; }
const std::vector<std::unique_ptr<expansion_task>>& expansions_in_flight() { return expansions; }
int install_expansions_running() { return expansion_pool ? expansion_pool->running() : 0; }

void submit_expansion(std::unique_ptr<expansion_task> task) {
  if (!expansion_pool) {
    // Extraction and checking are what bound the install on a fast line:
    // every core but the main thread's.
    int threads = std::clamp(UTL_get_cpu_count() - 1, 1, most_expansion_threads);
    expansion_pool = new UTL_work_pool(threads, 1 << 20);
    // A wait for the network takes a file back at once: its stream may be
    // waiting for this place on the pool.
    expansion_pool->wake_on_completion();
  }
  expansion_pool->submit(task.get());
  count_expansion(task->stream, 1);
  expansions.push_back(std::move(task));
}

std::vector<std::unique_ptr<expansion_task>> take_back_expansions(bool& moved, bool& short_now) {
  std::vector<std::unique_ptr<expansion_task>> out;
  if (!expansion_pool) return out;
  std::set<UTL_work_task*> back;
  while (UTL_work_task* done = expansion_pool->collect()) back.insert(done);
  for (size_t k = 0; !back.empty() && k < expansions.size();) {
    expansion_task* task = expansions[k].get();
    if (!back.erase(task)) {
      ++k;
      continue;
    }
    moved = true;
    if (is_shortage(task->result)) {
      // Out of descriptors: the archive stays and is extracted again.
      task->waiting = true;
      task->not_before = frame_clock + shortage_rest;
      ++waiting_expansions;
      short_now = true;
      ++k;
      continue;
    }
    count_expansion(task->stream, -1);
    out.push_back(std::move(expansions[k]));
    expansions.erase(expansions.begin() + static_cast<std::ptrdiff_t>(k));
  }
  if (resubmit_waiting()) moved = true;
  return out;
}

void drop_expansions() {
  delete expansion_pool;
  expansion_pool = nullptr;
  for (const auto& t : expansions)
    if (!t->ran || t->waiting) FILE_delete_file(t->archive);
  expansions.clear();
  pending_expansions.clear();
  waiting_expansions = 0;
}
