// The per-user list of folders the installer has put a copy into
// ("volarix_install_10.txt" in the local application data folder), so that
// Welcome can warn a user who already has one.
#pragma once
#include <string>
#include <vector>

// The listed folders that still exist, in file order, duplicates kept.
extern std::vector<std::string> registered_installs;

// Reads the list again (missing file: empty list; one that cannot be read
// too, for Welcome's warning).
void read_registered_installs();
// The list as it stands now, read as read_registered_installs reads it,
// leaving registered_installs as it was.
std::vector<std::string> listed_installs();
// The same, telling "no list" (missing: truly empty, unreadable false) from
// a list that stands and cannot be read (unreadable, with why: a folder or
// something else at its name, a link to what is not the user's plain file,
// permission denied on it or its folder, a read error); folders is then
// empty. What cannot be read is never taken as empty where it matters.
struct installs_list {
  std::vector<std::string> folders;
  bool unreadable = false;
  std::string why;
};
installs_list read_installs_list();
// What tells this state of the list from another (where it is, which file,
// its size and modification time), so that a long list is read again only
// once it changed; "" when no state can be told apart: none stands, or it
// changed so lately that a change within the same tick would leave all
// of these as they were.
std::string installs_list_stamp();
// Appends install_path (folder) unless it is listed already. True when the
// folder is on the list afterwards.
void register_install_folder();
bool register_folder(const std::string& folder);
// Takes every line naming folder off the list, when the list can be
// rewritten one installer at a time; else it stays (a folder that is gone
// is not read back).
void unregister_folder(const std::string& folder);
