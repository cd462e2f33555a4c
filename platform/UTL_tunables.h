// Tunables: named number settings of the graphics and performance code,
// grouped by a kind number in one registry.
//
//   The record
//   The registry and its start-up
//   Lookups
//
// A record is built by the static initializer of the unit that owns the
// variable. Until UTL_tunables_init runs, records wait in a pending list that
// needs no construction of its own, so the order of static initializers
// between units does not matter.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// --- [The record] ------------------------------------------------------------
// The kinds the system's own settings are registered under.
enum : uint8_t {
  tunable_kind_framebuffer = 2,  // the framebuffer-object unit
  tunable_kind_rendering = 5,    // performance, shadow and rendering settings
};

class UTL_tunable {
 public:
  // Records a float variable owned elsewhere.
  UTL_tunable(float* target, const char* name, uint8_t kind);
  // Records a 32-bit integer variable owned elsewhere.
  UTL_tunable(int* target, const char* name, uint8_t kind);
  // Holds the variable itself, starting at start_value.
  UTL_tunable(const char* name, uint8_t kind, float start_value);
  // Leaves the registry alone: records live in static storage and the
  // registry may already be gone when they are destroyed at exit.
  ~UTL_tunable() = default;
  UTL_tunable(const UTL_tunable&) = delete;
  UTL_tunable& operator=(const UTL_tunable&) = delete;

  void add_to_registry();

  // The current value of the variable, whichever kind of storage it has.
  float get() const;
  void set(float v);
  bool is_int() const { return int_target != nullptr; }

  float own_value = 0.0f;
  uint8_t kind = 0;
  UTL_tunable* next = nullptr;
  float* float_target = nullptr;
  int* int_target = nullptr;
  const char* name = nullptr;

 private:
  void enlist();
};

// --- [The registry and its start-up] -----------------------------------------
// Kind -> records of that kind, ordered by address.
using UTL_tunable_registry = std::map<uint8_t, std::set<UTL_tunable*>>;

extern UTL_tunable_registry UTL_tunables_registry;

// Moves every pending record into the registry and makes later records go
// there at once. Called once by the start-up, on the main thread.
void UTL_tunables_init();
bool UTL_tunables_ready();
// Back to before UTL_tunables_init: an empty registry, records built from now
// on wait again. Records built after an earlier init are forgotten (tests).
void UTL_tunables_reset();

// --- [Lookups] ---------------------------------------------------------------
// The registered record of that name (any kind), or null.
UTL_tunable* UTL_tunables_find(const std::string& name);
// The registered records of one kind, ordered by name.
std::vector<UTL_tunable*> UTL_tunables_of_kind(uint8_t kind);
