// Start-up and quit of the framework: the start-up in its fixed order (crash
// filter, log and system report, command line, threads, window, capability
// probe, textures, interface picture and colour slots, boxes, language), the
// start-up progress screen, the display mode, loader contexts for worker
// threads, and the quit routine.
//
//   Start-up
//   Progress screen, display mode, loader context
//   Quit
//   Pieces  the start-up is built from (tests call them)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// --- [Start-up] --------------------------------------------------------------
void hl_init_app(int argc, const char** command_line);
// Installs the shell's services (alert, quit, progress, loader context,
// program folder, resources, translation) into the services record.
void hl_install_services();
// The product name the banner and log carry.
extern const char hl_product_name[];

// --- [Progress screen, display mode, loader context] -------------------------
void hl_progress(const char* message, float* fraction);
// The fraction shown for a call; without a fraction the call counter gives
// it (and moves on).
float hl_progress_fraction(const float* fraction);
extern int hl_progress_calls;
void hl_display_mode(int enter);
// On a worker thread: takes a prepared context sharing window 0's lists;
// 0 and a log line naming the failed step when there is none.
int hl_loader_context();
// That line for a failed os_loader_step and its error number.
std::string hl_loader_failure_line(int step, int error);
// On the main thread before the workers start: one context per worker when
// threaded OpenGL is on. Returns how many stand ready.
int hl_prepare_loader_contexts();
// Seeds the standard generator from the performance counter; returns the
// counter in microseconds it was seeded from.
uint64_t hl_seed_random();
// The platform's start-up hook: nothing to do on this one.
void hl_platform_hook();

// --- [Quit] ------------------------------------------------------------------
void hl_quit(int save_and_stop);

// --- [Pieces] ----------------------------------------------------------------
// The banner, as the log starts with it.
std::string hl_banner_text();
// The system report from uname, /proc/cpuinfo and sysconf; cpuinfo_text is
// the contents of /proc/cpuinfo (tests give their own).
std::string hl_system_report(const std::string& cpuinfo_text, const std::string& folder, int case_sensitive);
// Colour slots read from the decoded interface picture (rows bottom-up,
// 512 x 512 RGBA); false when the picture is not 512 x 512.
bool hl_set_colour_slots(const unsigned char* pixels, int width, int height);
// The language check: the index when usable, the only row when there is
// one, else -1.
int hl_check_language(int index, const std::vector<int>& available);
