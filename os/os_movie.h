// Our own writer of QuickTime movie files, behind the calls the movie
// recorder makes of the movie toolbox: one video track of Photo-JPEG
// samples (libjpeg-turbo) with time scale 600. Samples go to the file as
// they are added; the movie header is written by AddMovieResource.
//
//   Results and records
//   Starting and stopping the writer
//   Files and movies
//   Tracks, media and samples
//   Memory handles and offscreen images
//   The compression sequence
//
// Results are 16-bit error numbers, 0 for success, as the toolbox gives
// them: -43 a missing file, -34 a full disk, -54 no permission, -36 any
// other input or output error, -108 no memory, -50 a bad argument.
#pragma once
#include <cstdint>
#include <string>

// --- [Results and records] ---------------------------------------------------
typedef int16_t QT_err;
enum : int16_t {
  QT_no_err = 0,
  QT_err_file_not_found = -43,
  QT_err_io = -36,
  QT_err_disk_full = -34,
  QT_err_permission = -54,
  QT_err_no_memory = -108,
  QT_err_param = -50,
  QT_err_codec = -8960,
  QT_err_not_started = -2093,  // the writer could not start
};
// The error number of an errno value.
QT_err QT_err_of_errno(int e);

constexpr uint32_t QT_fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct QT_fsspec {
  std::string path;
};
struct QT_rect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};
// A relocatable block: its first word points to the data.
typedef char** QT_handle;
struct QT_movie_rec;
struct QT_track_rec;
struct QT_media_rec;
struct QT_gworld_rec;
struct QT_pixmap_rec;
struct QT_sequence_rec;
typedef QT_movie_rec* QT_movie;
typedef QT_track_rec* QT_track;
typedef QT_media_rec* QT_media;
typedef QT_gworld_rec* QT_gworld;
typedef QT_pixmap_rec* QT_pixmap;
typedef QT_sequence_rec* QT_sequence;

// --- [Starting and stopping the writer] --------------------------------------
// 0 when the writer is ready (its JPEG encoder works); any other value
// leaves movies unavailable.
QT_err QT_init_QTML(long flags);
QT_err QT_enter_movies();
void QT_exit_movies();
void QT_terminate_QTML();
// Makes every later QT_init_QTML fail with the error (0 lets it work
// again): a writer that cannot start, as on a machine without it.
void os_movie_refuse_start(QT_err error);

// --- [Files and movies] ------------------------------------------------------
// Fills the file record; 0 when the file exists, -43 when it does not.
QT_err FSMakeFSSpec(int16_t volume, long folder, const std::string& name, QT_fsspec* spec);
// Creates (truncating) the movie file and an empty movie in it.
QT_err CreateMovieFile(const QT_fsspec* spec, uint32_t creator, int16_t script, long flags, int16_t* res_ref,
                       QT_movie* movie);
// Writes the movie header into the file and completes its sample data.
QT_err AddMovieResource(QT_movie movie, int16_t res_ref, int16_t* res_id, const char* name);
QT_err QT_close_movie_file(int16_t res_ref);
void QT_dispose_movie(QT_movie movie);

// --- [Tracks, media and samples] ---------------------------------------------
// width and height are 16.16 fixed.
QT_track QT_new_track(QT_movie movie, int32_t width, int32_t height, int16_t volume);
QT_media QT_new_track_media(QT_track track, uint32_t media_type, int32_t time_scale, void* data_ref,
                            uint32_t data_ref_type);
QT_err BeginMediaEdits(QT_media media);
QT_err EndMediaEdits(QT_media media);
// Appends one sample (its bytes written to the file at once); the first
// sample's description becomes the track's.
QT_err AddMediaSample(QT_media media, QT_handle data, long offset, unsigned long size, int32_t duration,
                      QT_handle description, long samples, int16_t flags, int32_t* sample_time);
int32_t QT_media_duration(QT_media media);
QT_err InsertMediaIntoTrack(QT_track track, int32_t track_start, int32_t media_time, int32_t duration,
                            int32_t rate);

// --- [Memory handles and offscreen images] -----------------------------------
void QT_set_rect(QT_rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
QT_handle QT_new_handle(long size);  // null when memory is short
void QT_lock_handle(QT_handle h);
void QT_dispose_handle(QT_handle h);
long QT_handle_size(QT_handle h);
// An offscreen image over the caller's pixels (32 bits: alpha, red, green,
// blue bytes, top row first); nothing is copied.
QT_err QT_new_offscreen(QT_gworld* out, int16_t depth, const QT_rect* bounds, void* ctab, void* device,
                        long flags, void* pixels, long row_bytes);
QT_pixmap QT_get_pixmap(QT_gworld world);
bool QT_lock_pixels(QT_pixmap pixmap);
void QT_dispose_offscreen(QT_gworld world);

// --- [The compression sequence] ----------------------------------------------
// Starts a JPEG sequence and fills the image description.
QT_err CompressSequenceBegin(QT_sequence* out, QT_pixmap source, QT_pixmap previous, const QT_rect* src_rect,
                             const QT_rect* prev_rect, int16_t depth, uint32_t codec_type, long codec,
                             uint32_t spatial_quality, uint32_t temporal_quality, long key_frame_rate,
                             void* ctab, int16_t flags, QT_handle image_desc);
// An upper bound for one compressed frame.
QT_err GetMaxCompressionSize(QT_pixmap source, const QT_rect* rect, int16_t depth, uint32_t quality,
                             uint32_t codec_type, long codec, long* size);
// Compresses the source's current pixels into data (as large as
// GetMaxCompressionSize said).
QT_err CompressSequenceFrame(QT_sequence seq, QT_pixmap source, const QT_rect* rect, int16_t flags, char* data,
                             long* data_size, uint8_t* similarity, void* completion);
void QT_end_sequence(QT_sequence seq);
