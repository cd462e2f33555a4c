// The copy an install made, and its deletion after Cancel.
//
//   State
//   Where a copy lies
//   What this run wrote
//   Moving aside
//   Deleting
//   The end of the program
#include "installer/partial_install.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <string_view>
#include <vector>

#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_written.h"
#include "installer/registered_installs.h"
#include "installer/wizard.h"
#include "os/os_file.h"
#include "os/os_paths.h"
#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_clock.h"
#include "platform/error_text.h"
#include "platform/services.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"

// --- [State] -----------------------------------------------------------------
namespace {
// The lock this run holds on a copy it moved aside, until its deletion
// ends: other installers fence off only what a running installer holds.
struct held_folder {
  int fd = -1;
  held_folder() = default;
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  ~held_folder() { os_unlock_dir(fd); }
};

// A cancelled copy being deleted, a slice a frame (a tree of thousands of
// deep folders takes minutes).
struct cancelled_copy {
  FILE_tree_deletion deletion;
  std::string folder;  // as deleted, ending with '/'
  std::string real;    // where it lay when its deletion began, links resolved
  std::string picked;  // where the user put it (no closing '/'): the page names it
  held_folder held;
  // What this run wrote there, the only things that go; without it (no
  // item noted), all but what is listed inside goes.
  written_tree own;
  std::string not_own;  // the first thing left as not this run's, below folder
};
std::list<cancelled_copy> g_deletions;
std::string g_now;  // the folder deleted now or last, as the user picked it
bool g_quit_after_deletion = false;
// The folder this run made for its install, the only one Cancel may delete.
std::string g_created_folder;
// Folders this run made for an install and has not listed among the
// installed copies: left at the end, they would block the name unlisted.
std::vector<std::string> g_unlisted;
// What is left of deletions stopped to spare an install inside them.
std::vector<std::string> g_spared;
// The cancelled copy last kept, because the list of installed copies could
// not be read or something this run did not write stands inside it (no
// closing '/'), and why: the page says so.
std::string g_kept, g_kept_why;
const std::string_view hidden_tag = ".deleting-";
// The list of installed copies as read last, and what lies inside the copy
// deleted then: a list of 100,000 copies takes seconds to read and to
// resolve, so it is read again only once it changed.
struct list_seen {
  std::string stamp, folder, real;
  installs_list list;
  std::vector<std::string> below;
};
list_seen g_list;
}  // namespace

void partial_install_made(const std::string& folder) {
  if (g_created_folder == folder) return;
  g_created_folder = folder;
  g_unlisted.push_back(folder);
}

void partial_install_listed(const std::string& folder) { std::erase(g_unlisted, folder); }

void partial_install_reset() {
  g_deletions.clear();
  g_now.clear();
  g_spared.clear();
  g_kept.clear();
  g_kept_why.clear();
  g_quit_after_deletion = false;
  g_unlisted.clear();
  g_created_folder.clear();
  g_list = list_seen();
}

// --- [Where a copy lies] -----------------------------------------------------
namespace {
// The path (absolute) with the links of its existing part resolved, so that
// a folder reached through a link is known for where it lies; "" when that
// cannot be told.
std::string resolved(const std::string& path) {
  std::string rest;
  const std::string folder = FILE_nearest_folder(path, &rest);
  const std::string real = folder.empty() ? "" : os_resolve_path(folder);
  return real.empty() ? "" : (real == "/" ? "" : real) + rest;
}

// The process a hidden name says is deleting it (".<name>.deleting-<pid>",
// "-<n>" after it when taken), or 0 for any other name.
long deleting_process(std::string_view leaf) {
  const size_t at = leaf.rfind(hidden_tag);
  if (leaf.size() < 2 || leaf[0] != '.' || at == std::string_view::npos || at == 0) return 0;
  long pid = 0;
  size_t i = at + hidden_tag.size(), digits = 0;
  for (; i < leaf.size() && leaf[i] >= '0' && leaf[i] <= '9' && digits < 18; ++i, ++digits)
    pid = pid * 10 + (leaf[i] - '0');
  if (digits == 0 || (i < leaf.size() && leaf[i] != '-')) return 0;
  if (i < leaf.size() && (i + 1 == leaf.size() || leaf.find_first_not_of("0123456789", i + 1) != leaf.npos))
    return 0;
  return pid;
}

// Whether an installer holds the folder now: its lock is tried, and let go
// at once when it was free.
bool held_by_installer(const std::string& folder) {
  const int fd = os_lock_dir(folder);
  if (fd >= 0) os_unlock_dir(fd);
  return fd < 0 && errno == EWOULDBLOCK;
}

// The hidden folder of another installer, still running and deleting it,
// that holds the path (resolved or not) or is it: "" when none. A user's
// folder of that form, or one whose process id went to another program,
// holds no lock.
std::string other_deletion_holding(const std::string& path) {
  for (const std::string& p : {path, resolved(path)}) {
    for (size_t end = p.find('/', 1);; end = p.find('/', end + 1)) {
      const std::string folder = p.substr(0, end);
      const long pid = deleting_process(FILE_path_tail(folder));
      if (pid > 0 && pid != os_process_id() && os_process_alive(pid) && held_by_installer(folder))
        return folder + "/";
      if (end == std::string::npos) break;
    }
  }
  return "";
}

// Whether the copy being deleted holds the path or is it.
bool holds(const cancelled_copy& c, const std::string& path) {
  if (FILE_path_inside(path, c.folder)) return true;
  const std::string real = c.real.empty() ? "" : resolved(path);
  return !real.empty() && FILE_path_inside(real, c.real);
}

std::string bare_path(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The list as it stands, read again only when it changed.
const installs_list& current_list() {
  const std::string stamp = installs_list_stamp();
  if (stamp.empty() || stamp != g_list.stamp) g_list = {stamp, "", "", read_installs_list(), {}};
  return g_list.list;
}

// Why nothing may be deleted: the list of installed copies stands and
// cannot be read, so what is listed inside is not known ("" when it is).
std::string unknown_because(const installs_list& list) {
  return list.unreadable ? "the list of installed copies cannot be read (" + list.why + ")" : "";
}

// The copies on the list of installed copies that lie inside the folder
// (as named or where it lies, real), the folder itself not counted: the
// paths below it, as named or resolved. why: set when the list cannot be read.
std::vector<std::string> listed_inside(const std::string& folder, const std::string& real, std::string& why) {
  const installs_list& list = current_list();
  why = unknown_because(list);
  const std::string outer = bare_path(folder), outer_real = bare_path(real);
  if (!g_list.stamp.empty() && g_list.folder == outer && g_list.real == outer_real) return g_list.below;
  std::vector<std::string> below;
  auto add = [&](const std::string& inner, const std::string& out) {
    if (!out.empty() && out != "/" && inner != out && FILE_path_inside(inner, out))
      below.push_back(inner.substr(out.size() + 1));
  };
  for (const std::string& listed : list.folders) {
    add(bare_path(listed), outer);
    add(bare_path(resolved(listed)), outer_real);
  }
  g_list.folder = outer, g_list.real = outer_real, g_list.below = below;
  return below;
}

// Another install listed inside the copy stays, with the folders leading to
// it: read again each slice, as the copy in use is. False, with why, when
// the list cannot be read: nothing more may go then.
bool spare_listed(FILE_tree_deletion& d, const std::string& folder, const std::string& real,
                  std::string& why) {
  const std::vector<std::string> inside = listed_inside(folder, real, why);
  if (why.empty()) FILE_delete_dir_spare(d, inside, "another install is listed there");
  return why.empty();
}

void warn_not_deleting(const std::string& folder, const std::string& why) {
  log_stream.write_locked("WARNING: not deleting " + FILE_log_safe(folder) + ": " + why + "\n");
}

// The reasons the log gives in English, in the user's language; what they
// name (a folder, the system's reason) as it stands.
std::string shown_reason(const std::string& why) {
  const struct {
    const char *before, *after, *kept_words;
  } reasons[] = {
      {"the list of installed copies cannot be read (", ")",
       "the list of installed copies cannot be read (%1:errormessage%)"},
      {"its hidden name ", " could not be put on the list of installed copies",
       "its hidden name %1:file% could not be put on the list of installed copies"},
  };
  for (const auto& r : reasons) {
    const std::string before = r.before, after = r.after;
    if (why.size() < before.size() + after.size() || !why.starts_with(before) || !why.ends_with(after))
      continue;
    std::string t, out;
    LANG_translate(t, r.kept_words);
    LANG_format1(out, t, why.substr(before.size(), why.size() - before.size() - after.size()));
    return out;
  }
  return why;
}

// A cancelled copy that may hold another install stays where it stands now:
// logged, and told on the page (shown: why in the user's language).
void keep(const std::string& folder, const std::string& why, const std::string& shown = "") {
  warn_not_deleting(folder, why);
  g_kept = bare_path(folder);
  g_kept_why = shown.empty() ? shown_reason(why) : shown;
}

// A deletion ended or stopped: a copy gone comes off the list, one that
// stands (what could not be deleted, a file system mounted inside) is on it.
void settle(const std::string& folder) {
  if (!os_stat(folder, true).exists) return unregister_folder(folder);
  const bool listed = register_folder(folder);
  log_stream.write_locked("Left " + FILE_log_safe(folder) + " undeleted: " +
                          (listed ? "it goes on the list of installed copies\n"
                                  : "it could not be put on the list of installed copies\n"));
}

// Spares what is listed inside the copy; where the list cannot be read, its
// deletion stops where it stands, and what is left is listed if it can be.
// False then.
bool spare_or_stop(cancelled_copy& c) {
  std::string why;
  if (spare_listed(c.deletion, c.folder, c.real, why)) return true;
  keep(c.folder, why);
  FILE_delete_dir_stop(c.deletion);
  settle(c.folder);
  return false;
}
}  // namespace

std::string partial_install_holding(const std::string& path) {
  for (const cancelled_copy& c : g_deletions)
    if (holds(c, path)) return c.folder;
  return other_deletion_holding(path);
}

// --- [What this run wrote] ---------------------------------------------------
namespace {
bool written_by_run(const written_tree& own, const std::string& rel, const os_stat_info& at) {
  return written_holds(own, rel, at) || (at.is_file && is_own_temporary(FILE_path_tail(rel)));
}

// Where the record of what this run wrote is known, only that goes, and
// the first thing left is kept for the page.
void delete_only_own(cancelled_copy& c) {
  if (!c.own.items[0].noted) return;
  FILE_delete_dir_only(
      c.deletion,
      [&c](const std::string& rel, const os_stat_info& at) {
        if (written_by_run(c.own, rel, at)) return true;
        if (c.not_own.empty()) c.not_own = rel;
        return false;
      },
      "this run did not write it");
}

// A copy whose deletion left what this run did not write: kept, and the
// page says what stands inside it.
void keep_what_is_not_own(const cancelled_copy& c) {
  if (c.not_own.empty() || !os_stat(c.folder, true).exists) return;
  const std::string inside = c.folder + c.not_own;
  std::string t, shown;
  LANG_translate(t, "it holds %1:file%, which this install did not write");
  LANG_format1(shown, t, inside);
  keep(c.folder, "it holds " + FILE_log_safe(inside) + ", which this install did not write", shown);
}

// The first thing inside the folder that this run did not write, looked for
// until the clock passes end (its path below the folder, a folder's ending
// with '/', "" for none); whole is false when the time ran out first. What
// cannot be looked into counts as not this run's.
std::string first_not_own(const std::string& bare, const written_tree& own, double end, bool& whole) {
  std::vector<std::string> todo = {""};
  whole = false;
  while (!todo.empty()) {
    const std::string rel = std::move(todo.back());
    todo.pop_back();
    std::vector<os_dir_entry> entries;
    if (os_list_dir(bare + "/" + rel, entries) != 0) return rel.empty() ? "./" : rel;
    for (const os_dir_entry& e : entries) {
      const os_stat_info at = os_stat(bare + "/" + rel + e.name, true);
      const std::string inner = rel + e.name + (at.is_dir ? "/" : "");
      if (!at.exists) continue;  // gone meanwhile
      if (!written_by_run(own, inner, at)) return inner;
      if (at.is_dir) todo.push_back(inner);
    }
    if (UTL_app_clock() > end) return "";
  }
  whole = true;
  return "";
}

// Looking through a copy for what this run did not write stalls the window:
// past this, the copy is deleted where it stands.
constexpr double most_look_seconds = 0.25;

// Whether the copy may move aside: not when something this run did not
// write stands inside it (its path would change), or when that cannot be
// told in time.
bool only_own_inside(const std::string& bare, const cancelled_copy& c) {
  if (!c.own.items[0].noted) return true;
  bool whole = false;
  const std::string other = first_not_own(bare, c.own, UTL_app_clock() + most_look_seconds, whole);
  if (whole) return true;
  log_stream.write_locked(
      "Not moving the cancelled copy " + FILE_log_safe(bare + "/") + " aside: " +
      (other.empty() ? std::string("it is too large to look through at once")
                     : FILE_log_safe(bare + "/" + other) + " inside it was not written by this run") +
      "; only what this run wrote is deleted, where it stands\n");
  return false;
}
}  // namespace

// --- [Moving aside] ----------------------------------------------------------
namespace {
// Moves the cancelled copy aside within its folder, under a hidden name that
// tells what it is: its name is free at once, and nothing can be installed
// inside what is being deleted. Listed under that name before the rename,
// so that a run killed while it deletes leaves no copy nobody knows of. The
// path to delete; why is set, and the copy stays unmoved and undeleted,
// when the list cannot be read or the hidden name cannot go on it.
std::string move_aside(const std::string& bare, held_folder& held, std::string& why) {
  const std::vector<std::string> inside = listed_inside(bare, os_resolve_path(bare), why);
  if (!why.empty()) return bare;
  // Another install inside keeps its place: it is spared where it stands.
  if (!inside.empty()) {
    log_stream.write_locked("Not moving the cancelled copy " + FILE_log_safe(bare + "/") +
                            " aside: another install is listed inside it, at " +
                            FILE_log_safe(bare + "/" + inside[0] + "/") +
                            "; it is deleted where it stands\n");
    return bare;
  }
  // Held before it takes the hidden name, so that no other installer can
  // see that name unheld while this run deletes it.
  held.fd = os_lock_dir(bare);
  std::string parent, leaf;
  FILE_split_parent(bare, parent, leaf);
  const int up = os_open_dir(parent);
  int e = up < 0 ? errno : 0;
  const std::string tag = std::string(hidden_tag) + std::to_string(os_process_id());
  // Within the 255 bytes of a name, with room for a number; cut between
  // characters.
  size_t keep = std::min(leaf.size(), 255 - tag.size() - 5);
  while (keep < leaf.size() && keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
  const std::string base = "." + leaf.substr(0, keep);
  for (int n = 1; up >= 0 && n <= 100; ++n) {
    const std::string name = base + tag + (n > 1 ? "-" + std::to_string(n) : "");
    // A rename would replace an empty folder there.
    if (os_stat_at(up, name).exists) continue;
    if (!register_folder(parent + name + "/")) {
      why = "its hidden name " + FILE_log_safe(parent + name + "/") +
            " could not be put on the list of installed copies";
      break;
    }
    if (os_rename_at(up, leaf, name) == 0) {
      os_close(up);
      log_stream.write_locked("Moved the cancelled copy " + FILE_log_safe(bare + "/") + " aside to " +
                              FILE_log_safe(parent + name + "/") + " to delete it\n");
      return parent + name;
    }
    e = errno;
    unregister_folder(parent + name + "/");
    if (e != EEXIST && e != ENOTEMPTY) break;
  }
  if (up >= 0) os_close(up);
  os_unlock_dir(held.fd);
  held.fd = -1;
  if (!why.empty()) return bare;
  log_stream.write_locked("Could not move the cancelled copy " + FILE_log_safe(bare + "/") + " aside (" +
                          (e ? error_text(e) : "every hidden name for it is taken") +
                          "): it is deleted where it stands\n");
  return bare;
}

// Why the folder this run made is not to be deleted now, or "".
std::string kept_because(const std::string& bare) {
  const std::string home = bare_path(os_home_dir());
  if (bare == "/") return "it is the root folder";
  if (bare == home) return "it is the home folder";
  const os_stat_info at = os_stat(bare, true);
  if (at.is_link) return "a link stands at its name now";
  // Emptying it would empty that file system, or the folder bound there.
  if (at.is_dir && os_is_mount_root(bare)) return "another file system is mounted on it";
  return "";
}
}  // namespace

void delete_partial_install() {
  const std::string path = install_path;
  if (path.empty() || path != g_created_folder) {
    log_stream.write_locked("WARNING: not deleting " + FILE_log_safe(path) +
                            ": this run did not create it\n");
    return;
  }
  g_kept.clear();
  const std::string bare = bare_path(path);
  if (const std::string why = kept_because(bare); !why.empty()) return warn_not_deleting(path, why);
  // Nor while what is listed inside it cannot be known.
  if (const std::string why = unknown_because(current_list()); !why.empty()) return keep(path, why);
  reset_download_state();
  install_folders_reset();
  release_install_folder();
  // Frames delete it from here on, whatever page is shown.
  cancelled_copy& c = g_deletions.emplace_back();
  c.picked = bare;
  c.own = take_written(path);
  std::string why;
  const std::string target = only_own_inside(bare, c) ? move_aside(bare, c.held, why) : bare;
  if (!why.empty()) {
    g_deletions.pop_back();
    return keep(path, why);
  }
  c.folder = target + "/";
  c.real = os_resolve_path(target);
  const int begun = FILE_delete_dir_begin(c.deletion, target);
  delete_only_own(c);
  if (begun != FILE_delete_in_progress || !spare_or_stop(c)) g_deletions.pop_back();
  if (!g_deletions.empty()) g_now = g_deletions.front().picked;
  std::erase(g_unlisted, path);
  g_created_folder.clear();
}

// --- [Deleting] --------------------------------------------------------------
namespace {
// A copy being installed, or one Finish named, is never deleted: a
// deletion that holds it stops where it stands, and what it leaves is
// listed at the end.
void spare_copy_in_use(const std::string& in_use) {
  if (in_use.empty()) return;
  for (auto it = g_deletions.begin(); it != g_deletions.end();) {
    if (!holds(*it, in_use)) {
      ++it;
      continue;
    }
    log_stream.write_locked("Sparing the install at " + FILE_log_safe(in_use) + " inside " +
                            FILE_log_safe(it->folder) + "\n");
    g_spared.push_back(it->folder);
    FILE_delete_dir_stop(it->deletion);
    it = g_deletions.erase(it);
  }
}
}  // namespace

bool partial_install_deleting() { return !g_deletions.empty(); }

std::string partial_install_now() { return bare_path(g_now); }

std::string partial_install_kept(std::string* why) {
  if (why) *why = g_kept_why;
  return g_kept;
}

std::string partial_install_kept_text() {
  std::string t, text;
  if (g_kept.empty()) return "";
  LANG_translate(t, "Install cancelled. %1:file% was kept: %2:reason%.");
  LANG_format2(text, t, g_kept, g_kept_why);
  return text;
}

void partial_install_quit_when_done() { g_quit_after_deletion = true; }
bool partial_install_quits() { return g_quit_after_deletion; }

void partial_install_step(double seconds, const std::string& in_use) {
  spare_copy_in_use(in_use);
  if (g_deletions.empty()) return;
  cancelled_copy& c = g_deletions.front();
  g_now = c.picked;
  if (!spare_or_stop(c)) {
    g_deletions.pop_front();
  } else if (FILE_delete_dir_more(c.deletion, seconds) != FILE_delete_in_progress) {
    keep_what_is_not_own(c);
    settle(c.folder);
    g_deletions.pop_front();
  }
  // A copy kept: the page says why until QUIT.
  if (g_deletions.empty() && g_quit_after_deletion && g_kept.empty()) quit_requested = 1;
}

// --- [The end of the program] ------------------------------------------------
void leave_partial_install(double seconds, const std::string& in_use) {
  const double end = UTL_app_clock() + seconds;
  auto time_left = [&] { return std::max(0.0, end - UTL_app_clock()); };
  spare_copy_in_use(in_use);
  std::vector<std::string> left = std::move(g_spared);
  g_spared.clear();
  // What Cancel has not deleted yet gets the time there is; a copy moved
  // aside is left (and listed) under its hidden name.
  for (cancelled_copy& c : g_deletions) {
    if (!spare_or_stop(c)) continue;
    if (FILE_delete_dir_more(c.deletion, time_left()) == FILE_delete_in_progress)
      FILE_delete_dir_stop(c.deletion);
    settle(c.folder);
  }
  g_deletions.clear();
  // Folders made for an install that never started hold nothing of value:
  // only the empty ones go, so nothing this run did not make is touched.
  for (const std::string& folder : g_unlisted) {
    if (!os_stat(folder, true).is_dir) continue;
    if (!kept_because(folder.substr(0, folder.size() - 1)).empty()) {
      left.push_back(folder);
      continue;
    }
    // A copy Cancel kept for that reason was told of then.
    if (const std::string why = unknown_because(current_list()); !why.empty()) {
      if (bare_path(folder) != g_kept) warn_not_deleting(folder, why);
      left.push_back(folder);
      continue;
    }
    FILE_tree_deletion d;
    int r = FILE_delete_dir_begin(d, folder, true);
    std::string why;
    if (r == FILE_delete_in_progress && !spare_listed(d, folder, os_resolve_path(folder), why)) {
      warn_not_deleting(folder, why);
      r = EACCES;
      FILE_delete_dir_stop(d);
    }
    if (r == FILE_delete_in_progress) r = FILE_delete_dir_more(d, time_left());
    if (r == FILE_delete_in_progress) FILE_delete_dir_stop(d);
    if (r == 0)
      log_stream.write_locked("Removed the folders made for the install in " + FILE_log_safe(folder) + "\n");
    else left.push_back(folder);
  }
  g_unlisted.clear();
  // A copy left standing is listed, so that its name is not blocked by a
  // folder nobody knows of.
  for (const std::string& folder : left)
    if (os_stat(folder, true).exists) settle(folder);
}
