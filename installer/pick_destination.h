// The Pick Destination page and its checks.
#pragma once
#include <cstdint>
#include <string>

// The page's Cancel deletes the partial copy, and its fence keeps new
// installs out of copies being deleted.
#include "installer/partial_install.h"

// A name the install folder may take: not empty or blank, not "." or "..",
// no '/', NUL or control character, at most 255 bytes.
bool install_name_usable(const std::string& name);
// Something (folder, file or link) stands at the path.
bool path_taken(const std::string& path);
// Total and free bytes of the volume the path would be made on (its nearest
// existing folder); 0 on success.
int disk_space_query(const std::string& path, uint64_t& total, uint64_t& free_bytes);
// The volume query disk_space_query makes of that folder; null: the file
// system's (os_free_space). Tests give figures of their own; the reset clears it.
extern int (*disk_space_source)(const std::string& folder, uint64_t& free_bytes, uint64_t& total_bytes);
// Draws the disk text; 1 when the install fits (strictly more free than needed).
int check_disk_space(const std::string& enough_text, const std::string& too_little_text);
// Back to the first visit (tests).
void pick_destination_reset();
