// Command-line options.
//
//   Option store and queries
//   Tokenizer
//   Information options and usage text
//   The "--dref:" pass
//   Joining argv
#include "platform/cmdline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/cmnd_registry.h"
#include "platform/FILE_globals.h"

// --- [Option store and queries] ----------------------------------------------
std::map<std::string, std::string> cmdline_options;

// Any given option counts, even one with an empty value such as "--no_sound".
bool cmdline_has_option(const std::string& name) { return cmdline_options.count(name) != 0; }

// An option given as "--lang=" and an absent option both give "".
std::string cmdline_get_option(const std::string& name) {
  auto it = cmdline_options.find(name);
  return it == cmdline_options.end() ? std::string() : it->second;
}

// --- [Tokenizer] -------------------------------------------------------------
namespace {
// Tab, LF, VT, FF, CR and space; bytes of 128 and more are never blank.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// An empty name, as from "=x" or trailing blanks, is dropped and not logged.
void store_option(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  auto it = cmdline_options.find(name);
  // A repeated option keeps its last value: "--lang=de --lang=fr" leaves "fr" and logs one
  // warning.
  if (it != cmdline_options.end()) {
    log_stream << "WARNING: command line option " << name << "=" << value << "used twice.\n";
    it->second = value;
  } else {
    cmdline_options.emplace(name, value);
  }
  log_stream << "     '" << name << "'";
  if (!value.empty()) log_stream << "='" << value << "'";
  log_stream << "\n";
}
}  // namespace

// A null command line is read as an empty one, so only the information options are checked.
void cmdline_parse(const char* command_line) {
  const char* p = command_line ? command_line : "";
  while (*p) {
    while (is_blank(*p)) ++p;
    const char* name_start = p;
    while (*p && *p != '=' && !is_blank(*p)) ++p;
    std::string name(name_start, p);
    std::string value;
    bool ended = false;
    // An option without '=' keeps the empty value.
    if (*p == '=') {
      ++p;
      if (*p == '"') {
        // Inside quotes a doubled quote stands for one quote character.
        ++p;
        // The loop stops at a quote that is not followed by another quote. For "a""b" the first
        // quote is skipped and the second is kept, giving a"b.
        while (*p && !(*p == '"' && p[1] != '"')) {
          if (*p == '"') ++p;
          value += *p++;
        }
        // Once the value runs to the end of the line, nothing is left to parse, so the loop ends
        // after storing it.
        if (*p == '"') ++p;
        else ended = true;  // no closing quote: the value took the rest
      } else {
        const char* v = p;
        while (*p && !is_blank(*p)) ++p;
        value.assign(v, p);
      }
    }
    store_option(name, value);
    if (ended) break;
  }
  // Runs only after every option has been stored and logged, so "--help" anywhere on the line is
  // seen.
  cmdline_info_options();
}

// --- [Information options and usage text] ------------------------------------
namespace {
const char usage_text[] =
    "Usage: Volarix [options...]\n"
    "\n"
    "Volarix can be started with command-line flags in the form of --flag or\n"
    "--flag=value. The frame-rate test at the end is only for the simulator itself.\n"
    "\n"
    "--help\n"
    "-h\n"
    "Prints this message listing all command-line options, then quits.\n"
    "--no_sound\n"
    "Runs without starting the sound system.\n"
    "--missing_strings\n"
    "Writes every text that has no translation in the current language to the log.\n"
    "--lang=<lang code>\n"
    "Starts in the language with this two-letter code instead of the language\n"
    "of the operating system.\n"
    "--allow_rosetta\n"
    "Allows the program to run under a processor emulation layer.\n"
    "\n"
    "OPTIONS TO AUTO-CONFIGURE VOLARIX\n"
    "--pref:<key>=<value>\n"
    "This command line option can be used more than one time, and sets an individual preference\n"
    "to the overloaded value specified on the command line.\n"
    "--dref:<ref>=<value>\n"
    "This command line option can be used more than one time, and sets an individual dataref\n"
    "to the value specified on the command line once start-up has finished.\n"
    "\n"
    "OPTIONS TO DISABLE HARDWARE ACCELERATION\n"
    "Each of these options costs frame rate, but can work around a fault in a\n"
    "graphics driver. Try them one at a time when the program does not start,\n"
    "crashes or draws wrongly on your hardware.\n"
    "--no_vbos\n"
    "Does not keep geometry in vertex buffer objects.\n"
    "--no_fbos\n"
    "Does not render into framebuffer objects.\n"
    "--no_pbos\n"
    "Does not move pixels through pixel buffer objects.\n"
    "--no_sprites\n"
    "Does not draw point sprites.\n"
    "--no_pixel_counters\n"
    "Does not use occlusion queries to count pixels.\n"
    "--no_aniso_filtering\n"
    "Does not use anisotropic texture filtering.\n"
    "--no_hw_mipmap\n"
    "Builds texture mipmaps in software instead of on the graphics card.\n"
    "--no_fshaders\n"
    "Does not use fragment programs.\n"
    "--no_vshaders\n"
    "Does not use vertex programs.\n"
    "--no_glsl\n"
    "Does not use the OpenGL shading language at all.\n"
    "--limited_glsl\n"
    "Uses only the simplest shaders of the OpenGL shading language.\n"
    "--unlimited_glsl\n"
    "Uses every shader of the OpenGL shading language, even on cards\n"
    "that are known to have trouble with some of them.\n"
    "--no_threaded_ogl\n"
    "Does not load textures on background threads.\n"
    "\n"
    "OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION\n"
    "These options switch on features that are turned off for your graphics\n"
    "card or driver because they are known to fail on it. They may make the\n"
    "program faster, draw wrongly or crash; if they do, start the program\n"
    "again without them.\n"
    "--use_vbos\n"
    "Keeps geometry in vertex buffer objects even where they are turned off.\n"
    "--use_sprites\n"
    "Draws point sprites even where they are turned off.\n"
    "--use_fshaders\n"
    "Uses fragment programs even where they are turned off.\n"
    "--use_vshaders\n"
    "Uses vertex programs even where they are turned off.\n"
    "--use_glsl\n"
    "Uses the OpenGL shading language even where it is turned off.\n"
    "--use_fbos\n"
    "Renders into framebuffer objects even where they are turned off.\n"
    "--force_run\n"
    "Starts even when the graphics card does not meet the minimum requirements.\n"
    "\n"
    "FRAMERATE TEST\n"
    "--fps_test=n\n"
    "Runs frame-rate test number n, writes the result to the log and quits.\n"
    "--require_fps=n\n"
    "Makes the frame-rate test fail when the frame rate stays below n.\n"
    "--qa_script=<file>\n"
    "Runs the test script in the given file, then quits.\n";
}  // namespace

// Checks run in this order: "--cmnds", then "--version", then "-h" or "--help". Only the first
// option found is answered.
bool cmdline_info_text(std::string& out) {
  out.clear();
  if (cmdline_has_option("--cmnds")) {
    const std::string what = cmdline_get_option("--cmnds");
    const cmnd_registry& reg = cmnd_get_registry();
    // "--cmnds=all" lists every command as its path padded to 50 columns, a blank, then its
    // description.
    if (what == "all") {
      for (int i = 0; i < reg.count(); ++i) {
        std::string path, desc;
        cmnd_get_path(path, i);
        cmnd_get_desc(desc, i);
        if (path.size() < 50) path.append(50 - path.size(), ' ');  // "%-50s %s\n"
        out += path + " " + desc + "\n";
      }
    } else {
      // Any other value is taken as a path prefix. For example, "sim/" lists the sorted next
      // components under it, such as "general/", "none/" and "operation/".
      std::vector<std::string> kids;
      cmnd_children(what, kids);
      std::sort(kids.begin(), kids.end());
      for (const std::string& k : kids) out += k + "\n";
    }
    return true;
  }
  if (cmdline_has_option("--version")) {
    out = "Volarix Web Demo Installer 3.02r2\n";
    return true;
  }
  if (cmdline_has_option("-h") || cmdline_has_option("--help")) {
    out = usage_text;
    return true;
  }
  return false;
}

// The text goes to stdout and is flushed before exit(0), so nothing is lost when the process ends.
void cmdline_info_options() {
  std::string text;
  if (!cmdline_info_text(text)) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

// --- [The "--dref:" pass] ----------------------------------------------------
namespace {
// The default setter, so cmdline_apply_drefs can call through the pointer without a null check.
void dref_setter_none(const std::string&) {}
}  // namespace

void (*cmdline_dref_setter)(const std::string& name) = dref_setter_none;

void cmdline_apply_drefs() {
  static const std::string prefix = "--dref:";
  for (const auto& [name, value] : cmdline_options) {
    // The key must be longer than the prefix, so a bare "--dref:" is skipped. "--dref:a/b=1" is
    // stored under the key "--dref:a/b", and the setter receives "a/b".
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      cmdline_dref_setter(name.substr(prefix.size()));
  }
}

// --- [Joining argv] ----------------------------------------------------------
std::string cmdline_join_argv(int argc, const char* const* argv, std::vector<std::string>* warnings) {
  std::string line;
  // Index 0 is the program name, so joining starts at index 1. Null and empty arguments add
  // nothing.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.empty()) continue;
    const size_t eq = arg.find('=');
    // The name runs up to the first '=', or is the whole argument when there is none, so a blank
    // anywhere in an argument without '=' also drops it.
    const std::string name = arg.substr(0, eq);
    const bool name_blank = std::any_of(name.begin(), name.end(), is_blank);
    const char* why = nullptr;
    if (name_blank) why = "it holds a blank outside an option value";
    if (why) {
      std::string w = "WARNING: command line argument left out, " + std::string(why) + ": " + arg;
      std::fprintf(stderr, "%s\n", w.c_str());
      if (warnings) warnings->push_back(w);
      continue;
    }
    // A single blank separates options, matching what the tokenizer skips between them.
    if (!line.empty()) line += ' ';
    if (eq != std::string::npos) {
      const std::string value = arg.substr(eq + 1);
      // A value is quoted when it holds a blank or a quote, and each quote inside is doubled. For
      // example, a"b becomes "a""b", which cmdline_parse reads back as a"b.
      const bool quote =
          std::any_of(value.begin(), value.end(), [](char c) { return is_blank(c) || c == '"'; });
      std::string written;
      for (char c : value) written += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += name + "=" + (quote ? "\"" + written + "\"" : value);
    } else {
      line += arg;
    }
  }
  return line;
}
