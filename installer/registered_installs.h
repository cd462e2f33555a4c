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
// The list as it stands now, read as read_registered_installs reads it,
// leaving registered_installs as it was.
std::vector<std::string> listed_installs();
// Appends install_path (folder) unless it is listed already.
void register_install_folder();
void register_folder(const std::string& folder);
// Takes every line naming folder off the list, when the list can be
// rewritten one installer at a time; else it stays (a folder that is gone
// is not read back).
void unregister_folder(const std::string& folder);
