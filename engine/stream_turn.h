// One download stream's turn in the install step: which group it takes (a
// new one, one a failing server handed back, or a slow stream's to help)
// and what it does with it: delete the file, pass it over, or fetch it.
// What becomes of a fetch that ends is the worker's (engine/install_worker.h).
//
//   The turn
//   Who holds which group
//   What the turn asks of the worker
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// --- [The turn] --------------------------------------------------------------
// Stream i's turn; the step has indexed the holders first. True when it
// moved anything (took a group, freed its stream, or its exchange moved).
bool stream_turn(size_t i);

// --- [Who holds which group] -------------------------------------------------
// The step's index of who holds which group, and no helpers looked for yet.
void index_holders();
// Forgets every holder: an install starts afresh.
void forget_holders();
// A stream other than except still working on the group.
bool held_elsewhere(uint32_t group, size_t except);
// Ends every other stream's fetch of stream i's group: its connection, its
// output file and its temporary archive go; that stream is free again.
void end_other_fetches(size_t i);
// Where stream's transfer of the group is written.
std::string temp_archive_of(size_t stream, uint32_t group);

// --- [What the turn asks of the worker] --------------------------------------
// Kept in engine/install_worker.cpp, beside the failures and the pool.
// Whether stream's server is not to be asked for the group: it failed it
// for a reason of its own (twice, or once while new groups are left).
bool server_failed(size_t stream, uint32_t group);
// Stream's request came through the proxy: the server answered.
void stream_got_through(size_t stream);
// Stream's request is out, no answer yet.
void stream_asks(size_t stream);
// When stream i's request has waited for an answer too long: it ends as
// one the server never answered, and true.
bool unanswered_too_long(size_t i);
// When stream i's answered transfer has brought too little for a window:
// it ends as a failure of its server's that may pass (temp_archive
// deleted), and true.
bool cut_if_too_slow(size_t i, int64_t received, int64_t expected, const std::string& temp_archive);
// When stream i's server has been asked in vain for so long that it fails
// every file still to come: its exchange ends (temp_archive deleted), its
// group goes to the others or is set aside, and true.
bool give_up_if_gone(size_t i, const std::string& temp_archive);
// Whether a handed-back group may be asked again now (one the proxy refused
// waits a little).
bool group_may_start(uint32_t group);
// While descriptors are short, a stream that fetches nothing lets its kept
// connection go.
void release_if_short(size_t i);
// True while stream i may not take another group: its files on the pool
// are at their bound, or extractions wait for a descriptor.
bool stream_waits_for_pool(size_t i);
// Stream i's fetch failed (the download manager says why) or is done; the
// temporary archive and the file's place in the install are given.
void fetch_failed(size_t i, const std::string& temp_archive, const std::string& local);
void fetch_done(size_t i, const std::string& temp_archive, const std::string& local);
