// Texts of system error numbers.
#pragma once
#include <string>

// The system's text for an errno value; false (out untouched) when the
// system has no text of its own for it.
bool os_error_text(int code, std::string& out);
