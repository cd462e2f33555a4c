// One download stream's turn in the install step.
//
//   The turn
//   Who holds which group
//   Helping a slow stream
#include "engine/stream_turn.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "engine/net_manager.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"
#include "platform/services.h"

namespace {
// The streams that took each group, rebuilt at every step's start; an entry
// whose stream has since let go of the group is passed over.
std::unordered_map<uint32_t, std::vector<uint32_t>> holders;
// Slow streams an idle one may help, worst first; made once per step.
std::vector<uint32_t> help_candidates;
size_t help_next = 0;
bool help_made = false;
// Bytes free in the download folder for this step's helpers; asked once a
// step, when a helper is first considered.
uint64_t help_free_bytes = 0;
bool help_free_asked = false;

bool holds(size_t k, uint32_t group);
void start_on(size_t i, uint32_t group, int32_t helping);
bool take_handed_back(size_t i, bool any_time = false);
void take_group(size_t i);
int slow_stream_to_help(size_t idle);
}  // namespace

// --- [The turn] --------------------------------------------------------------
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
  if (FILE_delete_error_is_fatal(e)) {
    std::string text;
    LANG_translate(text, "Could not delete a file that I no longer want to have!", 0);
    MACIBM_alert(0, text, error_text(e), local, "", t_quit, "utils", 531);
  }
}

}  // namespace

std::string temp_archive_of(size_t stream, uint32_t group) {
  return download_folder + std::to_string(stream) + archive_suffix(group);
}

bool stream_turn(size_t i) {
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  stream_slot& slot = stream_slots[i];
  if (frame_clock < slot.wait_until) return false;
  if (slot.free && stream_waits_for_pool(i)) {
    release_if_short(i);
    return false;
  }
  bool moved = slot.free != 0;
  if (slot.free) take_group(i);
  // A stream that has run out of new groups still takes the ones a failing
  // server handed back, so one dead mirror cannot hold the install.
  if (slot.group >= group_count && !retry_groups.empty() && take_handed_back(i)) moved = true;
  // With nothing left of its own, it fetches a slow stream's group too; the
  // first to finish wins. Only then a group the proxy refused is asked
  // again before its rest is over.
  if (slot.group >= group_count) {
    const int slow = slow_stream_to_help(i);
    if (slow >= 0) {
      start_on(i, stream_slots[static_cast<size_t>(slow)].group, 1);
      log_stream.write_locked("Server " + std::to_string(i) + " fetches group " + std::to_string(slot.group) +
                              " too: server " + std::to_string(slow) + " is well behind.\n");
    } else if (retry_groups.empty() || !take_handed_back(i, true)) {
      release_if_short(i);
      return moved;
    }
    moved = true;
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
    r.install = 0;  // never fetched, so the end does not wait for it
    slot.free = 1;
    return true;
  }

  if (r.delete_) {
    delete_planned_file(local);
    slot.free = 1;
    return true;
  }
  if (!r.install) {
    install_action = r.current ? install_passed_current : install_passed_not_wanted;
    slot.free = 1;
    return true;
  }

  // A server asked in vain for minutes fails every file still to come: the
  // file goes to the others, or is set aside when none is left.
  if (give_up_if_gone(i, temp_archive)) return true;
  install_action = install_downloading;
  const int stream = install_stream_of_server(static_cast<int>(i));
  std::string host = server.host, path = url_path;
  int c = net_check(stream, host, path, temp_archive, net_cap_of_kb(r.kb_download));
  if (c == net_working) {
    net_mgr.reserve_streams(stream);
    const net_connection* conn = net_mgr.connections[stream];
    // A transfer under way is a request the proxy let through, however long
    // it takes to end.
    // Once per exchange: a stream receiving for long is one request through.
    if (conn && conn->headers_done && conn->status_code != 407 && !slot.answered) {
      slot.answered = 1;
      stream_got_through(i);
    } else if (!slot.answered && (!conn || !conn->headers_done)) {
      stream_asks(i);
      if (unanswered_too_long(i)) return true;
    }
    // A body is judged by what it brings, a stall after the headers too.
    if (slot.answered && conn && conn->status_code >= 200 && conn->status_code <= 299 &&
        cut_if_too_slow(i, conn->received_length, conn->expected_length, temp_archive))
      return true;
    float p = 0.0f;
    if (conn && conn->expected_length < 0) {
      p = -1.0f;
    } else if (conn && conn->expected_length > 0) {
      p = static_cast<float>(conn->received_length) * 100.0f / static_cast<float>(conn->expected_length);
    }
    current_file_fraction = p * 0.01f;
    // An unknown length shows as -0.01, but no transfer counts below nothing;
    // a second fetch of one file does not count twice.
    float d = std::max(0.0f, current_file_fraction) * r.kb_download;
    if (!slot.helping) kb_in_progress += d;
    slot.kb_in_progress += d;
    slot.transfer_kb = d;
    return net_mgr.moved(stream);
  }
  if (c == net_failed) {
    fetch_failed(i, temp_archive, local);
  } else {
    fetch_done(i, temp_archive, local);
  }
  return true;
}

// --- [Who holds which group] -------------------------------------------------
void index_holders() {
  holders.clear();
  help_made = false;
  help_free_asked = false;
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  for (size_t k = 0; k < stream_slots.size(); ++k)
    if (!stream_slots[k].free && stream_slots[k].group < group_count)
      holders[stream_slots[k].group].push_back(static_cast<uint32_t>(k));
}

void forget_holders() { holders.clear(); }

// A stream other than except still working on the group.
bool held_elsewhere(uint32_t group, size_t except) {
  auto it = holders.find(group);
  if (it == holders.end()) return false;
  for (uint32_t k : it->second)
    if (k != except && holds(k, group)) return true;
  return false;
}

// Ends every other stream's exchange for stream i's group: its connection,
// its output file and its temporary archive go; that stream is free again.
void end_other_fetches(size_t i) {
  const uint32_t group = stream_slots[i].group;
  auto it = holders.find(group);
  if (it == holders.end()) return;
  for (uint32_t k : it->second) {
    if (k == i || !holds(k, group)) continue;
    stream_slot& o = stream_slots[k];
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

namespace {

bool holds(size_t k, uint32_t group) { return !stream_slots[k].free && stream_slots[k].group == group; }

void start_on(size_t i, uint32_t group, int32_t helping) {
  stream_slot& slot = stream_slots[i];
  slot.group = group;
  slot.free = 0;
  slot.helping = helping;
  slot.answered = 0;
  slot.window = {};
  slot.transfer_start = frame_clock;
  if (group < install_groups.size()) holders[group].push_back(static_cast<uint32_t>(i));
}

// Takes the newest handed-back group that stream i's server has not failed.
// One the proxy refused waits its rest, unless any_time.
bool take_handed_back(size_t i, bool any_time) {
  auto pick = retry_groups.end();
  for (auto it = retry_groups.begin(); it != retry_groups.end(); ++it) {
    if (server_failed(i, *it)) continue;
    if (group_may_start(*it)) {
      pick = it;
      break;
    }
    if (any_time && pick == retry_groups.end()) pick = it;
  }
  if (pick == retry_groups.end()) return false;
  const uint32_t g = *pick;
  retry_groups.erase(pick);
  start_on(i, g, 0);
  return true;
}

// Takes the stream's next group: one handed back first, else a new one.
void take_group(size_t i) {
  if (take_handed_back(i)) return;
  start_on(i, static_cast<uint32_t>(next_group), 0);
  next_group = std::clamp<int32_t>(next_group + 1, 0, static_cast<int32_t>(install_groups.size()));
}

}  // namespace

// --- [Helping a slow stream] -------------------------------------------------
namespace {

// KB per second of the transfers a stream has put in place; 0 when unknown.
float stream_rate(const stream_slot& s) { return s.busy_seconds > 0.0f ? s.kb_done / s.busy_seconds : 0.0f; }

// The streams whose transfer is well behind the others (their rate far
// below the best rate seen, or past a deadline that rate gives their file),
// the worst first, one per file: a file counts only while every stream on
// it is behind, so that a helper that is slow too is helped in turn. Made
// once per step: one pass over the streams.
void make_help_candidates() {
  help_made = true;
  help_candidates.clear();
  help_next = 0;
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  float best = 0.0f;
  for (const stream_slot& s : stream_slots) best = std::max(best, stream_rate(s));
  if (best <= 0.0f) return;
  struct behind {
    float worst = 0.0f;
    uint32_t stream = 0;
    bool owner = false;  // the stream is the file's own, not a helper
    bool all_slow = true;
  };
  std::map<uint32_t, behind> files;
  for (size_t k = 0; k < stream_slots.size(); ++k) {
    const stream_slot& o = stream_slots[k];
    if (o.free || o.group >= group_count) continue;
    const file_record& r = install_groups[o.group].back();
    if (!r.install) continue;
    behind& b = files[o.group];
    const size_t n = static_cast<size_t>(install_stream_of_server(static_cast<int>(k)));
    const net_connection* c = net_mgr.connections.size() > n ? net_mgr.connections[n] : nullptr;
    float elapsed = frame_clock - o.transfer_start;
    float kb = c ? static_cast<float>(c->received_length) / 1024.0f : 0.0f;
    float deadline = 2.0f + 4.0f * std::max(r.kb_download, 1.0f) / best;
    if (elapsed < 1.0f || !(kb / elapsed < best / 10.0f || elapsed > deadline)) {
      b.all_slow = false;
      continue;
    }
    if (b.owner && o.helping) continue;
    if (!b.owner || elapsed / deadline > b.worst) b.worst = elapsed / deadline;
    b.stream = static_cast<uint32_t>(k);
    b.owner = b.owner || !o.helping;
  }
  std::vector<std::pair<float, uint32_t>> slow;
  for (const auto& [group, b] : files)
    if (b.all_slow) slow.push_back({b.worst, b.stream});
  std::stable_sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& p : slow) help_candidates.push_back(p.second);
}

// Whether the download folder holds the rest of slow stream k's file and a
// whole second copy of it; the helpers of one step share what is free.
bool room_for_second_copy(size_t idle, size_t k) {
  const uint32_t group = stream_slots[k].group;
  const int64_t bound = net_cap_of_kb(install_groups[group].back().kb_download);
  const size_t n = static_cast<size_t>(install_stream_of_server(static_cast<int>(k)));
  const net_connection* c = net_mgr.connections.size() > n ? net_mgr.connections[n] : nullptr;
  const int64_t have = c ? std::clamp<int64_t>(c->received_length, 0, bound) : 0;
  // Some room stays over: extraction and the other streams write there too.
  constexpr uint64_t slack = uint64_t(1) << 20;
  const uint64_t need = static_cast<uint64_t>(bound) + static_cast<uint64_t>(bound - have) + slack;
  if (!help_free_asked) {
    help_free_asked = true;
    if (FILE_get_disk_space(temp_archive_of(idle, group), nullptr, &help_free_bytes) != 0)
      help_free_bytes = 0;
  }
  if (help_free_bytes < need) return false;
  help_free_bytes -= static_cast<uint64_t>(bound);
  return true;
}

// A slow stream whose group the idle stream may fetch too; -1 if none.
int slow_stream_to_help(size_t idle) {
  if (!help_made) make_help_candidates();
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  for (size_t n = help_next; n < help_candidates.size(); ++n) {
    const uint32_t k = help_candidates[n];
    const stream_slot& o = stream_slots[k];
    const bool gone = o.free || o.group >= group_count;
    if (gone && n == help_next) ++help_next;
    if (gone || k == idle || server_failed(idle, o.group) || !room_for_second_copy(idle, k)) continue;
    return static_cast<int>(k);
  }
  return -1;
}

}  // namespace
