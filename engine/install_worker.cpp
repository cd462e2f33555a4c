// The download and extract worker.
//
//   Globals and reset
//   Failures: whose fault, and what follows
//   Putting a file in place
//   A fetch that ended
//   The step
//   What the engine waits for
#include "engine/install_worker.h"
#include "engine/install_job.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "engine/directory_file.h"
#include "engine/extraction_pool.h"
#include "engine/failure_text.h"
#include "engine/file_selection.h"
#include "engine/install_written.h"
#include "engine/net_manager.h"
#include "engine/server_stats.h"
#include "engine/stream_turn.h"
#include "os/os_file.h"
#include "os/os_thread.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_clock.h"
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
// Titles of the alert that ends the install: the file could not be unpacked,
// or no server could send it at all.
constexpr const char* title_extract = "The installer cannot extract a file.";
constexpr const char* title_download = "The installer cannot download a file.";
// A transfer cut for bringing too little, as the log and the alert say it.
constexpr const char* slow_cause = "the server sent too slowly (under 1 KB/s for 30 seconds)";
void fail_install(const std::string& why, const std::string& file, const std::string& destination,
                  const char* title = title_extract);
// The alert's line that gives the reason.
std::string error_line(const std::string& why);
// A server is its host and its path (server_stats_key): two paths on one
// host are two servers, one listed twice is one. server_keys[i] is server
// i's; distinct_keys each once, in list order.
std::vector<std::string> server_keys, distinct_keys;
// Files no server can deliver, set aside so that they hold up none of the
// others: the install ends with the first of them (and the stream that
// tried it last) once every other file is done.
std::set<uint32_t> set_aside_groups;
// Servers the log has said are asked no more.
std::set<std::string> gone_told;
uint32_t undeliverable_group = UINT32_MAX;
size_t undeliverable_stream = 0;
// frame_clock when a stream or an extraction last met that shortage.
float shortage_seen = -1e30f;
// The last step moved something: the next one may find more to do at once.
bool step_moved = false;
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
  server_keys.clear();
  distinct_keys.clear();
  set_aside_groups.clear();
  gone_told.clear();
  undeliverable_group = UINT32_MAX;
  server_stats.reset();
  forget_holders();
  step_moved = false;
  shortage_seen = -1e30f;
  current_file_fraction = 0.0f;
  current_file_name.clear();
  install_action = install_passed_not_wanted;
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

// --- [Failures: whose fault, and what follows] -------------------------------
namespace {

// Keys the servers again when the list has changed length (an install
// starts, or a test adds a server).
void number_servers() {
  if (server_keys.size() == server_list.size()) return;
  server_keys.clear();
  distinct_keys.clear();
  for (const server_record& s : server_list) {
    server_keys.push_back(server_stats_key(s));
    if (std::find(distinct_keys.begin(), distinct_keys.end(), server_keys.back()) == distinct_keys.end())
      distinct_keys.push_back(server_keys.back());
  }
}

}  // namespace

void stream_got_through(size_t stream) {
  if (server_keys.size() > stream)
    server_stats.note(server_keys[stream], stats_answered, "", stream_slots[stream].group);
}

void stream_asks(size_t stream) {
  if (server_keys.size() > stream) server_stats.note_asked(server_keys[stream]);
}

bool server_failed(size_t stream, uint32_t group) {
  return server_keys.size() > stream &&
         server_stats.passed_over(group, server_keys[stream],
                                  next_group < static_cast<int32_t>(install_groups.size()));
}

bool group_may_start(uint32_t group) { return server_stats.group_due(group); }

namespace {

std::string server_url(size_t stream, uint32_t group) {
  const server_record& s = server_list[stream];
  return "http://" + s.host + s.path + install_groups[group].back().path + archive_suffix(group);
}

// Archive damage, a wrong file, an entry that would leave its folder: what
// the server sent is at fault. Anything else (an errno, a short write, no
// memory) is this machine's and no other server would do better.
bool archive_is_at_fault(int e) {
  return e == FILE_err_signature || e == err_zip_open || e == err_zip_read || e == err_zip_too_large ||
         (e < 0 && e != FILE_7z_no_memory);
}

}  // namespace

// The extractions waiting for a descriptor come first.
void release_if_short(size_t i) {
  if (frame_clock < shortage_seen + 5.0f) net_mgr.end_exchange(install_stream_of_server(static_cast<int>(i)));
}

namespace {

// Hands a group back for another server unless another stream fetches it;
// one the proxy refused goes behind the others, which it must not hold up.
void hand_back(uint32_t group, size_t except, bool refused = false) {
  if (held_elsewhere(group, except) || set_aside_groups.count(group)) return;
  if (refused) retry_groups.push_back(group);
  else retry_groups.push_front(group);
}

// A failed transfer (or a download that was not the wanted file): the group
// goes back for another server unless another stream is fetching it, and the
// stream rests as long as its server's failure asks.
void rest_stream(size_t i) {
  stream_slot& slot = stream_slots[i];
  slot.free = 1;
  slot.helping = 0;
  slot.retry_time = frame_clock + server_stats.failure_rest(server_keys[i]);
  slot.slot_error = translated("Server is not responding normally.");
}

void transfer_failed(size_t i, const std::string& temp_archive) {
  hand_back(stream_slots[i].group, i);
  rest_stream(i);
  // What a failed transfer left behind is no use to the next one.
  FILE_delete_file(temp_archive);
}

// Every server failed the group or stays refused by the proxy.
bool nobody_can_deliver(uint32_t group) { return !server_stats.can_deliver(group, distinct_keys); }

// Ends the install for a group no server can deliver, stream i's the last
// to try. The reason names what every server did, those that did the same
// together, so that mending one cause is not mistaken for mending all.
void end_undeliverable(size_t i, uint32_t group) {
  std::vector<server_cause> causes;
  bool arrived = false;
  std::vector<std::string> named;
  for (size_t k = 0; k < server_list.size(); ++k) {
    const std::string& id = server_keys[k];
    if (std::find(named.begin(), named.end(), id) != named.end()) continue;
    named.push_back(id);
    bool whole = false;
    causes.push_back({server_list[k].host, server_list[k].path, server_stats.cause(group, id, &whole)});
    arrived = arrived || whole;
  }
  const file_record& r = install_groups[group].back();
  log_stream.write_locked("No server could deliver " + FILE_log_safe(r.path) + "; " +
                          FILE_log_safe(undeliverable_log_reason(causes)) + ".\n");
  const std::string why =
      undeliverable_reason(causes, [](const std::string& t) { return MACIBM_alert_fits(error_line(t)); });
  fail_install(why, server_url(i, group), install_path + r.path, arrived ? title_extract : title_download);
}

// No server can deliver the group: nobody asks for it again, and the
// install ends for it once the other files are done.
void set_aside(size_t i, uint32_t group) {
  if (!set_aside_groups.insert(group).second) return;
  std::erase(retry_groups, group);
  // The install ends naming a file some server failed, rather than one set
  // aside only because its servers went silent.
  if (undeliverable_group == UINT32_MAX ||
      (!server_stats.failed_anywhere(undeliverable_group) && server_stats.failed_anywhere(group)))
    undeliverable_group = group, undeliverable_stream = i;
  log_stream.write_locked("No server can deliver " + FILE_log_safe(install_groups[group].back().path) +
                          " now; the other files go first.\n");
}

// Stream i's server failed the group for a reason of its own (kind: the
// table's word for it). Once no server can deliver it, the install ends;
// true then. arrived: the file came whole, so the alert may speak of
// extracting it.
bool server_fault(size_t i, uint32_t group, const std::string& why, bool arrived,
                  int kind = net_fault_server) {
  server_stats.note(server_keys[i], kind, why, group, arrived);
  if (nobody_can_deliver(group)) {
    set_aside(i, group);
    return true;
  }
  const file_record& r = install_groups[group].back();
  const server_record& s = server_list[i];
  log_stream.write_locked("Server " + FILE_log_safe(s.host + s.path) + " failed " + FILE_log_safe(r.path) +
                          " (" + FILE_log_safe(why) + "); fetching it elsewhere.\n");
  return false;
}

}  // namespace

bool unanswered_too_long(size_t i) {
  stream_slot& slot = stream_slots[i];
  if (server_keys.size() <= i || !server_stats.unanswered_too_long(slot.transfer_start)) return false;
  log_stream.write_locked("Server " + FILE_log_safe(server_list[i].host + server_list[i].path) +
                          " has not answered for 30 seconds; asking again later.\n");
  net_mgr.end_exchange(install_stream_of_server(static_cast<int>(i)));
  server_stats.note(server_keys[i], net_fault_no_answer, "no answer", slot.group);
  const float asked = slot.transfer_start;
  transfer_failed(i, temp_archive_of(i, slot.group));
  // The rest counts from the request: waiting for its answer was one.
  slot.retry_time = std::max(frame_clock, asked + server_stats.failure_rest(server_keys[i]));
  return true;
}

bool cut_if_too_slow(size_t i, int64_t received, int64_t expected, const std::string& temp_archive) {
  stream_slot& slot = stream_slots[i];
  if (server_keys.size() <= i ||
      !server_stats.transfer_too_slow(server_keys[i], slot.window, received, expected))
    return false;
  const uint32_t group = slot.group;
  log_stream.write_locked("Server " + FILE_log_safe(server_list[i].host + server_list[i].path) + " sent " +
                          FILE_log_safe(install_groups[group].back().path) +
                          " too slowly for 30 seconds; asking again later.\n");
  net_mgr.end_exchange(install_stream_of_server(static_cast<int>(i)));
  server_fault(i, group, slow_cause, false);
  // Handed back unless set aside or another stream still fetches it: a
  // helper may be the last one on the file.
  transfer_failed(i, temp_archive);
  return true;
}

bool give_up_if_gone(size_t i, const std::string& temp_archive) {
  if (server_keys.size() <= i || !server_stats.gone(server_keys[i])) return false;
  stream_slot& slot = stream_slots[i];
  const uint32_t group = slot.group;
  net_mgr.end_exchange(install_stream_of_server(static_cast<int>(i)));
  FILE_delete_file(temp_archive);
  slot.free = 1;
  slot.helping = 0;
  slot.slot_error = translated("Server is not responding normally.");
  if (gone_told.insert(server_keys[i]).second)
    log_stream.write_locked("Server " + FILE_log_safe(server_list[i].host + server_list[i].path) +
                            " was asked in vain for too long: it is asked for no more files.\n");
  if (nobody_can_deliver(group)) set_aside(i, group);
  else hand_back(group, i);
  return true;
}

namespace {

// The proxy refused stream i's request for the group: the request's fault,
// not the server's. The install ends only when no server can deliver the
// group because the proxy has long refused the ones that have not failed it.
void proxy_refused(size_t i, uint32_t group, const std::string& why) {
  server_stats.note(server_keys[i], net_fault_proxy, why, group);
  if (nobody_can_deliver(group)) {
    set_aside(i, group);
    return;
  }
  const file_record& r = install_groups[group].back();
  const server_record& s = server_list[i];
  log_stream.write_locked("The proxy refused " + FILE_log_safe(r.path) + " from " +
                          FILE_log_safe(s.host + s.path) + " (" + FILE_log_safe(why) + "); asking again.\n");
}

}  // namespace

// --- [Putting a file in place] -----------------------------------------------
namespace {

std::string error_line(const std::string& why) { return translated("Error: ") + why; }

// Ends the install and tells the user; file is the name the file was
// downloaded under (or the address it came from), why the last reason.
void fail_install(const std::string& why, const std::string& file, const std::string& destination,
                  const char* title) {
  install_job.install_failed = 1;
  // The alert waits for the user: nothing may go on downloading behind it.
  end_every_transfer();
  MACIBM_alert(0, translated(title), error_line(why), translated("Compressed File: ") + file,
               translated("Destination: ") + destination, t_continue, "utils", 434);
}

void fail_install(int e, const std::string& archive, const std::string& destination) {
  fail_install(error_text(e), archive, destination);
}

// The main thread's part: a failure of this machine ends the install; one
// of the archive is left to the caller, which fetches it elsewhere.
void report_expand_failure(int e, const std::string& archive, const std::string& destination) {
  if (e == 0 || archive_is_at_fault(e)) return;
  fail_install(e, archive, destination);
}

}  // namespace

int expand_download(const std::string& archive, const std::string& destination, const std::string& want_md5,
                    uint64_t max_bytes) {
  int e = put_in_place(archive, destination, want_md5, max_bytes, install_job.log_actions != 0);
  report_expand_failure(e, archive, destination);
  return e;
}

// --- [A fetch that ended] ----------------------------------------------------
namespace {
void expansion_done(expansion_task& t);

// The most an archive of a record may write: its installed size with a
// margin for the directory file's rounding.
uint64_t write_limit(const file_record& r) {
  uint64_t kb = static_cast<uint64_t>(std::max(0.0f, r.kb_installed)) + 1;
  return kb * 1024 + kb * 16 + 65536;
}
}  // namespace

bool stream_waits_for_pool(size_t i) {
  return expansions_of(i) >= max_expansions_per_stream || expansions_waiting() > 0;
}

void fetch_failed(size_t i, const std::string& temp_archive, const std::string& local) {
  stream_slot& slot = stream_slots[i];
  const net_failure& why = net_mgr.last_failure(install_stream_of_server(static_cast<int>(i)));
  const uint32_t group = slot.group;
  if (why.fault == net_fault_shortage) {
    // The stream keeps its group and tries it again after a short rest.
    FILE_delete_file(temp_archive);
    slot.wait_until = frame_clock + shortage_rest;
    shortage_seen = frame_clock;
    return;
  }
  if (why.fault == net_fault_local && held_elsewhere(group, i)) {
    // A second copy of a file another stream fetches too: only this copy
    // ends, the other goes on.
    FILE_delete_file(temp_archive);
    log_stream.write_locked("Server " + std::to_string(i) + " stopped fetching group " +
                            std::to_string(group) + " too: " + FILE_log_safe(why.reason) + ".\n");
    slot.free = 1;
    slot.helping = 0;
    slot.group = static_cast<uint32_t>(install_groups.size());
    slot.wait_until = frame_clock + shortage_rest;
    return;
  }
  if (why.fault == net_fault_local) {
    // No other server can help a folder that cannot be written.
    fail_install(why.error, temp_archive, local);
    return;
  }
  if (why.fault == net_fault_proxy) {
    // That request's fault, not the server's: the group is asked again,
    // from any server, once its own rest is over, and the stream tries
    // again soon, its note naming the proxy meanwhile.
    FILE_delete_file(temp_archive);
    slot.slot_error = why.reason;
    proxy_refused(i, group, why.reason);
    if (set_aside_groups.count(group)) {
      slot.free = 1;
      slot.helping = 0;
      return;
    }
    // A refusal is asked again at once by the same stream: a proxy that
    // refuses every other request would otherwise meet this file on every
    // refused turn. Only when that request is refused too the file goes
    // behind the others and the stream rests.
    if (server_stats.ask_again_at_once(group) && !slot.helping) {
      slot.retry_time = frame_clock;
      slot.transfer_start = frame_clock;  // a new request, waiting afresh
      return;
    }
    slot.retry_time = frame_clock + server_stats.proxy_rest(server_keys[i]);
    hand_back(group, i, true);
    slot.free = 1;
    slot.helping = 0;
    return;
  }
  // Noted first: how long the stream rests depends on it.
  const int kind = stats_kind(why, !net_mgr.proxy_host.empty());
  if (kind == net_fault_server || kind == stats_refused_for_good) {
    const bool ends = server_fault(i, group, why.reason, false, kind);
    FILE_delete_file(temp_archive);
    if (!ends) hand_back(group, i);
    rest_stream(i);
  } else {
    server_stats.note(server_keys[i], kind, why.reason, group);
    transfer_failed(i, temp_archive);
  }
  // The proxy cannot be reached at all: its note says so, not the server's.
  if (why.fault == net_fault_proxy_unreachable) slot.slot_error = why.reason;
}

void fetch_done(size_t i, const std::string& temp_archive, const std::string& local) {
  stream_got_through(i);
  stream_slot& slot = stream_slots[i];
  file_record& r = install_groups[slot.group].back();
  // First to finish: the other fetches of this file end before it is put
  // in place, so it is installed and credited once.
  end_other_fetches(i);
  auto task = std::make_unique<expansion_task>();
  task->stream = i;
  task->group = slot.group;
  // The stream's next transfer writes under its own name again.
  task->archive =
      download_folder + std::to_string(i) + "_" + std::to_string(slot.group) + archive_suffix(slot.group);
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

namespace {

// A file back from the pool: in place and credited, fetched elsewhere when
// the server sent a wrong or damaged one, or the end of the install.
void expansion_done(expansion_task& t) {
  if (!t.ran) t.run();  // the pool had no thread left to run it
  if (is_shortage(t.result)) {
    // Only when run here, not on the pool: its archive goes and the file is
    // fetched again.
    FILE_delete_file(t.archive);
    hand_back(t.group, stream_slots.size());
    return;
  }
  report_expand_failure(t.result, t.downloaded_as.empty() ? t.archive : t.downloaded_as, t.destination);
  if (install_job.install_failed) return;
  stream_slot& slot = stream_slots[t.stream];
  file_record& r = install_groups[t.group].back();
  if (t.result != 0) {
    if (server_fault(t.stream, t.group, archive_reason(t.result), true)) return;
    hand_back(t.group, stream_slots.size());
    // The stream rests; what it fetches meanwhile goes back too.
    if (!slot.free && slot.group < install_groups.size()) {
      net_mgr.end_exchange(install_stream_of_server(static_cast<int>(t.stream)));
      transfer_failed(t.stream, temp_archive_of(t.stream, slot.group));
    } else {
      rest_stream(t.stream);
    }
    return;
  }
  // A whole, good file: the server delivers.
  server_stats.note(server_keys[t.stream], stats_through, "", t.group);
  r.current = 1;
  kb_done += r.kb_download;
  slot.kb_done += r.kb_download;
  slot.busy_seconds += t.transfer_seconds;
  installed_kb_done += r.kb_installed;
}

// Takes back every task the pool has finished; until then a file counts as
// fully received. True when a task came back or went on the pool again.
bool collect_expansions() {
  bool moved = false, short_now = false;
  for (const std::unique_ptr<expansion_task>& t : take_back_expansions(moved, short_now)) {
    expansion_done(*t);
    if (install_job.install_failed) return true;
  }
  if (short_now) shortage_seen = frame_clock;
  for (const auto& t : expansions_in_flight()) {
    const float kb = install_groups[t->group].back().kb_download;
    kb_in_progress += kb;
    stream_slots[t->stream].kb_in_progress += kb;
  }
  return moved;
}

// Done for now: out of groups, or resting after a failure whose group was
// handed back (another stream may finish it).
bool slot_is_done(const stream_slot& s) {
  // A rest ends nothing while groups are left to hand out: the stream
  // takes one once it is over.
  const bool none_new = next_group >= static_cast<int32_t>(install_groups.size());
  return s.group >= install_groups.size() || (s.free && frame_clock < s.retry_time && none_new);
}

// Every file to fetch is in place or set aside: one that a stream let go
// without handing it back goes back now rather than be left out.
bool every_file_accounted() {
  bool all = true;
  for (uint32_t g = 0; g < install_groups.size() && static_cast<int32_t>(g) < next_group; ++g) {
    const file_record& r = install_groups[g].back();
    if (!r.install || r.current || r.delete_ || set_aside_groups.count(g) || held_elsewhere(g, SIZE_MAX))
      continue;
    retry_groups.push_back(g);
    all = false;
  }
  return all;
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
namespace {
// The servers whose answered transfer is in flight: none of them is given
// up while it sends.
void note_receiving() {
  static std::vector<std::string> keys;
  keys.clear();
  for (size_t k = 0; k < stream_slots.size() && k < server_keys.size(); ++k)
    if (!stream_slots[k].free && stream_slots[k].answered && stream_slots[k].group < install_groups.size())
      keys.push_back(server_keys[k]);
  server_stats.note_receiving(keys);
}
}  // namespace

int install_step() {
  // A failed install stays failed until the next install starts; nothing
  // more starts meanwhile.
  if (install_job.install_failed) return install_job.install_failed;
  kb_in_progress = 0.0f;
  for (stream_slot& s : stream_slots) s.kb_in_progress = s.transfer_kb = 0.0f;
  number_servers();
  index_holders();

  note_receiving();
  step_moved = collect_expansions();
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
    if (stream_turn(i)) step_moved = true;
    if (install_job.install_failed) {
      end_every_transfer();
      return install_job.install_failed;
    }
  }

  // A handed-back file may have become one no server can deliver by the
  // clock alone (its servers were asked in vain for long enough).
  for (auto it = retry_groups.begin(); it != retry_groups.end();) {
    const uint32_t g = *it++;
    if (nobody_can_deliver(g)) set_aside(0, g);
  }

  // Finished once every stream is out of groups and none was handed back; a
  // stream resting after a failure does not hold the end up for its rest.
  bool finished = retry_groups.empty() && expansions_in_flight().empty() &&
                  std::all_of(stream_slots.begin(), stream_slots.end(), slot_is_done);
  if (!finished || !every_file_accounted()) return install_job.install_failed;
  if (undeliverable_group < install_groups.size()) {
    end_undeliverable(undeliverable_stream, undeliverable_group);
    end_every_transfer();
    return install_job.install_failed;
  }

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

// --- [What the engine waits for] ---------------------------------------------
bool install_waits_for_retry() {
  if (install_job.install_failed || !expansions_in_flight().empty() || server_list.empty() ||
      stream_slots.size() < server_list.size())
    return false;
  for (size_t i = 0; i < server_list.size(); ++i)
    if (!(frame_clock < stream_slots[i].retry_time)) return false;
  return true;
}

int install_rests_on_proxy() {
  if (install_job.install_failed || server_list.empty() || stream_slots.size() < server_list.size())
    return install_proxy_lets_through;
  bool refusing = false, unreachable = false;
  for (size_t i = 0; i < server_list.size(); ++i) {
    const stream_slot& s = stream_slots[i];
    // A stream out of groups waits on nothing.
    if (!(frame_clock < s.retry_time) && (s.free || s.group >= install_groups.size())) continue;
    const std::string key = server_keys.size() > i ? server_keys[i] : std::string();
    if (server_stats.proxy_refusing(key)) refusing = true;
    else if (server_stats.proxy_unreachable(key)) unreachable = true;
    else return install_proxy_lets_through;
  }
  // Refusals say the proxy is there: it is reached, now and then.
  return refusing      ? install_proxy_refuses
         : unreachable ? install_proxy_unreachable
                       : install_proxy_lets_through;
}

net_stream_range install_streams() {
  return {net_stream_first_install, install_stream_of_server(static_cast<int>(server_list.size())) - 1};
}

void engine_wait_state(net_stream_range streams, engine_wait_rec& out) {
  out.fds.clear();
  out.due = -1.0f;
  out.more = step_moved;
  net_mgr.wait_sources(streams, out.fds, out.due);
  auto consider = [&](float t) {
    if (t > frame_clock && (out.due < 0 || t < out.due)) out.due = t;
  };
  for (size_t i = 0; i < stream_slots.size() && i < server_list.size(); ++i) {
    const int n = install_stream_of_server(static_cast<int>(i));
    if (n < streams.first || n > streams.last) continue;
    consider(stream_slots[i].retry_time);
    consider(stream_slots[i].wait_until);
  }
  for (const auto& t : expansions_in_flight())
    if (t->waiting) consider(t->not_before);
  // A file back from the pool may free its stream's place there.
  if (!expansions_in_flight().empty()) {
    os_wait_fd wake;
    wake.fd = os_thread_wake_fd();
    wake.want_read = true;
    if (wake.fd >= 0) out.fds.push_back(wake);
  }
}

bool engine_wait(double seconds) {
  static engine_wait_rec wait;
  engine_wait_state(install_streams(), wait);
  if (seconds <= 0) return false;
  const int r = os_wait_fds(wait.fds.data(), wait.fds.size(), seconds);
  // The wake stays readable until drained; a worker's alert record it also
  // announces is reported by the frame that runs this step anyway.
  os_thread_wake_drain();
  return r > 0;
}

int install_slice(double seconds, int* steps) {
  const double end = UTL_app_clock() + seconds;
  int taken = 0;
  int result = 0;
  for (;;) {
    result = install_step();
    ++taken;
    if (result) break;
    const double now = UTL_app_clock();
    if (now >= end) break;
    // The slice ends with a step, so what it leaves is what it waits on.
    if (!step_moved) engine_wait(end - now);
  }
  if (steps) *steps = taken;
  return result;
}
