// The movie recorder, its frame queues and its compression thread.
//
//   Frame queues
//   The recorder object and its frame step
//   Grabbing and queueing a frame
//   Toggle, start and stop
//   The compression thread and the error reporter
#include "graphics/qtim.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_screenshot.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/tman.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_clock.h"
#include "platform/services.h"

// Records the rendered frames as a movie. Each frame step adds QT_frame_period to the time since
// the last grab. When a frame is due, the window is copied into a scratch texture, drawn scaled to
// the movie size, read back into a free frame and pushed on the in-queue. The compression thread
// pops each frame, copies it into the offscreen buffer, compresses and adds it as a media sample
// (state 1 only), then pushes it on the out-queue, from which the main thread moves it back to the
// free list. Start builds the queues, the thread, the buffers and, in mode 1, the movie file; stop
// pushes a flush marker and tears the movie down only after the marker is answered.
QT_recorder qt_recorder;
// Never destroyed: frames still held at exit stay reachable, and the
// compression thread may outlive static destruction.
QT_movie_state& qt_movie = *new QT_movie_state;
// A fixed step, not measured time: with the default fps 20 and time_multiplier 1 a frame is due at
// 1/20 = 0.05 s, so the third step (0.06) triggers it.
float QT_frame_period = 0.02f;

namespace {
// Fixed texture ref of the 2048 x 2048 grab target; its name starts with scratch_array, so the
// texture manager builds it from the scratch image rather than from a file.
constexpr int k_scratch_ref = 1060;
const char k_scratch_name[] = "scratch_array-t_QT_movie";

// The window's size in pixels: what it got, or what was asked for.
void window_size(int& w, int& h) {
  // A client size of 0 or less falls back to the window size; both can still be 0 for a minimised
  // window, which the toggle refuses.
  w = OGL_screen.client_width > 0 ? OGL_screen.client_width : OGL_screen.window_width;
  h = OGL_screen.client_height > 0 ? OGL_screen.client_height : OGL_screen.window_height;
}
}  // namespace

// --- [Frame queues] ----------------------------------------------------------
QT_frame_queue* QT_queue_create() {
  // The semaphore starts at 0 and counts pushed entries, so a take blocks until a push signals it.
  QT_frame_queue* q = new QT_frame_queue;
  UTL_mutex_init(&q->lock);
  UTL_semaphore_create(&q->count_sem, 0);
  return q;
}

void QT_queue_destroy(QT_frame_queue* q) {
  // Null is accepted and does nothing.
  if (!q) return;
  UTL_semaphore_destroy(q->count_sem);
  UTL_mutex_destroy(&q->lock);
  delete q;
}

void QT_queue_push(QT_frame_queue* q, QT_frame* entry) {
  // The entry is appended under the lock and signalled only afterwards, so a taker woken by the
  // semaphore finds it in the list; a null entry is pushed like any other.
  UTL_mutex_lock(&q->lock);
  q->entries.push_back(entry);
  ++q->count;
  UTL_mutex_unlock(&q->lock);
  UTL_semaphore_signal(q->count_sem);
}

bool QT_queue_take(QT_frame_queue* q, QT_frame** entry, int timeout_ms) {
  *entry = nullptr;
  for (;;) {
    // False here means the timeout ran out with no signal; a timeout of 0 only polls.
    if (!UTL_semaphore_wait(q->count_sem, timeout_ms)) return false;
    UTL_mutex_lock(&q->lock);
    // If the list is empty despite the signal, an unlimited wait (-1) goes back to waiting while
    // any other timeout gives up with false.
    if (q->entries.empty()) {
      UTL_mutex_unlock(&q->lock);
      if (timeout_ms == -1) continue;
      return false;
    }
    *entry = q->entries.front();
    q->entries.pop_front();
    --q->count;
    UTL_mutex_unlock(&q->lock);
    return true;
  }
}

// The bool is dropped, so a taken flush marker and a timeout both come back as null; the
// compression thread treats every null as the marker.
QT_frame* QT_queue_pop(QT_frame_queue* q, int timeout_ms) {
  QT_frame* f = nullptr;
  QT_queue_take(q, &f, timeout_ms);
  return f;
}

// --- [The recorder object and its frame step] --------------------------------
QT_recorder::QT_recorder() {
  // Available only when both QTML initialisation and entering movies return 0; otherwise the
  // toggle returns at once.
  if (QT_init_QTML(0) != 0) available = 0;
  else available = QT_enter_movies() == 0 ? 1 : 0;
}

QT_recorder::~QT_recorder() {
  QT_exit_movies();
  QT_terminate_QTML();
}

void QT_recorder::frame_step() {
  qt_movie.elapsed += QT_frame_period;
  bool grabbed = false;
  if (qt_movie.elapsed >= 1.0f / (fps / float(time_multiplier))) {
    // State 2 asks the toggle to stop at each due frame, which takes effect only once frames_done
    // exceeds 2; state 1 grabs from the second due frame on, since the first only sets armed.
    int s = state.load();
    if (s == 0) {
      qt_movie.armed = 0;
    } else if (s == 2) {
      qt_movie.armed = 0;
      QT_toggle_recording(0);
    } else if (s == 1 && qt_movie.armed) {
      QT_grab_frame();
      grabbed = true;
    } else if (s == 1) {
      qt_movie.armed = 1;  // the first due frame after a start is not recorded
    }
  }
  // The grab copies the window into the scratch texture before the present; the scaled draw and
  // the read-back in QT_queue_frame run only after it.
  OGL_present_frame();
  if (grabbed) {
    // The queued duration is the accumulated time divided by time_multiplier; elapsed restarts at
    // 0 only when a frame was grabbed.
    QT_queue_frame(qt_movie.elapsed / float(time_multiplier));
    qt_movie.elapsed = 0;
  }
}

void QT_frame_step() { qt_recorder.frame_step(); }

// --- [Grabbing and queueing a frame] -----------------------------------------
void QT_recorder::QT_grab_frame() {
  // Sizes are clamped to 0..2048 because the scratch texture is 2048 x 2048; the copy takes the
  // lower-left grab_width x grab_height of the read buffer into the texture's corner.
  OGL_set_state({.texture_units = 1});
  tex_manager.bind(k_scratch_ref, 0, 0);
  int w = 0, h = 0;
  window_size(w, h);
  grab_width = clamp_int(w, 0, 2048);
  grab_height = clamp_int(h, 0, 2048);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, grab_width, grab_height);
}

void QT_recorder::QT_queue_frame(float duration) {
  QT_frame* back = nullptr;
  // A polling take drains the out-queue, returning every frame the thread has finished to the free
  // list and counting it as done.
  while (QT_queue_take(qt_movie.out_queue, &back, 0)) {
    if (!back) continue;  // a flush answer no stop waited for any more
    qt_movie.free_frames.push_back(back);
    ++frames_done;
  }
  // With no free frame left, this grab is dropped rather than waited for.
  if (qt_movie.free_frames.empty()) return;  // dropped
  QT_frame* rec = qt_movie.free_frames.front();
  const bool pbo = ogl_caps.pbo_avail && use_pbo && ogl_caps.glBindBufferARB;

  // With a PBO the read-back runs one frame behind: the pixels read into the PBO on the previous
  // call are fetched into rec now, and this call's glReadPixels fills the PBO for the next.
  if (pbo && qt_movie.pbo_pending) {
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, qt_movie.pbo);
    ogl_caps.glGetBufferSubDataARB(GL_PIXEL_PACK_BUFFER_ARB, 0, GLsizeiptrARB(width) * height * 4, rec->pixels);
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
  }

  OGL_set_state({.texture_units = 1});
  tex_manager.bind(k_scratch_ref, 0, 0);
  const float ox = OGL_screen.panel_x, oy = OGL_screen.panel_y;
  // The texture coordinates cover only the grabbed part: a 1024 x 768 window gives s1 0.5 and t1
  // 0.375, and the quad is width x height at the panel origin, so the grab is scaled to the movie
  // size.
  const float s1 = float(grab_width) / 2048.0f, t1 = float(grab_height) / 2048.0f;
  // Upside down, so that rows read from the bottom give the top row first.
  glBegin(GL_QUADS);
  glTexCoord2f(0, t1);
  glVertex2f(ox, oy);
  glTexCoord2f(0, 0);
  glVertex2f(ox, oy + float(height));
  glTexCoord2f(s1, 0);
  glVertex2f(ox + float(width), oy + float(height));
  glTexCoord2f(s1, t1);
  glVertex2f(ox + float(width), oy);
  glEnd();

  // Pixels are 4 bytes, so rows need no padding and the read is exactly width * height * 4 bytes,
  // the frame size the start allocated.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (pbo) {
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, qt_movie.pbo);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
  } else {
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, rec->pixels);
  }
  rec->duration = duration;
  // On the first PBO frame only the PBO received data and rec holds nothing, so rec stays free;
  // otherwise it leaves the free list for the thread. pbo_pending then stays 1 until the stop
  // clears it.
  if (!(pbo && !qt_movie.pbo_pending)) {
    qt_movie.free_frames.pop_front();
    QT_queue_push(qt_movie.in_queue, rec);
  }
  qt_movie.pbo_pending = 1;
}

// --- [Toggle, start and stop] ------------------------------------------------
void QT_recorder::QT_toggle_recording(int mode) {
  int w = 0, h = 0;
  window_size(w, h);
  // The size check comes before the availability check, so an oversized window gets the alert even
  // when recording is unavailable.
  if (w > 2048 || h > 2048) {
    MACIBM_alert(0, "Oops!", "You can NOT record movies in Volarix at any Volarix resolution higher that 2048 x 2048!",
                 "This limit is to keep the VRAM requirements of Volarix down.", "", t_continue, "qtim", 541);
    return;
  }
  if (!available) return;
  OGL_set_state({.texture_units = 1});
  // Idle starts only for modes 1 and 2; while active, any call stops, but only after more than two
  // frames have come back.
  if (state.load() == 0) {
    if (mode != 1 && mode != 2) return;
    // A minimised window has no size to take the movie's shape from.
    if (w <= 0 || h <= 0) {
      log_stream << "The window has no size (" << w << " x " << h << "): no movie is recorded.\n";
      log_stream.flush();
      return;
    }
    // The state is set before the start, which reads it to choose between writing a movie file and
    // taking frames only.
    state.store(mode);
    // The scratch texture is built from scratch_image at 2048 x 2048, the size the grab clamps to.
    scratch_image.width = 2048;
    scratch_image.height = 2048;
    tex_manager.load(TEX_policy_fatal, k_scratch_ref, TEX_rgb | TEX_no_dds, TEX_load_now, k_scratch_name);
    QT_start_recording(*this);
  } else if (frames_done > 2) {
    QT_stop_recording(*this);
    tex_manager.unload(k_scratch_ref);
  }
}

void QT_start_recording(QT_recorder& r) {
  QT_movie_state& m = qt_movie;
  // The queues and the thread are made once and reused by every later start; the thread's loop has
  // no exit.
  if (!m.thread_started) {
    m.thread_started = 1;
    m.in_queue = QT_queue_create();
    m.out_queue = QT_queue_create();
    THREAD_spawn(QT_Thread, &r, &m.thread, &m.thread_id, &m.thread_copy, 1);
  }
  int ww = 0, wh = 0;
  window_size(ww, wh);
  // Outside mode 2 the height follows the window's aspect at the fixed width, truncated by integer
  // division: width 320 in an 800 x 600 window gives 320 * 600 / 800 = 240.
  if (r.state.load() != 2 && ww > 0) {
    float q = float((int64_t(r.width) * wh) / ww);
    r.height = int(clamp_float(q, 1.0f, 2048.0f));
  }
  if (r.height < 1) r.height = 1;  // a first start in mode 2 has none yet
  // For 320 x 240 this is 307200 bytes.
  const int frame_bytes = r.width * r.height * 4;
  m.frame_buffer = static_cast<uint8_t*>(std::calloc(size_t(frame_bytes), 1));
  m.frame_bytes = frame_bytes;
  // The state returns to idle before the alert, so the frame step stops grabbing.
  if (!m.frame_buffer) {
    r.state.store(0);
    MACIBM_alert(0, "Not enough memory to record a movie.", "", "", "", t_continue, "qtim", 400);
    return;
  }

  if (r.state.load() == 1) {
    std::string name;
    next_free_file_name(".mov", name);
    if (name.size() > 30) name.resize(30);
    // The name is tested and the file made in one folder: the root folder.
    std::string path = name;
    make_absolute_path(path);
    if (m.movie) {
      MACIBM_alert(0, "Trying to create a movie but one already exists", name, "", "", t_continue, "qtim", 423);
      return;
    }
    // The file is created empty first so the spec names an existing file; "e" is the glibc
    // close-on-exec flag. A not-found result from the spec is still accepted.
    if (FILE* f = std::fopen(path.c_str(), "wbe")) std::fclose(f);
    QT_fsspec spec;
    QT_err err = FSMakeFSSpec(0, 0, path, &spec);
    m.last_error = err;
    if (err != 0 && err != QT_err_file_not_found) {
      QT_report_error("Could not FSMakeFSSpec.", name, "", err);
      return;
    }
    err = CreateMovieFile(&spec, QT_fourcc("TVOD"), -1, long(0x90000000u), &m.res_ref, &m.movie);
    m.last_error = err;
    if (err != 0) {
      QT_report_error("Could not CreateMovieFile to file: " + name, "(CreateMovieFile failed)", "", err);
      return;
    }
    m.file_path = path;
    // Track sizes are passed shifted into the upper 16 bits; the media's time scale of 600 matches
    // QT_duration_ticks.
    m.track = QT_new_track(m.movie, r.width << 16, r.height << 16, 0);
    m.media = QT_new_track_media(m.track, QT_fourcc("vide"), 600, nullptr, 0);
    err = BeginMediaEdits(m.media);
    if (err != 0) {
      QT_report_error("Could not BeginMediaEdits.", name, "(BeginMediaEdits failed)", err);
      return;
    }
    QT_set_rect(&m.rect, 0, 0, int16_t(r.width), int16_t(r.height));
    m.image_desc = QT_new_handle(4);
    // The offscreen pixmap wraps frame_buffer itself with rows of width * 4 bytes, so the thread's
    // copy into frame_buffer is what the compressor reads.
    QT_new_offscreen(&m.gworld, 32, &m.rect, nullptr, nullptr, 0, m.frame_buffer, long(r.width) * 4);
    m.pixmap = QT_get_pixmap(m.gworld);
    QT_lock_pixels(m.pixmap);
    err = CompressSequenceBegin(&m.sequence, m.pixmap, nullptr, &m.rect, nullptr, 0, QT_fourcc("jpeg"), -1, 0x200, 0,
                                0, nullptr, 0, m.image_desc);
    if (err != 0) QT_report_error("Could not CompressSequenceBegin.", "", "(CompressSequenceBegin failed.)", err);
    long max_size = 0;
    err = GetMaxCompressionSize(m.pixmap, &m.rect, 0, 0x200, QT_fourcc("jpeg"), -1, &max_size);
    if (err != 0) QT_report_error("Could not GetMaxCompressionSize.", "", "(GetMaxCompressionSize failed.)", err);
    // Sized by the maximum compressed size of one frame and locked, so the thread can dereference
    // it while compressing.
    m.gCompressBuffer = QT_new_handle(max_size);
    QT_lock_handle(m.gCompressBuffer);
    const double until = UTL_app_clock() + 1.0;
    while (UTL_app_clock() < until) {
    }
    r.frames_done = 0;
  }

  while (m.free_frames.size() < 3) m.free_frames.push_back(new QT_frame);
  // At least three frames exist; only those of a different size are reallocated, and a failed
  // calloc leaves pixels null and size 0, which the thread's copy skips.
  for (QT_frame* f : m.free_frames) {
    if (f->size == frame_bytes) continue;
    std::free(f->pixels);
    f->pixels = std::calloc(size_t(frame_bytes), 1);
    f->size = f->pixels ? frame_bytes : 0;
  }
  // The PBO is generated once and resized to frame_bytes on every start.
  if (ogl_caps.pbo_avail && r.use_pbo && ogl_caps.glGenBuffersARB) {
    if (m.pbo == 0) ogl_caps.glGenBuffersARB(1, &m.pbo);
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, m.pbo);
    ogl_caps.glBufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, frame_bytes, nullptr, GL_DYNAMIC_READ_ARB);
    ogl_caps.glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
  }
}

void QT_stop_recording(QT_recorder& r) {
  QT_movie_state& m = qt_movie;
  // The null marker is queued behind every frame already pushed.
  QT_queue_push(m.in_queue, nullptr);
  // The thread answers every marker after the frames queued before it; a
  // thread that never answers (it ended on an alert) must not hang the
  // program, so the wait is bounded.
  const double give_up = UTL_app_clock() + QT_stop_wait_ms / 1000.0;
  bool answered = false;
  for (;;) {
    double left = give_up - UTL_app_clock();
    if (left <= 0) break;
    QT_frame* f = nullptr;
    // Each wait is bounded by what is left of the deadline plus 1 ms; frames arriving before the
    // marker go back to the free list.
    if (!QT_queue_take(m.out_queue, &f, int(left * 1000.0) + 1)) continue;
    if (!f) {
      answered = true;
      break;
    }
    m.free_frames.push_back(f);
    ++r.frames_done;
  }
  if (!answered) {
    // The thread may still hold the movie's buffers: leave them to it.
    log_stream << "The movie compression thread did not answer; the movie " << m.file_path << " is left unfinished.\n";
    log_stream.flush();
    // The handles are cleared without disposal, and pbo_pending is reset so the next PBO start
    // does not fetch stale data.
    r.state.store(0);
    m.movie = nullptr;
    m.sequence = nullptr;
    m.gCompressBuffer = nullptr;
    m.image_desc = nullptr;
    m.gworld = nullptr;
    m.pixmap = nullptr;
    m.frame_buffer = nullptr;
    m.pbo_pending = 0;
    return;
  }

  if (r.state.load() == 1) {
    if (!m.movie) {
      MACIBM_alert(0, "Cannot finish record of a movie that was not started!", "", "", "", t_continue, "qtim", 350);
      return;
    }
    // The compression sequence and its buffers go first, then the media edits end and the media is
    // inserted into the track before the movie resource is added and the file is closed.
    QT_end_sequence(m.sequence);
    m.sequence = nullptr;
    if (m.gCompressBuffer) QT_dispose_handle(m.gCompressBuffer);
    m.gCompressBuffer = nullptr;
    QT_dispose_offscreen(m.gworld);
    m.gworld = nullptr;
    m.pixmap = nullptr;
    QT_err err = EndMediaEdits(m.media);
    if (err != 0) QT_report_error("Could not EndMediaEdits.", "", "(EndMediaEdits failed.)", err);
    err = InsertMediaIntoTrack(m.track, 0, 0, QT_media_duration(m.media), 0x10000);
    if (err != 0) QT_report_error("Could not InsertMediaIntoTrack.", "", "(InsertMediaIntoTrack failed.)", err);
    int16_t res_id = -1;
    err = AddMovieResource(m.movie, m.res_ref, &res_id, nullptr);
    if (err != 0) QT_report_error("Could not AddMovieResource.", "", "(AddMovieResource failed.)", err);
    if (m.image_desc) QT_dispose_handle(m.image_desc);
    m.image_desc = nullptr;
    err = QT_close_movie_file(m.res_ref);
    if (err != 0) QT_report_error("Could not close the movie file.", m.file_path, "", err);
    m.res_ref = 0;
    QT_dispose_movie(m.movie);
    m.movie = nullptr;
    m.track = nullptr;
    m.media = nullptr;
  }
  // The frame buffer is freed in both modes; a start always allocates a new one.
  std::free(m.frame_buffer);
  m.frame_buffer = nullptr;
  r.state.store(0);
  m.pbo_pending = 0;
}

// --- [The compression thread and the error reporter] -------------------------
int32_t QT_duration_ticks(float seconds) {
  // In float: three frame steps of 0.02 s are float(0.06), which must
  // give 36 ticks, not 35.
  float t = seconds * 600.0f;
  // One 0.05 s frame gives 30 ticks; anything over 0.1 s is cut to 60, and anything under 1/600 s
  // becomes 1.
  if (!(t >= 1.0f)) return 1;  // NaN too
  if (t > 60.0f) return 60;
  return int32_t(t);
}

uint32_t QT_Thread(void* arg) {
  QT_recorder& r = *static_cast<QT_recorder*>(arg);
  QT_movie_state& m = qt_movie;
  for (;;) {
    // Waits without limit.
    QT_frame* rec = QT_queue_pop(m.in_queue, -1);
    if (!rec) {  // every flush marker is answered, so a stop never waits in vain
      QT_queue_push(m.out_queue, nullptr);
      continue;
    }
    if (m.frame_buffer && rec->pixels) {
      // Copies at most the smaller of the two sizes, so a frame of another size cannot overrun
      // frame_buffer.
      int n = m.frame_bytes < rec->size ? m.frame_bytes : rec->size;
      std::memcpy(m.frame_buffer, rec->pixels, size_t(n));
    }
    // In state 2 frames are only copied and returned; only state 1 compresses and adds samples.
    if (r.state.load() == 1) {
      if (!m.gCompressBuffer)
        MACIBM_alert(0, "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
                     "gCompressBuffer", "QT_Thread", "Please report this to Corvane.", t_crash, "qtim", 162);
      long size = 0;
      uint8_t similarity = 0;
      QT_err err = CompressSequenceFrame(m.sequence, m.pixmap, &m.rect, 0, *m.gCompressBuffer, &size, &similarity, nullptr);
      if (err != 0)
        QT_report_error("Could not CompressSequenceFrame.",
                        "YOU HAVE TO INSTALL THE LATEST QUICKTIME WITH AUTHORING MODULE FROM "
                        "http://www.quicktime.example/download/!",
                        "", err);
      int32_t sample_time = 0;
      err = AddMediaSample(m.media, m.gCompressBuffer, 0, (unsigned long)size, QT_duration_ticks(rec->duration),
                           m.image_desc, 1, 0, &sample_time);
      if (err != 0) QT_report_error("Could not AddMediaSample.", "", "AddMediaSample failed.", err);
    }
    // Every frame goes back, compressed or not, so the main thread can reuse it.
    QT_queue_push(m.out_queue, rec);
  }
  return 0;
}

std::string QT_error_code_text(int code) {
  int64_t v = code;
  bool neg = v < 0;
  // Negated in 64 bits so that INT_MIN has a magnitude; only its last eight digits are kept:
  // -2147483648 gives "-47483648".
  uint64_t mag = uint64_t(neg ? -v : v) % 100000000ull;
  // Appended rather than prefixed: GCC 12 at -O3 takes a prefix before a
  // temporary for an overlapping copy (-Wrestrict, a false alarm).
  std::string text = neg ? "-" : "";
  return text += std::to_string(mag);
}

void QT_report_error(const std::string& line1, const std::string& line2, const std::string& line3, int code) {
  // The alert's kind is t_quit, and the error number is shown as the fourth line.
  MACIBM_alert(0, line1, line2, line3, QT_error_code_text(code), t_quit, "qtim", 94);
}
