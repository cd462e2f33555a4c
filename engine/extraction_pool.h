// The extraction pool: a file the install fetched is put in place (its
// archive's one entry extracted and checked, renamed over the old file) on
// a pool of threads while the streams fetch the next ones, and taken back
// on the main thread in the order it was fetched, whichever thread ended
// first, so what a file tells of its server never depends on the threads'
// timing.
//
//   Putting a file in place
//   The pool and its tasks
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/UTL_work_pool.h"

// --- [Putting a file in place] -----------------------------------------------
// What any thread may run: it touches only the files it is given and the
// log. Returns 0 or a FILE_err / errno code; the archive is deleted unless
// descriptors ran out (it is extracted again then).
int put_in_place(const std::string& archive, const std::string& destination, const std::string& want_md5,
                 uint64_t max_bytes, bool log_actions);
// Descriptors ran out: a file closed elsewhere ends it, so the work waits
// and is done again, after this rest. The shortage is this process's.
bool is_shortage(int e);
constexpr float shortage_rest = 1.0f;

// --- [The pool and its tasks] ------------------------------------------------
struct expansion_task : UTL_work_task {
  size_t stream = 0;
  uint32_t group = 0;
  std::string archive, destination, want_md5;
  std::string downloaded_as;  // the stream's temporary name, which the user is shown
  uint64_t max_bytes = 0;
  bool log_actions = false;
  float transfer_seconds = 0.0f;  // the fetch alone, for the stream's rate
  bool ran = false;
  int result = 0;
  bool waiting = false;     // out of descriptors: not on the pool until not_before
  float not_before = 0.0f;  // frame_clock

  void run() override;
  const char* describe() override { return "putting a downloaded file in place"; }
};

// Files a stream may have waiting on the pool before it takes another group;
// this bounds the temporary archives on disk.
constexpr int max_expansions_per_stream = 4;

void submit_expansion(std::unique_ptr<expansion_task> task);
// The tasks the pool has finished, in the order they were submitted. One
// that ran out of descriptors stays and goes back on the pool after its
// rest, alone (short_now then); moved: a task came back or went again.
std::vector<std::unique_ptr<expansion_task>> take_back_expansions(bool& moved, bool& short_now);
// Submitted and not taken back yet, those waiting for a descriptor among them.
const std::vector<std::unique_ptr<expansion_task>>& expansions_in_flight();
int expansions_of(size_t stream);
// Tasks waiting for a descriptor; while there are any, no stream starts
// another transfer, so the files fetched are put in place first.
int expansions_waiting();
// Waits for every task in flight (each ends within one file's extraction)
// and forgets them; the files they put in place are good ones and stay,
// the archives of the others go.
void drop_expansions();
