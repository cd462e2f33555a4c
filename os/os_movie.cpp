// The QuickTime movie writer.
//
//   Records and big-endian output
//   Starting the writer
//   Files and movies
//   Tracks, media and samples
//   The movie header atoms
//   Handles and offscreen images
//   JPEG compression
#include "os/os_movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include <jpeglib.h>

// --- [Records and big-endian output] -----------------------------------------
struct QT_media_rec {
  // Set by QT_new_track_media. The media record is embedded in its track and is never allocated on
  // its own.
  QT_track_rec* track = nullptr;
  uint32_t type = 0;
  int32_t time_scale = 600;
  bool editing = false;
  std::vector<uint8_t> description;  // the sample description of the track
  // Three parallel lists with one entry per sample, appended by AddMediaSample in order. The
  // offsets are absolute positions in the file.
  std::vector<uint32_t> sizes;
  std::vector<int32_t> durations;
  std::vector<uint64_t> offsets;
};
struct QT_track_rec {
  QT_movie_rec* movie = nullptr;
  int32_t width = 0, height = 0;  // 16.16
  // Set by InsertMediaIntoTrack, and later converted into the track and movie duration.
  int32_t edit_duration = 0;
  // 1.0 in 16.16 fixed point.
  int32_t edit_rate = 0x10000;
  QT_media_rec media;
  bool has_media = false;
};
struct QT_movie_rec {
  // This becomes -1 once QT_close_movie_file has run, which is how QT_dispose_movie knows not to
  // close it again.
  int fd = -1;
  // The slot index in g_files.
  int16_t res_ref = 0;
  uint64_t mdat_start = 0;  // offset of the sample-data atom
  uint64_t end = 0;         // where the next bytes go
  int32_t time_scale = 600;
  // The single track, embedded in the movie. has_track says whether QT_new_track has claimed it.
  QT_track_rec track;
  bool has_track = false;
};
struct QT_pixmap_rec {
  // The caller's pixel buffer. QT_dispose_offscreen deletes only the record and never frees these
  // pixels.
  uint8_t* pixels = nullptr;
  long row_bytes = 0;
  QT_rect bounds;
};
struct QT_gworld_rec {
  QT_pixmap_rec pixmap;
};
struct QT_sequence_rec {
  QT_pixmap source = nullptr;
  QT_rect rect;
  // A libjpeg quality from 0 to 100, as produced by jpeg_quality.
  int quality = 75;
};

// 0 maps to no error. Any errno not listed becomes QT_err_io.
QT_err QT_err_of_errno(int e) {
  switch (e) {
    case 0: return QT_no_err;
    case ENOENT: case ENOTDIR: return QT_err_file_not_found;
    case ENOSPC: case EDQUOT: case EFBIG: return QT_err_disk_full;
    case EACCES: case EPERM: case EROFS: return QT_err_permission;
    case ENOMEM: return QT_err_no_memory;
    default: return QT_err_io;
  }
}

namespace {

// Appends values most significant byte first. For example, u32(0x12345678) appends 12 34 56 78.
struct be_out {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v >> 8), u8(v); }
  void u32(uint32_t v) { u16(v >> 16), u16(v); }
  void u64(uint64_t v) { u32(uint32_t(v >> 32)), u32(uint32_t(v)); }
  // Byte by byte, as u8: GCC 12 at -O3 takes a range insert after the
  // pushes for a write past the end (-Wstringop-overflow, a false alarm).
  void fourcc(const char* s) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(s[i]));
  }
  void zeros(size_t n) {
    for (size_t i = 0; i < n; ++i) u8(0);
  }
  void bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
  // Opens an atom; close() writes its size.
  size_t open(const char* type) {
    size_t at = b.size();
    u32(0);
    fourcc(type);
    return at;
  }
  void close(size_t at) {
    // The size covers the whole atom, including its own 8-byte header. For example, an atom with a
    // 4-byte payload gets 12. Atoms must be closed innermost first.
    uint32_t n = uint32_t(b.size() - at);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(n >> (24 - 8 * i));
  }
};

// pwrite may write less than asked, so the loop advances through the data. EINTR is retried, and a
// zero-byte write is reported as EIO.
QT_err write_at(int fd, const void* data, size_t n, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return QT_err_of_errno(w < 0 ? errno : EIO);
    p += w;
    n -= size_t(w);
    offset += uint64_t(w);
  }
  return QT_no_err;
}

// Open movie files by reference number.
std::mutex g_files_lock;
// Slot 0 is never used, so a reference number of 0 means no file; slots 1 to 31 are available.
QT_movie_rec* g_files[32] = {};

// 0 lets the writer start. Any other value is the error QT_init_QTML returns.
std::atomic<int> g_refusal{0};

}  // namespace

// --- [Starting the writer] ---------------------------------------------------
void os_movie_refuse_start(QT_err error) { g_refusal.store(error); }

QT_err QT_init_QTML(long) {
  if (int refusal = g_refusal.load()) return QT_err(refusal);
  // A tiny frame must compress, or no movie ever could.
  uint8_t pixels[8 * 8 * 4] = {};
  QT_gworld world = nullptr;
  QT_rect r;
  QT_set_rect(&r, 0, 0, 8, 8);
  if (QT_new_offscreen(&world, 32, &r, nullptr, nullptr, 0, pixels, 32) != QT_no_err) return QT_err_not_started;
  QT_handle desc = QT_new_handle(4);
  QT_sequence seq = nullptr;
  // Quality 0x200 maps to libjpeg quality 75.
  QT_err err = CompressSequenceBegin(&seq, QT_get_pixmap(world), nullptr, &r, nullptr, 0, QT_fourcc("jpeg"), -1,
                                     0x200, 0, 0, nullptr, 0, desc);
  // The cap for 8 x 8 is 16 * 16 * 6 + 2048 = 3584 bytes, which fits in this buffer.
  char out[4096];
  long size = 0;
  if (err == QT_no_err) err = CompressSequenceFrame(seq, QT_get_pixmap(world), &r, 0, out, &size, nullptr, nullptr);
  // Each release step copes with what a failed step left behind: deleting a null sequence does
  // nothing, and QT_dispose_handle ignores null.
  QT_end_sequence(seq);
  QT_dispose_handle(desc);
  QT_dispose_offscreen(world);
  return err == QT_no_err && size > 0 ? QT_no_err : QT_err_not_started;
}

QT_err QT_enter_movies() { return QT_no_err; }
void QT_exit_movies() {}
void QT_terminate_QTML() {}

// --- [Files and movies] ------------------------------------------------------
QT_err FSMakeFSSpec(int16_t, long, const std::string& name, QT_fsspec* spec) {
  if (!spec || name.empty()) return QT_err_param;
  // The path is stored before the stat, so the spec is already filled when the result is
  // QT_err_file_not_found.
  spec->path = name;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return QT_no_err;
  return errno == ENOENT ? QT_err(QT_err_file_not_found) : QT_err_of_errno(errno);
}

QT_err CreateMovieFile(const QT_fsspec* spec, uint32_t, int16_t, long, int16_t* res_ref, QT_movie* movie) {
  if (movie) *movie = nullptr;
  if (res_ref) *res_ref = 0;
  if (!spec || spec->path.empty() || !movie || !res_ref) return QT_err_param;
  // The lock covers both the slot search and the assignment at the end, so two callers cannot take
  // the same slot.
  std::lock_guard<std::mutex> hold(g_files_lock);
  int slot = 1;
  while (slot < 32 && g_files[slot]) ++slot;
  // All 31 slots are taken.
  if (slot == 32) return QT_err_io;
  // An existing file is truncated.
  int fd = open(spec->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return QT_err_of_errno(errno);
  be_out head;
  // An ftyp atom of 20 bytes: the 8-byte header, the major brand, the minor version 0x200 and one
  // compatible brand.
  size_t ftyp = head.open("ftyp");
  head.fourcc("qt  ");
  head.u32(0x200);
  head.fourcc("qt  ");
  head.close(ftyp);
  // The sample data with a 64-bit size, completed by AddMovieResource.
  uint64_t mdat = head.b.size();
  // A size field of 1 means a 64-bit size follows the type. That size starts as 16, just the
  // header, so the file is consistent before any sample. Samples then start at 20 + 16 = 36.
  head.u32(1);
  head.fourcc("mdat");
  head.u64(16);
  // On failure the created, truncated file stays on disk; only the descriptor is closed.
  if (QT_err err = write_at(fd, head.b.data(), head.b.size(), 0)) {
    close(fd);
    return err;
  }
  QT_movie_rec* m = new (std::nothrow) QT_movie_rec;
  if (!m) {
    close(fd);
    return QT_err_no_memory;
  }
  m->fd = fd;
  m->res_ref = int16_t(slot);
  m->mdat_start = mdat;
  m->end = head.b.size();
  g_files[slot] = m;
  *res_ref = int16_t(slot);
  *movie = m;
  return QT_no_err;
}

QT_err QT_close_movie_file(int16_t res_ref) {
  std::lock_guard<std::mutex> hold(g_files_lock);
  // Slot 0 is never valid.
  if (res_ref <= 0 || res_ref >= 32 || !g_files[res_ref]) return QT_err_param;
  QT_movie_rec* m = g_files[res_ref];
  // The slot is freed before close, so it can be reused even when close fails. The record itself
  // stays until QT_dispose_movie deletes it.
  g_files[res_ref] = nullptr;
  int rc = close(m->fd);
  m->fd = -1;
  return rc == 0 ? QT_err(QT_no_err) : QT_err_of_errno(errno);
}

void QT_dispose_movie(QT_movie movie) {
  if (!movie) return;
  // Closes the file only when it is still open, then frees the record.
  if (movie->fd >= 0) QT_close_movie_file(movie->res_ref);
  delete movie;
}

// --- [Tracks, media and samples] ---------------------------------------------
QT_track QT_new_track(QT_movie movie, int32_t width, int32_t height, int16_t) {
  // A second call on the same movie returns null.
  if (!movie || movie->has_track) return nullptr;  // one video track
  movie->has_track = true;
  movie->track.movie = movie;
  movie->track.width = width;
  movie->track.height = height;
  return &movie->track;
}

QT_media QT_new_track_media(QT_track track, uint32_t media_type, int32_t time_scale, void*, uint32_t) {
  // Each track holds one media, and its time scale must be positive.
  if (!track || track->has_media || time_scale <= 0) return nullptr;
  track->has_media = true;
  track->media.track = track;
  track->media.type = media_type;
  track->media.time_scale = time_scale;
  return &track->media;
}

QT_err BeginMediaEdits(QT_media media) {
  if (!media) return QT_err_param;
  // AddMediaSample works only between BeginMediaEdits and EndMediaEdits.
  media->editing = true;
  return QT_no_err;
}

QT_err EndMediaEdits(QT_media media) {
  if (!media || !media->editing) return QT_err_param;
  media->editing = false;
  return QT_no_err;
}

QT_err AddMediaSample(QT_media media, QT_handle data, long offset, unsigned long size, int32_t duration,
                      QT_handle description, long samples, int16_t, int32_t* sample_time) {
  // Each call adds exactly one sample, with a positive duration, from a handle that holds data.
  if (!media || !media->editing || !data || !*data || offset < 0 || samples != 1 || duration <= 0 || size == 0)
    return QT_err_param;
  // The bytes from offset to offset + size must lie inside the data handle.
  if (offset + long(size) > QT_handle_size(data)) return QT_err_param;
  // Only the first sample's description is kept; later ones are ignored. 86 bytes is the size of
  // the description CompressSequenceBegin builds.
  if (media->description.empty()) {
    if (!description || QT_handle_size(description) < 86) return QT_err_param;
    media->description.assign(*description, *description + QT_handle_size(description));
  }
  QT_movie_rec* m = media->track->movie;
  // The bookkeeping happens only after the write succeeds, so a failed write leaves the sample
  // lists unchanged.
  if (QT_err err = write_at(m->fd, *data + offset, size, m->end)) return err;
  // The sample's start time is the sum of the earlier durations. For example, after three samples
  // of 20, the fourth starts at 60.
  if (sample_time) *sample_time = QT_media_duration(media);
  media->offsets.push_back(m->end);
  media->sizes.push_back(uint32_t(size));
  media->durations.push_back(duration);
  m->end += size;
  return QT_no_err;
}

int32_t QT_media_duration(QT_media media) {
  if (!media) return 0;
  int64_t d = 0;
  for (int32_t v : media->durations) d += v;
  // Sums in 64 bits and clamps at INT32_MAX rather than wrapping.
  return int32_t(d > INT32_MAX ? INT32_MAX : d);
}

QT_err InsertMediaIntoTrack(QT_track track, int32_t track_start, int32_t media_time, int32_t duration,
                            int32_t rate) {
  // Only one edit that starts at time 0 of both track and media is accepted. A duration of 0 is
  // allowed.
  if (!track || !track->has_media || track_start != 0 || media_time != 0 || duration < 0) return QT_err_param;
  track->edit_duration = duration;
  track->edit_rate = rate;
  return QT_no_err;
}

// --- [The movie header atoms] ------------------------------------------------
namespace {

void matrix(be_out& o) {
  // The identity matrix: 1.0 entries in 16.16 fixed point, and the last one in 2.30.
  const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t v : m) o.u32(v);
}

// Seconds since 1904, the movie toolbox's epoch.
uint32_t mac_time() { return uint32_t(uint64_t(time(nullptr)) + 2082844800ull); }

void sample_table(be_out& o, const QT_media_rec& md) {
  size_t stbl = o.open("stbl");
  size_t stsd = o.open("stsd");
  // Version and flags, then a single description entry.
  o.u32(0);
  o.u32(1);
  o.bytes(md.description);
  o.close(stsd);

  size_t stts = o.open("stts");
  o.u32(0);
  std::vector<std::pair<uint32_t, int32_t>> runs;
  // Equal neighbouring durations collapse into one run. For example, 20, 20, 20, 40 gives the runs
  // (3, 20) and (1, 40).
  for (int32_t d : md.durations)
    if (!runs.empty() && runs.back().second == d) ++runs.back().first;
    else runs.push_back({1, d});
  o.u32(uint32_t(runs.size()));
  for (auto& r : runs) o.u32(r.first), o.u32(uint32_t(r.second));
  o.close(stts);

  // One entry: starting at chunk 1, each chunk holds 1 sample of description 1. This matches stco
  // listing every sample as its own chunk.
  size_t stsc = o.open("stsc");  // one sample per chunk
  o.u32(0);
  o.u32(1);
  o.u32(1), o.u32(1), o.u32(1);
  o.close(stsc);

  size_t stsz = o.open("stsz");
  o.u32(0);
  // A common sample size of 0 means every size is listed one by one.
  o.u32(0);
  o.u32(uint32_t(md.sizes.size()));
  for (uint32_t s : md.sizes) o.u32(s);
  o.close(stsz);

  // Offsets only grow, so the last one decides. co64 is needed once any sample starts beyond 4
  // GiB.
  bool wide = !md.offsets.empty() && md.offsets.back() > 0xFFFFFFFFull;
  size_t stco = o.open(wide ? "co64" : "stco");
  o.u32(0);
  o.u32(uint32_t(md.offsets.size()));
  for (uint64_t off : md.offsets) wide ? o.u64(off) : o.u32(uint32_t(off));
  o.close(stco);
  o.close(stbl);
}

std::vector<uint8_t> movie_atom(const QT_movie_rec& m) {
  const QT_track_rec& t = m.track;
  const QT_media_rec& md = t.media;
  uint32_t now = mac_time();
  // The const_cast only satisfies QT_media_duration's non-const parameter; that function just sums
  // durations.
  int32_t media_duration = QT_media_duration(const_cast<QT_media_rec*>(&md));
  // The track's length in movie units (movie and media both count 600 a
  // second here, but keep the conversion honest).
  uint32_t track_duration =
      uint32_t(int64_t(t.edit_duration) * m.time_scale / (md.time_scale > 0 ? md.time_scale : 600));
  be_out o;
  size_t moov = o.open("moov");
  size_t mvhd = o.open("mvhd");
  // Version and flags, creation and modification times, time scale, duration, then rate 1.0,
  // volume 1.0 and 10 reserved bytes.
  o.u32(0), o.u32(now), o.u32(now), o.u32(uint32_t(m.time_scale)), o.u32(track_duration);
  o.u32(0x10000), o.u16(0x100), o.zeros(10);
  matrix(o);
  o.zeros(24);
  // The only track has id 1, so the next free id is 2.
  o.u32(2);  // next track id
  o.close(mvhd);

  size_t trak = o.open("trak");
  size_t tkhd = o.open("tkhd");
  // Flags 0xF, the times, track id 1, a reserved word, the duration, then 8 reserved bytes.
  o.u32(0xF), o.u32(now), o.u32(now), o.u32(1), o.u32(0), o.u32(track_duration), o.zeros(8);
  o.u16(0), o.u16(0), o.u16(0), o.u16(0);
  matrix(o);
  // Width and height are stored as given, already in 16.16.
  o.u32(uint32_t(t.width)), o.u32(uint32_t(t.height));
  o.close(tkhd);

  size_t edts = o.open("edts");
  size_t elst = o.open("elst");
  // One edit covering the track's duration, from media time 0, at the stored rate.
  o.u32(0), o.u32(1), o.u32(track_duration), o.u32(0), o.u32(uint32_t(t.edit_rate));
  o.close(elst);
  o.close(edts);

  size_t mdia = o.open("mdia");
  size_t mdhd = o.open("mdhd");
  // The media header counts in media units, unlike mvhd and tkhd.
  o.u32(0), o.u32(now), o.u32(now), o.u32(uint32_t(md.time_scale)), o.u32(uint32_t(media_duration));
  o.u16(0), o.u16(0);
  o.close(mdhd);
  size_t hdlr = o.open("hdlr");
  // Handler name is an empty Pascal string.
  o.u32(0), o.fourcc("mhlr"), o.fourcc("vide"), o.u32(0), o.u32(0), o.u32(0), o.u8(0);
  o.close(hdlr);
  size_t minf = o.open("minf");
  size_t vmhd = o.open("vmhd");
  // Flags 1, a graphics mode, and three colour components.
  o.u32(1), o.u16(0x40), o.u16(0x8000), o.u16(0x8000), o.u16(0x8000);
  o.close(vmhd);
  size_t dhdlr = o.open("hdlr");
  o.u32(0), o.fourcc("dhlr"), o.fourcc("alis"), o.u32(0), o.u32(0), o.u32(0), o.u8(0);
  o.close(dhdlr);
  size_t dinf = o.open("dinf");
  size_t dref = o.open("dref");
  o.u32(0), o.u32(1);
  size_t alis = o.open("alis");
  o.u32(1);  // the data lies in this file
  o.close(alis);
  o.close(dref);
  o.close(dinf);
  sample_table(o, md);
  o.close(minf);
  o.close(mdia);
  o.close(trak);
  o.close(moov);
  return o.b;
}

}  // namespace

// Needs a track with media and at least one sample. Finishing means patching mdat's 64-bit size,
// appending the moov atom after the sample data, and syncing.
QT_err AddMovieResource(QT_movie movie, int16_t res_ref, int16_t* res_id, const char*) {
  if (!movie || movie->fd < 0 || res_ref != movie->res_ref || !movie->has_track || !movie->track.has_media)
    return QT_err_param;
  if (movie->track.media.description.empty()) return QT_err_param;  // a movie without frames
  be_out size;
  // For example, with mdat at 20 and samples of N bytes ending at 36 + N, the size is 16 + N. It
  // is written just after the size word of 1 and the type.
  size.u64(movie->end - movie->mdat_start);
  if (QT_err err = write_at(movie->fd, size.b.data(), 8, movie->mdat_start + 8)) return err;
  std::vector<uint8_t> moov = movie_atom(*movie);
  if (QT_err err = write_at(movie->fd, moov.data(), moov.size(), movie->end)) return err;
  movie->end += moov.size();
  // EINVAL from fsync is ignored.
  if (fsync(movie->fd) != 0 && errno != EINVAL) return QT_err_of_errno(errno);
  if (res_id) *res_id = 128;
  return QT_no_err;
}

// --- [Handles and offscreen images] ------------------------------------------
namespace {
struct handle_block {
  // data comes first, so a handle, which is &b->data, also points at the block itself, and the
  // casts below recover it.
  char* data;  // first: the handle points here
  long size;
};
}  // namespace

void QT_set_rect(QT_rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

QT_handle QT_new_handle(long size) {
  if (size < 0) return nullptr;
  handle_block* b = static_cast<handle_block*>(std::malloc(sizeof(handle_block)));
  if (!b) return nullptr;
  // A zero size still allocates one zeroed byte, so data is never null; size stays 0.
  b->data = static_cast<char*>(std::calloc(size_t(size ? size : 1), 1));
  if (!b->data) {
    std::free(b);
    return nullptr;
  }
  b->size = size;
  return &b->data;
}

void QT_lock_handle(QT_handle) {}  // blocks never move here

void QT_dispose_handle(QT_handle h) {
  if (!h) return;
  handle_block* b = reinterpret_cast<handle_block*>(h);
  std::free(b->data);
  std::free(b);
}

long QT_handle_size(QT_handle h) { return h ? reinterpret_cast<handle_block*>(h)->size : 0; }

namespace {
bool resize_handle(QT_handle h, long size) {
  handle_block* b = reinterpret_cast<handle_block*>(h);
  // On failure realloc leaves the old buffer in place, and the handle keeps it.
  char* p = static_cast<char*>(std::realloc(b->data, size_t(size)));
  if (!p) return false;
  b->data = p;
  b->size = size;
  return true;
}
}  // namespace

QT_err QT_new_offscreen(QT_gworld* out, int16_t depth, const QT_rect* bounds, void*, void*, long, void* pixels,
                        long row_bytes) {
  if (out) *out = nullptr;
  // Only 32-bit pixels are accepted. The pixel buffer is kept by pointer, not copied.
  if (!out || depth != 32 || !bounds || !pixels) return QT_err_param;
  int w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
  // Rows must hold at least 4 bytes a pixel. For example, a width of 8 needs row_bytes of at least
  // 32.
  if (w <= 0 || h <= 0 || row_bytes < long(w) * 4) return QT_err_param;
  QT_gworld g = new (std::nothrow) QT_gworld_rec;
  if (!g) return QT_err_no_memory;
  g->pixmap.pixels = static_cast<uint8_t*>(pixels);
  g->pixmap.row_bytes = row_bytes;
  g->pixmap.bounds = *bounds;
  *out = g;
  return QT_no_err;
}

QT_pixmap QT_get_pixmap(QT_gworld world) { return world ? &world->pixmap : nullptr; }
bool QT_lock_pixels(QT_pixmap pixmap) { return pixmap != nullptr; }
void QT_dispose_offscreen(QT_gworld world) { delete world; }

// --- [JPEG compression] ------------------------------------------------------
namespace {

int jpeg_quality(uint32_t q) {
  // Codec quality codes map to steps of libjpeg quality. For example, 0x200 to 0x2FF gives 75, and
  // 0x3FF and above gives 100.
  if (q < 0x100) return 25;
  if (q < 0x200) return 50;
  if (q < 0x300) return 75;
  if (q < 0x3FF) return 90;
  return 100;
}

struct jpeg_failure {
  // mgr comes first, so c->err, which points at mgr, can be cast back to the jpeg_failure holding
  // the jump buffer.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Jumps back to the setjmp in jpeg_encode instead of libjpeg's default handling, which ends the
// process.
void on_jpeg_error(j_common_ptr c) { longjmp(reinterpret_cast<jpeg_failure*>(c->err)->jump, 1); }
void on_jpeg_message(j_common_ptr, int) {}

// Writes into the caller's fixed buffer; running out is an error.
struct fixed_dest {
  jpeg_destination_mgr mgr;
  char* data;
  size_t cap;
};
// Hands libjpeg the whole caller buffer at once.
void dest_init(j_compress_ptr c) {
  fixed_dest* d = reinterpret_cast<fixed_dest*>(c->dest);
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->data);
  d->mgr.free_in_buffer = d->cap;
}
// libjpeg calls this only when the buffer is full. The error handler longjmps, so jpeg_encode
// returns false.
boolean dest_full(j_compress_ptr c) {
  c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
  return FALSE;
}
void dest_term(j_compress_ptr) {}

// Writes a length byte, then field - 1 bytes of text padded with zeros. For example, "Photo -
// JPEG" gives the byte 12, its 12 characters and 19 zeros, 32 bytes in all.
void put_pascal(be_out& o, const char* s, size_t field) {
  size_t n = std::strlen(s);
  o.u8(uint32_t(n));
  for (size_t i = 0; i < field - 1; ++i) o.u8(i < n ? uint8_t(s[i]) : 0);
}

}  // namespace

QT_err CompressSequenceBegin(QT_sequence* out, QT_pixmap source, QT_pixmap, const QT_rect* src_rect, const QT_rect*,
                             int16_t, uint32_t codec_type, long, uint32_t spatial_quality, uint32_t temporal_quality,
                             long, void*, int16_t, QT_handle image_desc) {
  if (out) *out = nullptr;
  if (!out || !source || !src_rect || !image_desc || codec_type != QT_fourcc("jpeg")) return QT_err_param;
  int w = src_rect->right - src_rect->left, h = src_rect->bottom - src_rect->top;
  const QT_rect& b = source->bounds;
  // The compressed rectangle must lie inside the pixmap's bounds.
  if (w <= 0 || h <= 0 || src_rect->left < b.left || src_rect->top < b.top || src_rect->right > b.right ||
      src_rect->bottom > b.bottom)
    return QT_err_param;
  QT_sequence s = new (std::nothrow) QT_sequence_rec;
  if (!s) return QT_err_no_memory;
  s->source = source;
  s->rect = *src_rect;
  s->quality = jpeg_quality(spatial_quality);
  // The image description, as a sample description of the movie file.
  be_out d;
  // Size 86, format, 6 reserved bytes, data reference index 1, then version, revision and vendor.
  d.u32(86), d.fourcc("jpeg"), d.zeros(6), d.u16(1);
  d.u16(0), d.u16(0), d.u32(0);
  d.u32(temporal_quality), d.u32(spatial_quality);
  // Width, height, 72 dpi both ways in 16.16, data size 0, and one frame per sample.
  d.u16(uint32_t(w)), d.u16(uint32_t(h)), d.u32(0x00480000), d.u32(0x00480000), d.u32(0), d.u16(1);
  put_pascal(d, "Photo - JPEG", 32);
  // Depth 24, and -1 for no colour table.
  d.u16(24), d.u16(0xFFFF);
  // The handle is resized to exactly the 86 bytes before the copy.
  if (!resize_handle(image_desc, long(d.b.size()))) {
    delete s;
    return QT_err_no_memory;
  }
  std::memcpy(*image_desc, d.b.data(), d.b.size());
  *out = s;
  return QT_no_err;
}

QT_err GetMaxCompressionSize(QT_pixmap source, const QT_rect* rect, int16_t, uint32_t, uint32_t codec_type, long,
                             long* size) {
  if (!source || !rect || !size || codec_type != QT_fourcc("jpeg")) return QT_err_param;
  long w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return QT_err_param;
  // Whole 16 x 16 blocks at six bytes a pixel: beyond any JPEG of them.
  *size = ((w + 15) / 16 * 16) * ((h + 15) / 16 * 16) * 6 + 2048;
  return QT_no_err;
}

namespace {
// Compresses h rows of w pixels (alpha, red, green, blue bytes) into data;
// false when the encoder fails or the buffer is too small.
bool jpeg_encode(const uint8_t* first_row, long row_bytes, int w, int h, int quality, char* data, size_t cap,
                 size_t* out_size) {
  jpeg_compress_struct c;
  jpeg_failure fail;
  fixed_dest dest;
  c.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = on_jpeg_error;
  fail.mgr.emit_message = on_jpeg_message;
  jpeg_create_compress(&c);
  // setjmp comes after jpeg_create_compress, so every error raised by a later libjpeg call lands
  // here with a structure that can be destroyed.
  if (setjmp(fail.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  dest.mgr.init_destination = dest_init;
  dest.mgr.empty_output_buffer = dest_full;
  dest.mgr.term_destination = dest_term;
  dest.data = data;
  dest.cap = cap;
  c.dest = &dest.mgr;
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 4;
  // JCS_EXT_ARGB is libjpeg-turbo's layout of alpha, red, green and blue bytes per pixel.
  c.in_color_space = JCS_EXT_ARGB;
  jpeg_set_defaults(&c);
  // TRUE forces baseline quantization tables.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Row addresses follow the pixmap's stride, not the packed width.
    JSAMPROW row = const_cast<JSAMPROW>(first_row + size_t(c.next_scanline) * size_t(row_bytes));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  *out_size = dest.cap - dest.mgr.free_in_buffer;
  jpeg_destroy_compress(&c);
  return true;
}
}  // namespace

QT_err CompressSequenceFrame(QT_sequence seq, QT_pixmap source, const QT_rect* rect, int16_t, char* data,
                             long* data_size, uint8_t* similarity, void*) {
  if (data_size) *data_size = 0;
  if (!seq || !source || !data || !data_size) return QT_err_param;
  // Without a rectangle, the one given to CompressSequenceBegin is used.
  const QT_rect r = rect ? *rect : seq->rect;
  const QT_rect& b = source->bounds;
  if (r.left < b.left || r.top < b.top || r.right > b.right || r.bottom > b.bottom) return QT_err_param;
  long cap = 0;
  // The caller's data buffer must hold at least this many bytes. The encoder trusts cap and fails
  // only when the JPEG outgrows it.
  if (GetMaxCompressionSize(source, &r, 0, 0, QT_fourcc("jpeg"), 0, &cap) != QT_no_err) return QT_err_param;
  // For example, with bounds at 0, 0, a rectangle top of 2 and left of 3, and row_bytes of 32, the
  // first byte is at 2 * 32 + 3 * 4 = 76.
  const uint8_t* first = source->pixels + size_t(r.top - b.top) * size_t(source->row_bytes) + size_t(r.left - b.left) * 4;
  size_t n = 0;
  if (!jpeg_encode(first, source->row_bytes, r.right - r.left, r.bottom - r.top, seq->quality, data, size_t(cap), &n))
    return QT_err_codec;
  *data_size = long(n);
  // Similarity is always reported as 0.
  if (similarity) *similarity = 0;
  return QT_no_err;
}

void QT_end_sequence(QT_sequence seq) { delete seq; }
