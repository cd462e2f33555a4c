// The Check Servers page: fetches the server list from the lookup server,
// applies the server options, fetches, extracts and reads the directory
// file, one non-blocking step per frame.
//
//   State
//   The server list
//   The step and the page
#pragma once
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/net_manager.h"
#include "platform/services.h"

struct page_content;

// --- [State] -----------------------------------------------------------------
// The release directory on the servers; "Not Yet Scanned" until a list says.
extern std::string directory_prefix;

enum {
  check_fetch_directory = 0,  // server_check_state values
  check_read_directory = 1,
  check_directory_unusable = 2,
  check_done = 3
};
// The newest installer version this one understands.
constexpr int installer_version = 30201;

// --- [The server list] -------------------------------------------------------
// Reads the entries after the header: BETA, FINAL, INS_VERSION, SERVER and
// ENDOFLIST. 1 when an INS_VERSION above this installer's ended the reading
// (the newer-installer alert has been raised), else 0.
int read_server_list_body(const char* begin, const char* end);
// "--install_name", "--server", "--add_server", "--server_clone".
void apply_server_options();
// A server record from "host/path" (the "--server" form); false when the
// value names no host or no path.
bool server_from_option(const std::string& value, server_record& out);

// --- [The step and the page] -------------------------------------------------
void check_servers_step();
int page_check_servers(int just_entered, page_content* page);
// Back to the start: no servers, no retries pending (a new install pass).
void server_check_reset();
// While the check waits for its paced retry, the next moment its countdown
// shows another second or the retry falls due; below 0 when it does not
// wait.
float check_servers_retry_due();
// The page's shown figures start again.
void check_servers_page_reset();
// True while a step can change nothing by itself: the check waits for its
// retry, or the directory file proved unusable. No transfer runs then.
bool check_servers_idle();
// True while the check's transfer (the server list or the directory file)
// waits on its socket alone: the page changes only when bytes come.
bool check_servers_waits_on_socket();
// The streams the check pumps now (the server list's, or the directory
// file's and the one beside it); none (last below first) while it pumps
// none.
net_stream_range check_servers_streams();
