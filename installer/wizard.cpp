// The wizard driver, the element buttons, and the Welcome, License and Quit
// pages.
//
//   Globals
//   Trace of what the user sees  (VLX_TRACE)
//   Element buttons
//   The driver
//   Welcome, License, Quit
//   Download state shared by the pages
#include "installer/wizard.h"
#include "engine/install_job.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_worker.h"
#include "graphics/OGL_colors.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_draw.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "installer/partial_install.h"
#include "installer/prefs_dialog.h"
#include "installer/registered_installs.h"
#include "installer/server_check.h"
#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/deployment.h"
#include "platform/services.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/ui_state.h"

// --- [Globals] ---------------------------------------------------------------
page_fn current_page = page_welcome;
page_fn last_page = nullptr;
std::vector<std::string> wizard_titles;
std::vector<page_fn> wizard_pages;
int license_agreed = 0;

namespace {
// The quit confirmation of the page drawn last, a close request that it is
// to ask about in the next frame drawn, and whether it is asking now.
bool (*g_page_quit_confirm)() = nullptr;
bool g_close_pending = false;
bool g_asking = false;

constexpr int elements_texture = 1023;
constexpr int background_texture = 1025;

// x edges of the seven buttons in each language's elements picture.
constexpr int element_button_edges[6][8] = {
    {0, 56, 145, 246, 357, 489, 605, 691},  {0, 91, 172, 284, 477, 695, 874, 958},
    {0, 96, 181, 256, 422, 611, 762, 859},  {0, 75, 144, 211, 346, 422, 501, 616},
    {0, 54, 212, 312, 480, 673, 840, 921},  {0, 60, 156, 269, 421, 606, 789, 892}};

// --- [Trace of what the user sees] -------------------------------------------
// With VLX_TRACE=<file>, one JSON line whenever the page, its texts, the
// progress bucket or the enabled buttons change; whole-program tests read it.
// Finish lines also say whether the install failed, which a reader cannot
// tell from the texts in every language. Lines written after a signal to end
// name it: the frames drawn on the way out (an alert closed by the signal,
// then Finish) are no page the user was on when it came.
struct trace_state {
  std::string page, title, text, status, buttons;
  int bucket = -2;
  int failed = -1;  // -1 off Finish
};

const char* page_name(page_fn p) {
  if (p == page_welcome) return "welcome";
  if (p == page_license) return "license";
  if (p == page_check_servers) return "check_servers";
  if (p == page_pick_destination) return "pick_destination";
  if (p == page_install) return "install";
  if (p == page_finish) return "finish";
  if (p == page_quit) return "quit";
  if (p == launch_installed_program) return "launch";
  return "none";
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void trace_frame(page_fn page, const page_content& c) {
  static const char* path = std::getenv("VLX_TRACE");
  if (!path || !*path) return;
  static trace_state last;
  trace_state now;
  now.page = page_name(page);
  now.title = c.title;
  now.text = c.text;
  now.status = c.progress >= 0 ? c.status : "";
  now.bucket = c.progress < 0 ? -1 : static_cast<int>(std::min(1.0f, c.progress) * 10.0f);
  now.buttons = std::string(c.next ? "C" : "") + (c.back ? "B" : "") + (c.show_options ? "O" : "");
  for (const std::string& l : c.option_labels) now.buttons += "|" + l;
  if (page == page_finish) now.failed = install_job.install_failed != 0 ? 1 : 0;
  if (now.page == last.page && now.title == last.title && now.text == last.text &&
      now.status == last.status && now.bucket == last.bucket && now.buttons == last.buttons &&
      now.failed == last.failed)
    return;
  last = now;
  if (FILE* f = std::fopen(path, "ae")) {
    std::fprintf(
        f, "{\"t\":%.3f,\"page\":%s,\"title\":%s,\"text\":%s,\"status\":%s,\"progress\":%d,\"buttons\":%s",
        frame_clock, json_text(now.page).c_str(), json_text(now.title).c_str(), json_text(now.text).c_str(),
        json_text(now.status).c_str(), now.bucket, json_text(now.buttons).c_str());
    if (now.failed >= 0) std::fprintf(f, ",\"install_failed\":%d", now.failed);
    if (const int sig = os_quit_signal()) std::fprintf(f, ",\"signal\":%d", sig);
    std::fputs("}\n", f);
    std::fclose(f);
  }
}

// Where the bar of a page's progress ends.
float bar_right(float progress) {
  const float f = std::max(0.04f, std::min(1.0f, progress * 0.96f + 0.04f));
  return 240.0f + 520.0f * f;
}

// The bar's strip as it is drawn (whole units, an even width): a move
// within one of them changes nothing on screen.
std::pair<float, float> bar_strip(float progress) {
  if (progress < 0.0f) return {-1.0f, -1.0f};
  const float right = bar_right(progress);
  return {std::round((240.0f + right) / 2.0f - OGL_screen.panel_x), std::round((right - 240.0f) / 2.0f)};
}

// The page's own record is what the driver draws from it: its digest tells
// a look at rest whether the screen still shows it. What a page that steps
// first draws in its changing box counts apart (its texts, its bar and
// status line), so that a change there alone may be drawn in the box.
void note_record(const page_content& c, bool boxed) {
  const auto note = [boxed](auto v) { boxed ? OGL_note_boxed_content(v) : OGL_note_content(v); };
  for (const std::string& t : wizard_titles) OGL_note_content(t);
  OGL_note_content(page_name(current_page));
  OGL_note_content(c.title);
  note(std::string_view(c.text));
  note(std::string_view(c.progress >= 0.0f ? c.status : std::string()));
  const auto [strip_centre, strip_half] = bar_strip(c.progress);
  note(strip_centre);
  note(strip_half);
  const char buttons[] = {c.back ? 'B' : '-', c.next ? 'C' : '-', c.next == page_quit ? 'Q' : '-',
                          c.show_options ? 'O' : '-'};
  OGL_note_content(std::string_view(buttons, sizeof buttons));
  for (const std::string& l : c.option_labels) OGL_note_content(l);
}

// The first and last wrapped row (ten units apart) in which two texts
// drawn at width differ; false when none does. Each line is wrapped alone,
// which the whole text's count confirms; where it does not, every row of
// both counts.
bool changed_rows(const std::string& a, const std::string& b, float width, int& first, int& last) {
  struct line {
    std::string_view text;
    int row, rows;
  };
  const auto split = [width](const std::string& t) {
    std::vector<line> lines;
    int row = 0;
    for (size_t at = 0; at <= t.size() && !t.empty();) {
      size_t end = t.find('\n', at);
      if (end == std::string::npos) end = t.size();
      const std::string_view part(t.data() + at, end - at);
      const int rows = std::max(1, OGL_count_lines(std::string(part), width));
      lines.push_back({part, row, rows});
      row += rows;
      at = end + 1;
    }
    return std::pair{lines, row == OGL_count_lines(t, width)};
  };
  const auto [la, a_ok] = split(a);
  const auto [lb, b_ok] = split(b);
  first = 1 << 20, last = -1;
  const auto mark = [&](const line& l) {
    first = std::min(first, l.row), last = std::max(last, l.row + l.rows - 1);
  };
  for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const bool in_a = i < la.size(), in_b = i < lb.size();
    const bool same = a_ok && b_ok && in_a && in_b && la[i].text == lb[i].text && la[i].row == lb[i].row &&
                      la[i].rows == lb[i].rows;
    if (same) continue;
    if (in_a) mark(la[i]);
    if (in_b) mark(lb[i]);
  }
  return last >= 0;
}

// The box the texts and bar of a page that steps first change in: from
// under the page frame's top edge down to the bar's trough at least. The
// baseline a text returns lies a line below its last line, whose letters
// reach down to this much above it.
constexpr float changing_top = 470.0f, changing_floor = 52.0f, below_last_baseline = 5.0f;
// The bar's trough, with room for its frame's edges.
constexpr float bar_left = 230.0f, bar_bottom = 142.0f, bar_top = 168.0f;
// The status line's first baseline; how far a row's letters reach below
// and above its baseline.
constexpr float status_top = 120.0f, row_below = 5.0f, row_above = 12.0f;

// The box of rows first to last of a text whose first baseline is top:
// x, y, width, height.
std::array<float, 4> rows_box(float top, float first, float last) {
  const float low = top - 10.0f * last - row_below, high = top - 10.0f * first + row_above;
  return {212.0f, low, 576.0f, high - low};
}

// The bar's trough, with room for its frame's edges.
void trough(float box[4]) {
  const float b[4] = {bar_left, bar_bottom, bar_right(1.0f) + 10.0f - bar_left, bar_top - bar_bottom};
  std::copy(b, b + 4, box);
}

// The record the screen shows of a page that steps first: the one the last
// frame drawn drew (a look draws nothing), and its page; none after a frame
// of another page.
page_content g_shown;
page_fn g_shown_page = nullptr;

}  // namespace

bool page_changed_box(const page_content& shown, const page_content& now, float box[4]) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  const auto add = [&](float x, float y, float w, float h) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + w), y1 = std::max(y1, y + h);
  };
  const auto rows = [&](float top, int first, int last) {
    const auto [x, y, w, h] = rows_box(top, static_cast<float>(first), static_cast<float>(last));
    add(x, y, w, h);
  };
  int first = 0, last = 0;
  if (changed_rows(shown.text, now.text, page_text_width, first, last)) rows(page_text_top, first, last);
  // The status line is drawn with the bar alone.
  const std::string none;
  if (changed_rows(shown.progress >= 0.0f ? shown.status : none, now.progress >= 0.0f ? now.status : none,
                   520.0f, first, last))
    rows(status_top, first, last);
  if (bar_strip(shown.progress) != bar_strip(now.progress)) {
    float t[4];
    trough(t);
    add(t[0], t[1], t[2], t[3]);
  }
  if (x1 < x0) return false;
  box[0] = x0, box[1] = y0, box[2] = x1 - x0, box[3] = y1 - y0;
  return true;
}

// --- [Element buttons] -------------------------------------------------------
int draw_element_button(float x, float y, int button, int alignment, int* width_out, int enabled, int look) {
  int lang = ui_state.lang_index;
  if (lang < 0 || lang > 5) lang = 0;
  if (button < 0 || button > 6) return 0;
  const float e0 = static_cast<float>(element_button_edges[lang][button]);
  const float e1 = static_cast<float>(element_button_edges[lang][button + 1]);
  const float w = e1 - e0;
  if (width_out) *width_out = static_cast<int>(w + 20.0f);
  float left = x, right = x + w;
  if (alignment < 0) left = x - w, right = x;
  else if (alignment == 0) left = x - w / 2.0f, right = left + w;
  const float bottom = y, top = y + 22.0f;
  ogl_colors.set_slot(slot_picture, 1.0f, 1.0f, 1.0f);

  const bool inside = ui_state.mouse_x >= left && ui_state.mouse_x <= right && ui_state.mouse_y >= bottom &&
                      ui_state.mouse_y <= top;
  float r0 = 46.0f, r1 = 68.0f;
  int style = look == 2 ? 13 : 11;
  if (enabled && inside) {
    if (ui_state.button_held) r0 = 23.0f, r1 = 45.0f, style = 12;
    else r0 = 0.0f, r1 = 22.0f, style = 11;
  }
  BTN_frame1(style, (left + right) / 2.0f, (bottom + top) / 2.0f - 0.5f, w + 20.0f, 0);
  OGL_draw_tex_quad(elements_texture, slot_picture, look == 2 ? 0.5f : 1.0f, left, bottom, e0 / 1024.0f,
                    r0 / 128.0f, left, top, e0 / 1024.0f, r1 / 128.0f, right, top, e1 / 1024.0f, r1 / 128.0f,
                    right, bottom, e1 / 1024.0f, r0 / 128.0f, 1, OGL_blend_on, 0);
  return ui_state.mouse_went_down && inside ? 1 : 0;
}

// --- [The driver] ------------------------------------------------------------
void wizard_frame() {
  const float W = static_cast<float>(OGL_screen.client_width);
  const float H = static_cast<float>(OGL_screen.client_height);
  page_content c;
  const page_fn shown = current_page;
  int result = 0;
  const auto step = [&] {
    // A cancelled install's folders go a slice a frame, whatever page is shown.
    partial_install_step(0.02, install_copy_in_use());
    result = shown(shown != last_page, &c);
    last_page = shown;
  };
  // Install and Check Servers draw nothing themselves: they step first, so
  // that a frame without input is cut to the rows their new record changes
  // before anything is drawn. What differs from the screen is known now.
  const bool steps_first = shown == page_install || shown == page_check_servers;
  bool in_box = false;  // drawn in `box` alone
  float box[4] = {};
  if (steps_first) {
    int before[4], after[4];
    const bool clipped = OGL_frame_clip(before);
    step();
    // No box ran frames of its own inside the step (an alert).
    if (!OGL_looking() && clipped && OGL_frame_clip(after) && std::equal(before, before + 4, after) &&
        ui_box.id == 0 && g_shown_page == shown) {
      // Nothing to show: the trough alone, so that the frame stays cheap
      // and the next one may be cut too.
      if (!page_changed_box(g_shown, c, box)) trough(box);
      OGL_set_frame_clip_around(box[0], box[1], box[2], box[3]);
      in_box = true;
    }
  }
  ogl_colors.set_slot(slot_picture, 1.0f, 1.0f, 1.0f);
  OGL_draw_tex_quad(background_texture, slot_picture, 1.0f, 0, H, 0, H / 1024.0f, W, H, W / 1024.0f,
                    H / 1024.0f, W, 0, W / 1024.0f, 0, 0, 0, 0, 0, 1, OGL_blend_none, 0);
  BTN_frame2(23, 10, 50, 190, 453, "", 1.0f);
  BTN_frame2(23, 210, 50, 580, 453, "", 1.0f);
  for (size_t i = 0; i < wizard_titles.size(); ++i) {
    const bool here = i < wizard_pages.size() && wizard_pages[i] == current_page;
    OGL_draw_string(here ? slot_page_here : slot_field_text, 30.0f, 480.0f - 20.0f * static_cast<float>(i),
                    wizard_titles[i], 170.0f, here ? 1 : 0, 0);
  }
  if (!current_page) {
    quit_requested = 1;
    return;
  }
  if (!steps_first) step();
  trace_frame(shown, c);
  // Without a QUIT button (the last page) a close quits at once.
  g_page_quit_confirm = c.next != page_quit ? c.quit_confirm : nullptr;
  if (g_close_pending && c.next == page_quit) quit_requested = 1;

  note_record(c, steps_first);
  OGL_draw_string(slot_label_text, 500.0f, 480.0f, c.title, 540.0f, 1, 1);
  float lowest = OGL_draw_string(slot_label_text, 230.0f, page_text_top, c.text, page_text_width, 0, 0);
  for (size_t i = 0; i < c.option_labels.size() && i < c.option_targets.size(); ++i)
    if (BTN_push(500.0f, 350.0f - 25.0f * static_cast<float>(i), 250.0f, 0, 1, c.option_labels[i], "-"))
      current_page = c.option_targets[i];

  if (c.progress >= 0.0f) {
    const float right = bar_right(c.progress);
    BTN_frame1(4, 500.0f - OGL_screen.panel_x, 155.0f - OGL_screen.panel_y, 520.0f, 0);
    BTN_frame1(5, (240.0f + right) / 2.0f - OGL_screen.panel_x, 155.0f - OGL_screen.panel_y, right - 240.0f, 0);
    lowest = std::min(lowest, OGL_draw_string(slot_label_text, 242.0f, status_top, c.status, 520.0f, 0, 0));
  }
  // While Install or Check Servers runs by itself, nothing but its texts
  // and bar change: a frame without input is drawn in the box of what
  // changed (its clip), and notes it; a whole frame notes the box they may
  // change in, down as far as its texts reach.
  if (steps_first && !OGL_looking()) {
    int clip[4];
    if (in_box) {
      OGL_note_changing_box(box[0], box[1], box[2], box[3]);
    } else {
      const float bottom = std::max(0.0f, std::min(changing_floor, lowest + below_last_baseline));
      OGL_note_changing_box(212.0f, bottom, 576.0f, changing_top - bottom);
    }
    g_shown.text = c.text;
    g_shown.status = c.status;
    g_shown.progress = c.progress;
    // A frame cut to a box it did not choose may not show the record.
    g_shown_page = in_box || !OGL_frame_clip(clip) ? shown : nullptr;
  } else if (!OGL_looking()) {
    g_shown_page = nullptr;
  }

  if (c.next != page_quit) {
    int wq = 0;
    bool quit_pressed = draw_element_button(30.0f, 12.0f, element_quit, 1, &wq, 1, 0) != 0;
    // A close request is this page's own QUIT, asked in a frame that shows.
    if (g_close_pending && !OGL_looking()) {
      quit_pressed = true;
      g_close_pending = false;
    }
    if (quit_pressed) {
      // A close while the question is open ends it.
      struct asking {
        asking() { g_asking = true; }
        ~asking() { g_asking = false; }
      } now;
      if (!c.quit_confirm || c.quit_confirm()) quit_requested = 1;
    }
    if (draw_element_button(30.0f + static_cast<float>(wq) + 10.0f, 12.0f, element_options, 1, nullptr,
                            c.show_options, c.show_options ? 0 : 2) &&
        c.show_options)
      prefs_dialog();
  }
  if (draw_element_button(400.0f, 12.0f, element_buy, 0, nullptr, 1, 0)) MACIBM_shell_open(VLX_ORDER_URL);
  // GO BACK sits left of CONTINUE, whose width it needs first.
  int lang = ui_state.lang_index < 0 || ui_state.lang_index > 5 ? 0 : ui_state.lang_index;
  const int continue_button = c.next == page_quit ? element_quit : element_continue;
  const int wc = element_button_edges[lang][continue_button + 1] - element_button_edges[lang][continue_button] + 20;
  const bool back_pressed = draw_element_button(770.0f - static_cast<float>(wc + 10), 12.0f, element_back, -1,
                                                nullptr, c.back != nullptr, c.back ? 0 : 2);
  if (draw_element_button(770.0f, 12.0f, continue_button, -1, nullptr, c.next != nullptr, c.next ? 0 : 2) && c.next)
    current_page = c.next;
  if (back_pressed && c.back) current_page = c.back;
  if (result && c.next) current_page = c.next;
}

// --- [Welcome, License, Quit] ------------------------------------------------
int page_welcome(int just_entered, page_content* page) {
  if (just_entered) {
    license_agreed = 0;
    read_registered_installs();
    wizard_titles.clear();
    wizard_pages.clear();
    static const char* const titles[] = {"Welcome", "License", "Check Servers", "Pick Destination", "Install",
                                         "Finish"};
    static const page_fn pages[] = {page_welcome,          page_license, page_check_servers,
                                    page_pick_destination, page_install, page_finish};
    for (int i = 0; i < 6; ++i) {
      std::string t;
      LANG_translate(t, titles[i]);
      wizard_titles.push_back(t);
      wizard_pages.push_back(pages[i]);
    }
    reset_download_state();
  }
  LANG_translate(page->title, "Welcome");
  page->show_options = 1;
  LANG_translate(page->text, "I will guide you through the process of installing the web demo of Volarix 10.");
  if (!registered_installs.empty()) {
    std::string warning;
    LANG_translate(warning,
                   "\n\nWarning: you already have Volarix 10 installed on this computer. Are you sure you want to "
                   "install a new demo copy of Volarix 10?");
    page->text += warning;
  }
  page->next = page_license;
  std::string label;
  LANG_translate(label,
                 "|Get the new beta as a demo if available. Leave this off unless you want to participate in the "
                 "Volarix beta program!");
  BTN_check(250.0f, 270.0f, &install_job.beta_wanted, label, 0);
  return 0;
}

int page_license(int, page_content* page) {
  LANG_translate(page->title, "End User License Agreement");
  std::string clause;
  LANG_translate(page->text,
                 "This demo copy of Volarix 10 is licensed to you for your own evaluation. You may install it on any "
                 "computer you use and pass the installer on unchanged, but you may not sell it or any part of "
                 "it.\n\n");
  LANG_translate(clause, std::string("See ") + VLX_WEB_URL + " for COMMERCIAL-USE keys for Volarix.\n\n");
  page->text += clause;
  LANG_translate(clause,
                 "The demo is provided as is, without warranty of any kind. It is not for real-world navigation: "
                 "never use it to plan or fly a real flight.\n\n");
  page->text += clause;
  LANG_translate(clause,
                 "By ticking the box below you agree to these terms. If you do not agree, quit the installer now; "
                 "nothing has been installed yet.");
  page->text += clause;
  page->back = page_welcome;
  page->next = license_agreed ? page_check_servers : nullptr;
  std::string label;
  LANG_translate(label, "|-I agree!");
  BTN_check(250.0f, 300.0f, &license_agreed, label, 0);
  return 0;
}

int page_quit(int, page_content*) {
  quit_requested = 1;
  return 1;
}

// --- [Download state shared by the pages] ------------------------------------
void reset_download_state() {
  // Ends every stream's exchange and deletes its temporary archive, so an old
  // transfer can never finish under a new install.
  install_worker_reset();
  install_start_time = frame_clock;
}

int wizard_close_request() {
  // A second request, or one while the page asks or a box is open, is not
  // asked about: the program quits and the question ends unanswered.
  if (!g_page_quit_confirm || g_close_pending || g_asking || ui_box.id != 0) return 0;
  g_close_pending = true;
  return 1;
}

int wizard_busy() {
  if (current_page != last_page) return hl_page_changed;
  if (partial_install_deleting()) return hl_page_runs;
  if (current_page == page_check_servers)
    return check_servers_idle() || check_servers_waits_on_socket() ? hl_page_rests : hl_page_runs;
  if (current_page == page_install)
    return install_running && install_waits_for_retry() && install_bar_still() ? hl_page_rests : hl_page_runs;
  if (current_page == launch_installed_program) return hl_page_runs;
  return hl_page_rests;
}

// The engine's wait for the streams the page pumps: a page left with an
// exchange in flight must not end this one's waits.
void page_engine_wait(engine_wait_rec& wait) {
  engine_wait_state(current_page == page_install ? install_streams() : check_servers_streams(), wait);
}

int retry_seconds_left(float retry_at, float now) {
  const float left = retry_at - now;
  return left > 0.0f ? static_cast<int>(std::min(left, 1e9f)) : 0;
}

bool retry_countdown_shown(float retry_at, float now) { return retry_at - now > 1.0f; }

float retry_countdown_due(float retry_at, float now) {
  const float left = retry_at - now;
  if (!(left > 0.0f)) return -1.0f;
  // The number drops just after each whole second before the retry, and
  // at once when `now` lies on one: a millisecond on, since a step of one
  // unit of the clock's last place would crawl where the clock is small.
  const float t = retry_at - std::floor(left);
  return t > now ? t : std::min(retry_at, std::max(std::nextafter(now, retry_at), now + 0.001f));
}

float wizard_due() {
  if (current_page != page_check_servers && current_page != page_install) return -1.0f;
  const float due = current_page == page_check_servers ? check_servers_retry_due() : install_countdown_due();
  static engine_wait_rec wait;
  page_engine_wait(wait);
  return wait.due >= 0 && (due < 0 || wait.due < due) ? wait.due : due;
}

void wizard_waits(std::vector<os_wait_fd>& out) {
  if (current_page != page_check_servers && current_page != page_install) return;
  static engine_wait_rec wait;
  page_engine_wait(wait);
  out.insert(out.end(), wait.fds.begin(), wait.fds.end());
}

std::string install_copy_in_use() {
  const bool in_use = install_running || current_page == page_finish || last_page == page_finish ||
                      current_page == launch_installed_program;
  return in_use ? install_path : "";
}

void wizard_reset() {
  current_page = page_welcome;
  last_page = nullptr;
  wizard_titles.clear();
  wizard_pages.clear();
  license_agreed = 0;
  g_page_quit_confirm = nullptr;
  g_close_pending = false;
  install_page_reset();
  g_shown_page = nullptr;
  g_asking = false;
}
