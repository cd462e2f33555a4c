// Services that the lower layers (platform, engine, graphics) call upwards.
//
// Each is declared here once and defined by the folder that owns it in the
// program (ui/, installer/, graphics/) and by tests/support in the tests, so
// no library depends on one above it.
//
//   1. Alerts, quit and the frame (ui/)
//   2. Program folder and embedded resources (ui/)
//   3. Translation (ui/)
//   4. Wizard globals and the engine's questions (installer/)
//   5. OpenGL capabilities the thread layer asks for (graphics/)
//   6. Display settings the screen preferences move (graphics/)
#pragma once
#include <string>
#include <vector>

// --- 1. Alerts, quit and the frame ------------------------------------------
enum { t_choose_lang = 0, t_continue = 1, t_quit = 2, t_crash = 3 };

// The one alert routine: code 1 reports and returns, 2 is fatal, 3 is an
// internal error; codes 2 and 3 never return.
void MACIBM_alert(int choice, const std::string& line1, const std::string& line2,
                  const std::string& line3, const std::string& line4, int code,
                  const char* source_file, int source_line);
// The quit routine; never ends the process itself.
void MACIBM_quit(int save_and_stop);
// Opens a document, folder or web address with the system shell.
int MACIBM_shell_open(const std::string& path);

extern int quit_requested;
// Seconds since the first frame, advanced once per frame.
extern float frame_clock;

// An alert raised on a worker thread, carried to the main thread.
class exce_class {
 public:
  exce_class(const std::string& l1, const std::string& l2, const std::string& l3,
             const std::string& l4, const char* file, int line, int code_)
      : line1(l1), line2(l2), line3(l3), line4(l4), source_file(file), source_line(line), code(code_) {}
  exce_class(const exce_class&) = default;
  virtual ~exce_class() = default;
  void report();
  void set_crash() { code = t_crash; }

  std::string line1, line2, line3, line4;
  const char* source_file;
  int source_line;
  int code;
};

// The shell's per-frame routine and one frame of the run loop.
void hl_event_frame();
void hl_event_pump();
void hl_init_progress(const char* message, float* progress);
// Makes a context current on the calling thread that shares lists with the
// main window's; 1 on success.
int hl_make_loader_context();

// --- 2. Program folder and embedded resources -------------------------------
// The program's folder ending with '/', or with whole set the program file.
void hl_app_folder(std::string& out, bool whole);
// The last component of a path (a trailing separator is kept).
void hl_path_tail(std::string& out, const std::string& path);
// Bytes of the embedded resource "RESOURCE:<file name>" (the prefix given or
// not), or null; size is written only on success.
const void* GUI_find_resource(const char* name, int* size);
// Removes a leading "RESOURCE:"; true when it was there.
bool GUI_strip_resource_prefix(std::string& path);

// --- 3. Translation ---------------------------------------------------------
void LANG_translate(std::string& out, const std::string& english, int dictionary = 0);

// --- 4. Wizard globals and the engine's questions ---------------------------
// One download server of the server list.
struct server_record {
  std::string host;   // bare host name
  std::string path;   // path on the host, starting and ending with '/'
  std::string extra;  // third field of the server list line
};

extern std::string download_folder;            // ends with '/'
extern std::string install_path;               // absolute, ends with '/'
extern std::vector<server_record> server_list; // one download stream each

// The modal question about a file the user changed (ui/): 1 overwrite or
// delete it, 2 keep it, 3 cancel the installation (also when its box is
// switched away), 4 overwrite or delete every changed file of its folder,
// 5 keep every one of them. The install plan reaches it through the pointer
// the shell installs with set_install_question (engine/install_plan.h).
int ask_modified_file(const std::string& path, bool deleting);

// --- 5. OpenGL capabilities the thread layer asks for -----------------------
// The capability record's threaded_avail flag (OpenGL from several threads
// with shared contexts).
int OGL_threaded_avail();
// Switches threaded OpenGL off for the rest of the run; alerts once.
void OGL_disable_threaded();
// The main window's rendering context (the os_gl window that names it), or
// null while none has been made.
void* OGL_get_main_context();

// --- 6. Display settings the screen preferences move ------------------------
// Addresses of the fields of OGL_screen and reno_settings that the screen
// preferences read and write; graphics/ fills every pointer.
struct OGL_pref_fields {
  int* window_width = nullptr;   // current window size, pixels
  int* window_height = nullptr;
  int* full_width = nullptr;     // requested full-screen mode
  int* full_height = nullptr;
  int* full_bpp = nullptr;       // full-screen colour bits
  int* full_hz = nullptr;        // full-screen refresh rate
  int* full_screen = nullptr;    // full-screen flag
  int* use_vsync1 = nullptr;     // reno_settings
  int* use_vsync2 = nullptr;
  int* alias_req = nullptr;      // wanted multisample level
};
void OGL_get_pref_fields(OGL_pref_fields& out);
// With n below 0 returns the number of windows (1 or 2) and changes nothing;
// 2 opens the second window, 1 closes it.
int OGL_set_window_count(int n);

// --- 7. The shared scratch image ----------------------------------------------
// A 16-byte-aligned block of 2048 x 2048 x 4 bytes and the size of the image
// a caller put in it; a texture named "scratch_array..." is made from it.
// Defined in graphics/ beside the texture manager; the texture code never
// frees or keeps the block.
struct scratch_image_rec {
  unsigned char* pixels;
  int width;
  int height;
};
constexpr int scratch_image_side = 2048;
constexpr unsigned long scratch_image_bytes = 2048ul * 2048ul * 4ul;
extern scratch_image_rec scratch_image;
