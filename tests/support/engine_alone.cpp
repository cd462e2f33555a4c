// Proves the engine, platform and os link and run without the layers above
// them: every service falls back to its default.
#include <cstdio>
#include <string>

#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"

int main() {
  std::string out;
  LANG_translate(out, "Install Path:");
  hl_app_folder(out, false);
  if (out.empty() || out.back() != '/') return 1;
  if (MACIBM_shell_open("http://example.invalid/") != 0) return 1;
  if (get_graphics_services().threaded_avail() != 0) return 1;
  if (!GUI_find_resource("RESOURCE:DejaVuSans.ttf", nullptr)) return 1;
  install_path = "relative";  // refused: the plan says no without asking
  if (plan_install() != 0) return 1;
  std::puts("engine, platform and os link alone");
  return 0;
}
