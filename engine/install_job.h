// The install's record and its inputs: the folders it works in and the
// download servers. The wizard fills them, the engine reads them; both are
// plain data so that any page and any engine step can see them.
#pragma once
#include <string>
#include <vector>

// Zero at start; fields are named by their users.
struct install_job_rec {
  int server_check_state = 0;
  int chosen_platform = 0;       // 0 ALL, 1 APL, 2 IBM, 3 LIN
  int log_actions = 0;           // "_log_actions"
  int install_failed = 0;        // an extraction failed
  int directory_server = 0;      // index of the server the directory came from
  int stream_count = 0;          // "_stream_count"
  int beta_wanted = 0;           // "_get_beta"
  // Directory reader: scenery tiles present (column * 18 + row of a 36 x 18
  // grid) and what kinds of files the directory holds.
  int tiles_present[36 * 18] = {};
  bool directory_has_tiles = false;
  bool directory_has_other_files = false;
};
extern install_job_rec install_job;

// One download server of the server list.
struct server_record {
  std::string host;   // bare host name
  std::string path;   // path on the host, starting and ending with '/'
  std::string extra;  // third field of the server list line
};
extern std::string download_folder;            // ends with '/'
extern std::string install_path;               // absolute, ends with '/'
extern std::vector<server_record> server_list; // one download stream each

// The record, the folders and the servers back to their values at start
// (tests).
void install_job_reset();
