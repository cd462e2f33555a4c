// The preferences dialog: proxy host and port, the platform whose files are
// installed, and the install-action log switch, edited in place in a modal box.
#pragma once
#include <string>

// Returns when its box is closed (Enter, Escape or a close spot).
void prefs_dialog();
// The proxy host and port fields with their labels, inside the proxy panel.
void prefs_proxy_fields();
// The proxy port typed: 0 when empty, the number for an optional "+" and 1
// to 5 digits from 1 to 65535, else -1 (the client then uses port 80).
int proxy_port_from_text(const std::string& text);
