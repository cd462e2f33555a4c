// The record of what this run wrote, under its own lock.
#include "engine/install_written.h"

#include <mutex>
#include <string_view>

namespace {
// Guards g_trees. Every function below that touches g_trees takes it; written_holds reads only a
// tree that take_written has already moved out.
std::mutex g_lock;
std::map<std::string, written_tree> g_trees;  // by install folder

// Calls step(name) for each name of rel; stops at the first that gives false.
template <typename F>
void each_name(std::string_view rel, F step) {
  // Empty names are skipped, so leading, doubled or trailing slashes change nothing: "a//b/" gives
  // "a" then "b". A false from step ends the walk early.
  for (size_t pos = 0; pos < rel.size();) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    if (slash > pos && !step(std::string(rel.substr(pos, slash - pos)))) return;
    pos = slash + 1;
  }
}

// The item at rel, SIZE_MAX when there is none.
size_t find_item(const written_tree& t, std::string_view rel) {
  size_t at = 0;
  // Starts at item 0, the install folder, so an empty rel finds the folder itself. Each name is
  // looked up under the item found so far, and the first miss gives SIZE_MAX.
  each_name(rel, [&](std::string name) {
    const auto found = t.below.find({at, std::move(name)});
    at = found == t.below.end() ? SIZE_MAX : found->second;
    return at != SIZE_MAX;
  });
  return at;
}

// The item at rel, made with the folders on the way.
written_tree::item& make_item(written_tree& t, std::string_view rel) {
  size_t at = 0;
  each_name(rel, [&](std::string name) {
    // A new key gets the next index, and items grows only when the key was new, so every value in
    // below indexes an item. Folders made on the way keep noted false.
    const auto [it, fresh] = t.below.try_emplace({at, std::move(name)}, t.items.size());
    if (fresh) t.items.emplace_back();
    at = it->second;
    return true;
  });
  return t.items[at];
}
}  // namespace

void note_install_folder(const std::string& folder, const os_stat_info& at) {
  if (!at.exists) return;
  std::lock_guard hold(g_lock);
  // Assigning a fresh tree drops any earlier record for the same folder, so noting it again starts
  // over.
  written_tree& t = g_trees[folder] = written_tree();
  t.items[0] = {at.device, at.inode, true};
}

void note_written(const std::string& path, const os_stat_info& at) {
  if (!at.exists) return;
  std::lock_guard hold(g_lock);
  // The deepest install folder holding it: one may lie inside another.
  auto best = g_trees.end();
  // The strict size test leaves out the folder itself. With trees "/a/" and "/a/b/", the path
  // "/a/b/c" goes to "/a/b/" as "c".
  for (auto it = g_trees.begin(); it != g_trees.end(); ++it)
    if (path.size() > it->first.size() && path.starts_with(it->first) &&
        (best == g_trees.end() || it->first.size() > best->first.size()))
      best = it;
  if (best == g_trees.end()) return;
  make_item(best->second, std::string_view(path).substr(best->first.size())) = {at.device, at.inode, true};
}

void note_written(const std::string& path) { note_written(path, os_stat(path, true)); }

size_t note_written_in(const std::string& folder, size_t in, const std::string& name, const os_stat_info& at,
                       bool noted) {
  std::lock_guard hold(g_lock);
  const auto tree = g_trees.find(folder);
  // in must be an item that already exists in this tree.
  if (tree == g_trees.end() || in >= tree->second.items.size()) return SIZE_MAX;
  written_tree& t = tree->second;
  const auto [it, fresh] = t.below.try_emplace({in, name}, t.items.size());
  if (fresh) t.items.emplace_back();
  // With noted false, an existing item keeps what it had, so walking through a folder never clears
  // a folder written earlier.
  if (noted && at.exists) t.items[it->second] = {at.device, at.inode, true};
  return it->second;
}

written_tree take_written(const std::string& folder) {
  std::lock_guard hold(g_lock);
  auto it = g_trees.find(folder);
  if (it == g_trees.end()) return {};
  // Moved out under the lock, so the caller reads it without holding the lock.
  written_tree t = std::move(it->second);
  g_trees.erase(it);
  return t;
}

bool written_holds(const written_tree& tree, const std::string& rel, const os_stat_info& at) {
  const size_t i = find_item(tree, rel);
  if (i == SIZE_MAX || !at.exists) return false;
  const written_tree::item& w = tree.items[i];
  // The item must be noted, and device and inode must match. A path that now holds another file is
  // not held.
  return w.noted && w.device == at.device && w.inode == at.inode;
}

void install_written_reset() {
  std::lock_guard hold(g_lock);
  g_trees.clear();
}
