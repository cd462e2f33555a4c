// The download and extract worker: once per frame every download stream (one
// per server) takes the next group of the plan and deletes its file, fetches
// it, or passes it over; fetched files are put in place on a pool of threads
// and count as installed when their task comes back. It keeps the progress
// figures the Install page shows.
//
//   Streams and progress figures
//   The step and its helpers
//   What the engine waits for
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/net_manager.h"
#include "engine/server_stats.h"

// --- [Streams and progress figures] ------------------------------------------
struct stream_slot {
  uint32_t group = 0;           // not below the group count: nothing left to do
  int32_t free = 1;             // takes a group at its next turn
  float kb_in_progress = 0.0f;  // KB received of the current transfer and of files being put in place
  float kb_done = 0.0f;         // KB of archives fetched and put in place
  float retry_time = 0.0f;      // frame_clock before which the stream rests
  std::string slot_error;       // translated text of the last failure
  float transfer_start = 0.0f;  // frame_clock when the current transfer began
  float busy_seconds = 0.0f;    // spent on the transfers put in place
  int32_t helping = 0;          // fetching a group another stream fetches too
  float transfer_kb = 0.0f;     // this step's part of kb_in_progress from the transfer
  float wait_until = 0.0f;      // frame_clock before which a local shortage holds it
  int32_t answered = 0;         // the current transfer's answer came through the proxy
  transfer_window window;       // the current transfer's slow window, once answered
};

// What install_action says the last stream of a step did.
enum {
  install_deleting = 0,
  install_downloading = 1,
  install_passed_current = 2,     // the file on disk is already the wanted one
  install_passed_not_wanted = 3,  // neither to fetch nor to delete
};

extern std::vector<stream_slot> stream_slots;
extern int32_t next_group;              // next group to hand out
extern std::list<uint32_t> retry_groups;  // handed back; the last one first
extern float kb_in_progress;            // sum over the streams, this step
extern float kb_done;                   // archives put in place
extern float installed_kb_done;         // installed size of those files
extern float current_file_fraction;     // of the transfer polled last; -0.01 unknown
extern std::string current_file_name;   // last component of its URL path
extern int32_t install_action;          // what the last stream did: an install_ value above
extern float install_start_time;        // frame_clock when the install (re)started

// Download stream of server i in the download manager.
inline int install_stream_of_server(int server) { return net_stream_first_install + server; }

// --- [The step and its helpers] ----------------------------------------------
// What the wizard does when an install starts afresh: no streams, no groups
// handed out or back, the figures at 0, the start time now. Files being put
// in place are waited for first.
void install_worker_reset();

// One step: 1 when the install has finished (every group handed out, every
// stream done, emptied folders removed); otherwise install_failed, which is
// set by a failure of this machine or by a group that every server (a host
// and its path) has failed for a reason of its own.
int install_step();

// Puts one downloaded file in place: ".7z" and ".zip" archives are extracted
// into the destination's folder, anything else is copied over it. Only the
// archive's entry named like the destination is written. With want_md5, the
// file must have that MD5 (computed as it is written) or nothing is put in
// place; max_bytes (0: none) bounds what an archive may write. The temporary
// file is deleted in every case. Returns 0, or the failure's code: one of the
// archive (damaged, FILE_err_signature for another file) is left to the
// caller, which fetches it elsewhere; one of this machine (an errno: no
// space, read-only, permission) marks the install failed and tells the user.
int expand_download(const std::string& archive, const std::string& destination, const std::string& want_md5 = "",
                    uint64_t max_bytes = 0);

// --- [What the engine waits for] ---------------------------------------------
// Between two steps the install and the server check wait on descriptors
// (the sockets of their exchanges in flight, the extraction pool's wake)
// and on the frame_clock (a stream's retry or rest, an extraction waiting
// for a descriptor, an exchange's stall time-out). The Install page's slice
// and the frame's wait both read it.
struct engine_wait_rec {
  std::vector<os_wait_fd> fds;
  float due = -1.0f;  // frame_clock of the next change due; below 0: none
  bool more = false;  // the last install step moved something: step again before waiting
};
// The install's download streams, one per server.
net_stream_range install_streams();
// What the engine waits on for the given streams now. Reads only: any
// number of callers, in any order, see the same.
void engine_wait_state(net_stream_range streams, engine_wait_rec& out);
// Waits up to seconds until a descriptor of the install's wait is ready;
// true when one is. A due change is not waited for: it is measured on the
// frame_clock, which stands still within a frame.
bool engine_wait(double seconds);
// Runs install_step for seconds of the process clock, at least once: a
// step that moved nothing (no byte, no file back, no stream changed; the
// wait's more) is followed by a wait for the engine instead of the next
// step at once.
// Answers as install_step does, 1 as soon as a step finishes the install.
// steps, when given, counts the steps taken.
int install_slice(double seconds, int* steps = nullptr);
// True while every stream rests until its retry and no file is on the
// extraction pool: until the first retry, no step changes anything.
bool install_waits_for_retry();
// Files on the extraction pool that have not come back from it yet.
int install_expansions_running();
// Whether every stream with work left rests on the proxy: its refusal (or
// asks again after one with nothing through since), or a proxy that could
// not be reached.
enum { install_proxy_lets_through = 0, install_proxy_refuses = 1, install_proxy_unreachable = 2 };
int install_rests_on_proxy();
