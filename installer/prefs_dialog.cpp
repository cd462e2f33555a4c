/*
 * Runs the preferences box as a frame loop of its own. Each pass draws the backdrop, two panels,
 * the platform popup, the log switch and the proxy fields, all editing install_job and net_mgr in
 * place. It then pumps events until the box is left or a quit is requested. The proxy port text is
 * parsed into net_mgr.proxy_port on every pass, and a bad value is logged only once per change of
 * the text.
 */
#include "installer/prefs_dialog.h"

#include <algorithm>
#include <cmath>

#include "engine/install_job.h"

#include "engine/net_manager.h"
#include "graphics/OGL_back_tex.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/butn_field.h"
#include "ui/butn_popup.h"
#include "ui/hl_questions.h"
#include "ui/OGL_font.h"

namespace {
constexpr int prefs_box = 2;
constexpr size_t field_limit = 65;
// The proxy fields end here; their labels start no further left than this
// (the panel's edge is at 10).
constexpr float field_right = 540.0f, label_left = 18.0f;
}  // namespace

void prefs_proxy_fields() {
  std::string host_label, port_label;
  LANG_translate(host_label, "-proxy host");
  LANG_translate(port_label, "-proxy port");
  // The labels end 12 units left of the fields: a long one moves the fields
  // right, so that it keeps clear of the panel's edge.
  const float widest =
      std::max(OGL_string_width(host_label), OGL_string_width(port_label)) - OGL_string_width("-");
  // Example: a widest label of 100 units gives ceil(118) + 12 = 130, leaving a field 410 wide;
  // short labels keep the fields at 85.
  const float x = std::max(85.0f, std::ceil(label_left + widest) + 12.0f);
  BTN_text_field(x, 40, &net_mgr.proxy_host, field_limit, host_label, field_right - x, 1);
  BTN_text_field(x, 20, &net_mgr.proxy_port_text, field_limit, port_label, field_right - x, 1);
}

int proxy_port_from_text(const std::string& text) {
  if (text.empty()) return 0;
  size_t start = text[0] == '+' ? 1 : 0;
  const size_t digits = text.size() - start;
  // At most five digits keeps value below 100000, so the int cannot overflow; "+" alone or
  // "123456" give -1 here.
  if (digits < 1 || digits > 5) return -1;
  int value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  // Zero and numbers above 65535, such as 70000, give -1 like any other bad text; empty text gave
  // 0 above and is never warned about.
  return value >= 1 && value <= 65535 ? value : -1;
}

void prefs_dialog() {
  set_ui_box(prefs_box);
  // The appended "?" makes the first pass see a change, so a bad port text already present on
  // entry is logged when the box opens.
  std::string last_port_text = net_mgr.proxy_port_text + "?";
  while (ui_box_id == prefs_box && !quit_requested) {
    OGL_draw_backdrop();
    BTN_window(1, 24);
    std::string title, label, items;
    float right = 0, top = 0;
    LANG_translate(title, "Proxy (if you are behind a firewall with a Proxy)");
    BTN_panel(0, 16, -1, -1, -1, 70, title, &right, &top);
    LANG_translate(title, "General Preferences");
    BTN_panel(0, 16, -1, top, -1, -1, title, &right, &top);

    // The popup shows Macintosh, Windows, Linux; "every platform" (0) is kept
    // until the user picks an item.
    int index = install_job.chosen_platform - 1;
    LANG_translate(items, "Macintosh-Windows-Linux");
    LANG_translate(label,
                   "Operating System to download Volarix for:|(Install and copy the entire Volarix folder to "
                   "another computer if you like)");
    if (BTN_popup(250, 300, &index, items, label, '-')) install_job.chosen_platform = index + 1;

    LANG_translate(label,
                   "|Log installer actions. Turn this on to output the installer file downloads and stuff to the "
                   "file log.txt.");
    BTN_check(140, 250, &install_job.log_actions, label, 0);
    prefs_proxy_fields();
    // Parsed on every pass, so net_mgr holds the port for the text as it now stands, while the
    // warning below is written only when the text changes.
    net_mgr.proxy_port = proxy_port_from_text(net_mgr.proxy_port_text);
    if (net_mgr.proxy_port_text != last_port_text) {
      last_port_text = net_mgr.proxy_port_text;
      if (net_mgr.proxy_port < 0)
        log_stream << "WARNING: proxy port '" << last_port_text << "' is not a port number; port 80 is used\n";
    }
    hl_event_pump();
  }
}
