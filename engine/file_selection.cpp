// File selection and install totals.
#include "engine/file_selection.h"

#include "engine/install_job.h"
#include "platform/FILE_globals.h"

// Both filters start at 1, so base files and tile files are wanted until set_install_filters says
// otherwise; file_selection_reset restores this.
int32_t install_base_files = 1;
int32_t install_scenery_files = 1;
int32_t tiles_selected[tile_cells] = {};

float total_download_kb = 0.0f;
float total_installed_kb = 0.0f;
int32_t files_to_fetch = 0;
int32_t files_to_delete = 0;

void set_install_filters(int32_t base_files, int32_t scenery_files) {
  install_base_files = base_files;
  install_scenery_files = scenery_files;
}

// A group or version out of range gives 0. A tile record needs install_scenery_files and any other
// record needs install_base_files. After that, its platform must be the chosen one or
// platform_all, and a record of platform 6 also passes when platform_lin is chosen.
int wants_file(size_t group, size_t version) {
  if (group >= install_groups.size() || version >= install_groups[group].size()) return 0;
  const file_record& r = install_groups[group][version];
  if (r.is_tile ? !install_scenery_files : !install_base_files) return 0;
  int chosen = install_job.chosen_platform;
  if (r.platform == chosen) return 1;
  if (r.platform == platform_all) return 1;
  if (r.platform == 6 && chosen == platform_lin) return 1;
  return 0;
}

namespace {
bool tile_chosen(const file_record& r) {
  if (!r.is_tile) return true;
  // Column 2, row 5 gives cell 2 * tile_rows + 5. A cell outside the table counts as not chosen
  // rather than failing.
  int cell = r.tile_column * tile_rows + r.tile_row;
  return cell >= 0 && cell < tile_cells && tiles_selected[cell] != 0;
}
}  // namespace

void compute_install_totals() {
  // Every total starts from zero, so each call counts everything again instead of adding to the
  // last count.
  total_download_kb = 0.0f;
  total_installed_kb = 0.0f;
  files_to_fetch = 0;
  files_to_delete = 0;
  for (size_t g = 0; g < install_groups.size(); ++g) {
    // Only the last record of each group is judged, and empty groups are skipped so that size() -
    // 1 cannot wrap.
    if (install_groups[g].empty()) continue;
    size_t last = install_groups[g].size() - 1;
    const file_record& r = install_groups[g][last];
    bool gone = r.sig_want == "GONE";
    bool wanted = wants_file(g, last) != 0;
    if (!gone && !r.current && wanted && tile_chosen(r)) {
      total_download_kb += r.kb_download;
      total_installed_kb += r.kb_installed;
      files_to_fetch += 1;
    }
    // One file is one deletion, also when it is both gone and an unchosen tile.
    if (r.current && wanted && (gone || (r.is_tile && !tile_chosen(r)))) files_to_delete += 1;
  }
}

void clear_tile_selection() {
  for (int32_t& cell : tiles_selected) cell = 0;
}

std::string archive_suffix(size_t group) {
  // An empty or out-of-range group gets ".zip" as well.
  if (group < install_groups.size() && !install_groups[group].empty() &&
      install_groups[group].back().path.find("Global Scenery") != std::string::npos) {
    return std::string();
  }
  return ".zip";
}

void file_selection_reset() {
  set_install_filters(1, 1);
  clear_tile_selection();
  total_download_kb = 0.0f;
  total_installed_kb = 0.0f;
  files_to_fetch = 0;
  files_to_delete = 0;
}
