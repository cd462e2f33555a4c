// Tunables registry.
//
//   Pending list and ready flag
//   The record
//   Start-up and lookups
#include "platform/UTL_tunables.h"

#include <algorithm>
#include <cstring>

// --- [Pending list and ready flag] -------------------------------------------
// Constant-initialised, so records of units initialised before this one
// find them valid.
namespace {
// Head of the records built before UTL_tunables_init; each new record is pushed on the front, so
// the list runs from the newest record to the oldest.
constinit UTL_tunable* pending_head = nullptr;
// Chooses in enlist whether a new record joins the registry at once or waits on the pending list.
constinit bool registry_ready = false;
}  // namespace

UTL_tunable_registry UTL_tunables_registry;

// --- [The record] ------------------------------------------------------------
UTL_tunable::UTL_tunable(float* target, const char* name_, uint8_t kind_)
    : kind(kind_), float_target(target), name(name_) {
  enlist();
}

UTL_tunable::UTL_tunable(int* target, const char* name_, uint8_t kind_)
    : kind(kind_), int_target(target), name(name_) {
  enlist();
}

UTL_tunable::UTL_tunable(const char* name_, uint8_t kind_, float start_value)
    : own_value(start_value), kind(kind_), float_target(&own_value), name(name_) {
  enlist();
}

// Before init the record is only linked, with no allocation and no use of the registry map, which
// may not be constructed yet.
void UTL_tunable::enlist() {
  if (registry_ready) {
    add_to_registry();
  } else {
    next = pending_head;
    pending_head = this;
  }
}

void UTL_tunable::add_to_registry() { UTL_tunables_registry[kind].insert(this); }

// A target pointer wins over own_value; the third constructor points float_target at own_value, so
// that record is read through the pointer too.
float UTL_tunable::get() const {
  if (float_target) return *float_target;
  if (int_target) return static_cast<float>(*int_target);
  return own_value;
}

// Writing an int target truncates toward zero, so set(2.7f) stores 2 and get() then gives 2.0f.
void UTL_tunable::set(float v) {
  if (float_target) *float_target = v;
  else if (int_target) *int_target = static_cast<int>(v);
  else own_value = v;
}

// --- [Start-up and lookups] --------------------------------------------------
void UTL_tunables_init() {
  // The list is left as it is: nothing walks it again.
  for (UTL_tunable* t = pending_head; t; t = t->next) t->add_to_registry();
  // From here on enlist inserts new records straight into the registry.
  registry_ready = true;
}

// The pending list is not cleared, so the next init inserts those records again. Records built
// after the earlier init never joined that list and are lost.
void UTL_tunables_reset() {
  UTL_tunables_registry.clear();
  registry_ready = false;
}

bool UTL_tunables_ready() { return registry_ready; }

// Kinds are visited in ascending order and records by address, so with a duplicate name the record
// under the lowest kind is returned.
UTL_tunable* UTL_tunables_find(const std::string& name) {
  for (auto& [kind, records] : UTL_tunables_registry) {
    for (UTL_tunable* t : records) {
      if (t->name && name == t->name) return t;
    }
  }
  return nullptr;
}

std::vector<UTL_tunable*> UTL_tunables_of_kind(uint8_t kind) {
  std::vector<UTL_tunable*> out;
  auto it = UTL_tunables_registry.find(kind);
  if (it == UTL_tunables_registry.end()) return out;
  out.assign(it->second.begin(), it->second.end());
  std::sort(out.begin(), out.end(), [](const UTL_tunable* a, const UTL_tunable* b) {
    // A null name sorts as "", ahead of every named record.
    return std::strcmp(a->name ? a->name : "", b->name ? b->name : "") < 0;
  });
  return out;
}
