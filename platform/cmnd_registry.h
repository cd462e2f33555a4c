// Command registry: the built-in commands, known by index from static
// initialization on.
//
//   Built-in table
//   Registry and queries
#pragma once
#include <string>
#include <vector>

// --- [Built-in table] --------------------------------------------------------
struct cmnd_builtin_row {
  const char* id;
  const char* path;
  const char* desc;
  int type;
  int key;    // key code of the key-name table, 0 = none
  int flags;  // vlrm_ShiftFlag 1, vlrm_ControlFlag 4
};

constexpr int cmnd_builtin_count = 28;
extern const cmnd_builtin_row cmnd_builtin_table[cmnd_builtin_count];

// --- [Registry and queries] --------------------------------------------------
// Four parallel lists in table order; index = row number. Index 0 is the
// do-nothing command and the answer for unknown paths.
class cmnd_registry {
 public:
  cmnd_registry();
  ~cmnd_registry();
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  std::vector<std::string> descs;
  std::vector<int> types;
  int count() const { return static_cast<int>(paths.size()); }
};

// Filled before main; read-only afterwards, so no lock.
cmnd_registry& cmnd_get_registry();

// Index of the first command whose path equals the text exactly; 0 if none.
int cmnd_find(const std::string& path);
// Distinct next components under a prefix, in order of first appearance;
// a component keeps its trailing '/'.
void cmnd_children(const std::string& prefix, std::vector<std::string>& out);
// Path and description of a command (callers pass index < count).
void cmnd_get_path(std::string& out, int index);
void cmnd_get_desc(std::string& out, int index);
