// Which files of the directory file belong to this installation, and the
// totals of what is left to do after a scan.
#pragma once
#include <cstdint>
#include <string>

#include "engine/directory_file.h"

enum { platform_all = 0, platform_apl = 1, platform_ibm = 2, platform_lin = 3 };

extern int32_t install_base_files;     // files that are not scenery tiles are wanted
extern int32_t install_scenery_files;  // scenery tile files are wanted
extern int32_t tiles_selected[tile_cells];  // index column * 18 + row

extern float total_download_kb;
extern float total_installed_kb;
extern int32_t files_to_fetch;
extern int32_t files_to_delete;

void set_install_filters(int32_t base_files, int32_t scenery_files);
// 1 when record v of group g belongs to the installation. Safe on the scan's
// worker threads: it only reads.
int wants_file(size_t group, size_t version);
void compute_install_totals();
void clear_tile_selection();
// Every filter, selection and total as at start (tests).
void file_selection_reset();
// ".zip", or nothing for a path under "Global Scenery".
std::string archive_suffix(size_t group);
