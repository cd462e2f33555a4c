// The download and extract worker.
//
//   1. Globals and reset
//   2. Putting a file in place
//   3. One stream's turn
//   4. The step
#include "engine/install_worker.h"

#include <algorithm>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/http.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/error_text.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"

// --- 1. Globals and reset ---------------------------------------------------
std::vector<stream_slot> stream_slots;
int32_t next_group = 0;
std::list<uint32_t> retry_groups;
float kb_in_progress = 0.0f;
float kb_done = 0.0f;
float installed_kb_done = 0.0f;
float current_file_fraction = 0.0f;
std::string current_file_name;
int32_t install_action = 0;
float install_start_time = 0.0f;

void install_worker_reset() {
  next_group = 0;
  retry_groups.clear();
  stream_slots.clear();
  install_start_time = frame_clock;
  kb_in_progress = 0.0f;
  kb_done = 0.0f;
  installed_kb_done = 0.0f;
  // A failure of an earlier install must not end this one at once.
  install_job.install_failed = 0;
}

namespace {

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The last component; a separator at the very end is passed over when
// searching and kept.
std::string last_component(const std::string& path) {
  std::string tail;
  hl_path_tail(tail, path);
  return tail;
}

std::string translated(const std::string& english) {
  std::string out;
  LANG_translate(out, english, 0);
  return out;
}

}  // namespace

// --- 2. Putting a file in place ---------------------------------------------
void expand_download(const std::string& archive, const std::string& destination) {
  FILE_clear_read_only(destination);
  std::string folder = destination;
  if (destination.size() >= 4) folder = destination.substr(0, destination.size() - last_component(destination).size());

  int e;
  if (ends_with(archive, ".7z"))
    e = FILE_un7z_archive(archive, folder, nullptr, 0);
  else if (ends_with(archive, ".zip"))
    e = FILE_unzip_archive(archive, folder, nullptr, 0);
  else
    e = FILE_copy_file(archive, destination);

  if (e != 0) {
    install_job.install_failed = 1;
    MACIBM_alert(0, translated("The installer cannot extract a file."), translated("Error: " + error_text(e)),
                 translated("Compressed File: " + archive), translated("Destination: " + destination), t_continue,
                 "utils", 434);
  }
  if (install_job.log_actions) log_stream << "EXPANDING file " << destination << ", with result=" << e << ".\n";
  FILE_delete_file(archive);
}

// --- 3. One stream's turn ---------------------------------------------------
namespace {

void delete_planned_file(const std::string& local) {
  install_action = 0;
  FILE_clear_read_only(local);
  int e = FILE_delete_file(local);
  if (install_job.log_actions)
    log_stream << "now we want to nuke a file: DELETING  file " << local << ", with result=" << e << ".\n";

  // Remember every folder from the file's own up to (not including) the
  // install folder, so that the ones left empty go at the end.
  std::string folder = local;
  if (folder.size() > 3) folder = folder.substr(0, folder.size() - last_component(folder).size());
  while (folder.size() > install_path.size()) {
    emptied_folders.insert(folder);
    folder.pop_back();
    folder = folder.substr(0, folder.size() - last_component(folder).size());
  }
  if (FILE_delete_error_is_fatal(e))
    MACIBM_alert(0, translated("Could not delete a file that I no longer want to have!"), error_text(e), local, "",
                 t_quit, "utils", 531);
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
}

void stream_turn(size_t i) {
  const uint32_t group_count = static_cast<uint32_t>(install_groups.size());
  stream_slot& slot = stream_slots[i];
  if (slot.free) take_group(slot);
  // A stream that has run out of new groups still takes the ones a failing
  // server handed back, so one dead mirror cannot hold the install.
  if (slot.group >= group_count && !retry_groups.empty()) take_group(slot);
  if (slot.group >= group_count) return;

  file_record& r = install_groups[slot.group].back();
  const server_record& server = server_list[i];
  const std::string suffix = archive_suffix(slot.group);
  const std::string url_path = server.path + r.path + suffix;
  const std::string local = install_path + r.path;
  const std::string temp_archive = download_folder + std::to_string(i) + suffix;
  current_file_name = last_component(url_path);

  if (ends_with_slash(r.path))
    MACIBM_alert(0, "I am working through the list and found a path that has no file!",
                 "This is impossible to download or delete!", "It is:", r.path, t_quit, "utils", 510);
  // The reader and the plan refuse such paths and folders; this keeps a
  // hand-made table or a changed install_path from reaching outside the
  // install folder (or from working relative to wherever the program runs).
  if (!is_safe_relative_path(r.path) || r.path.empty() || !is_safe_install_path(install_path)) {
    log_stream << "Refused to work on a path outside the install folder: " << local << "\n";
    install_action = 3;
    slot.free = 1;
    return;
  }

  if (r.delete_) {
    delete_planned_file(local);
    slot.free = 1;
    return;
  }
  if (!r.install) {
    install_action = r.current ? 2 : 3;
    slot.free = 1;
    return;
  }

  install_action = 1;
  const int stream = install_stream_of_server(static_cast<int>(i));
  std::string host = server.host, path = url_path;
  int c = net_check(stream, host, path, temp_archive);
  if (c == 0) {
    net_mgr.reserve_streams(stream);
    const net_connection* conn = net_mgr.connections[stream];
    float p = 0.0f;
    if (conn && conn->expected_length < 0)
      p = -1.0f;
    else if (conn && conn->expected_length > 0)
      p = static_cast<float>(conn->received_length) * 100.0f / static_cast<float>(conn->expected_length);
    current_file_fraction = p * 0.01f;
    // An unknown length shows as -0.01, but no transfer counts below nothing.
    float d = std::max(0.0f, current_file_fraction) * r.kb_download;
    kb_in_progress += d;
    slot.kb_in_progress += d;
  } else if (c == 2) {
    retry_groups.push_front(slot.group);
    slot.free = 1;
    slot.retry_time = frame_clock + 30.0f;
    slot.slot_error = translated("Server is not responding normally.");
    // What a failed transfer left behind is no use to the next one.
    FILE_delete_file(temp_archive);
  } else {
    expand_download(temp_archive, local);
    r.current = 1;
    kb_done += r.kb_download;
    slot.kb_done += r.kb_download;
    installed_kb_done += r.kb_installed;
    slot.free = 1;
  }
}

// Done for now: out of groups, or resting after a failure whose group was
// handed back (another stream may finish it).
bool slot_is_done(const stream_slot& s) {
  return s.group >= install_groups.size() || (s.free && frame_clock < s.retry_time);
}

}  // namespace

// --- 4. The step ------------------------------------------------------------
int install_step() {
  kb_in_progress = 0.0f;
  for (stream_slot& s : stream_slots) s.kb_in_progress = 0.0f;

  for (size_t i = 0; i < server_list.size(); ++i) {
    if (i < stream_slots.size() && frame_clock < stream_slots[i].retry_time) continue;
    if (stream_slots.size() < i + 1) stream_slots.resize(i + 1, stream_slot{0, 1, 0.0f, 0.0f, frame_clock, {}});
    stream_turn(i);
  }

  // Finished once every stream is out of groups and none was handed back; a
  // stream resting after a failure does not hold the end up for its rest.
  bool finished = retry_groups.empty() && std::all_of(stream_slots.begin(), stream_slots.end(), slot_is_done);
  if (!finished) return install_job.install_failed;

  for (auto it = emptied_folders.rbegin(); it != emptied_folders.rend(); ++it) {
    // Cut at a '\' of a record path, it names no folder here, and removing
    // it would unlink a file of that name.
    if (it->empty() || it->back() != '/') continue;
    std::vector<std::string> names;
    std::vector<int> kinds;
    if (FILE_list_dir(*it, 0, names, kinds) == 0) {
      int e = FILE_delete_file(*it);
      if (install_job.log_actions) log_stream << "cleanup: DELETING  file " << *it << ", with result=" << e << ".\n";
    }
  }
  return 1;
}
