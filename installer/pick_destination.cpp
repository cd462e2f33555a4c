// The Pick Destination page: the parent folder and the install name give
// install_path; the MD5 scan and the totals run inside the frame for each
// new free folder; the disk-space check decides whether Install may start.
//
//   Page state
//   Names and folders
//   Disk space
//   The page
#include "installer/pick_destination.h"
#include "engine/install_job.h"

#include <cstdint>

#include "engine/checksum_task.h"
#include "engine/file_selection.h"
#include "graphics/OGL_scissor.h"
#include "installer/num_text.h"
#include "installer/server_check.h"
#include "installer/wizard.h"
#include "os/os_file.h"
#include "os/os_paths.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"
#include "ui/LANG_format.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/hl_pickers.h"
#include "ui/butn_field.h"
#include "ui/butn_popup.h"
#include "ui/hl_questions.h"

int install_running = 0;

// --- [Page state] ------------------------------------------------------------
namespace {
std::string g_desktop;
std::string g_parent;
std::string g_name;
std::string g_unreadable_disk;  // the folder whose failed disk query was logged
bool g_defaults_given = false;  // the first visit gave the default name
// A Cancel on entry kept the copy: the page says so, as Install does, until
// the user picks another destination.
bool g_tell_kept = false;
// The install path the scan and the totals stand for; "" when they stand
// for none. A folder refused and then freed (deleted outside the program,
// or its cancelled copy gone) is scanned anew before Install may start.
std::string g_scanned;
constexpr size_t name_limit = 255;  // a folder name's bytes
const std::string product_name = "Volarix 10";
}  // namespace

void pick_destination_reset() {
  g_desktop.clear();
  g_parent.clear();
  g_name.clear();
  g_unreadable_disk.clear();
  g_defaults_given = false;
  g_tell_kept = false;
  g_scanned.clear();
  install_running = 0;
  disk_space_source = nullptr;
}

// --- [Names and folders] -----------------------------------------------------
bool install_name_usable(const std::string& name) {
  size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  if (name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/') return false;
  return true;
}

bool path_taken(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return os_stat(p, true).exists;
}

// --- [Disk space] ------------------------------------------------------------
int (*disk_space_source)(const std::string& folder, uint64_t& free_bytes, uint64_t& total_bytes) = nullptr;

int disk_space_query(const std::string& path, uint64_t& total, uint64_t& free_bytes) {
  // The install folder does not exist yet: ask about the nearest folder above
  // it that does.
  const std::string folder = FILE_nearest_folder(path);
  if (folder.empty()) return -1;
  return (disk_space_source ? disk_space_source : os_free_space)(folder, free_bytes, total);
}

int check_disk_space(const std::string& enough_text, const std::string& too_little_text) {
  uint64_t total = 0, free_bytes = 0;
  if (disk_space_query(install_path, total, free_bytes) != 0) {
    // Asked every frame: one line per folder, until a query works again.
    if (install_path != g_unreadable_disk) {
      log_stream << "WARNING: could not read the free disk space for " << install_path << "; not checked\n";
      g_unreadable_disk = install_path;
    }
    return 1;
  }
  g_unreadable_disk.clear();
  // Sizes of the directory file are in KB of 1024 bytes: count alike.
  const float total_kb = static_cast<float>(total / 1024);
  const float free_kb = static_cast<float>(free_bytes / 1024);
  const float needed_kb = total_installed_kb;
  const bool fits = free_kb > needed_kb;
  std::string t, a, b, c, text;
  a = format_size_kb(total_kb);
  b = format_size_kb(free_kb);
  c = format_size_kb(needed_kb);
  LANG_translate(t,
                 "Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk space needed to "
                 "install: %3:required disk space%\n\n%4:status message%");
  LANG_format4(text, t, a, b, c, fits ? enough_text : too_little_text);
  // The free space changes while nobody touches the page: a look at rest
  // sees the new text and has the frame drawn again.
  OGL_note_content(text);
  OGL_draw_string(slot_field_text, 220.0f, 130.0f, text, 560.0f, 0, 0);
  return fits ? 1 : 0;
}

// --- [The page] --------------------------------------------------------------
int ask_cancel_install() {
  std::string q, b1, e1, b2, e2;
  LANG_translate(q,
                 "Are you sure you want to cancel the installation? This will delete the partially installed "
                 "copy of the Volarix 10 demo.");
  LANG_translate(b1, "Cancel");
  LANG_translate(e1, "the demo installation and delete partial installation.");
  LANG_translate(b2, "Continue");
  LANG_translate(e2, "the demo installation process.");
  return confirm_two_choices(q, b1, e1, b2, e2);
}

namespace {
// The copy a Cancel kept comes first: what follows (the folder exists, or
// its name is free while the rest stands hidden) is only half the story.
void tell_kept(std::string& text) {
  if (const std::string kept = g_tell_kept ? partial_install_kept_text() : ""; !kept.empty())
    text = kept + "\n\n" + text;
}
}  // namespace

int page_pick_destination(int just_entered, page_content* page) {
  bool changed = false;
  if (just_entered) {
    g_tell_kept = false;
    if (install_running) {
      // Only an explicit Cancel deletes: Continue, a close request or another
      // box leaves the copy and goes back to the install.
      if (ask_cancel_install() != 1) {
        page->next = page_install;
        return 1;
      }
      delete_partial_install();
      install_running = 0;
      g_tell_kept = true;
    }
    reset_download_state();
    get_os_dir(os_dir_desktop, g_desktop);
    // The home folder standing in for a missing desktop is no desktop to
    // point the user at.
    if (os_real_desktop_dir().empty()) g_desktop.clear();
    changed = true;
  }
  // Without a desktop or home folder the default stays empty; each entry
  // asks again, and the name the user typed meanwhile stays.
  if (g_parent.empty() && (just_entered || !g_defaults_given)) {
    get_os_dir(os_dir_default_apps, g_parent);
    // The default name is the same folder name in every language.
    if (!g_defaults_given) g_name = product_name + " Demo";
    g_defaults_given = true;
    changed = true;
  }
  std::string t;
  LANG_translate(t, "Pick Install Destination for %1:install%.");
  LANG_format1(page->title, t, directory_prefix);
  page->back = page_license;
  page->next = page_install;

  std::string change_label, name_label, prompt, select;
  LANG_translate(change_label, "Change Destination");
  LANG_translate(name_label, "Install Name:");
  const int w1 = static_cast<int>(OGL_string_width(change_label) + 21.0f);
  const int w2 = static_cast<int>(OGL_string_width(name_label));
  if (BTN_push(290.0f, 203.0f, static_cast<float>(w1), 0, 1, change_label, "-")) {
    LANG_translate(prompt, "Pick a folder to install the Volarix 10 demo into.");
    LANG_translate(select, "Select");
    std::string chosen = g_parent;
    if (os_file_dialog(pick_folder, prompt, select, 1, g_parent, chosen) && !chosen.empty()) {
      if (chosen.back() != '/') chosen += '/';
      g_parent = chosen;
      changed = true;
      g_tell_kept = false;
    }
  }
  const int field_x = static_cast<int>(static_cast<float>(w1) * 0.5f + 300.0f + 10.0f + static_cast<float>(w2));
  if (BTN_text_field(static_cast<float>(field_x), 200.0f, &g_name, static_cast<int>(name_limit), "-" + name_label,
                     static_cast<float>(760 - field_x), 0))
    changed = true, g_tell_kept = false;

  // A folder relative to wherever the program runs is no place to install.
  if (g_parent.empty() || g_parent[0] != '/') {
    install_path.clear();
    page->next = nullptr;
    LANG_translate(page->text,
                   "I cannot find a folder to install into. Please use Change Destination to pick one.");
    return 0;
  }
  if (!install_name_usable(g_name)) {
    install_path = g_parent;
    page->next = nullptr;
    LANG_translate(page->text, "Please pick a name for your Volarix 10 installation...");
    return 0;
  }
  if (changed) g_scanned.clear();
  install_path = g_parent + g_name + "/";
  // Nothing is installed inside a cancelled copy that is still going.
  if (const std::string going = partial_install_holding(install_path); !going.empty()) {
    g_scanned.clear();
    page->next = nullptr;
    LANG_translate(
        t,
        "The folder '%1:folder%' is still being deleted after the cancelled install.\n\nPlease wait, "
        "or change the install name or destination.");
    LANG_format1(page->text, t, going);
    tell_kept(page->text);
    return 0;
  }
  if (path_taken(install_path)) {
    g_scanned.clear();
    page->next = nullptr;
    LANG_translate(t,
                   "The folder '%1:install name%' already exists inside the folder '%2:parent folder%'.\n\nPlease "
                   "change the install name or destination.");
    LANG_format2(page->text, t, g_name, g_parent);
    tell_kept(page->text);
    return 0;
  }
  LANG_translate(t, "I will create the folder '%1:install name%' inside the folder '%2:parent folder%'.");
  LANG_format2(page->text, t, g_name, g_parent);
  if (g_parent == g_desktop) {
    std::string note;
    LANG_translate(t, "\n\n(The folder %1:install name% will appear on your desktop.)");
    LANG_format1(note, t, g_name);
    page->text += note;
  }
  tell_kept(page->text);
  if (g_scanned != install_path) {
    set_install_filters(1, 0);
    md5_scan_run(0);
    clear_tile_selection();
    compute_install_totals();
    g_scanned = install_path;
  }
  std::string enough, too_little;
  LANG_translate(enough, "You have enough free disk space to install the Volarix 10 demo at this location.");
  LANG_translate(too_little,
                 "You do not have enough free disk space to install the Volarix 10 demo at this location. You can "
                 "install to a different location, or save disk space by installing only some of the global "
                 "scenery.");
  if (!check_disk_space(enough, too_little)) page->next = nullptr;
  return 0;
}
