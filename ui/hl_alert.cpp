// The alert routine and the thread exception records.
//
//   State and small pieces
//   The native message box
//   The OpenGL page
//   The routine
#include "ui/hl_alert.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "graphics/OGL_back_tex.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "os/os_bell.h"
#include "os/os_proc.h"
#include "os/os_window.h"
#include "platform/CRASH_handler.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/MEM_report.h"
#include "platform/UTL_thread.h"
#include "platform/cmdline.h"
#include "platform/services.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/butn.h"
#include "ui/hl_keys.h"
#include "ui/ui_state.h"

// --- [State and small pieces] ------------------------------------------------
int gl_interface_up = 0;
int alert_in_progress = 0;

char MACIBM_digit_char(int digit) { return digit >= 0 && digit <= 9 ? static_cast<char>('0' + digit) : '0'; }

std::string hl_alert_location(const char* source_file, int source_line) {
  std::string file = source_file ? source_file : "";
  const size_t cut = file.find_last_of("/\\");
  if (cut != std::string::npos) file.erase(0, cut + 1);
  return "(" + file + ":" + std::to_string(source_line) + ")";
}

std::string hl_alert_box_text(const std::string& l1, const std::string& l2, const std::string& l3,
                              const std::string& l4) {
  return l1 + "\n\n" + l2 + "\n\n" + l3 + "\n\n" + l4;
}

void (*hl_before_exit)() = nullptr;

void hl_exit_now(int status) {
  // Once: what it removes may itself raise an alert that ends the run.
  if (void (*before)() = hl_before_exit) {
    hl_before_exit = nullptr;
    before();
  }
  log_stream.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

namespace {
bool test_run() { return cmdline_has_option("--fps_test") || cmdline_has_option("--qa_script"); }

// In one write: pool threads log while an alert is up, and their lines
// must not land inside its block.
void log_lines(const std::string& l1, const std::string& l2, const std::string& l3, const std::string& l4,
               const std::string& where, const char* before = "") {
  log_stream.write_locked(before + l1 + "\n" + l2 + "\n" + l3 + "\n" + l4 + "\n" + where + "\n");
}
}  // namespace

// --- [The native message box] ------------------------------------------------
void hl_native_message_box(const std::string& text, const std::string& title) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // The box comes with the bell: the display's, else the terminal's.
  if (!(x && *x && os_display_bell())) os_terminal_bell();
  if ((x && *x) || (wayland && *wayland)) {
    // Each value in an element of its own: a text that begins with '-' is
    // never taken for an option.
    const std::vector<std::vector<std::string>> boxes = {
        {"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + text},
        {"kdialog", "--title", title, "--msgbox", text}};
    for (std::vector<std::string> argv : boxes) {
      const std::string program = os_find_program(argv[0]);
      if (program.empty()) continue;
      argv[0] = program;
      if (os_run_wait(argv) >= 0) return;
    }
  }
  std::cerr << title << "\n" << text << "\n" << std::flush;
}

// --- [The OpenGL page] -------------------------------------------------------
namespace {
// The lines stand this far apart, from the first one's row down.
constexpr float line_top = 215.0f, line_step = 40.0f;
constexpr int alert_box = 994;

// The width the page wraps its lines at, for a box w wide.
float wrap_width(float w) { return w * 0.9f; }

int rows_at(const std::string& line, float w) { return OGL_count_lines(line, wrap_width(w)); }

// The rows a line may wrap to: one row of the slot stays empty, so that
// the last row does not read as the next line's first.
constexpr int slot_rows = static_cast<int>(line_step / OGL_wrap_step) - 1;
}  // namespace

int hl_alert_fits(const std::string& line) {
  if (THREAD_is_inited() && !THREAD_is_main_thread()) return 1;
  return rows_at(line, ui_box_lookup(alert_box).width) <= slot_rows;
}

namespace {
std::string fitted(const std::string& line, float w) {
  const int rows = slot_rows;
  if (rows_at(line, w) <= rows) return line;
  // Where each character starts, and the text's end.
  std::vector<size_t> at;
  for (const char* p = line.data(); p < line.data() + line.size();
       OGL_utf8_next(p, line.data() + line.size()))
    at.push_back(static_cast<size_t>(p - line.data()));
  const size_t n = at.size();
  at.push_back(line.size());
  auto keep = [&](size_t k) {
    return line.substr(0, at[(k + 1) / 2]) + "\xE2\x80\xA6" + line.substr(at[n - k / 2]);
  };
  // The most characters kept that still fit; a shorter text takes no more
  // rows, bar a break that moved, which the step down after the search
  // takes care of.
  size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (rows_at(keep(mid), w) <= rows) lo = mid;
    else hi = mid - 1;
  }
  while (lo > 0 && rows_at(keep(lo), w) > rows) --lo;
  return keep(lo);
}
}  // namespace

std::string hl_alert_fitted(const std::string& line) { return fitted(line, ui_box_lookup(alert_box).width); }

namespace {
void plain_2d_state() {
  glEnd();
  glEndList();
  for (int i = 0; i < 30; ++i) glGetError();
  const bool four_targets = OGL_render_target == 2;
  if (four_targets && ogl_caps.glDrawBuffersARB) {
    const GLenum buffers[4] = {0x8CE0, 0x8CE1, 0x8CE2, 0x8CE3};  // colour attachments 0-3
    ogl_caps.glDrawBuffersARB(4, buffers);
  }
  glBlendFunc(four_targets ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (ogl_caps.glsl_avail && ogl_caps.glUseProgramObjectARB) ogl_caps.glUseProgramObjectARB(0);
  if (ogl_caps.framebuf_avail && ogl_caps.glBindFramebufferEXT) ogl_caps.glBindFramebufferEXT(0x8D40, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_SCISSOR_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void alert_page(int choice, const std::string* lines, int code, const std::string& where) {
  plain_2d_state();
  // The mouse position is kept in the units of the window, not of a panel:
  // the pointer stays where it is while the boxes change under it.
  float window_x = ui_state.mouse_x + ui_box.offset_x, window_y = ui_state.mouse_y + ui_box.offset_y;
  set_ui_box(alert_box);
  ui_state.mouse_x = window_x - ui_box.offset_x, ui_state.mouse_y = window_y - ui_box.offset_y;
  const float w = ui_box.width;
  // A line that would run into the one below shows cut; the log has it whole.
  std::string shown[5];
  for (int i = 0; i < 4; ++i) shown[i] = fitted(lines[i], w);
  shown[4] = fitted(where, w);
  bool first = true;
  while (ui_box.id == alert_box) {
    OGL_draw_backdrop();
    BTN_window(1, 24);
    BTN_panel(0, 16, -1, 35, -1, -1, "");
    std::string label;
    if (code == t_choose_lang) {
      std::vector<int> rows;
      LANG_available(rows);
      for (size_t i = 0; i < rows.size(); ++i) {
        std::string name;
        LANG_label(name, rows[i]);
        BTN_radio(w / 2 - 25, 180 - 20.0f * static_cast<float>(i), &ui_state.lang_index, rows[i], name);
      }
      if (!first) ui_box_title = "Language/";
      label = "Accept";
    } else {
      // The location text of the fatal codes stands where a fifth line would.
      const int count = code == t_quit || code == t_crash ? 5 : 4;
      for (int i = 0; i < count; ++i)
        OGL_draw_string(slot_label_text, w * 0.5f, line_top - line_step * static_cast<float>(i), shown[i],
                        wrap_width(w), 0, 1);
      LANG_translate(label, "Understood", 0);
    }
    if (code == t_choose_lang) ui_box_title = "Language/";
    first = false;
    const int clicked = BTN_push(w / 2, 18, 0, 0, 1, label, "-");
    // A closed window answers too: the run is ending and nobody is there
    // to press the button.
    if (clicked || ui_enter_flag || (code != t_choose_lang && ui_escape_flag) || quit_requested) {
      ui_enter_flag = ui_escape_flag = 0;
      if (code == t_quit || code == t_crash) break;
      window_x = ui_state.mouse_x + ui_box.offset_x, window_y = ui_state.mouse_y + ui_box.offset_y;
      set_ui_box(choice);
      ui_state.mouse_x = window_x - ui_box.offset_x, ui_state.mouse_y = window_y - ui_box.offset_y;
      break;
    }
    if (ui_box.id == alert_box) hl_event_pump();
  }
}
}  // namespace

// --- [The routine] -----------------------------------------------------------
void hl_alert(int choice, const std::string& line1, const std::string& line2, const std::string& line3,
              const std::string& line4, int code, const char* source_file, int source_line) {
  if (THREAD_is_inited() && !THREAD_is_main_thread()) {
    // Never draw, quit or touch the window off the main thread: the record
    // travels there and is shown at its next frame (or while it waits for a
    // call). A fatal one is then shown and ends the run as it would have on
    // the main thread; posting it ends this thread here.
    THREAD_post_exception(exce_class(line1, line2, line3, line4, source_file, source_line, code));
    return;
  }
  const std::string where = hl_alert_location(source_file, source_line);

  if (test_run()) {
    log_lines(line1, line2, line3, line4, where);
    if (code == t_quit || code == t_crash) hl_exit_now(1);
    return;
  }

  const int nested = alert_in_progress;
  alert_in_progress = 1;
  const std::string lines[4] = {line1, line2, line3, line4};
  if (!gl_interface_up || nested) {
    hl_native_message_box(hl_alert_box_text(line1, line2, line3, line4), "V-System Message");
  } else if (!(line1.empty() && line2.empty() && line3.empty() && line4.empty())) {
    alert_page(choice, lines, code, where);
  }

  if (code != t_choose_lang || nested) {
    if (code == t_crash) MEM_dump_info("MACIBM_alert (with code t_crash)");
    log_lines(line1, line2, line3, line4, where, "\n");
  }
  if (code == t_crash) {
    if (std::FILE* f = std::fopen("stack_crawl.txt", "ae")) {
      CRASH_write_stack_crawl(f);
      std::fclose(f);
    }
  }
  if (code == t_quit || code == t_crash || nested) {
    MACIBM_quit(0);
    quit_requested = 1;
    hl_exit_now(1);
  }
  alert_in_progress = 0;
}

