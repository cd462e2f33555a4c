// The folders an install needs, made before the first download.
#pragma once
#include <string>

// 0 when every needed folder exists, else the error code of the first folder
// of the install path or of the files that could not be made (after an alert).
int make_install_folders();
void alert_folder_error(const std::string& folder, int code);
