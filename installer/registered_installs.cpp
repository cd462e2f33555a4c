#include "installer/registered_installs.h"
#include "engine/install_job.h"

#include <fstream>

#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"

std::vector<std::string> registered_installs;

namespace {

const char* const list_name = "volarix_install_10.txt";

// The list file, or "" (with the log line) when there is no data folder.
std::string list_path() {
  std::string folder;
  get_os_dir(os_dir_prefs, folder);
  if (folder.empty()) {
    log_stream << "WARNING: registration of this v-system folder failed!\n";
    return "";
  }
  return folder + list_name;
}

// One whole line, however long, cut at its first NUL or CR.
bool read_entry(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  size_t cut = line.find_first_of(std::string("\0\r", 2));
  if (cut != std::string::npos) line.erase(cut);
  return true;
}

}  // namespace

void read_registered_installs() {
  registered_installs.clear();
  const std::string path = list_path();
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string line;
  while (read_entry(in, line))
    if (FILE_is_dir(line)) registered_installs.push_back(line);
}

void register_install_folder() {
  const std::string path = list_path();
  if (path.empty()) return;
  {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && read_entry(in, line))
      if (line == install_path) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (out) out << install_path << "\n";
  out.flush();
  if (!out) log_stream << "WARNING: could not append registration file: " << path << "\n";
}
