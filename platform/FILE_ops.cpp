// File and folder operations.
//
//   Type codes and listing
//   Tests
//   Deleting, copying, creating
//   Disk space and error tests
//   Shell open
//   Output files with the shared header
#include "platform/FILE_ops.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "os/os_file.h"
#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_clock.h"
#include "platform/cmnd_registry.h"
#include "platform/error_text.h"
#include "platform/services.h"

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string absolute(const std::string& path) {
  std::string p = path;
  make_absolute_path(p);
  return p;
}

// The kernel's name for a folder path: "" is the working folder.
std::string os_name(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

int last_errno() { return errno ? errno : EIO; }
}  // namespace

// --- [Type codes and listing] ------------------------------------------------
int FILE_type_of_name(const std::string& name) {
  static const struct {
    const char* ext;
    int code;
  } table[] = {{".BMP", 2},  {".PNG", 2},  {".ACF", 3},  {".AFL", 4},  {".WPN", 5},  {".WAV", 6},
               {".OBJ", 7},  {".FDR", 8},  {".SIT", 9},  {".REP", 10}, {".FMS", 11}, {".TRA", 13},
               {".CAR", 14}, {".SPA", 15}, {".REG", 16}, {".DSF", 17}, {".HGT", 18}, {".TXT", 20},
               {".PRO", 21}};
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& row : table) {
      if (ext == row.ext) return row.code;
    }
  }
  if (name.size() >= 3) {
    std::string ext = name.substr(name.size() - 3);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".OZ") return FILE_type_oz;
  }
  return -1;
}

int FILE_type_filter(const std::string& folder, const std::string& name, int filter, int& kind) {
  int type = FILE_type_of_name(name);
  if (type >= 0) kind = type;
  if (filter == FILE_filter_panel) {
    // Everything but the last three characters of the panel folder.
    static const std::string panels = std::string("Resources/bitmaps/cockpit/-panels-/").substr(0, 32);
    std::string whole = folder + name;
    if (whole.size() >= panels.size() && equal_nocase(whole.substr(0, panels.size()), panels)) return 0;
    if (whole.size() >= 6) {
      std::string three = whole.substr(whole.size() - 6, 3);
      if (equal_nocase(three, "-1.") || equal_nocase(three, "-2.") || equal_nocase(three, "-3.") ||
          equal_nocase(three, "-4."))
        return 0;
    }
  }
  if (name.empty() || name[0] == '.') return 0;
  if (kind == FILE_kind_dir || kind == filter || filter == 0) return 1;
  if (filter == FILE_filter_panel && kind == FILE_type_image) return 1;
  return 0;
}

bool FILE_less_nocase(const char* a_begin, const char* a_end, const char* b_begin, const char* b_end) {
  size_t na = static_cast<size_t>(a_end - a_begin), nb = static_cast<size_t>(b_end - b_begin);
  size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(fold(a_begin[i]));
    unsigned char y = static_cast<unsigned char>(fold(b_begin[i]));
    if (x != y) return x < y;
  }
  return na < nb;
}

bool FILE_less_nocase(const std::string& a, const std::string& b) {
  return FILE_less_nocase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

void FILE_sort_listing(std::vector<std::string>& names, std::vector<int>& kinds) {
  // The order is that of the exchange sort "for i, for j < i: swap when
  // names[i] < names[j]" without its quadratic cost. Names that differ
  // without regard to case simply sort. Names equal but for case form a run,
  // and that sort leaves each run in a history-dependent order: a name joins
  // the end of its run, and every run of greater names then turns by one
  // (its first name moves to its end). Counting the smaller names inserted
  // between two visits of a run gives the turns it owes.
  const size_t n = names.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return FILE_less_nocase(names[x], names[y]); });
  std::vector<size_t> rank(n);
  size_t runs = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && FILE_less_nocase(names[order[k - 1]], names[order[k]])) ++runs;
    rank[order[k]] = runs;
  }
  if (n > 0) ++runs;

  std::vector<size_t> inserted(runs + 1, 0);  // Fenwick tree of names per run
  auto smaller_than = [&](size_t r) {
    size_t total = 0;
    for (size_t x = r; x > 0; x -= x & (~x + 1)) total += inserted[x];
    return total;
  };
  std::vector<std::vector<size_t>> run_of(runs);
  std::vector<size_t> seen(runs, 0);
  auto settle = [&](size_t r) {
    std::vector<size_t>& run = run_of[r];
    size_t smaller = smaller_than(r);
    if (!run.empty()) {
      size_t turns = (smaller - seen[r]) % run.size();
      std::rotate(run.begin(), run.begin() + static_cast<long>(turns), run.end());
    }
    seen[r] = smaller;
  };
  for (size_t i = 0; i < n; ++i) {
    size_t r = rank[i];
    settle(r);
    run_of[r].push_back(i);
    for (size_t x = r + 1; x <= runs; x += x & (~x + 1)) ++inserted[x];
  }
  std::vector<std::string> n2;
  std::vector<int> k2;
  n2.reserve(n);
  k2.reserve(n);
  for (size_t r = 0; r < runs; ++r) {
    settle(r);
    for (size_t i : run_of[r]) {
      n2.push_back(std::move(names[i]));
      k2.push_back(kinds[i]);
    }
  }
  names.swap(n2);
  kinds.swap(k2);
}

namespace {
// Reads a folder's entries through the type filter, unsorted. A link to a
// folder lists as a folder; the walks below check for links themselves.
void list_raw(const std::string& folder, const std::string& abs_folder, int filter,
              std::vector<std::string>& names, std::vector<int>& kinds) {
  std::vector<os_dir_entry> entries;
  os_list_dir(os_name(abs_folder), entries);
  for (auto& e : entries) {
    int kind = (e.is_dir || e.link_to_dir) ? FILE_kind_dir : FILE_kind_file;
    if (!FILE_type_filter(folder, e.name, filter, kind)) continue;
    names.push_back(std::move(e.name));
    kinds.push_back(kind);
  }
}
}  // namespace

int FILE_list_dir(const std::string& folder, int filter, std::vector<std::string>& names,
                  std::vector<int>& kinds) {
  names.clear();
  kinds.clear();
  if (filter == FILE_filter_none) return 0;
  if (filter == FILE_filter_commands) {
    std::vector<std::string> children;
    cmnd_children(folder, children);
    for (auto& c : children) {
      int kind = FILE_filter_commands;
      if (!c.empty() && c.back() == '/') {
        c.pop_back();
        kind = FILE_kind_dir;
      }
      names.push_back(c);
      kinds.push_back(kind);
    }
  } else {
    std::string abs_folder = absolute(folder);
    if (abs_folder.size() > 3 && !is_sep(abs_folder.back())) {
      MACIBM_alert(0, "Working path does not appear to be a directory!",
                   "This is not consistent with my labelling practices!",
                   "I need to end all paths with the directory indicator!", folder, t_crash, "FILE_ops", 561);
      return 0;
    }
    list_raw(folder, abs_folder, filter, names, kinds);
  }
  FILE_sort_listing(names, kinds);
  return static_cast<int>(names.size());
}

void FILE_split_parent(const std::string& path, std::string& parent, std::string& leaf) {
  size_t end = path.size();
  if (end > 2 && is_sep(path[end - 1])) --end;
  size_t pos = std::string::npos;
  for (size_t i = end; i > 0; --i) {
    if (is_sep(path[i - 1])) {
      pos = i - 1;
      break;
    }
  }
  if (pos == std::string::npos) {
    parent.clear();
    leaf = path.substr(0, end);
  } else {
    leaf = path.substr(pos + 1, end - pos - 1);
    parent = path.substr(0, pos + 1);
  }
}

// --- [Tests] -----------------------------------------------------------------
int FILE_exists(const std::string& path) {
  std::string p = absolute(path);
  if (p.empty()) return 0;
  // Non-blocking, so a named pipe cannot hang the test.
  int fd = os_open_read_nonblock(p);
  if (fd < 0) return 0;
  os_stat_info st = os_fstat(fd);
  os_close(fd);
  return st.exists && !st.is_dir ? 1 : 0;
}

int FILE_is_dir(const std::string& path) {
  if (path == "/") return 1;
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  make_absolute_path(p);
  if (p.empty()) return 0;
  std::string parent, leaf;
  FILE_split_parent(p, parent, leaf);
  if (leaf.empty()) return 0;
  std::vector<std::string> names;
  std::vector<int> kinds;
  list_raw(parent, parent, 0, names, kinds);
  for (size_t i = 0; i < names.size(); ++i) {
    if (kinds[i] == FILE_kind_dir && names[i] == leaf) return 1;
  }
  return 0;
}

std::string FILE_nearest_folder(const std::string& path, std::string* rest) {
  std::string folder = path, below;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder[0] != '/') return "";
  while (!os_stat(folder).is_dir) {
    if (folder == "/") return "";
    const size_t cut = folder.rfind('/');
    below.insert(0, folder.substr(cut));
    folder.erase(cut == 0 ? 1 : cut);
  }
  if (rest) *rest = below;
  return folder;
}

// --- [Deleting, copying, creating] -------------------------------------------
namespace {
std::mutex g_link_free_mutex;
std::string g_link_free_folder;

// Deletes below the link-free folder through folders opened one by one, so
// that a folder swapped for a link leads nowhere else.
int delete_below(const std::string& root, std::string rel) {
  const bool folder = !rel.empty() && rel.back() == '/';
  if (folder) rel.pop_back();
  const size_t cut = rel.rfind('/');
  const std::string parent = cut == std::string::npos ? "" : rel.substr(0, cut);
  const std::string name = rel.substr(cut == std::string::npos ? 0 : cut + 1);
  if (name.empty()) return os_rmdir(root) == 0 ? 0 : last_errno();
  const int dir = os_open_dir_below(root, parent);
  if (dir < 0) {
    if (errno != ELOOP) return last_errno();
    log_stream.write_locked("Refused to delete through the symbolic link in " + FILE_log_safe(root + parent) +
                            ".\n");
    return EPERM;
  }
  const int r = os_unlink_at(dir, name, folder) == 0 ? 0 : last_errno();
  os_close(dir);
  return r;
}
}  // namespace

void FILE_set_link_free_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_link_free_mutex);
  g_link_free_folder = folder;
}

bool FILE_below_link_free_folder(const std::string& path, std::string& root, std::string& rel) {
  {
    std::lock_guard<std::mutex> lock(g_link_free_mutex);
    root = g_link_free_folder;
  }
  if (root.empty() || root.back() != '/' || !path.starts_with(root)) return false;
  rel = path.substr(root.size());
  return true;
}

int FILE_delete_file(const std::string& path) {
  if (path.empty()) return ENOENT;
  std::string p = absolute(path);
  std::string root, rel;
  if (FILE_below_link_free_folder(p, root, rel)) return delete_below(root, rel);
  if (!p.empty() && p.back() == '/') {
    p.pop_back();
    return os_rmdir(os_name(p)) == 0 ? 0 : last_errno();
  }
  return os_unlink(p) == 0 ? 0 : last_errno();
}

FILE_tree_deletion::FILE_tree_deletion() = default;

FILE_tree_deletion::~FILE_tree_deletion() {
  walk.reset();
  if (up >= 0) os_close(up);
}

namespace {
void end_deletion(FILE_tree_deletion& d) {
  d.walk.reset();
  if (d.up >= 0) os_close(d.up);
  d.up = -1;
  d.folder.clear();
  d.spared.clear();
  d.spared_told = false;
  d.not_ours.clear();
}
}  // namespace

int FILE_delete_dir_begin(FILE_tree_deletion& d, const std::string& folder, bool empty_only) {
  end_deletion(d);
  std::string self = absolute(folder);
  while (self.size() > 1 && self.back() == '/') self.pop_back();
  // Only '/' parts a path the system handed over.
  const size_t cut = self.rfind('/');
  const std::string parent = cut == std::string::npos ? "" : self.substr(0, cut + 1);
  const std::string leaf = self.substr(cut == std::string::npos ? 0 : cut + 1);
  if (leaf.empty()) return ENOENT;
  // Through descriptors: a path far below stays within the kernel's limit.
  // Below the link-free folder, the way to the parent holds no link either.
  std::string root, rel;
  const bool below = FILE_below_link_free_folder(parent, root, rel);
  const int up = below ? os_open_dir_below(root, rel) : os_open_dir(os_name(parent));
  if (up < 0) return below && errno == ELOOP ? EPERM : last_errno();
  int r = 0;
  // A folder that is itself a link goes as a link: its target stays.
  if (os_stat_at(up, leaf).is_link) {
    r = empty_only ? ENOTDIR : os_unlink_at(up, leaf) == 0 ? 0 : last_errno();
  } else if (const int dir = os_open_dir_at(up, leaf); dir < 0) {
    r = last_errno();
  } else {
    d.folder = self;
    d.up = up;
    d.walk = std::make_unique<os_tree_deletion>(dir, empty_only);
    return FILE_delete_in_progress;
  }
  os_close(up);
  return r;
}

int FILE_delete_dir_more(FILE_tree_deletion& d, double seconds) {
  if (!d.walk) return ENOENT;
  const double end = UTL_app_clock() + seconds;
  const std::string& self = d.folder;
  const bool done = d.walk->more(
      [&] { return UTL_app_clock() < end; },
      [&](const std::string& inside, int e) {
        const std::string at = FILE_log_safe(self + "/" + inside);
        const bool spared = e == 0 && (std::find(d.spared.begin(), d.spared.end(),
                                                 inside.substr(0, inside.size() - 1)) != d.spared.end() ||
                                       inside == d.not_ours);
        d.spared_told = d.spared_told || spared;
        log_stream.write_locked(
            spared ? "Left " + at +
                         " standing: " + (inside == d.not_ours ? d.not_ours_because : d.spared_because) + "\n"
            : e == EXDEV ? "Left " + at + " standing: another file system is mounted there\n"
            : e          ? "Could not delete " + at + ": " + error_text(e) + "\n"
                         : "Kept " + at + "\n");
      });
  if (!done) return FILE_delete_in_progress;
  int r = d.walk->first_error();
  const size_t cut = self.rfind('/');
  if (os_unlink_at(d.up, self.substr(cut == std::string::npos ? 0 : cut + 1), true) != 0) {
    const int e = last_errno();
    // A folder kept by what stays inside it was told through that.
    if ((r == 0 && !d.spared_told) || e != ENOTEMPTY)
      log_stream.write_locked("Could not delete " + FILE_log_safe(self + "/") + ": " + error_text(e) + "\n");
    if (r == 0) r = e;
  }
  end_deletion(d);
  return r;
}

void FILE_delete_dir_spare(FILE_tree_deletion& d, const std::vector<std::string>& below,
                           const std::string& why) {
  if (!d.walk) return;
  d.spared.clear();
  for (std::string rel : below) {
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (!rel.empty()) d.spared.push_back(rel);
  }
  d.spared_because = why;
  d.walk->spare(d.spared);
}

void FILE_delete_dir_only(FILE_tree_deletion& d,
                          std::function<bool(const std::string& rel, const os_stat_info& at)> ours,
                          const std::string& why) {
  if (!d.walk) return;
  d.not_ours_because = why;
  d.walk->only([&d, ours = std::move(ours)](const std::string& rel, const os_stat_info& at) {
    if (ours(rel, at)) return true;
    d.not_ours = rel;
    return false;
  });
}

void FILE_delete_dir_stop(FILE_tree_deletion& d) {
  if (!d.walk) return;
  log_stream.write_locked("Stopped deleting " + FILE_log_safe(d.folder + "/") +
                          ": what is left of it stays; the deletion stood in " +
                          FILE_log_safe(d.folder + "/" + d.walk->where()) + "\n");
  end_deletion(d);
}

int FILE_delete_dir_recursive(const std::string& folder) {
  FILE_tree_deletion d;
  int r = FILE_delete_dir_begin(d, folder);
  while (r == FILE_delete_in_progress) r = FILE_delete_dir_more(d, std::numeric_limits<double>::infinity());
  return r;
}

int FILE_clear_read_only(const std::string& path) {
  std::string p = absolute(path), root, rel;
  if (FILE_below_link_free_folder(p, root, rel)) {
    // Through the folders opened one by one, as a deletion goes.
    const size_t cut = rel.rfind('/');
    const int dir = os_open_dir_below(root, cut == std::string::npos ? "" : rel.substr(0, cut));
    if (dir < 0) return errno == ELOOP ? EPERM : last_errno();
    const std::string name = rel.substr(cut == std::string::npos ? 0 : cut + 1);
    os_stat_info at = os_stat_at(dir, name);
    int e = !at.exists ? last_errno() : 0;
    if (!e && !at.is_link && (at.mode & 0200) == 0 && os_chmod_at(dir, name, at.mode | 0200) != 0) e = last_errno();
    os_close(dir);
    return e;
  }
  os_stat_info st = os_stat(os_name(p), true);
  if (!st.exists) return last_errno();
  // A link in the install folder may point anywhere: neither it nor its
  // target is made writable.
  if (st.is_link) return 0;
  // The owner's write bit is what "read-only" means here.
  if ((st.mode & 0200) == 0 && os_chmod(os_name(p), st.mode | 0200) != 0) return last_errno();
  return 0;
}

int FILE_copy_file(const std::string& source, const std::string& dest) {
  std::string src = absolute(source), dst = absolute(dest);
  // Only plain files are copied (opening a named pipe could wait forever,
  // also behind a link).
  int in = os_open_read_regular(src);
  if (in < 0) return last_errno();
  os_stat_info st = os_fstat(in);
  if (!st.exists) {
    int e = last_errno();
    os_close(in);
    return e;
  }
  // A read-only destination is refused, as the file's owner asked.
  os_stat_info d = os_stat(dst);
  if (d.is_dir || d.is_file) {
    int e = 0;
    if (d.is_dir) e = EISDIR;
    else if ((d.mode & 0200) == 0) e = EACCES;  // the owner's write bit
    else if (!os_access_write(dst)) e = last_errno();
    if (e) {
      os_close(in);
      return e;
    }
  }
  // The copy goes to a fresh file beside the destination and replaces it
  // only when whole, so a failed copy never leaves a broken file behind.
  std::string parent, leaf;
  FILE_split_parent(dst, parent, leaf);
  if (leaf.size() > 200) leaf.resize(200);
  std::string temp = parent + "." + leaf + ".copy-XXXXXX";
  int out = os_open_temp(temp);
  if (out < 0) {
    int e = last_errno();
    os_close(in);
    return e;
  }
  int e = 0;
  std::vector<char> buf(1 << 18);
  while (true) {
    long n = os_read(in, buf.data(), buf.size());
    if (n < 0) {
      e = last_errno();
      break;
    }
    if (n == 0) break;
    if (os_write_all(out, buf.data(), static_cast<size_t>(n)) != 0) {
      e = last_errno();
      break;
    }
  }
  os_close(in);
  if (e == 0 && os_fchmod(out, st.mode & 0777) != 0) e = last_errno();
  if (os_close(out) != 0 && e == 0) e = last_errno();
  if (e == 0 && os_rename(temp, dst) != 0) e = last_errno();
  if (e != 0) os_unlink(temp);
  return e;
}

namespace {
std::string real_path(const std::string& p) { return os_resolve_path(os_name(p)); }

int copy_tree(const std::string& source, const std::string& dest, int depth) {
  if (!FILE_is_dir(source)) return FILE_copy_file(source, dest);
  // Linked folders are followed; a loop of links ends here.
  if (depth > 256) return ELOOP;
  std::string s = source, d = dest;
  if (s.empty() || s.back() != '/') s += '/';
  if (d.empty() || d.back() != '/') d += '/';
  FILE_make_dir(d);
  if (depth == 0) {
    // Copying a folder into itself would never end.
    std::string rs = real_path(absolute(s)), rd = real_path(absolute(d));
    if (!rs.empty() && !rd.empty() && FILE_path_inside(rd, rs)) return EINVAL;
  }
  std::vector<std::string> names;
  std::vector<int> kinds;
  FILE_list_dir(s, 0, names, kinds);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string child = s + names[i];
    if (kinds[i] == FILE_kind_dir && os_stat(absolute(child), true).is_link) {
      // A link back to this folder or above it would be copied without end.
      std::string rc = real_path(absolute(child)), rs = real_path(absolute(s));
      if (rc.empty() || FILE_path_inside(rs, rc)) return ELOOP;
    }
    int r = copy_tree(child, d + names[i], depth + 1);
    if (r != 0) return r;
  }
  return 0;
}
}  // namespace

int FILE_copy_tree(const std::string& source, const std::string& dest) { return copy_tree(source, dest, 0); }

int FILE_make_dir(const std::string& path) {
  std::string p = absolute(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return ENOENT;
  return os_mkdir(p, 0755) == 0 ? 0 : last_errno();
}

// --- [Disk space and error tests] --------------------------------------------
int FILE_get_disk_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes) {
  std::string p = absolute(path);
  std::string ask = p;
  if (p.size() >= 4) {
    std::string leaf;
    FILE_split_parent(p, ask, leaf);
  }
  uint64_t free_b = 0, total_b = 0;
  if (os_free_space(os_name(ask), free_b, total_b) != 0) return last_errno();
  if (total_bytes) *total_bytes = total_b;
  if (free_bytes) *free_bytes = free_b;
  return 0;
}

int FILE_is_real_error(int code) { return (code == 0 || code == 17 || code == 183) ? 0 : 1; }

int FILE_delete_error_is_fatal(int) { return 0; }

// --- [Shell open] ------------------------------------------------------------
namespace {
// Parameters split at blanks; double quotes group and are dropped.
std::vector<std::string> split_parameters(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, have = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

bool is_web_address(const std::string& t) {
  size_t colon = t.find("://");
  if (colon != std::string::npos && colon > 1) {
    for (size_t i = 0; i < colon; ++i) {
      if (!std::isalnum(static_cast<unsigned char>(t[i])) && t[i] != '+' && t[i] != '-' && t[i] != '.') return false;
    }
    return true;
  }
  return t.compare(0, 7, "mailto:") == 0;
}
}  // namespace

int FILE_shell_open(const std::string& target, const std::string& parameters, int quit) {
  std::string t = is_web_address(target) ? target : absolute(target);
  int result;
  if (!is_web_address(t) && os_is_executable_file(t)) {
    // A bare name would be looked up on the search path: name this one.
    std::vector<std::string> argv{t.find('/') == std::string::npos ? "./" + t : t};
    for (auto& a : split_parameters(parameters)) argv.push_back(a);
    int e = os_spawn_detached(argv);
    result = e == 0 ? FILE_shell_ok : (e > 0 && e <= 32 ? e : FILE_shell_no_app);
  } else {
    // A name starting with '-' would read as an option of the opener. The
    // opener may run the browser in the foreground: it is handed the target
    // and watched only briefly, so the window never freezes on it.
    int status = os_spawn_watch({"xdg-open", !t.empty() && t[0] == '-' ? "./" + t : t}, 300);
    if (status == 0 || status == os_still_running) result = FILE_shell_ok;
    else if (status == 2) result = FILE_shell_not_found;
    else result = FILE_shell_no_app;
  }
  if (result > 32 && quit) {
    MACIBM_quit(1);
    std::exit(1);
  }
  return result;
}

// --- [Output files with the shared header] -----------------------------------
int ouf_open(std::ofstream& stream, const std::string& path, int type, int version,
             const std::string& copyright) {
  if (type != FILE_header_binary && type != FILE_header_text) {
    MACIBM_alert(0, "Bad ouf_open type!", path, "", "", t_crash, "FILE_ops", 1108);
    return 0;
  }
  // Names are case-sensitive here: the path is written as given.
  std::string p = absolute(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    stream.clear();
    if (stream.is_open()) stream.close();
    stream.clear();
    if (type == FILE_header_binary) {
      stream.open(p, std::ios::out | std::ios::trunc | std::ios::binary);
      if (stream.is_open()) {
        os_set_cloexec(os_filebuf_fd(*stream.rdbuf()));
        char head[5] = {'i', static_cast<char>(version & 0xFF), static_cast<char>((version >> 8) & 0xFF),
                        static_cast<char>((version >> 16) & 0xFF), static_cast<char>((version >> 24) & 0xFF)};
        stream.write(head, 5);
      }
    } else {
      stream.open(p, std::ios::out | std::ios::trunc);
      if (stream.is_open()) {
        os_set_cloexec(os_filebuf_fd(*stream.rdbuf()));
        stream << std::fixed;
        stream << "I\n" << version << " version";
        if (copyright != "no-copyright-string") stream << copyright;
        stream << "\n";
      }
    }
    if (stream.is_open() && stream.good()) return 1;
    if (attempt == 0) {
      std::string folder = p, leaf;
      if (p.size() >= 4) FILE_split_parent(p, folder, leaf);
      FILE_make_dir(folder);
    }
  }
  MACIBM_alert(0,
               "I could not save the file! Could the directory that the file sits in be missing? Or flagged as "
               "READ-ONLY by the operating system? (Windows machines typically do this).",
               p, "Could the file be flagged as read-only? This happens in Windows if you copy it from a CD!",
               "Try putting this app in the background and then flag the file as NOT read-only, or creating the "
               "folder listed in the path above.",
               t_continue, "FILE_ops", 1160);
  return 0;
}
