// The copy an install made, and its deletion after Cancel: moved aside to a
// hidden name beside it, deleted a slice a frame, fenced off from new
// installs, and listed among the installed copies for as long as any of it
// stands.
#pragma once
#include <string>

// Install made the folder (install_path) in this run: the only one Cancel
// may delete. Listed: it went on the list of installed copies.
void partial_install_made(const std::string& folder);
void partial_install_listed(const std::string& folder);
// Deletes the folder this run's install created, and nothing else: moved
// aside to a hidden name first where it can be (and locked meanwhile), then
// a slice a frame; every install listed inside it stays. Where the list of
// installed copies cannot be read, the copy stays where it stands.
void delete_partial_install();
// The folder of a cancelled copy being deleted, by this run or by another
// installer still running that holds its lock, that holds the path or is
// it, links resolved ("" when none does): nothing may be installed there
// meanwhile.
std::string partial_install_holding(const std::string& path);
// Whether a deletion is under way; the folder it deletes now, or deleted
// last (no closing '/').
bool partial_install_deleting();
std::string partial_install_now();
// The cancelled copy this run last kept, whole or in part, because the list
// of installed copies could not be read (another install listed inside it
// could not be spared), and why; "" for none. The page stays to say so.
std::string partial_install_kept(std::string* why = nullptr);
// What the pages say of it: "Install cancelled. <folder> was kept:
// <why>.", translated; "" when none was kept.
std::string partial_install_kept_text();
// After Cancel on Install the program ends once the deletions are done.
void partial_install_quit_when_done();
bool partial_install_quits();
// Each frame deletes on for seconds. in_use: the copy an install or Finish
// holds ("" for none); a deletion that holds it stops where it stands.
void partial_install_step(double seconds, const std::string& in_use);
// At the end of the program: what Cancel has not deleted, and the empty
// folders of an install that never started, go within seconds; a tree still
// standing then is logged and listed among the installed copies.
void leave_partial_install(double seconds, const std::string& in_use);
// Forgets the deletions and the folders made (tests).
void partial_install_reset();
