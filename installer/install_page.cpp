// The Install and Finish pages, the cancel confirmation and the launch of
// the installed program.
//
//   State
//   The partial install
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
#include "installer/num_text.h"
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
// The folder this run made for its install, the only one Cancel may delete.
std::string g_created_folder;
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

bool texts_due() {
  if (g_texts.countdown >= 0 && frame_clock >= g_texts.countdown) return true;
  if (!(mark_now() == g_texts.mark)) return frame_clock >= g_texts.next;
  // Still: the drifting figures wait for the countdown's second, if any.
  return g_texts.countdown < 0 && frame_clock >= g_texts.next - texts_step + still_texts_step;
}

// New texts shown; the next ones fall due on the same beat, so that the
// time a frame takes does not slow it.
void take_texts(std::string text, std::string status) {
  g_texts.text = std::move(text);
  g_texts.status = std::move(status);
  g_texts.mark = mark_now();
  g_texts.bar = install_progress;
  g_texts.next += texts_step;
  if (g_texts.next <= frame_clock) g_texts.next = frame_clock + texts_step;
  // A countdown's next second shows in the frame due for it.
  g_texts.countdown = -1.0f;
  for (const stream_slot& s : stream_slots)
    if (const float t = retry_countdown_due(s.retry_time, frame_clock); t >= 0)
      g_texts.countdown = g_texts.countdown < 0 ? t : std::min(g_texts.countdown, t);
}
}  // namespace

// --- [The partial install] ---------------------------------------------------
namespace {
// A cancelled copy being deleted, a slice a frame (a tree of thousands of
// deep folders takes minutes).
struct cancelled_copy {
  FILE_tree_deletion deletion;
  std::string real;  // where it lay when its deletion began, links resolved
};
std::list<cancelled_copy> g_deletions;
bool g_quit_after_deletion = false;
// Folders this run made for an install and has not listed among the
// installed copies: left at the end, they would block the name unlisted.
std::vector<std::string> g_unlisted;
// What is left of deletions stopped to spare an install inside them.
std::vector<std::string> g_spared;

// Lists a folder among the installed copies.
void list_folder(const std::string& folder) {
  const std::string kept = install_path;
  install_path = folder;
  register_install_folder();
  install_path = kept;
}

// The path (absolute, no last '/') with the links of its existing part
// resolved, so that a folder reached through a link is known for where it
// lies; "" when that cannot be told.
std::string resolved(std::string path) {
  std::string rest;
  while (!os_stat(path).exists) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos || path == "/") return "";
    rest = path.substr(cut) + rest;
    path.erase(cut == 0 ? 1 : cut);
  }
  const std::string real = os_resolve_path(path);
  return real.empty() ? "" : (real == "/" ? "" : real) + rest;
}

// Whether the copy being deleted holds the path or is it.
bool holds(const cancelled_copy& c, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (FILE_path_inside(path, c.deletion.folder)) return true;
  const std::string real = c.real.empty() ? "" : resolved(path);
  return !real.empty() && FILE_path_inside(real, c.real);
}

// A copy being installed, or one Finish named, is never deleted: a
// deletion that holds it stops where it stands, and what it leaves is
// listed at the end.
void spare_copy_in_use() {
  const bool in_use = install_running || current_page == page_finish || last_page == page_finish ||
                      current_page == launch_installed_program;
  if (!in_use || install_path.empty()) return;
  for (auto it = g_deletions.begin(); it != g_deletions.end();) {
    if (!holds(*it, install_path)) {
      ++it;
      continue;
    }
    log_stream.write_locked("Sparing the install at " + FILE_log_safe(install_path) + " inside " +
                            FILE_log_safe(it->deletion.folder + "/") + "\n");
    g_spared.push_back(it->deletion.folder + "/");
    FILE_delete_dir_stop(it->deletion);
    it = g_deletions.erase(it);
  }
}

// Moves the cancelled copy aside within its folder, under a hidden name that
// tells what it is: its name is free at once, and nothing can be installed
// inside what is being deleted. The path to delete.
std::string move_aside(const std::string& bare) {
  std::string parent, leaf;
  FILE_split_parent(bare, parent, leaf);
  const int up = os_open_dir(parent);
  int e = up < 0 ? errno : 0;
  const std::string tag = ".deleting-" + std::to_string(os_process_id());
  // Within the 255 bytes of a name, with room for a number; cut between
  // characters.
  size_t keep = std::min(leaf.size(), 255 - tag.size() - 5);
  while (keep < leaf.size() && keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
  const std::string base = "." + leaf.substr(0, keep);
  for (int n = 1; up >= 0 && n <= 100; ++n) {
    const std::string name = base + tag + (n > 1 ? "-" + std::to_string(n) : "");
    // A rename would replace an empty folder there.
    if (os_stat_at(up, name).exists) continue;
    if (os_rename_at(up, leaf, name) == 0) {
      os_close(up);
      log_stream.write_locked("Moved the cancelled copy " + FILE_log_safe(bare + "/") + " aside to " +
                              FILE_log_safe(parent + name + "/") + " to delete it\n");
      return parent + name;
    }
    e = errno;
    if (e != EEXIST && e != ENOTEMPTY) break;
  }
  if (up >= 0) os_close(up);
  log_stream.write_locked("Could not move the cancelled copy " + FILE_log_safe(bare + "/") + " aside (" +
                          error_text(e) + "): it is deleted where it stands\n");
  return bare;
}
}  // namespace

void delete_partial_install() {
  const std::string path = install_path;
  if (path.empty() || path != g_created_folder) {
    log_stream.write_locked("WARNING: not deleting " + path + ": this run did not create it\n");
    return;
  }
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  std::string home = os_home_dir();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (bare == "/" || bare == home || os_stat(bare, true).is_link) {
    log_stream.write_locked("WARNING: not deleting " + path + "\n");
    return;
  }
  reset_download_state();
  install_folders_reset();
  release_install_folder();
  // Frames delete it from here on, whatever page is shown.
  const std::string target = move_aside(bare);
  cancelled_copy& c = g_deletions.emplace_back();
  c.real = os_resolve_path(target);
  if (FILE_delete_dir_begin(c.deletion, target) != FILE_delete_in_progress) g_deletions.pop_back();
  std::erase(g_unlisted, path);
  g_created_folder.clear();
}

std::string partial_install_holding(const std::string& path) {
  for (const cancelled_copy& c : g_deletions)
    if (holds(c, path)) return c.deletion.folder + "/";
  return "";
}

bool partial_install_deleting() { return !g_deletions.empty(); }

void partial_install_step(double seconds) {
  spare_copy_in_use();
  if (g_deletions.empty()) return;
  if (FILE_delete_dir_more(g_deletions.front().deletion, seconds) != FILE_delete_in_progress)
    g_deletions.pop_front();
  if (g_deletions.empty() && g_quit_after_deletion) quit_requested = 1;
}

void leave_partial_install(double seconds) {
  const double end = UTL_app_clock() + seconds;
  auto time_left = [&] { return std::max(0.0, end - UTL_app_clock()); };
  spare_copy_in_use();
  std::vector<std::string> left = std::move(g_spared);
  g_spared.clear();
  // What Cancel has not deleted yet gets the time there is; a copy moved
  // aside is left (and listed) under its hidden name.
  for (cancelled_copy& c : g_deletions) {
    const std::string folder = c.deletion.folder + "/";
    if (FILE_delete_dir_more(c.deletion, time_left()) != FILE_delete_in_progress) continue;
    FILE_delete_dir_stop(c.deletion);
    left.push_back(folder);
  }
  g_deletions.clear();
  // Folders made for an install that never started hold nothing of value:
  // only the empty ones go, so nothing this run did not make is touched.
  for (const std::string& folder : g_unlisted) {
    if (!os_stat(folder, true).is_dir) continue;
    FILE_tree_deletion d;
    int r = FILE_delete_dir_begin(d, folder, true);
    if (r == FILE_delete_in_progress) r = FILE_delete_dir_more(d, time_left());
    if (r == FILE_delete_in_progress) FILE_delete_dir_stop(d);
    if (r == 0)
      log_stream.write_locked("Removed the folders made for the install in " + FILE_log_safe(folder) + "\n");
    else left.push_back(folder);
  }
  g_unlisted.clear();
  // A copy left standing is listed, so that its name is not blocked by a
  // folder nobody knows of.
  for (const std::string& folder : left) {
    if (!os_stat(folder, true).exists) continue;
    log_stream.write_locked("Left " + FILE_log_safe(folder) +
                            " undeleted: it goes on the list of installed copies\n");
    list_folder(folder);
  }
}

void partial_install_reset() {
  g_deletions.clear();
  g_spared.clear();
  g_quit_after_deletion = false;
  g_unlisted.clear();
  g_created_folder.clear();
}

void install_page_reset() {
  g_texts = page_texts();
  partial_install_reset();
}

bool confirm_cancel_install() {
  // Only an explicit Cancel deletes: a question ended by a close request or
  // by another box leaves the copy as it is.
  const int answer = ask_cancel_install();
  if (answer != 1) return answer != 0 && quit_requested;
  delete_partial_install();
  install_running = 0;
  // The page stays, drawn and answering, until the copy is gone.
  if (g_deletions.empty()) return true;
  g_quit_after_deletion = true;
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
  if (rate > 0.0f) {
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
  int used = out.empty() ? -1 : 1 + added_lines(out);
  int hidden = 0;
  for (int i = 0; i < servers; ++i) {
    std::string para;
    const stream_slot* slot = i < static_cast<int>(stream_slots.size()) ? &stream_slots[i] : nullptr;
    if (!slot || slot->retry_time <= now) {
      const float stream_kb = slot ? slot->kb_done + slot->kb_in_progress : 0.0f;
      LANG_translate(t, "\n\nDownloading at %1:rate% from %2:server%.");
      rate_text = format_rate(stream_kb / elapsed);
      LANG_format2(para, t, rate_text, server_list[i].host);
    } else {
      const int seconds = retry_seconds_left(slot->retry_time, now);
      LANG_plural(t, seconds, "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% second.",
                  "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% seconds.");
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
  if (!(rate > 0.0f)) out.erase(0, out.find_first_not_of('\n'));
}

// The status and body texts as they stand at the clock now.
void page_texts_at(float now, std::string& text, std::string& status) {
  status_text(status);
  // A retry note is the one sign of trouble: it shows however little is done.
  const bool note = std::any_of(stream_slots.begin(), stream_slots.end(),
                                [now](const stream_slot& s) { return s.retry_time > now; });
  text.clear();
  if (install_progress > 0.01f || note) body_text(text, now);
}

}  // namespace

// --- [Install] ---------------------------------------------------------------
int page_install(int, page_content* page) {
  // After Cancel the page only shows the deletion, which the frames drive;
  // the program ends with it, and QUIT or a close ends it sooner.
  if (g_quit_after_deletion) {
    LANG_translate(page->title, "Installing");
    std::string t;
    LANG_translate(t, "Install cancelled. Deleting %1:file%.");
    LANG_format1(page->status, t, install_path);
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
    if (!existed && install_folder_made_here() && g_created_folder != install_path) {
      g_created_folder = install_path;
      g_unlisted.push_back(install_path);
    }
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
    register_install_folder();
    std::erase(g_unlisted, install_path);
  }
  LANG_translate(page->title, "Installing");
  // The smoothing follows frame time, once per frame.
  const float dt = std::clamp(frame_clock - g_last_frame_clock, 0.0f, 1.0f);
  g_last_frame_clock = frame_clock;
  const float k = std::min(1.0f, 5.0f * dt);
  // Steps for 0.02 s of the frame; one that moved nothing waits for the
  // network or the pool instead of polling again at once.
  const bool done = install_slice(0.02);
  const float target = total_installed_kb > 0.0f ? installed_kb_done / total_installed_kb : 1.0f;
  install_progress = done ? 1.0f : std::clamp((1.0f - k) * install_progress + k * target, 0.0f, 1.0f);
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
