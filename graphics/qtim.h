// The movie recorder: at a fixed frame rate it copies the finished frame
// into a scratch texture, draws it scaled to the movie size, reads it back
// and hands it to its compression thread, which writes it as a JPEG sample
// of a QuickTime movie. Its frame step presents every frame, recording or
// not.
//
//   Frames and their queues
//   The recorder
//   The compression thread and the error reporter
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "os/os_movie.h"
#include "platform/UTL_thread.h"

// --- [Frames and their queues] -----------------------------------------------
struct QT_frame {
  float duration = 0;       // seconds
  void* pixels = nullptr;   // heap block of size bytes
  int size = 0;
};

// A null entry is the flush marker.
struct QT_frame_queue {
  UTL_mutex lock;
  UTL_semaphore* count_sem = nullptr;
  std::list<QT_frame*> entries;
  int count = 0;
};
QT_frame_queue* QT_queue_create();
// Frees the queue; entries still queued are dropped, not freed. The
// recorder's queues live until the process ends.
void QT_queue_destroy(QT_frame_queue* q);
void QT_queue_push(QT_frame_queue* q, QT_frame* entry);
// The oldest entry, or null when none came within timeout_ms (0 polls, -1
// waits without limit) or a flush marker was taken.
QT_frame* QT_queue_pop(QT_frame_queue* q, int timeout_ms);
// As QT_queue_pop, but true whenever an entry (a marker too) was taken.
bool QT_queue_take(QT_frame_queue* q, QT_frame** entry, int timeout_ms);

// --- [The recorder] ----------------------------------------------------------
class QT_recorder {
 public:
  QT_recorder();
  ~QT_recorder();
  QT_recorder(const QT_recorder&) = delete;
  QT_recorder& operator=(const QT_recorder&) = delete;

  // Once at the end of every frame: grabs a due frame, presents the frame,
  // queues what it grabbed.
  void frame_step();
  // Idle: starts in mode (1 a movie, 2 frames without a movie). Otherwise
  // stops, once more than two frames have come back.
  void QT_toggle_recording(int mode);
  void QT_grab_frame();
  void QT_queue_frame(float duration);

  int available = 0;
  std::atomic<int> state{0};  // 0 idle, 1 recording a movie, 2 without one
  int width = 320;
  int height = 0;
  int grab_width = 0, grab_height = 0;
  float fps = 20.0f;
  int time_multiplier = 1;
  int use_pbo = 0;
  int frames_done = 0;
};

// The one recorder of the program.
extern QT_recorder qt_recorder;
// Its frame step, for the frame routine's hook.
void QT_frame_step();

// Seconds each frame step adds to the time since the last grabbed frame.
extern float QT_frame_period;

// The recorder's module state, shared with its compression thread: set by
// the start before any frame is queued, torn down by the stop only after
// the flush marker has come back.
struct QT_movie_state {
  QT_err last_error = 0;
  QT_movie movie = nullptr;
  int16_t res_ref = 0;
  QT_track track = nullptr;
  QT_media media = nullptr;
  QT_handle image_desc = nullptr;
  QT_gworld gworld = nullptr;
  QT_pixmap pixmap = nullptr;
  QT_rect rect;
  QT_sequence sequence = nullptr;
  QT_handle gCompressBuffer = nullptr;
  uint8_t* frame_buffer = nullptr;
  int frame_bytes = 0;
  QT_frame_queue* in_queue = nullptr;
  QT_frame_queue* out_queue = nullptr;
  int thread_started = 0;
  UTL_thread_handle thread = nullptr, thread_copy = nullptr;
  uint32_t thread_id = 0;
  std::list<QT_frame*> free_frames;
  uint32_t pbo = 0;
  int pbo_pending = 0;
  float elapsed = 0;
  int armed = 0;
  std::string file_path;  // the movie file being written
};
extern QT_movie_state& qt_movie;

// The start and the stop; internal to the recorder.
void QT_start_recording(QT_recorder& r);
void QT_stop_recording(QT_recorder& r);
// How long the stop waits for the compression thread's flush answer.
constexpr int QT_stop_wait_ms = 20000;

// --- [The compression thread and the error reporter] -------------------------
// The argument is the recorder whose frames it compresses.
uint32_t QT_Thread(void* recorder);
// A fatal alert with the three lines and the error number as the fourth.
void QT_report_error(const std::string& line1, const std::string& line2, const std::string& line3, int code);
// The error number as the fourth line shows it.
std::string QT_error_code_text(int code);
// Media ticks (600 a second) of a frame's duration, limited to 1 .. 60.
int32_t QT_duration_ticks(float seconds);
