// Remote commands. The globals are plain zero- and constant-initialised
// values, so items built by other units' static constructors always find
// them ready, whatever the order of initialization.
#include "platform/UTL_remote.h"

namespace {
UTL_remote_command* g_head = nullptr;
bool g_active = false;
int32_t g_serial = 1;
}  // namespace

UTL_remote_command::UTL_remote_command(const char* name_, void (*handler_)())
    : next(g_head), handler(handler_), name(name_), serial(g_serial++) {
  g_head = this;
  if (g_active) UTL_remote_command_activate(this);
}

void UTL_remote_commands_init() {
  g_active = true;
  for (UTL_remote_command* c = g_head; c; c = c->next) UTL_remote_command_activate(c);
}

void UTL_remote_command_activate(UTL_remote_command*) {}

UTL_remote_command* UTL_remote_command_head() { return g_head; }
bool UTL_remote_commands_active() { return g_active; }
int32_t UTL_remote_command_next_serial() { return g_serial; }
