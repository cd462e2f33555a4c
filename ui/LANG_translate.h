// Translation: the table of the six interface languages, the two
// dictionaries read from a language's translation file, the lookup of one
// English text, the plural choice, the start-up language choice, and
// opening a document or web address through the desktop.
//
// The call name LANG_translate (platform/services.h) forwards to the
// installed translation service; LANG_install_services puts this module's
// lookup (and its shell open) into that record.
//
//   The language table
//   The dictionaries
//   Lookup and plurals
//   Choosing and switching the language
//   Shell open and the services record
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct shell_services;  // platform/services.h

// --- [The language table] ----------------------------------------------------
struct language_row {
  const char* label;        // widget label markup with a leading "|"
  const char* folder;       // ends with '/'
  const char* resource;     // "RESOURCE:..." or null (English)
  const char* disk_path;    // kept for the table's shape; nothing reads it
  const char* code;         // ISO 639-1, compared with "--lang"
  int windows_id;           // primary language id of the system's UI language
  uint8_t plural_rule;      // 0 French-like, 1 English-like, 2 Slavic
};
constexpr int LANG_count = 6;
enum { LANG_english = 0, LANG_french = 1, LANG_german = 2, LANG_russian = 3, LANG_italian = 4,
       LANG_spanish = 5 };
extern const language_row language_table[LANG_count];

// --- [The dictionaries] ------------------------------------------------------
struct LANG_dict_rec {
  std::unordered_map<std::string, std::string> dict[2];  // 0 STRING, 1 GENITIVE
  int loaded = 0;
  int missing_strings = 0;
  std::set<std::string> reported;  // texts already logged as missing
  uint8_t plural_rule = 1;
};
extern LANG_dict_rec LANG_dict;

// --- [Lookup and plurals] ----------------------------------------------------
// The translation of the English text in dictionary 0 or 1, or the text.
void LANG_translate_text(std::string& out, const std::string& english, int dictionary = 0);
// The translated singular or plural text for the count n.
void LANG_plural(std::string& out, int n, const std::string& singular, const std::string& plural);

// --- [Choosing and switching the language] -----------------------------------
// Language index from "--lang", else from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG; unset, "C" or "POSIX" is English); -1 when none fits.
int LANG_choose_startup();
// The language index that a locale text names ("fr_FR.UTF-8", "de", "C"),
// 0 for "C", "POSIX" or empty, -1 for a language without a row.
int LANG_index_of_locale(const std::string& locale);
// Always the six rows 0..5 in order.
void LANG_available(std::vector<int>& out);
// Switches the translation to ui_state.lang_index.
void MACIBM_set_language();
void LANG_reset_english();
// Reads row index's translation file (1..5); problems go to the log.
void LANG_load(int index);
void LANG_folder(std::string& out, int index);
void LANG_label(std::string& out, int index);

// --- [Shell open and the services record] ------------------------------------
// Opens the document or web address with xdg-open as a detached child (the
// path is one argv element, never shell text); 0, or the errno of the start.
int LANG_shell_open(const std::string& path);
// Installs LANG_translate_text and LANG_shell_open into the shell's record,
// keeping the members already installed.
void LANG_install_services(shell_services& record);
