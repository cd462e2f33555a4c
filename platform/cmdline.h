// Command-line options: one store filled once at start-up, read anywhere.
//
//   Option store and queries
//   Start-up passes
//   Joining argv  into one command line
#pragma once
#include <map>
#include <string>
#include <vector>

// --- [Option store and queries] ----------------------------------------------
// Name as typed up to the first '=' or blank (dashes kept) -> value ("" when
// none). Written only by cmdline_parse on the main thread before any worker
// exists; read without a lock afterwards.
extern std::map<std::string, std::string> cmdline_options;

bool cmdline_has_option(const std::string& name);
// The value, or "" when the option was not given.
std::string cmdline_get_option(const std::string& name);

// --- [Start-up passes] -------------------------------------------------------
// Parses the command line after the program name, logs every option, then
// runs cmdline_info_options (which may end the process with status 0).
void cmdline_parse(const char* command_line);
// Handles "--cmnds", "--version", "-h" and "--help": prints to standard
// output and exits with status 0; returns when none of them was given.
void cmdline_info_options();
// What cmdline_info_options would print; false when it would return.
bool cmdline_info_text(std::string& out);
// Hands the name after "--dref:" of every such option to the dataref setter.
void cmdline_apply_drefs();
// The dataref setter; there are no datarefs here, so it does nothing.
extern void (*cmdline_dref_setter)(const std::string& name);

// --- [Joining argv] ----------------------------------------------------------
// Joins the arguments after the program name with single blanks so that the
// tokenizer above reads them back: a value holding a blank is quoted after
// its '=' ('--install_name="My Sim"'), and so is a value holding a double
// quote, each quote doubled. An argument with a blank outside a value cannot
// be written that way and is left out; each such argument adds one warning
// line (also written to standard error).
std::string cmdline_join_argv(int argc, const char* const* argv, std::vector<std::string>* warnings = nullptr);
