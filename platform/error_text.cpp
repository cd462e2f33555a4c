// Error codes and their texts: the system's own codes, then the runtime's
// errno values keyed by this platform's own constants, then the system.
#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>

#include "os/os_error.h"

namespace {
// One code with its user-facing text. A row with a null text ends the table.
struct code_row {
  int code;
  const char* text;
};

// One row a line, the texts as the user reads them.
// clang-format off
const code_row code_table[] = {
    {err_zip_open, "We were unable to open a zip file. It may be missing or damaged"},
    {err_zip_read, "We were unable to read from a zip file (short-read error). It may be missing or damaged"},
    {err_zip_create, "We were unable to create a zip file"},
    {err_zip_write, "We were unable to write to a zip file. It may be missing or damaged"},
    {err_zip_fork_size,
     "We cannot compress a zip file because its source file resource fork is more than 2 GB. The source file is "
     "probably damaged"},
    {err_file_open_read, "We could not open a file to read from it"},
    {err_net_reconnect, "We were unable to connct to the network due to an internal reconnect error"},
    {err_net_bad_state, "We wre unable to connect to the network due to a bad state error"},
    {err_net_alloc_connection, "We could not allocate a connection to the network"},
    {err_net_write_file, "We could not write the incoming file from the web to disk"},
    {err_net_no_server, "We could not find the server over the network"},
    {err_zip_fork_header, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
    {err_signature_mismatch,
     "The downloaded file is not the one we asked for (its signature does not match). The server may hold a damaged "
     "or different copy"},
    {err_zip_too_large,
     "The downloaded file is too large: extracting it would write more than the file may have. The server "
     "may hold a damaged or different copy"},
    {EPERM, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "Device not configured"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Out of memory"},
    {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Cross-device link"},
    {ENODEV, "Operation not supported by device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "The destination file system is read-only"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Result too large"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {ENOLCK, "No locks available"},
    {EILSEQ, "Wide character encoding error"},
    {0, nullptr}};
// clang-format on
}  // namespace

// Code 0 gives an empty text before any lookup, since 0 is also the code of the end row.
std::string error_text(int code) {
  if (code == 0) return std::string();
  // The first row with a matching code wins, so the system's own codes take precedence over any
  // errno rows that share their value.
  for (const code_row* r = code_table; r->text; ++r) {
    if (r->code == code) return r->text;
  }
  std::string text;
  // Codes in neither list are passed to the operating system's own error text.
  if (os_error_text(code, text)) return text;
  char buf[32];
  // The last resort names the number, e.g. 12345 gives "Error code 12345". Thirty-two bytes hold
  // that text for any int.
  std::snprintf(buf, sizeof buf, "Error code %d", code);
  return buf;
}
