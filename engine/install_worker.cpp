// The download and extract worker.
//
//   Globals and reset
//   Putting a file in place
//   Files being put in place on the extraction pool
//   One stream's turn
//   The step
#include "engine/install_worker.h"
#include "engine/install_job.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/http.h"
#include "os/os_file.h"
#include "os/os_thread.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_thread.h"
#include "platform/UTL_work_pool.h"
#include "platform/error_text.h"
#include "platform/services.h"

// --- [Globals and reset] -----------------------------------------------------
std::vector<stream_slot> stream_slots;
int32_t next_group = 0;
std::list<uint32_t> retry_groups;
float kb_in_progress = 0.0f;
float kb_done = 0.0f;
float installed_kb_done = 0.0f;
float current_file_fraction = 0.0f;
std::string current_file_name;
int32_t install_action = install_passed_not_wanted;
float install_start_time = 0.0f;

namespace {
void end_every_transfer();
// Per group, the servers (by host) that sent a file without its signature.
std::map<uint32_t, std::set<std::string>> wrong_file_servers;
}  // namespace

void install_worker_reset() {
  // An old transfer must never finish under a new install: its connection
  // and temporary archive go first.
  end_every_transfer();
  next_group = 0;
  retry_groups.clear();
  stream_slots.clear();
  install_start_time = frame_clock;
  kb_in_progress = 0.0f;
  kb_done = 0.0f;
  installed_kb_done = 0.0f;
  current_file_fraction = 0.0f;
  current_file_name.clear();
  install_action = install_passed_not_wanted;
  wrong_file_servers.clear();
  // install_failed stays: Finish reads it after the last step's reset; the
  // Install page clears it when a new install starts.
}

namespace {

std::string translated(const std::string& english) {
  std::string out;
  LANG_translate(out, english, 0);
  return out;
}

}  // namespace

// --- [Putting a file in place] -----------------------------------------------
namespace {

// The part of expand_download that any thread may run: it touches only the
// files it is given and the log. Returns 0 or a FILE_err / errno code.
int put_in_place(const std::string& archive, const std::string& destination, const std::string& want_md5,
                 uint64_t max_bytes, bool log_actions) {
  FILE_clear_read_only(destination);
  const std::string folder = FILE_path_folder(destination);
  FILE_extract_rules rules;
  rules.only_entry = FILE_path_tail(destination);
  rules.want_md5 = want_md5;
  rules.max_bytes = max_bytes;

  int e;
  if (archive.ends_with(".7z"))
    e = FILE_un7z_archive(archive, folder, nullptr, 0, &rules);
  else if (archive.ends_with(".zip"))
    e = FILE_unzip_archive(archive, folder, nullptr, 0, &rules);
  else
    e = FILE_copy_verified(archive, destination, want_md5);
  if (log_actions)
    log_stream.write_locked("EXPANDING file " + FILE_log_safe(destination) + ", with result=" + std::to_string(e) +
                            ".\n");
  FILE_delete_file(archive);
  return e;
}

// Ends the install and tells the user; archive is the name the file was
// downloaded under.
void fail_install(int e, const std::string& archive, const std::string& destination) {
  install_job.install_failed = 1;
  MACIBM_alert(0, translated("The installer cannot extract a file."), translated("Error: " + error_text(e)),
               translated("Compressed File: " + archive), translated("Destination: " + destination), t_continue,
               "utils", 434);
}

// The main thread's part: a failure other than a wrong file ends the install.
void report_expand_failure(int e, const std::string& archive, const std::string& destination) {
  if (e == 0 || e == FILE_err_signature) return;
  fail_install(e, archive, destination);
}

}  // namespace

int expand_download(const std::string& archive, const std::string& destination, const std::string& want_md5,
                    uint64_t max_bytes) {
  int e = put_in_place(archive, destination, want_md5, max_bytes, install_job.log_actions != 0);
  report_expand_failure(e, archive, destination);
  return e;
}

// --- [Files being put in place on the extraction pool] -----------------------
// Extracting and checking a file takes about as long as fetching it, so it
// runs on a pool while the streams fetch the next files; the file counts as
// installed (and its stream is credited) when its task comes back.
namespace {

struct expansion_task : UTL_work_task {
  size_t stream = 0;
  uint32_t group = 0;
  std::string archive, destination, want_md5;
  std::string downloaded_as;  // the stream's temporary name, which the user is shown
  uint64_t max_bytes = 0;
  bool log_actions = false;
  float transfer_seconds = 0.0f;  // the fetch alone, for the stream's rate
  bool ran = false;
  int result = 0;

  void run() override {
    result = put_in_place(archive, destination, want_md5, max_bytes, log_actions);
    ran = true;
    // A frame waiting for sockets takes the file back at once: its stream
    // may be waiting for this place on the pool.
    os_thread_wake_signal();
  }
  const char* describe() override { return "putting a downloaded file in place"; }
};

// Files a stream may have waiting on the pool before it takes another group;
// this bounds the temporary archives on disk.
constexpr int max_expansions_per_stream = 4;
constexpr int most_expansion_threads = 8;

// Not a static object: a process ended by exit() must not join workers
// from a destructor while the log they write to is being torn down.
UTL_work_pool* expansion_pool = nullptr;
// Submitted, not yet taken back; never destroyed either, as its tasks may
// still run then.
std::vector<std::unique_ptr<expansion_task>>& expansions = *new std::vector<std::unique_ptr<expansion_task>>;

int expansions_of(size_t stream) {
  int n = 0;
  for (const auto& t : expansions) n += t->stream == stream;
  return n;
}

void submit_expansion(std::unique_ptr<expansion_task> task) {
  if (!expansion_pool) {
    // Extraction and checking are what bound the install on a fast line:
    // every core but the main thread's.
    int threads = std::clamp(UTL_get_cpu_count() - 1, 1, most_expansion_threads);
    expansion_pool = new UTL_work_pool(threads, 1 << 20);
  }
  expansion_pool->submit(task.get());
  expansions.push_back(std::move(task));
}

// Waits for every task in flight (each ends within one file's extraction)
// and forgets them; the files they put in place are good ones and stay.
void drop_expansions() {
  delete expansion_pool;
  expansion_pool = nullptr;
  for (const auto& t : expansions)
    if (!t->ran) FILE_delete_file(t->archive);
  expansions.clear();
}

}  // namespace

// --- [One stream's turn] -----------------------------------------------------
namespace {

void delete_planned_file(const std::string& local) {
  install_action = install_deleting;
  FILE_clear_read_only(local);
  int e = FILE_delete_file(local);
  if (install_job.log_actions)
    log_stream.write_locked("now we want to nuke a file: DELETING  file " + local +
                            ", with result=" + std::to_string(e) + ".\n");

  // Remember every folder from the file's own up to (not including) the
  // install folder, so that the ones left empty go at the end.
  std::string folder = FILE_path_folder(local);
  while (folder.size() > install_path.size()) {
    emptied_folders.insert(folder);
    folder.pop_back();
    folder = FILE_path_folder(folder);
  }
  if (FILE_delete_error_is_fatal(e))
    MACIBM_alert(0, translated("Could not delete a file that I no longer want to have!"), error_text(e), local, "",
                 t_quit, "utils", 531);
}

std::string temp_archive_of(size_t stream, uint32_t group) {
  return download_folder + std::to_string(stream) + archive_suffix(group);
}

// Takes the stream's next group: one handed back first, else a new one.
void take_group(stream_slot& slot) {
  if (!retry_groups.empty()) {
    slot.group = retry_groups.front();
    retry_groups.pop_front();
  } else {
    slot.group = static_cast<uint32_t>(next_group);
    next_group = std::clamp<int32_t>(next_group + 1, 0, static_cast<int32_t>(install_groups.size()));
  }
  slot.free = 0;
  slot.helping = 0;
  slot.transfer_start = frame_clock;
}

// Another stream still working on stream i's group.
bool group_held_elsewhere(size_t i) {
  for (size_t k = 0; k < stream_slots.size(); ++k)
    if (k != i && !stream_slots[k].free && stream_slots[k].group == stream_slots[i].group) return true;
  return false;
}

// Ends every other stream's exchange for stream i's group: its connection,
// its output file and its temporary archive go; that stream is free again.
void end_other_fetches(size_t i) {
  for (size_t k = 0; k < stream_slots.size(); ++k) {
    stream_slot& o = stream_slots[k];
    if (k == i || o.free || o.group != stream_slots[i].group) continue;
    net_mgr.end_exchange(install_stream_of_server(static_cast<int>(k)));
    FILE_delete_file(temp_archive_of(k, o.group));
    // What this step counted of that transfer goes; its files on the pool
    // still count.
    if (!o.helping) kb_in_progress -= o.transfer_kb;
    o.kb_in_progress -= o.transfer_kb;
    o.transfer_kb = 0.0f;
    o.free = 1;
    o.helping = 0;
  }
}

// Hands a group back for another server unless another stream fetches it.
void hand_back(uint32_t group, size_t except) {
  for (size_t k = 0; k < stream_slots.size(); ++k)
    if (k != except && !stream_slots[k].free && stream_slots[k].group == group) return;
  retry_groups.push_front(group);
}

// A failed transfer (or a download that was not the wanted file): the group
// goes back for another server unless another stream is fetching it, and the
// stream rests.
void rest_stream(stream_slot& slot) {
  slot.free = 1;
  slot.helping = 0;
  slot.retry_time = frame_clock + 30.0f;
  slot.slot_error = translated("Server is not responding normally.");
}

void transfer_failed(size_t i, const std::string& temp_archive) {
  hand_back(stream_slots[i].group, i);
  rest_stream(stream_slots[i]);
  // What a failed transfer left behind is no use to the next one.
  FILE_delete_file(temp_archive);
}

// KB per second of the transfers a stream has put in place; 0 when unknown.
float stream_rate(const stream_slot& s) { return s.busy_seconds > 0.0f ? s.kb_done / s.busy_seconds : 0.0f; }

// A stream whose transfer is well behind the others: its rate far below the
// best rate seen, or past a deadline that rate gives its file. -1 if none.
int slow_stream_to_help(size_t idle) {
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  float best = 0.0f;
  for (const stream_slot& s : stream_slots) best = std::max(best, stream_rate(s));
  if (best <= 0.0f) return -1;
  int pick = -1;
  float worst = 0.0f;
  for (size_t k = 0; k < stream_slots.size(); ++k) {
    const stream_slot& o = stream_slots[k];
    if (k == idle || o.free || o.group >= group_count || o.helping || group_held_elsewhere(k)) continue;
    const file_record& r = install_groups[o.group].back();
    if (!r.install) continue;
    const net_connection* c = net_mgr.connections.size() > static_cast<size_t>(install_stream_of_server(int(k)))
                                  ? net_mgr.connections[install_stream_of_server(int(k))]
                                  : nullptr;
    float elapsed = frame_clock - o.transfer_start;
    if (elapsed < 1.0f) continue;
    float kb = c ? static_cast<float>(c->received_length) / 1024.0f : 0.0f;
    float rate = kb / elapsed;
    float deadline = 2.0f + 4.0f * std::max(r.kb_download, 1.0f) / best;
    if (rate < best / 10.0f || elapsed > deadline) {
      float lag = elapsed / deadline;
      if (pick < 0 || lag > worst) {
        pick = static_cast<int>(k);
        worst = lag;
      }
    }
  }
  return pick;
}

// The most an archive of a record may write: its installed size with a
// margin for the directory file's rounding.
uint64_t write_limit(const file_record& r) {
  uint64_t kb = static_cast<uint64_t>(std::max(0.0f, r.kb_installed)) + 1;
  return kb * 1024 + kb * 16 + 65536;
}

void expansion_done(expansion_task& t);

void stream_turn(size_t i) {
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  stream_slot& slot = stream_slots[i];
  if (slot.free && expansions_of(i) >= max_expansions_per_stream) return;
  if (slot.free) take_group(slot);
  // A stream that has run out of new groups still takes the ones a failing
  // server handed back, so one dead mirror cannot hold the install.
  if (slot.group >= group_count && !retry_groups.empty()) take_group(slot);
  // With nothing left of its own, it fetches a slow stream's group too; the
  // first to finish wins.
  if (slot.group >= group_count) {
    int slow = slow_stream_to_help(i);
    if (slow < 0) return;
    slot.group = stream_slots[static_cast<size_t>(slow)].group;
    slot.free = 0;
    slot.helping = 1;
    slot.transfer_start = frame_clock;
    log_stream.write_locked("Server " + std::to_string(i) + " fetches group " + std::to_string(slot.group) +
                            " too: server " + std::to_string(slow) + " is well behind.\n");
  }

  file_record& r = install_groups[slot.group].back();
  const server_record& server = server_list[i];
  const std::string suffix = archive_suffix(slot.group);
  const std::string url_path = server.path + r.path + suffix;
  const std::string local = install_path + r.path;
  const std::string temp_archive = temp_archive_of(i, slot.group);
  current_file_name = FILE_path_tail(url_path);

  if (ends_with_slash(r.path))
    MACIBM_alert(0, "I am working through the list and found a path that has no file!",
                 "This is impossible to download or delete!", "It is:", r.path, t_quit, "utils", 510);
  // The reader and the plan refuse such paths and folders; this keeps a
  // hand-made table or a changed install_path from reaching outside the
  // install folder (or from working relative to wherever the program runs).
  if (!FILE_is_safe_relative(r.path, FILE_empty_name::refused) || !is_safe_install_path(install_path)) {
    log_stream.write_locked("Refused to work on a path outside the install folder: " + FILE_log_safe(local) +
                            "\n");
    install_action = install_passed_not_wanted;
    slot.free = 1;
    return;
  }

  if (r.delete_) {
    delete_planned_file(local);
    slot.free = 1;
    return;
  }
  if (!r.install) {
    install_action = r.current ? install_passed_current : install_passed_not_wanted;
    slot.free = 1;
    return;
  }

  install_action = install_downloading;
  const int stream = install_stream_of_server(static_cast<int>(i));
  std::string host = server.host, path = url_path;
  int c = net_check(stream, host, path, temp_archive);
  if (c == net_working) {
    net_mgr.reserve_streams(stream);
    const net_connection* conn = net_mgr.connections[stream];
    float p = 0.0f;
    if (conn && conn->expected_length < 0)
      p = -1.0f;
    else if (conn && conn->expected_length > 0)
      p = static_cast<float>(conn->received_length) * 100.0f / static_cast<float>(conn->expected_length);
    current_file_fraction = p * 0.01f;
    // An unknown length shows as -0.01, but no transfer counts below nothing;
    // a second fetch of one file does not count twice.
    float d = std::max(0.0f, current_file_fraction) * r.kb_download;
    if (!slot.helping) kb_in_progress += d;
    slot.kb_in_progress += d;
    slot.transfer_kb = d;
  } else if (c == net_failed) {
    transfer_failed(i, temp_archive);
  } else {
    // First to finish: the other fetches of this file end before it is put
    // in place, so it is installed and credited once.
    end_other_fetches(i);
    auto task = std::make_unique<expansion_task>();
    task->stream = i;
    task->group = slot.group;
    // The stream's next transfer writes under its own name again.
    task->archive = download_folder + std::to_string(i) + "_" + std::to_string(slot.group) + suffix;
    task->downloaded_as = temp_archive;
    const bool renamed = os_rename(temp_archive, task->archive) == 0;
    task->destination = local;
    task->want_md5 = r.sig_want;
    task->max_bytes = write_limit(r);
    task->log_actions = install_job.log_actions != 0;
    task->transfer_seconds = std::max(frame_clock - slot.transfer_start, 0.001f);
    slot.free = 1;
    slot.helping = 0;
    if (renamed) {
      // The whole file counts from now until it is credited, so that the
      // figures never drop as it moves from the stream to the pool.
      kb_in_progress += r.kb_download;
      slot.kb_in_progress += r.kb_download;
      submit_expansion(std::move(task));
    } else {
      task->archive = temp_archive;
      task->run();
      expansion_done(*task);
    }
  }
}

// A file back from the pool: in place and credited, fetched elsewhere when
// the server sent the wrong one, or the end of the install.
void expansion_done(expansion_task& t) {
  if (!t.ran) t.run();  // the pool had no thread left to run it
  report_expand_failure(t.result, t.downloaded_as.empty() ? t.archive : t.downloaded_as, t.destination);
  if (install_job.install_failed) return;
  stream_slot& slot = stream_slots[t.stream];
  file_record& r = install_groups[t.group].back();
  if (t.result == FILE_err_signature) {
    const std::string& host = server_list[t.stream].host;
    std::set<std::string>& wrong = wrong_file_servers[t.group];
    wrong.insert(host);
    std::set<std::string> servers;
    for (const server_record& s : server_list) servers.insert(s.host);
    // No server has the file: waiting would never end.
    if (std::includes(wrong.begin(), wrong.end(), servers.begin(), servers.end())) {
      log_stream.write_locked("No server sent " + FILE_log_safe(r.path) + " with its signature.\n");
      fail_install(t.result, t.downloaded_as.empty() ? t.archive : t.downloaded_as, t.destination);
      return;
    }
    log_stream.write_locked("Server " + host + " sent a file that is not " + FILE_log_safe(r.path) +
                            " with its signature; fetching it elsewhere.\n");
    hand_back(t.group, stream_slots.size());
    // The stream rests; what it fetches meanwhile goes back too.
    if (!slot.free && slot.group < install_groups.size()) {
      net_mgr.end_exchange(install_stream_of_server(static_cast<int>(t.stream)));
      transfer_failed(t.stream, temp_archive_of(t.stream, slot.group));
    } else {
      rest_stream(slot);
    }
    return;
  }
  r.current = 1;
  kb_done += r.kb_download;
  slot.kb_done += r.kb_download;
  slot.busy_seconds += t.transfer_seconds;
  installed_kb_done += r.kb_installed;
}

// Takes back every task the pool has finished; until then a file counts as
// fully received.
void collect_expansions() {
  if (!expansion_pool) return;
  while (UTL_work_task* done = expansion_pool->collect()) {
    auto it = std::find_if(expansions.begin(), expansions.end(), [&](const auto& t) { return t.get() == done; });
    if (it == expansions.end()) continue;
    std::unique_ptr<expansion_task> t = std::move(*it);
    expansions.erase(it);
    expansion_done(*t);
    if (install_job.install_failed) return;
  }
  for (const auto& t : expansions) {
    const float kb = install_groups[t->group].back().kb_download;
    kb_in_progress += kb;
    stream_slots[t->stream].kb_in_progress += kb;
  }
}

// Done for now: out of groups, or resting after a failure whose group was
// handed back (another stream may finish it).
bool slot_is_done(const stream_slot& s) {
  return s.group >= install_groups.size() || (s.free && frame_clock < s.retry_time);
}

// After a failed extraction: every stream's exchange ends and its temporary
// archive goes before the failure is reported.
void end_every_transfer() {
  drop_expansions();
  for (size_t k = 0; k < stream_slots.size(); ++k) {
    stream_slot& o = stream_slots[k];
    net_mgr.end_exchange(install_stream_of_server(static_cast<int>(k)));
    if (!o.free && o.group < install_groups.size()) FILE_delete_file(temp_archive_of(k, o.group));
    o.free = 1;
    o.helping = 0;
  }
}

}  // namespace

// --- [The step] --------------------------------------------------------------
int install_step() {
  // A failed install stays failed until the next install starts; nothing
  // more starts meanwhile.
  if (install_job.install_failed) return install_job.install_failed;
  kb_in_progress = 0.0f;
  for (stream_slot& s : stream_slots) s.kb_in_progress = s.transfer_kb = 0.0f;

  collect_expansions();
  if (install_job.install_failed) {
    end_every_transfer();
    return install_job.install_failed;
  }

  for (size_t i = 0; i < server_list.size(); ++i) {
    if (i < stream_slots.size() && frame_clock < stream_slots[i].retry_time) continue;
    if (stream_slots.size() < i + 1) {
      stream_slot fresh;
      fresh.retry_time = frame_clock;
      stream_slots.resize(i + 1, fresh);
    }
    stream_turn(i);
    if (install_job.install_failed) {
      end_every_transfer();
      return install_job.install_failed;
    }
  }

  // Finished once every stream is out of groups and none was handed back; a
  // stream resting after a failure does not hold the end up for its rest.
  bool finished = retry_groups.empty() && expansions.empty() && std::all_of(stream_slots.begin(), stream_slots.end(), slot_is_done);
  if (!finished) return install_job.install_failed;

  for (auto it = emptied_folders.rbegin(); it != emptied_folders.rend(); ++it) {
    // Cut at a '\' of a record path, it names no folder here, and removing
    // it would unlink a file of that name.
    if (it->empty() || it->back() != '/') continue;
    std::vector<std::string> names;
    std::vector<int> kinds;
    if (FILE_list_dir(*it, 0, names, kinds) == 0) {
      int e = FILE_delete_file(*it);
      if (install_job.log_actions)
        log_stream.write_locked("cleanup: DELETING  file " + *it + ", with result=" + std::to_string(e) +
                                ".\n");
    }
  }
  return 1;
}
