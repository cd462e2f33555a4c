// Remote commands: named actions a unit offers to the outside, registered
// during static initialization into one global list that the start-up
// activates once. Activation makes nothing available in this system, so no
// handler is reached through the list.
#pragma once
#include <cstdint>

struct UTL_remote_command {
  // Takes the next serial and joins the list at its head; once the list is
  // active the item is activated at once.
  UTL_remote_command(const char* name, void (*handler)());
  ~UTL_remote_command() {}  // the item stays listed until the process ends
  UTL_remote_command(const UTL_remote_command&) = delete;
  UTL_remote_command& operator=(const UTL_remote_command&) = delete;

  UTL_remote_command* next;
  void (*handler)();
  const char* name;
  int32_t serial;
};

// Sets the active flag and activates every item from the head on; called
// once by the start-up after the tunables registry.
void UTL_remote_commands_init();
// Does nothing in this system.
void UTL_remote_command_activate(UTL_remote_command* item);

// The list head (newest item first), the active flag and the next serial.
UTL_remote_command* UTL_remote_command_head();
bool UTL_remote_commands_active();
int32_t UTL_remote_command_next_serial();
