// The alert routine: a native message box before the interface is up (or
// for an alert raised inside another), afterwards a modal OpenGL page in box
// 994; the language chooser; the test-run log; the endings of the fatal
// codes. Installed as the shell's alert service; everybody calls it through
// MACIBM_alert (platform/services.h).
//
//   State
//   The routine  and its pieces  (and the room a line has)
#pragma once
#include <string>

// --- [State] -----------------------------------------------------------------
// 1 once the interface picture, colour slots, menu bar and first box stand.
extern int gl_interface_up;
// 1 while an alert runs on the main thread.
extern int alert_in_progress;

// --- [The routine] -----------------------------------------------------------
void hl_alert(int choice, const std::string& line1, const std::string& line2, const std::string& line3,
              const std::string& line4, int code, const char* source_file, int source_line);
// "(" + the file name without folders + ":" + the line + ")", whole.
std::string hl_alert_location(const char* source_file, int source_line);
// The native message box text: the four lines separated by blank lines.
std::string hl_alert_box_text(const std::string& l1, const std::string& l2, const std::string& l3,
                              const std::string& l4);
// Shows the native message box: zenity, else kdialog, as a child process
// (argv only); standard error without a display or either program.
void hl_native_message_box(const std::string& text, const std::string& title);
char MACIBM_digit_char(int digit);
// Whether a line keeps to its rows on the alert page (the shell's
// alert_fits). Off the main thread, where nothing measures, 1: the page
// fits the line when it shows it.
int hl_alert_fits(const std::string& line);
// The line as the page shows it: whole when it keeps to its rows, else with
// its middle cut out ("…"), so that its start and its end still show.
std::string hl_alert_fitted(const std::string& line);

// Ends the process: runs hl_before_exit, flushes the log and leaves by
// _exit, so that static destructors never race worker threads still running.
[[noreturn]] void hl_exit_now(int status);
// What must still go before a fatal or internal-error exit (the entry's
// private download folder); null: nothing.
extern void (*hl_before_exit)();
