// Services the lower layers ask of the layers above them, reached through
// records of function pointers that the owner installs: the program's
// start-up installs the shell's and graphics installs its own; the test
// support installs recording ones. A member left null keeps its safe
// default, which logs the call and gives the neutral answer, so platform,
// engine and os link and run alone.
//
//   Shared records  (the alert codes, the worker-thread alert)
//   The shell's services  and their call names
//   Graphics' answers  to the thread layer and the preferences
//   Data every layer reads  (the quit flag, the frame clock)
#pragma once
#include <string>
#include <vector>

// --- [Shared records] --------------------------------------------------------
enum { t_choose_lang = 0, t_continue = 1, t_quit = 2, t_crash = 3 };

// An alert raised on a worker thread, carried to the main thread.
class exce_class {
 public:
  exce_class(const std::string& l1, const std::string& l2, const std::string& l3,
             const std::string& l4, const char* file, int line, int code_)
      : line1(l1), line2(l2), line3(l3), line4(l4), source_file(file ? file : ""),
        source_line(line), code(code_) {}
  exce_class(const exce_class&) = default;
  virtual ~exce_class() = default;
  // Shows the alert on the calling (main) thread.
  void report();
  void set_crash() { code = t_crash; }

  std::string line1, line2, line3, line4;
  std::string source_file;  // a copy: the raiser's text may be gone
  int source_line;
  int code;
};

// --- [The shell's services] --------------------------------------------------
struct shell_services {
  // The alert routine: code 1 reports and returns, 2 is fatal, 3 an
  // internal error; 2 and 3 never return. Default: log the lines; for 2 and
  // 3 flush the log and _exit(1).
  void (*alert)(int choice, const std::string& l1, const std::string& l2, const std::string& l3,
                const std::string& l4, int code, const char* file, int line) = nullptr;
  // The quit routine. Default: log and return.
  void (*quit)(int save_and_stop) = nullptr;
  // Opens a document, folder or web address. Default: log, return 0.
  int (*shell_open)(const std::string& path) = nullptr;
  // A line of the start-up progress screen. Default: log the line.
  void (*init_progress)(const char* message, float* progress) = nullptr;
  // Makes a context sharing the main window's current on the calling thread;
  // 1 on success. Default: 0.
  int (*make_loader_context)() = nullptr;
  // The program's folder ending with '/', or with whole the program file.
  // Default: from /proc/self/exe.
  void (*app_folder)(std::string& out, bool whole) = nullptr;
  // Bytes of an embedded resource ("RESOURCE:" given or not), or null.
  // Default: the embedded table, names compared without case.
  const void* (*find_resource)(const char* name, int* size) = nullptr;
  // Translation of an English text. Default: the text itself.
  void (*translate)(std::string& out, const std::string& english, int dictionary) = nullptr;
  // Whether a line of the alert keeps to its place on the alert page (a
  // caller that can say less asks before it raises the alert). Default: 1.
  int (*alert_fits)(const std::string& line) = nullptr;
};
// Installs the record; null members take their defaults.
void set_shell_services(const shell_services& s);
// Back to every default (tests).
void reset_shell_services();

// The names every layer calls; each forwards to the installed service.
// Alert call sites pass fixed source tags and line numbers ("utils", 531)
// rather than __FILE__ and __LINE__: the user sees them and support looks
// them up, so they must not move when our files change.
void MACIBM_alert(int choice, const std::string& line1, const std::string& line2,
                  const std::string& line3, const std::string& line4, int code,
                  const char* source_file, int source_line);
void MACIBM_quit(int save_and_stop);
int MACIBM_shell_open(const std::string& path);
void hl_init_progress(const char* message, float* progress);
int hl_make_loader_context();
void hl_app_folder(std::string& out, bool whole);
const void* GUI_find_resource(const char* name, int* size);
void LANG_translate(std::string& out, const std::string& english, int dictionary = 0);
bool MACIBM_alert_fits(const std::string& line);

// --- [Graphics' answers] -----------------------------------------------------
// Addresses of the display fields the screen preferences read and write.
struct OGL_pref_fields {
  int* window_width = nullptr;   // current window size, pixels
  int* window_height = nullptr;
  int* full_width = nullptr;     // requested full-screen mode
  int* full_height = nullptr;
  int* full_bpp = nullptr;       // full-screen colour bits
  int* full_hz = nullptr;        // full-screen refresh rate
  int* full_screen = nullptr;    // full-screen flag
  int* use_vsync1 = nullptr;     // rendering settings
  int* use_vsync2 = nullptr;
  int* alias_req = nullptr;      // wanted multisample level
};

struct graphics_services {
  // OpenGL from several threads with shared contexts. Default: 0.
  int (*threaded_avail)() = nullptr;
  // Switches threaded OpenGL off for the rest of the run. Default: nothing.
  void (*disable_threaded)() = nullptr;
  // The main window's context, or null. Default: null.
  void* (*main_context)() = nullptr;
  // Makes the context current on the calling thread (null releases the
  // thread's one); 1 on success. Default: 0.
  int (*make_current)(void* context) = nullptr;
  // Fills the display fields. Default: every pointer null.
  void (*pref_fields)(OGL_pref_fields& out) = nullptr;
  // Below 0: the number of windows; 2 opens the second, 1 closes it.
  // Default: 1.
  int (*set_window_count)(int n) = nullptr;
};
void set_graphics_services(const graphics_services& s);
void reset_graphics_services();
const graphics_services& get_graphics_services();  // defaults filled in

// --- [Data every layer reads] ------------------------------------------------
extern int quit_requested;
// Seconds since the first frame, advanced once per frame; tests move it.
extern float frame_clock;

// Back to the values at start: no quit asked, clock at 0 (tests).
void reset_shared_data();
