// The Install and Finish pages, the cancel confirmation and the launch of
// the installed program.
//
//   State
//   Cancel
//   Texts of the page
//   Install
//   Finish and launch
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <list>
#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "engine/install_worker.h"
#include "engine/server_stats.h"
#include "installer/num_text.h"
#include "installer/partial_install.h"
#include "installer/pick_destination.h"
#include "installer/registered_installs.h"
#include "installer/wizard.h"
#include "os/os_file.h"
#include "os/os_paths.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_clock.h"
#include "platform/error_text.h"
#include "platform/services.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "graphics/OGL_scissor.h"

// --- [State] -----------------------------------------------------------------
float install_progress = 0.0f;

namespace {
float g_last_frame_clock = -1.0f;

// The texts the page shows, taken at most this often while bytes flow: the
// rates, the time left and the file's percent change with every byte, and
// each new figure costs a frame.
constexpr float texts_step = 0.5f;
// While nothing comes in, the figures only drift (the rates fall, the time
// left climbs): taken this often, or with a countdown's seconds.
constexpr float still_texts_step = 1.0f;
// What moves the page's texts other than time alone. Each stream's retry
// counts apart: two moving opposite ways must not cancel out.
struct install_mark {
  float kb = -1.0f, fraction = 0.0f;
  int action = -1;
  std::string file;
  std::vector<float> retries;
  bool operator==(const install_mark&) const = default;
};
install_mark mark_now() {
  install_mark m{kb_done + kb_in_progress, current_file_fraction, install_action, current_file_name, {}};
  for (const stream_slot& s : stream_slots) m.retries.push_back(s.retry_time);
  return m;
}
struct page_texts {
  std::string key, text, status;  // made under that key: the title (its language), the server count
  float next = -1.0f;             // frame_clock when new ones are due while bytes flow
  float countdown = -1.0f;        // a countdown's next second; below 0: none
  install_mark mark;              // what the figures were made from
  float bar = 0.0f;               // the bar shown with them
};
page_texts g_texts;

// What the page last saw of each stream: a new rest (or a request asked
// again at once) is a failure of its server, and only bytes from it end
// that. A silent server's stream shows no rest, its request asked again
// as soon as the one before is given up.
struct stream_seen {
  float retry = 0.0f, kb = 0.0f;
  bool failing = false;
};
std::vector<stream_seen> g_seen;
// The page saw the install start: a stream that rests when first seen has
// failed since.
bool g_seen_start = false;

void watch_streams() {
  g_seen.resize(std::min(g_seen.size(), stream_slots.size()));
  for (size_t i = g_seen.size(); i < stream_slots.size(); ++i) {
    const stream_slot& s = stream_slots[i];
    g_seen.push_back(
        {s.retry_time, s.kb_done + s.kb_in_progress, g_seen_start && s.retry_time > frame_clock});
  }
  for (size_t i = 0; i < stream_slots.size(); ++i) {
    const stream_slot& s = stream_slots[i];
    stream_seen& w = g_seen[i];
    const float kb = s.kb_done + s.kb_in_progress;
    if (s.retry_time != w.retry) w.failing = true;
    if (kb > w.kb) w.failing = false;
    w.retry = s.retry_time, w.kb = kb;
  }
}

// Whether every stream with a file to fetch waits on a server that failed
// it and has sent nothing since.
bool no_server_answers(float now) {
  bool any = false;
  for (size_t i = 0; i < stream_slots.size() && i < g_seen.size() && i < server_list.size(); ++i) {
    const stream_slot& s = stream_slots[i];
    if (!(now < s.retry_time) && (s.free || s.group >= install_groups.size())) continue;
    if (!g_seen[i].failing) return false;
    any = true;
  }
  return any;
}

bool texts_due() {
  if (g_texts.countdown >= 0 && frame_clock >= g_texts.countdown) return true;
  if (!(mark_now() == g_texts.mark)) return frame_clock >= g_texts.next;
  // Still: the drifting figures wait for the countdown's second, if any.
  return g_texts.countdown < 0 && frame_clock >= g_texts.next - texts_step + still_texts_step;
}

// Where the bar is going: the share of the install put in place.
float bar_target() { return total_installed_kb > 0.0f ? installed_kb_done / total_installed_kb : 1.0f; }

// New texts shown; the next ones fall due on the same beat, so that the
// time a frame takes does not slow it. Texts taken off the beat (a
// countdown's second) start it again from now: the beat never runs ahead
// of the clock, whatever number of countdowns take the texts meanwhile.
void take_texts(std::string text, std::string status) {
  g_texts.text = std::move(text);
  g_texts.status = std::move(status);
  g_texts.mark = mark_now();
  g_texts.bar = install_progress;
  const float beat = g_texts.next + texts_step;
  g_texts.next = beat > frame_clock && beat <= frame_clock + texts_step ? beat : frame_clock + texts_step;
  // A countdown's next second shows in the frame due for it.
  g_texts.countdown = install_countdown_due();
}
}  // namespace

void install_page_reset() {
  g_texts = page_texts();
  g_seen.clear();
  g_seen_start = false;
  partial_install_reset();
}

bool install_bar_still() {
  return std::abs(std::clamp(bar_target(), 0.0f, 1.0f) - install_progress) < 0.0005f;
}

float install_countdown_due() {
  float due = -1.0f;
  for (size_t i = 0; i < stream_slots.size() && i < server_list.size(); ++i) {
    if (!retry_countdown_shown(stream_slots[i].retry_time, frame_clock)) continue;
    const float t = retry_countdown_due(stream_slots[i].retry_time, frame_clock);
    if (t >= 0 && (due < 0 || t < due)) due = t;
  }
  return due;
}

// --- [Cancel] ----------------------------------------------------------------
bool confirm_cancel_install() {
  // Only an explicit Cancel deletes: a question ended by a close request or
  // by another box leaves the copy as it is.
  const int answer = ask_cancel_install();
  if (answer != 1) return answer != 0 && quit_requested;
  delete_partial_install();
  install_running = 0;
  // The page stays, drawn and answering, until the copy is gone, or to say
  // why it was kept.
  if (!partial_install_deleting() && partial_install_kept().empty()) return true;
  partial_install_quit_when_done();
  return false;
}

// --- [Texts of the page] -----------------------------------------------------
namespace {

void status_text(std::string& out) {
  std::string t, progress;
  switch (install_action) {
    case install_deleting:
      LANG_translate(t, "Deleting %1:file% because that file is no longer needed!");
      break;
    case install_downloading:
      LANG_translate(t, "Downloading and installing %1:file%, currently %2:progress%% done with that file.");
      break;
    case install_passed_current:
      LANG_translate(t, "Skipping %1:file% because it is already installed.");
      break;
    case install_passed_not_wanted:
      LANG_translate(t, "Skipping %1:file% because you don't need it.");
      break;
    default:
      out.clear();
      return;
  }
  // A length not yet known is -0.01; the user sees 0.
  progress = int_text(std::max(0, static_cast<int>(current_file_fraction * 100.0f)));
  LANG_format2(out, t, current_file_name, progress);
}

// The body text stops above the bar: the last line whose letters clear the
// bar's trough is this many lines below the first.
constexpr int body_room_lines = 27;

// The lines text adds after the line it starts on.
int added_lines(const std::string& text) { return std::max(0, OGL_count_lines(text, page_text_width) - 1); }

// The last line, counting the servers left out.
std::string more_servers(int hidden) {
  std::string t, para;
  LANG_plural(t, hidden, "\n\nAnd %1:number% more download server.",
              "\n\nAnd %1:number% more download servers.");
  LANG_format1(para, t, int_text(hidden));
  return para;
}

// The rates and the countdowns as at now.
void body_text(std::string& out, float now) {
  const float done = kb_done + kb_in_progress;
  const float remaining = std::max(0.0f, total_download_kb - done);
  float elapsed = now - install_start_time;
  if (!(elapsed > 1.0f)) elapsed = 1.0f;
  const float rate = done / elapsed;
  // No rate yet: no meaningful time left, and no division by zero.
  const float time_left = rate > 0.0f ? remaining / rate : 0.0f;
  const int servers = static_cast<int>(server_list.size());
  std::string t, time_text, rate_text, number;
  // Before anything is fetched no time left can be told: only the notes.
  out.clear();
  const int proxy = install_rests_on_proxy();
  if (proxy != install_proxy_lets_through) {
    // Whatever time left the rate gave would be the proxy's, not the servers'.
    LANG_translate(out, proxy == install_proxy_refuses ? "The proxy is refusing requests; asking again."
                                                       : "The proxy cannot be reached; asking again.");
  } else if (no_server_answers(now)) {
    // The rate only falls while nothing comes: its time left would grow.
    LANG_translate(out, "No server is answering; asking again.");
  } else if (rate > 0.0f) {
    LANG_plural(
        t, servers,
        "About %1:time% left in the install, downloading at %2:rate% with %3:number% download stream.",
        "About %1:time% left in the install, downloading at %2:rate% with %3:number% simultaneous "
        "servers.");
    time_text = format_time_left(time_left);
    rate_text = format_rate(rate);
    number = int_text(servers);
    LANG_format3(out, t, time_text, rate_text, number);
  }
  // A stream line for each server, as many as fit; a last line counts the rest.
  // Without the first line, the first stream line loses its two line ends.
  const bool first_line = !out.empty();
  int used = first_line ? 1 + added_lines(out) : -1;
  int hidden = 0;
  for (int i = 0; i < servers; ++i) {
    std::string para;
    const stream_slot* slot = i < static_cast<int>(stream_slots.size()) ? &stream_slots[i] : nullptr;
    // Asked again after a failure, nothing from it since: its failure
    // rather than a rate that only falls.
    const bool failing =
        slot && static_cast<size_t>(i) < g_seen.size() && g_seen[i].failing && !slot->slot_error.empty();
    if (slot && (server_stats.gone(server_stats_key(server_list[i])) ||
                 (slot->retry_time <= now && slot->free && slot->group >= install_groups.size()))) {
      // Asked no more, it sends nothing: no rate to show for it.
      std::string why;
      LANG_translate(why, "Asked for no more files.");
      if (!why.empty() && why.back() == '.') why.pop_back();  // the line ends it
      LANG_translate(t, "\n\n%1:server%: %2:errormessage%.");
      LANG_format2(para, t, server_list[i].host, why);
    } else if (!slot || (slot->retry_time <= now && !failing)) {
      const float stream_kb = slot ? slot->kb_done + slot->kb_in_progress : 0.0f;
      LANG_translate(t, "\n\nDownloading at %1:rate% from %2:server%.");
      rate_text = format_rate(stream_kb / elapsed);
      LANG_format2(para, t, rate_text, server_list[i].host);
    } else {
      const int seconds = retry_seconds_left(slot->retry_time, now);
      if (retry_countdown_shown(slot->retry_time, now))
        LANG_plural(t, seconds, "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% second.",
                    "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% seconds.");
      else LANG_translate(t, "\n\n%1:server%: %2:errormessage%.");
      number = int_text(seconds);
      LANG_format3(para, t, server_list[i].host, stream_error_text(i), number);
    }
    const int lines = added_lines(para),
              rest_line = i + 1 < servers ? added_lines(more_servers(servers - i - 1)) : 0;
    if (used + lines + rest_line > body_room_lines) {
      hidden = servers - i;
      break;
    }
    out += para;
    used += lines;
  }
  if (hidden > 0) out += more_servers(hidden);
  if (!first_line) out.erase(0, out.find_first_not_of('\n'));
}

// The status and body texts as they stand at the clock now.
void page_texts_at(float now, std::string& text, std::string& status) {
  status_text(status);
  // A retry note, or servers that do not answer, are the one sign of
  // trouble: they show however little is done.
  const bool note =
      no_server_answers(now) || std::any_of(stream_slots.begin(), stream_slots.end(),
                                            [now](const stream_slot& s) { return s.retry_time > now; });
  text.clear();
  if (install_progress > 0.01f || note) body_text(text, now);
}

}  // namespace

// --- [Install] ---------------------------------------------------------------
int page_install(int, page_content* page) {
  // After Cancel the page only shows the deletion, which the frames drive;
  // the program ends with it, and QUIT or a close ends it sooner.
  if (partial_install_quits()) {
    LANG_translate(page->title, "Installing");
    std::string t;
    // Another install may lie inside it: it stays, and QUIT ends the program.
    page->status = partial_install_kept_text();
    if (page->status.empty()) {
      // The copy moved aside has freed its name: the folder deleted now.
      LANG_translate(t, "Install cancelled. Deleting %1:file%.");
      LANG_format1(page->status, t, partial_install_now());
    }
    page->progress = install_progress;
    return 0;
  }
  // The files' folders may take many frames (thousands of deep chains):
  // meanwhile the page answers QUIT, Back and a close as the install it is.
  if (!install_running || install_folders_under_way()) {
    bool existed = true;
    if (!install_running) {
      existed = path_taken(install_path);
      const bool planned = plan_install();
      // A cancelled question was the user's own answer and the folder routine
      // alerts by itself, but a path the plan refused has not been told.
      if (!planned && !is_safe_install_path(install_path)) alert_folder_error(install_path, EINVAL);
      if (!planned) {
        page->next = page_pick_destination;
        return 1;
      }
      install_folders_reset();  // nothing of a cancelled install's folders
    }
    const int made = make_install_folders(0.02);
    // Known at once: a Cancel, a signal or a failure may come while the
    // folders are still made.
    if (!existed && install_folder_made_here()) partial_install_made(install_path);
    if (made != 0 && made != folders_in_progress) {
      install_running = 0;
      page->next = page_pick_destination;
      return 1;
    }
    if (made == folders_in_progress) {
      install_running = 1;
      LANG_translate(page->title, "Installing");
      page->back = page_pick_destination;
      page->next = nullptr;
      page->quit_confirm = confirm_cancel_install;
      return 0;
    }
    reset_download_state();
    // Only a new install forgets an earlier failure: Finish reads it after
    // the last step.
    install_job.install_failed = 0;
    install_progress = 0.0f;  // a second install starts its bar empty
    install_running = 1;
    g_last_frame_clock = frame_clock;
    g_texts = page_texts();
    g_seen.clear();
    g_seen_start = true;
    register_install_folder();
    partial_install_listed(install_path);
    // The copy is this run's: the demo's last line takes it from here.
    log_stream.write_locked("Installing into " + FILE_log_safe(install_path) + "\n");
  }
  LANG_translate(page->title, "Installing");
  // The smoothing follows frame time, once per frame.
  const float dt = std::clamp(frame_clock - g_last_frame_clock, 0.0f, 1.0f);
  g_last_frame_clock = frame_clock;
  const float k = std::min(1.0f, 5.0f * dt);
  // Steps for 0.02 s of the frame; one that moved nothing waits for the
  // network or the pool instead of polling again at once.
  const bool done = install_slice(0.02);
  watch_streams();
  install_progress = done ? 1.0f : std::clamp((1.0f - k) * install_progress + k * bar_target(), 0.0f, 1.0f);
  // New figures on their beat, a countdown's second when it falls due; the
  // driver draws the rows in which they differ from the screen's.
  const std::string key = page->title + '\n' + std::to_string(server_list.size());
  if (g_texts.key != key || done || texts_due()) {
    std::string text, status;
    page_texts_at(frame_clock, text, status);
    g_texts.key = key;
    take_texts(std::move(text), std::move(status));
  }
  page->status = g_texts.status;
  page->text = g_texts.text;
  // The bar moves with the texts: one frame a beat shows both.
  page->progress = done ? install_progress : g_texts.bar;
  page->back = page_pick_destination;
  page->next = nullptr;
  page->quit_confirm = confirm_cancel_install;
  // The frame that ends the install is still drawn: with the bar full and
  // its texts, taken before the worker's figures are reset.
  if (done) {
    reset_download_state();
    page->back = nullptr;
    page->next = page_finish;
    install_running = 0;
    return 1;
  }
  return 0;
}

// --- [Finish and launch] -----------------------------------------------------
int page_finish(int, page_content* page) {
  page->back = nullptr;
  page->next = page_quit;
  LANG_translate(page->title, "Finshed Web Demo Install");
  std::string t;
  if (install_job.install_failed == 0) {
    LANG_translate(t, "I have finished installing the Volarix 10 web demo at: %1:file path%.");
    LANG_format1(page->text, t, install_path);
    std::string label;
    LANG_translate(label, "Fly Volarix 10 Now");
    page->option_labels.push_back(label);
    page->option_targets.push_back(launch_installed_program);
  } else {
    LANG_translate(page->text, "There were problem installing the Volarix 10 web demo - it may not be usable.");
  }
  return 0;
}

int launch_installed_program(int, page_content*) {
  // On success the shell open quits (preferences saved) and ends with status 1.
  if (FILE_shell_open(install_path + "Volarix" + ".exe", "", 1) > 32) return 0;
  std::string l1;
  LANG_translate(l1, "I could not start the installed program.");
  MACIBM_alert(0, l1, install_path + "Volarix.exe", "", "", t_continue, "main.cpp", 1410);
  current_page = page_finish;
  return 0;
}
