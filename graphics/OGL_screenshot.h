// Numbered output files (movies): the lowest free number from 1 up.
#pragma once
#include <string>

// "V-System" + "_" + the number + the extension (its dot included), for the
// lowest number whose file does not exist in the root folder. The name has
// no folder part.
void next_free_file_name(const std::string& extension, std::string& name);
