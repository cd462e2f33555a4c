// The wizard: one full-window screen drawn anew every frame (background,
// page list, the current page's title, text, option buttons, progress bar
// and status, and the row of picture buttons), and its pages.
//
//   The page contract
//   The driver
//   The pages
#pragma once
#include <string>
#include <vector>

#include "os/os_socket.h"

// --- [The page contract] -----------------------------------------------------
struct page_content;
// A page: given whether it was just entered and the record to fill; non-zero
// asks the driver to move to the record's next page at once.
using page_fn = int (*)(int just_entered, page_content* page);

struct page_content {
  std::string title;
  std::string text;
  page_fn back = nullptr;         // null disables GO BACK
  page_fn next = nullptr;         // null disables CONTINUE
  float progress = -1.0f;         // below 0: no bar
  std::string status;             // under the bar, drawn with it only
  int show_options = 0;
  std::vector<std::string> option_labels;
  std::vector<page_fn> option_targets;
  bool (*quit_confirm)() = nullptr;  // asked on QUIT; null quits at once
};

// --- [The driver] ------------------------------------------------------------
extern page_fn current_page;  // null: quit
extern page_fn last_page;
extern std::vector<std::string> wizard_titles;
extern std::vector<page_fn> wizard_pages;

// Once per frame while no modal box is open.
void wizard_frame();

// The page text's first baseline and wrap width; lines are ten units apart.
constexpr float page_text_top = 440.0f, page_text_width = 540.0f;

enum { element_quit = 0, element_back = 1, element_continue = 2, element_select_all = 3,
       element_select_none = 4, element_buy = 5, element_options = 6 };
// Draws one button cut from the language's elements picture; 1 when the
// mouse went down inside it this frame (whatever enabled says).
int draw_element_button(float x, float y, int button, int alignment, int* width_out, int enabled, int look);

// Whether the page changes by itself, as an hl_page_ value (ui/hl_event.h):
// it polls the servers or the install, or it has just changed. It rests
// while only the network or time can change it: a check that waits for its
// paced retry, for bytes of its transfer, or can go no further; an install
// whose every stream waits for its retry, its bar come to a stop.
int wizard_busy();
// The moment the resting page changes by itself (the retry of the server
// check falls due, a countdown shows its next second, an exchange stalls
// out); below 0 when there is none.
float wizard_due();
// A paced retry's countdown as the pages show it: the whole seconds left
// at `now`, and the next moment after now at which that number changes or
// the retry falls due (below 0 once it has). The one routine behind every
// countdown's due, so that each shown second gets its frame.
int retry_seconds_left(float retry_at, float now);
float retry_countdown_due(float retry_at, float now);
// Whether the countdown shows at all: not in the last second of a rest,
// nor in a rest under a second, where it would flip between 1 and 0.
bool retry_countdown_shown(float retry_at, float now);
// What the page waits on besides the due change: the engine's sockets and
// its pool's wake, while Check Servers or Install runs them.
void wizard_waits(std::vector<os_wait_fd>& out);

// A window manager's close request: 1 when the current page asks its own
// quit question for it in the next frame (a page with a quit confirmation,
// while no box is open); 0 when the program is to quit at once.
int wizard_close_request();

// The copy an install or Finish holds, which no cancelled copy's deletion
// may reach: install_path while it runs or Finish names it, else "".
std::string install_copy_in_use();

// Back to the first page with every page's state as at start (tests).
void wizard_reset();

// --- [The pages] -------------------------------------------------------------
int page_welcome(int just_entered, page_content* page);
int page_license(int just_entered, page_content* page);
int page_quit(int just_entered, page_content* page);
int page_check_servers(int just_entered, page_content* page);
int page_pick_destination(int just_entered, page_content* page);
int page_install(int just_entered, page_content* page);
int page_finish(int just_entered, page_content* page);
int launch_installed_program(int just_entered, page_content* page);

extern int license_agreed;
extern int install_running;
extern float install_progress;
// Where a frame of a page that steps first (Install, Check Servers) differs
// from the screen showing the record `shown`: the rows of its texts and
// status line that differ, and the bar's trough when its strip moved, as
// one box in UI units (x, y, width, height); false when nothing does. A
// frame that comes without input is drawn in that box alone.
bool page_changed_box(const page_content& shown, const page_content& now, float box[4]);

// The archive clean-up and download-state reset every new pass starts with.
void reset_download_state();
// Quit confirmation of the Install page: true when the program is to quit.
// After Cancel it stays (false) and the program ends once the partial copy
// is deleted.
bool confirm_cancel_install();
// The Install page as at start: no texts shown, no deletion (tests).
void install_page_reset();
// Whether the Install page's bar has come to where the install stands, so
// that nothing moves it further; and the next moment one of its retry
// countdowns shows another second (below 0 when no stream counts down).
bool install_bar_still();
float install_countdown_due();
// The question and answer texts of the cancel confirmation, translated.
int ask_cancel_install();
