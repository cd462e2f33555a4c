// Error codes and their user texts. A code is 0 (success), one of the
// system's own codes below, or an errno value.
#pragma once
#include <string>

enum {
  err_zip_open = 20001,
  err_zip_read = 20002,
  err_zip_create = 20003,
  err_zip_write = 20004,
  err_zip_fork_size = 20005,
  err_file_open_read = 20006,
  err_net_reconnect = 20007,
  err_net_bad_state = 20008,
  err_net_alloc_connection = 20009,
  err_net_write_file = 20010,
  err_net_no_server = 20011,
  err_zip_fork_header = 20012,
  err_signature_mismatch = 20013,  // a download is not the wanted file
  err_zip_too_large = 20014        // an archive would write more than its file may have
};

// The text the user sees for a code: "" for 0, the table's text, the
// system's text, or "Error code <n>".
std::string error_text(int code);
