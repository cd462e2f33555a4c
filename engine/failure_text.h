// What the user and the log read of an install that ends because no server
// could deliver a file: each server's cause, alike causes together, told in
// full in the log and in few enough words for one line of the alert.
//
//   Records
//   Texts
#pragma once
#include <functional>
#include <string>
#include <vector>

// --- [Records] ---------------------------------------------------------------
// What one server did with the file.
struct server_cause {
  std::string host, path;  // the server
  std::string why;         // its reason, as the user reads it
};

// --- [Texts] -----------------------------------------------------------------
// What the log reads of an archive the server is blamed for (error e): its
// damage said as such, with the error's text; a wrong file by its own.
std::string archive_reason(int e);

// A cause as the user reads it: one the engine notes in English ("no
// answer", "the server answered 503 Service Unavailable", ...) in the
// user's language, what varies in it kept; any other text as it is.
std::string shown_cause(const std::string& why);

// The reason for the log, in English: a single cause alone, else every
// server by host and path before its cause, each cause once.
std::string undeliverable_log_reason(const std::vector<server_cause>& causes);

// The reason for the alert, in the user's language: as the log's, servers
// by host only, each cause as shown_cause says it. When fits
// says no, fewer hosts are named ("and 2 more"), then fewer causes, so that
// the line keeps to its place on the alert; the log has them all.
std::string undeliverable_reason(const std::vector<server_cause>& causes,
                                 const std::function<bool(const std::string&)>& fits);
