// The Check Servers page.
//
//   State and pacing
//   Scanning the server list
//   Command-line server options
//   The step
//   The page
#include "installer/server_check.h"
#include "engine/install_job.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "engine/directory_file.h"
#include "engine/failure_text.h"
#include "engine/net_manager.h"
#include "engine/server_stats.h"
#include "installer/num_text.h"
#include "installer/pick_destination.h"
#include "installer/wizard.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/cmdline.h"
#include "platform/deployment.h"
#include "platform/error_text.h"
#include "platform/xmap.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"

std::string directory_prefix = "Not Yet Scanned";

// --- [State and pacing] ------------------------------------------------------
namespace {

const char* const lookup_path = "/_lookup_10_/server_list_10.txt";
constexpr int most_clones = 64;
// Far beyond any real list or directory file (a list of 10,000 servers
// is under 1 MB, a product's directory file a few MB), so only a hostile
// or broken server meets them.
constexpr int64_t most_list_bytes = int64_t(16) << 20;
constexpr uint64_t most_directory_bytes = uint64_t(64) << 20;
// A stored entry of that size, with room for the archive's own records.
constexpr int64_t most_directory_archive_bytes = int64_t(most_directory_bytes) + (int64_t(1) << 20);

// The next try waits until g_retry_at: the moment the server statistics
// give the next server after a failure, or, for a folder that cannot be
// written, g_local_delay (2 s doubling to 30 s), so no request loop runs
// once per frame.
float g_retry_at = 0.0f;
float g_local_delay = 0.0f;
// What the page says while it waits: the server that failed (or the folder
// that could not be written) and why.
std::string g_wait_place;
std::string g_wait_reason;
// Set once the server statistics say the proxy refuses everything: no more
// requests until its settings change or the user comes back to the page.
bool g_proxy_stopped = false;
std::string g_stop_place, g_stop_reason;
// The proxy settings the statistics were gathered under.
std::string g_visit_proxy;

std::string lookup_key() { return server_stats_key({VLX_LOOKUP_HOST, lookup_path, ""}); }

// The keys whose refusal a stop for the proxy needs: every listed server's
// while the directory is fetched, the lookup's before.
std::vector<std::string> asked_keys() {
  std::vector<std::string> keys;
  for (const server_record& s : server_list) keys.push_back(server_stats_key(s));
  if (keys.empty()) keys.push_back(lookup_key());
  return keys;
}

// Coming back is the user's word that the proxy may let us through now.
// The directory archive comes on one line, and a server that failed or
// was cut is asked again beside it once its pause is over: the first whole
// archive wins, so a server that mends itself is heard however slow the
// line, and a slow one that delivers is never cut for one that keeps
// failing.
struct directory_line {
  int stream;
  const char* archive;  // in download_folder
};
const directory_line main_line{net_stream_directory, "directory.txt.zip"};
const directory_line beside_line{net_stream_directory_beside, "directory.txt.beside.zip"};
// The server asked beside the main line; below 0: none.
int g_beside = -1;
// Whether each line's exchange in flight has had its answer noted.
bool g_answered[net_stream_directory_beside + 1] = {};
// Servers whose damaged archive was told in an alert this visit: one that
// keeps sending it is asked again every 30 s, and once is enough to tell.
std::set<std::string> g_told_damaged;

void end_line(const directory_line& line) {
  net_mgr.end_exchange(line.stream);
  g_answered[line.stream] = false;
  if (&line == &beside_line && g_beside >= 0) FILE_delete_file(download_folder + line.archive);
  if (&line == &beside_line) g_beside = -1;
}

void forget_visit() {
  g_proxy_stopped = false;
  server_stats.reset();
  g_told_damaged.clear();
  end_line(beside_line);
}

std::string server_note() {
  std::string note;
  LANG_translate(note, "Server is not responding normally.");
  return note;
}

void note_failure(const std::string& place, const std::string& reason, float retry_at) {
  g_retry_at = retry_at;
  g_wait_place = place;
  g_wait_reason = reason;
}
void note_success() {
  g_local_delay = 0.0f;
  g_retry_at = 0.0f;
  g_wait_place.clear();
  g_wait_reason.clear();
}
std::string proxy_settings() { return net_mgr.proxy_host + ":" + std::to_string(net_mgr.proxy_port); }

void stop_for_proxy(const std::string& host, const std::string& reason) {
  log_stream << "WARNING: " << FILE_log_safe(reason) << " for " << FILE_log_safe(host)
             << "; no more requests until the proxy settings change\n";
  g_proxy_stopped = true;
  note_success();  // no pause left: new settings or a new visit ask at once
  g_stop_place = host;
  g_stop_reason = reason;
  if (g_stop_reason.ends_with('.')) g_stop_reason.pop_back();  // the text ends the sentence
}

// A failed fetch: a folder that cannot be written is named with its own
// error, so nobody goes looking for a network fault, and waits on its own
// (true then); the server's failure goes to the statistics, and the proxy
// that refuses everything stops the check (true then too).
// A request still in flight on the other line may yet come through: the
// proxy is not taken as refusing everything meanwhile (in_flight).
bool local_or_stopped(const net_failure& why, const std::string& host, const std::string& key,
                      bool in_flight = false) {
  if (why.fault == net_fault_local) {
    log_stream << "WARNING: cannot write into the download folder " << FILE_log_safe(download_folder) << ": "
               << error_text(why.error) << "\n";
    g_local_delay = g_local_delay <= 0.0f ? 2.0f : std::min(30.0f, g_local_delay * 2.0f);
    note_failure(download_folder, error_text(why.error), frame_clock + g_local_delay);
    return true;
  }
  server_stats.note(key, stats_kind(why), why.reason);
  if (why.fault == net_fault_proxy && !in_flight && server_stats.proxy_refuses_all(asked_keys())) {
    stop_for_proxy(host, why.reason);
    return true;
  }
  if (why.fault == net_fault_proxy || why.fault == net_fault_proxy_unreachable)
    log_stream << "WARNING: " << FILE_log_safe(why.reason) << " for " << FILE_log_safe(host)
               << "; asking again\n";
  return false;
}

// What the page says of a server's failure: the proxy's own words, the
// system's error when no answer came, else the server note.
std::string failure_text(const net_failure& why) {
  if (why.fault == net_fault_proxy || why.fault == net_fault_proxy_unreachable) return why.reason;
  if (why.fault == net_fault_no_answer && why.error != 0) return error_text(why.error);
  return server_note();
}

}  // namespace

void server_check_reset() {
  server_list.clear();
  note_success();
  forget_visit();
  check_servers_page_reset();
}

float check_servers_retry_due() { return retry_countdown_due(g_retry_at, frame_clock); }

bool check_servers_idle() {
  if (g_proxy_stopped) return true;
  if (check_servers_retry_due() >= 0) return g_beside < 0;
  return !server_list.empty() && install_job.server_check_state == check_directory_unusable;
}

net_stream_range check_servers_streams() {
  if (g_proxy_stopped) return {};
  const bool fetching = !server_list.empty() && install_job.server_check_state == check_fetch_directory;
  const bool waiting = check_servers_retry_due() >= 0;
  if (fetching && g_beside >= 0)
    return {waiting ? net_stream_directory_beside : net_stream_directory, net_stream_directory_beside};
  if (waiting) return {};
  if (server_list.empty()) return {net_stream_server_list, net_stream_server_list};
  return fetching ? net_stream_range{net_stream_directory, net_stream_directory} : net_stream_range{};
}

bool check_servers_waits_on_socket() {
  const net_stream_range streams = check_servers_streams();
  if (streams.last < streams.first) return false;
  for (int n = streams.first; n <= streams.last; ++n)
    if (!net_mgr.waits_on_socket(n)) return false;
  return true;
}

// --- [Scanning the server list] ----------------------------------------------
namespace {

struct list_scanner {
  const char* p;
  const char* end;

  bool at_end() const { return p >= end; }
  bool eol(const char* q) const { return q >= end || *q == '\r' || *q == '\n' || *q == '\0'; }
  bool blank(const char* q) const { return q < end && (*q == ' ' || *q == '\t'); }
  void skip_blanks() {
    while (blank(p)) ++p;
  }
  void skip_separators() {
    while (p < end && (blank(p) || *p == '\r' || *p == '\n' || *p == '\0')) ++p;
  }
  void skip_line() {
    while (!eol(p)) ++p;
    skip_separators();
  }
  // The keyword followed by a blank, the end of the line or of the file.
  bool keyword(const char* word, bool blank_needed = false) {
    const char* q = p;
    for (const char* w = word; *w; ++w, ++q)
      if (q >= end || *q != *w) return false;
    if (blank_needed ? !blank(q) : !(blank(q) || eol(q))) return false;
    p = q;
    return true;
  }
  std::string rest_of_line() {
    skip_blanks();
    const char* start = p;
    while (!eol(p)) ++p;
    std::string value(start, p);
    skip_separators();
    return value;
  }
  std::string token() {
    skip_blanks();
    const char* start = p;
    while (!eol(p) && !blank(p)) ++p;
    return std::string(start, p);
  }
};

// An optional "-", an optional "+", then decimal digits only; false for
// anything else or a number that does not fit.
bool parse_version(const std::string& text, int& out) {
  size_t i = 0;
  int sign = 1;
  if (i < text.size() && text[i] == '-') sign = -1, ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size() || text.size() - i > 9) return false;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = sign * value;
  return true;
}

// A host that can stand in a request line and a path on it.
bool usable_server(const server_record& s) {
  if (s.host.empty() || s.host.find_first_of("/\\ \t") != std::string::npos) return false;
  return !s.path.empty() && s.path[0] == '/';
}

}  // namespace

int read_server_list_body(const char* begin, const char* end) {
  list_scanner s{begin, end};
  s.skip_separators();
  while (!s.at_end()) {
    if (s.keyword("BETA")) {
      std::string dir = s.rest_of_line();
      if (install_job.beta_wanted) directory_prefix = dir;
    } else if (s.keyword("FINAL")) {
      std::string dir = s.rest_of_line();
      if (!install_job.beta_wanted) directory_prefix = dir;
    } else if (s.keyword("INS_VERSION", true)) {
      const std::string number = s.token();
      s.token();
      std::string address = s.token();
      s.skip_line();
      int version = 0;
      if (!parse_version(number, version)) {
        log_stream << "WARNING: server list: INS_VERSION '" << number << "' is not a number; ignored\n";
        continue;
      }
      if (version > installer_version) {
        // The address comes from the network: only a web page is opened.
        if (!address.starts_with("http://") && !address.starts_with("https://")) address = VLX_DEMO_URL;
        alert_installer_too_old(address);
        return 1;
      }
    } else if (s.keyword("ENDOFLIST")) {
      break;
    } else if (s.keyword("SERVER")) {
      server_record r;
      r.host = s.rest_of_line();
      r.path = s.rest_of_line() + directory_prefix + "/";
      r.extra = s.rest_of_line();
      if (usable_server(r)) {
        server_list.push_back(r);
      } else {
        log_stream << "WARNING: server list: SERVER '" << FILE_log_safe(r.host) << "' with path '"
                   << FILE_log_safe(r.path) << "' cannot be used; skipped\n";
      }
    } else {
      s.skip_line();
    }
  }
  return 0;
}

// --- [Command-line server options] -------------------------------------------
bool server_from_option(const std::string& value, server_record& out) {
  size_t slash = value.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  out.host = value.substr(0, slash);
  out.path = value.substr(slash) + directory_prefix + "/";
  out.extra = value;
  return usable_server(out);
}

void apply_server_options() {
  if (cmdline_has_option("--install_name")) {
    // It names a folder on every server, as a typed name does on disk.
    const std::string name = cmdline_get_option("--install_name");
    if (install_name_usable(name)) directory_prefix = name;
    else
      log_stream << "WARNING: --install_name=" << FILE_log_safe(name) << " cannot name a folder; ignored\n";
  }
  server_record r;
  if (cmdline_has_option("--server")) {
    if (server_from_option(cmdline_get_option("--server"), r)) {
      server_list.clear();
      server_list.push_back(r);
    } else {
      log_stream << "WARNING: --server=" << FILE_log_safe(cmdline_get_option("--server"))
                 << " names no host and path (host/path); ignored\n";
    }
  }
  if (cmdline_has_option("--add_server")) {
    if (server_from_option(cmdline_get_option("--add_server"), r))
      server_list.push_back(r);
    else
      log_stream << "WARNING: --add_server=" << FILE_log_safe(cmdline_get_option("--add_server"))
                 << " names no host and path (host/path); ignored\n";
  }
  if (cmdline_has_option("--server_clone")) {
    long copies = std::strtol(cmdline_get_option("--server_clone").c_str(), nullptr, 10);
    if (copies > 0 && server_list.empty()) {
      log_stream << "WARNING: --server_clone: there is no server to copy; ignored\n";
    } else if (copies > 0) {
      if (copies > most_clones) {
        log_stream << "WARNING: --server_clone=" << copies << " is more than " << most_clones << "; "
                   << most_clones << " copies made\n";
        copies = most_clones;
      }
      const server_record first = server_list.front();
      for (long i = 0; i < copies; ++i) server_list.push_back(first);
    }
  }
}

// --- [The step] --------------------------------------------------------------
namespace {

void fetch_server_list() {
  std::string host = VLX_LOOKUP_HOST, path = lookup_path;
  const std::string local = download_folder + "server_list_10.txt";
  const int result = net_check(net_stream_server_list, host, path, local, most_list_bytes);
  if (result == net_failed) {
    const net_failure& why = net_mgr.last_failure(net_stream_server_list);
    if (!local_or_stopped(why, VLX_LOOKUP_HOST, lookup_key()))
      note_failure(VLX_LOOKUP_HOST, failure_text(why), server_stats.next_try(lookup_key()));
    return;
  }
  if (result != net_done) return;
  server_stats.note(lookup_key(), stats_through);
  xmap_file file;
  static const int versions[] = {1000, 0};
  if (!file.open(local) || file.check_file(10001, versions, "SERVERS", nullptr) != 1000) {
    file.close();
    alert_newer_file_format(local);
    return;
  }
  const int sent_away = read_server_list_body(file.current, file.end);
  file.close();
  // The newer-installer alert has ended the step: the program is quitting.
  if (sent_away) return;
  apply_server_options();
  if (server_list.empty()) {
    log_stream << "WARNING: the server list names no download server; asking again\n";
    server_stats.note(lookup_key(), net_fault_server);
    note_failure(VLX_LOOKUP_HOST, server_note(), server_stats.next_try(lookup_key()));
  } else {
    note_success();
  }
}

int line_server(const directory_line& line) {
  return &line == &beside_line ? g_beside : install_job.directory_server;
}

// After a failure or a cut on the main line: the server the statistics
// pick (not the one asked beside), and the wait.
void next_directory_server(const std::string& place, const std::string& reason) {
  install_job.directory_server = server_stats.next_server(server_list, g_beside);
  note_failure(place, reason,
               server_stats.next_try(server_stats_key(server_list[install_job.directory_server])));
}

// A failure or a cut on a line: the main line waits for its next server;
// one asked beside just ends.
void line_failed(const directory_line& line, const std::string& place, const std::string& reason) {
  if (&line == &beside_line) {
    log_stream << "WARNING: " << FILE_log_safe(place)
               << ", asked again beside the other server: " << FILE_log_safe(reason) << "\n";
    g_beside = -1;
    return;
  }
  next_directory_server(place, reason);
}

// One poll of a line; true when the directory file is in place.
bool fetch_on(const directory_line& line) {
  const int index = line_server(line);
  const server_record& server = server_list[static_cast<size_t>(index)];
  const std::string server_host = server.host;
  std::string host = server.host, path = server.path + "directory.txt.zip";
  const std::string archive = download_folder + line.archive;
  const int result = net_check(line.stream, host, path, archive, most_directory_archive_bytes);
  const std::string key = server_stats_key(server);
  const bool beside = &line == &beside_line;
  if (result == net_working) {
    const net_connection* c = net_mgr.connections[line.stream];
    // A transfer under way is a request the proxy let through, however long
    // it takes to end: once per exchange.
    if (c && c->headers_done && c->status_code != 407 && !g_answered[line.stream]) {
      g_answered[line.stream] = true;
      server_stats.note(key, stats_answered);
    }
    if (!server_stats.cut_slow(server_list, index, c ? c->received_length : 0, c ? c->expected_length : -1,
                               beside, beside ? install_job.directory_server : g_beside))
      return false;
    net_mgr.end_exchange(line.stream);
    g_answered[line.stream] = false;
    FILE_delete_file(archive);
    std::string reason;
    LANG_translate(reason, "Server sends too slowly (under 1 KB/s for 30 seconds).");
    log_stream
        << "WARNING: " << FILE_log_safe(server_host)
        << " sent the directory file too slowly for 30 seconds, and its rest would not come in the next "
           "30; asking another server\n";
    line_failed(line, server_host, reason);
    return false;
  }
  server_stats.transfer_ended(key);
  g_answered[line.stream] = false;
  if (result == net_failed) {
    // What a failed fetch wrote is no use to the next one.
    FILE_delete_file(archive);
    const net_failure& why = net_mgr.last_failure(line.stream);
    // No other server helps a folder that cannot be written.
    // The other line is in flight: beside, the main line unless it waits;
    // on the main line, the one beside while it asks.
    const bool other_in_flight = beside ? frame_clock >= g_retry_at : g_beside >= 0;
    if (local_or_stopped(why, server_host, key, other_in_flight)) {
      if (beside) g_beside = -1;
      return false;
    }
    line_failed(line, server_host, failure_text(why));
    return false;
  }
  // Only the directory file comes out of it, and no more of it than a real
  // one could be: nothing else a server puts in the archive lands on disk.
  FILE_extract_rules rules;
  rules.only_entry = "directory.txt";
  rules.max_bytes = most_directory_bytes;
  const int code = FILE_unzip_archive(archive, download_folder, nullptr, 0, &rules);
  FILE_delete_file(archive);
  if (beside) g_beside = -1;
  if (code == 0) {
    server_stats.note(key, stats_through);
    return true;
  }
  if (g_told_damaged.insert(key).second) {
    std::string l1, l2, l3, l4, t;
    LANG_translate(l1, "The installer cannot extract a file.");
    LANG_translate(t, "Error: %1:message%.");
    LANG_format1(l2, t, error_text(code));
    LANG_translate(t, "Compressed File  %1:file%.");
    LANG_format1(l3, t, archive);
    LANG_translate(t, "Destination Path: %1:file%.");
    LANG_format1(l4, t, download_folder);
    MACIBM_alert(0, l1, l2, l3, l4, t_continue, "main.cpp", 619);
  }
  // Whatever spoiled this server's archive, another server may have a good
  // one; the page says it as the install's alert does.
  server_stats.note(key, net_fault_server, archive_reason(code));
  line_failed(line, server_host, archive_reason(code));
  return false;
}

void directory_arrived() {
  net_mgr.end_exchange(main_line.stream);
  g_answered[main_line.stream] = false;
  FILE_delete_file(download_folder + main_line.archive);
  end_line(beside_line);
  install_job.server_check_state = check_read_directory;
  note_success();
}

// The main line, while its wait is over, and beside it, while it is in
// flight, a server whose pause is over that failed or was cut.
void fetch_directory() {
  if (install_job.directory_server < 0 ||
      install_job.directory_server >= static_cast<int>(server_list.size()))
    install_job.directory_server = 0;
  if (g_beside >= static_cast<int>(server_list.size())) end_line(beside_line);
  if (g_beside >= 0 && fetch_on(beside_line)) return directory_arrived();
  if (g_proxy_stopped) return end_line(beside_line);
  if (frame_clock < g_retry_at) return;
  if (fetch_on(main_line)) return directory_arrived();
  // Still in flight: a failure or a cut would have set a wait.
  if (g_beside < 0 && !g_proxy_stopped && frame_clock >= g_retry_at) {
    g_beside = server_stats.due_server(server_list, install_job.directory_server);
    if (g_beside >= 0 && fetch_on(beside_line)) return directory_arrived();
  }
}

}  // namespace

void check_servers_step() {
  // New proxy settings: what the old ones refused says nothing of them.
  if (proxy_settings() != g_visit_proxy) {
    g_visit_proxy = proxy_settings();
    forget_visit();
  }
  if (!server_list.empty() && install_job.server_check_state == check_fetch_directory)
    return fetch_directory();
  if (g_proxy_stopped || frame_clock < g_retry_at) return;
  if (server_list.empty()) {
    fetch_server_list();
    return;
  }
  switch (install_job.server_check_state) {
    case check_fetch_directory:
      fetch_directory();
      break;
    case check_read_directory: {
      std::string status;
      LANG_translate(status, "Scanning directory text file to see if you already have Volarix installed...");
      log_stream << status << "\n";
      install_job.server_check_state = read_directory_file(download_folder + "directory.txt");
      break;
    }
    default:
      break;
  }
}

// --- [The page] --------------------------------------------------------------
namespace {

// Percent of the directory archive received: 0 before a connection, -1
// while the length is unknown.
float directory_percent() {
  net_mgr.reserve_streams(net_stream_directory);
  const net_connection* c = net_mgr.connections[net_stream_directory];
  if (!c) return 0.0f;
  if (c->expected_length < 0) return -1.0f;
  if (c->expected_length == 0) return 100.0f;
  return static_cast<float>(c->received_length) * 100.0f / static_cast<float>(c->expected_length);
}

// The percent shown, taken at most every percent_step while the file comes
// in: each figure costs a frame of the bar's box.
constexpr float percent_step = 0.5f;
float g_shown_percent = 0.0f;
float g_percent_next = -1.0f;  // frame_clock when a new figure is due
}  // namespace

void check_servers_page_reset() {
  g_shown_percent = 0.0f;
  g_percent_next = -1.0f;
}

namespace {

float shown_percent() {
  const float now = directory_percent();
  if (now == g_shown_percent && g_percent_next >= 0.0f) return g_shown_percent;
  // The first figure, done and a transfer begun again show at once; any
  // other keeps its place for a step, as Install's do.
  const bool at_once = now >= 100.0f || now < g_shown_percent || g_percent_next < 0.0f ||
                       frame_clock < g_percent_next - percent_step;
  if (!at_once && frame_clock < g_percent_next) return g_shown_percent;
  // On the beat, so that a frame's length does not slow it.
  const float beat = g_percent_next + percent_step;
  g_percent_next =
      beat > frame_clock && beat <= frame_clock + percent_step ? beat : frame_clock + percent_step;
  g_shown_percent = now;
  return g_shown_percent;
}

// The failure's place and reason, and the seconds left before the next try.
void wait_text(std::string& out) {
  const int seconds = retry_seconds_left(g_retry_at, frame_clock);
  std::string t, reason = shown_cause(g_wait_reason);
  // The reason is a sentence of its own; the line ends it.
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (retry_countdown_shown(g_retry_at, frame_clock))
    LANG_plural(t, seconds, "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% second.",
                "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% seconds.");
  else LANG_translate(t, "\n\n%1:server%: %2:errormessage%.");
  LANG_format3(out, t, g_wait_place, reason, int_text(seconds));
  // The line was made to follow others; here it stands first.
  out.erase(0, out.find_first_not_of('\n'));
}

}  // namespace

int page_check_servers(int just_entered, page_content* page) {
  if (just_entered && install_job.server_check_state == check_done)
    install_job.server_check_state = check_read_directory;
  if (just_entered) forget_visit();
  LANG_translate(page->title, "Check Servers");
  page->back = page_license;
  page->next = nullptr;
  check_servers_step();
  std::string t;
  if (!server_list.empty() && install_job.server_check_state == check_directory_unusable) {
    // The one state nothing moves the check out of.
    LANG_translate(page->text, "There was a problem reading information from the servers.");
  } else if (g_proxy_stopped) {
    LANG_translate(
        t,
        "%1:server%: %2:errormessage%.\n\nNothing gets through this proxy until its settings change, so "
        "I have stopped asking. GO BACK to Welcome, set the proxy under OPTIONS, then come back here.");
    LANG_format2(page->text, t, g_stop_place, g_stop_reason);
  } else if (frame_clock < g_retry_at && !g_wait_place.empty()) {
    wait_text(page->text);
  } else if (server_list.empty()) {
    LANG_translate(page->text, std::string("I am contacting ") + VLX_LOOKUP_HOST + " to find a demo server.");
  } else if (install_job.server_check_state == check_fetch_directory) {
    const float percent = shown_percent();
    const int whole = static_cast<int>(percent);
    if (whole == -1) {
      LANG_translate(page->status,
                     "I am checking the net for the latest version of Volarix 10 right now, and I am "
                     "connecting to the server...");
    } else {
      LANG_translate(t,
                     "I am checking the net for the latest version of Volarix 10 right now, and I am "
                     "%1:progress%% done checking.");
      std::string digits;
      digits = int_text(whole);
      LANG_format1(page->status, t, digits);
    }
    page->progress = percent * 0.01f;
    LANG_translate(t, "I am downloading demo info from %1:server name%.");
    LANG_format1(page->text, t, server_list[install_job.directory_server].host);
  } else if (install_job.server_check_state == check_read_directory) {
    LANG_translate(page->text, "I am processing information about the available demo.");
  } else if (install_job.server_check_state == check_done) {
    page->back = nullptr;
    page->next = page_pick_destination;
    return 1;
  }
  return 0;
}
