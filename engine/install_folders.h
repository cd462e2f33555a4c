// The folders an install needs, made before the first download; the run's
// hold on its install folder; the private download folder and what dead runs
// left behind.
#pragma once
#include <limits>
#include <string>

// No limit on the time make_install_folders may take.
inline constexpr double folders_whole = std::numeric_limits<double>::infinity();
// make_install_folders made some of the files' folders: call it again.
inline constexpr int folders_in_progress = -1;

// 0 when every needed folder exists, else the error code of the first folder
// of the install path or of the files that could not be made (after an alert).
// From then on this run holds the install folder (another run holding it
// gives EWOULDBLOCK, logged, without an alert) and nothing below it is
// written or deleted through a link. Temporaries that dead runs left inside
// it go. Making the files' folders stops after seconds (one folder level at
// least) with folders_in_progress; the next call goes on where this one
// stopped.
int make_install_folders(double seconds = folders_whole);
// Whether a make_install_folders stopped with folders still to make.
bool install_folders_under_way();
// Forgets folders still to make: the next make_install_folders starts over.
void install_folders_reset();
void alert_folder_error(const std::string& folder, int code);
// Whether the last make_install_folders made the install folder itself: a
// Cancel deletes only a folder its own run made.
bool install_folder_made_here();
// Lets another run have the install folder (after this run deleted it).
void release_install_folder();

// Makes this run's private download folder inside temp (ending with "/"),
// named so that a later run can tell whether its process still lives; the
// folder with "/", or "" when it cannot be made.
std::string make_download_folder(const std::string& temp);
// Removes the private download folders in temp of this user's runs whose
// process is gone.
void remove_dead_download_folders(const std::string& temp);
// Removes, at any depth below folder and never through a link, the
// temporaries of extractions whose process is gone.
void remove_dead_temporaries(const std::string& folder);
// Whether a file's name is that of one of this run's extraction temporaries.
bool is_own_temporary(const std::string& name);
