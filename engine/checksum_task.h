// The MD5 scan of an existing copy: checksum tasks of at most ten groups run
// on a work pool, one thread per processor, while the main thread keeps the
// pool fed and collects what has finished.
#pragma once
#include <cstdint>
#include <string>

#include "platform/UTL_work_pool.h"

// Checksums the newest record of every wanted group of its slice, writing
// only those records.
class checksum_task : public UTL_work_task {
 public:
  checksum_task(int32_t first_group, int32_t end_group, int32_t quick);
  ~checksum_task() override = default;
  void run() override;
  const char* describe() override { return ""; }

  int32_t first_group;
  int32_t end_group;
  int32_t quick;  // trust existence instead of reading the file
  // The group the task had reached: when it comes back failed (it threw, or
  // its thread was ended), the records from here on were not checked.
  int32_t failed_group = 0;
};

// One step of the scan; 1 when it has finished. The caller sets next to 0
// before the first step and calls again until 1; the step itself never waits.
int md5_scan_step(uint32_t* next, int quick, float* progress);

// Runs a whole scan from the start (next = 0) to the end, pausing briefly
// between steps instead of spinning.
void md5_scan_run(int quick);

// The signature routine the tasks use: 0 and the 32 hex digits, or an error.
// Replaceable so that a failing routine can be exercised.
using checksum_signature_fn = int (*)(const std::string& path, std::string& signature);
void set_checksum_signature(checksum_signature_fn fn);  // null restores the default

// Ends a scan left unfinished: waits for the tasks in flight, then stops the
// pool, so no worker outlives the records it writes; restores the default
// signature routine (tests).
void md5_scan_reset();
