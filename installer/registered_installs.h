// The per-user list of folders the installer has put a copy into
// ("volarix_install_10.txt" in the local application data folder), so that
// Welcome can warn a user who already has one.
#pragma once
#include <string>
#include <vector>

// The listed folders that still exist, in file order, duplicates kept.
extern std::vector<std::string> registered_installs;

// Reads the list again (missing file: empty list).
void read_registered_installs();
// Appends install_path unless it is listed already.
void register_install_folder();
