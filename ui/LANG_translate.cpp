// Translation files and lookup.
//
//   The language table and the dictionaries
//   Lookup and plurals
//   Checks of one translation line
//   Reading a translation file
//   Choosing and switching the language
//   Shell open and the services record
#include "ui/LANG_translate.h"

#include <algorithm>
#include <cstdlib>

#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "platform/services.h"
#include "platform/xmap.h"
#include "ui/LANG_format.h"
#include "ui/butn.h"
#include "ui/ui_state.h"

// --- [The language table and the dictionaries] -------------------------------
const language_row language_table[LANG_count] = {
    {"|English", "English/", nullptr, nullptr, "en", 9, 1},
    {"|Fran\xC3\xA7" "ais", "French/", "RESOURCE:French.txt", "Resources/text/French.txt", "fr", 12, 0},
    {"|Deutsch", "German/", "RESOURCE:German.txt", "Resources/text/German.txt", "de", 7, 1},
    {"|\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "Russian/", "RESOURCE:Russian.txt",
     "Resources/text/Russian.txt", "ru", 25, 2},
    {"|Italiano", "Italian/", "RESOURCE:Italian.txt", "Resources/text/Italian.txt", "it", 16, 1},
    {"|Espa\xC3\xB1ol", "Spanish/", "RESOURCE:Spanish.txt", "Resources/text/Spanish.txt", "es", 10, 1},
};

LANG_dict_rec LANG_dict;

static bool valid_index(int index) { return index >= 0 && index < LANG_count; }

// --- [Lookup and plurals] ----------------------------------------------------
namespace {

// A line ready to paste into a translation file: CR and LF escaped.
std::string escaped(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (c == '\r') t += "\\r";
    else if (c == '\n') t += "\\n";
    else t += c;
  }
  return t;
}

}  // namespace

void LANG_translate_text(std::string& out, const std::string& english, int dictionary) {
  if (!LANG_dict.loaded) {
    out = english;
    return;
  }
  const auto& d = LANG_dict.dict[dictionary == 1 ? 1 : 0];
  auto it = d.find(english);
  if (it != d.end()) {
    out = it->second;
    return;
  }
  if (LANG_dict.missing_strings && LANG_dict.reported.insert(english).second) {
    std::string t = escaped(english);
    log_stream << "STRING " << t << "====" << t << "\n";
  }
  out = english;
}

void LANG_plural(std::string& out, int n, const std::string& singular, const std::string& plural) {
  switch (LANG_dict.plural_rule) {
    case 0:
      LANG_translate_text(out, n < 2 ? singular : plural, 0);
      return;
    case 2: {
      // C++ remainders keep the sign of n, as the rule wants.
      int mod10 = n % 10, mod100 = n % 100;
      // 1, 21, 31, 101 ... take the singular; 11 does not.
      if (n == 1 || (mod10 == 1 && mod100 != 11)) {
        LANG_translate_text(out, singular, 0);
      } else if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 10 && mod100 <= 20) &&
                 LANG_dict.dict[1].count(plural)) {
        LANG_translate_text(out, plural, 1);
      } else {
        LANG_translate_text(out, plural, 0);
      }
      return;
    }
    default:
      LANG_translate_text(out, n == 1 ? singular : plural, 0);
      return;
  }
}

// --- [Checks of one translation line] ----------------------------------------
namespace {

// Lead bytes take 1, 2 or 3 continuation bytes that must lie in the text.
bool well_formed_utf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0) more = 3;
    else return false;
    if (n - i - 1 < more) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

void unescape(std::string& s) {
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
      t += s[i + 1] == 'r' ? '\r' : '\n';
      ++i;
    } else {
      t += s[i];
    }
  }
  s.swap(t);
}

void line_error(const std::string& raw, const std::string& ending) {
  log_stream << "ERROR: language file line '" << raw << ending;
}

// One STRING or GENITIVE entry: checks, reports, stores.
void read_entry(const std::string& raw, int dictionary) {
  size_t split = raw.find("====");
  if (split == std::string::npos) {
    line_error(raw, "' missing ==== splitter.\n");
    return;
  }
  if (split + 4 >= raw.size()) {
    line_error(raw, "' missing right side translation.\n");
    return;
  }
  std::string key = raw.substr(0, split);
  std::string value = raw.substr(split + 4);
  unescape(key);
  unescape(value);

  std::vector<int> pk, pv;
  LANG_param_numbers(key, pk);
  LANG_param_numbers(value, pv);
  std::sort(pk.begin(), pk.end());
  std::sort(pv.begin(), pv.end());
  if (pk != pv) line_error(raw, "' has incorrect translated parameters.\n");
  if (!well_formed_utf8(raw)) line_error(raw, "' contains invalid UTF8 characters.\n");
  std::string kl, ks, kh, vl, vs, vh;
  BTN_split_label(key, kl, ks, kh);
  BTN_split_label(value, vl, vs, vh);
  if ((!kl.empty() && vl.empty()) || (!ks.empty() && vs.empty()) || (!kh.empty() && vh.empty()))
    line_error(raw, "' does not have its help tips correctly formatted.\n");
  if (LANG_leading_spaces(key) != LANG_leading_spaces(value))
    line_error(raw, "' does not have the same leading spaces.\n");
  if (LANG_trailing_spaces(key) != LANG_trailing_spaces(value))
    line_error(raw, "' does not have the same trailing spaces.\n");

  auto& d = LANG_dict.dict[dictionary];
  auto it = d.find(key);
  if (it != d.end()) {
    line_error(raw, "' is a second translation of " + it->first + "====" + it->second + "\n");
    return;
  }
  d.emplace(std::move(key), std::move(value));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The entry kind of a line (0 STRING, 1 GENITIVE, -1 any other) and the
// offset of its text: the keyword and exactly one blank are passed over.
int entry_kind(const std::string& line, size_t& text_start) {
  static const char* const keywords[2] = {"STRING", "GENITIVE"};
  for (int k = 0; k < 2; ++k) {
    size_t len = std::char_traits<char>::length(keywords[k]);
    if (line.size() > len && line.compare(0, len, keywords[k]) == 0 && blank(line[len])) {
      text_start = len + 1;
      return k;
    }
  }
  return -1;
}

}  // namespace

// --- [Reading a translation file] --------------------------------------------
void LANG_reset_english() {
  LANG_dict.dict[0].clear();
  LANG_dict.dict[1].clear();
  LANG_dict.reported.clear();
  LANG_dict.loaded = 0;
  LANG_dict.missing_strings = 0;
  LANG_dict.plural_rule = 1;
}

void LANG_load(int index) {
  // Only rows with a file can be loaded; anything else means English.
  if (index <= 0 || index >= LANG_count) {
    LANG_reset_english();
    return;
  }
  const language_row& row = language_table[index];
  log_stream << " ==== CHANGING LANGUAGE TO: " << (row.label + 1) << ". ====\n";
  LANG_reset_english();
  LANG_dict.plural_rule = row.plural_rule;

  std::string path = row.resource;
  xmap_file file;
  if (!file.open(path) || file.size() == 0) {
    log_stream << "Could not find translation file: " << path << "; using English.\n";
    return;
  }
  static const int versions[] = {900, 0};
  if (file.check_file(10001, versions, "TRANSLATION", nullptr) != 900) {
    log_stream << "Translation file " << path << " is not version 900 or has a bad header.\n";
    return;
  }

  const char* p = file.current;
  const char* end = file.end;
  while (p < end) {
    const char* start = p;
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    std::string line(start, p);
    if (p < end) ++p;  // the one cutting byte; empty lines are skipped below
    size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    if (first == line.size()) continue;
    line.erase(0, first);
    size_t text_start = 0;
    int kind = entry_kind(line, text_start);
    if (kind < 0) continue;
    read_entry(line.substr(text_start), kind);
  }

  if (LANG_dict.plural_rule == 2) {
    for (const auto& [key, value] : LANG_dict.dict[1])
      if (!LANG_dict.dict[0].count(key))
        log_stream << "WARNING: language file line " << key << "====" << value
                   << " is provided in genitive but not plural case.\n";
  }
  LANG_dict.loaded = 1;
  LANG_dict.missing_strings = cmdline_has_option("--missing_strings") ? 1 : 0;
}

// --- [Choosing and switching the language] -----------------------------------
void LANG_available(std::vector<int>& out) {
  static std::vector<int> available;
  if (available.empty())
    for (int i = 0; i < LANG_count; ++i) available.push_back(i);
  out = available;
}

int LANG_index_of_locale(const std::string& locale) {
  // "fr_FR.UTF-8@euro" -> "fr"
  std::string code = locale.substr(0, locale.find_first_of("_.@"));
  if (code.empty() || code == "C" || code == "POSIX") return LANG_english;
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; i < LANG_count; ++i)
    if (code == language_table[i].code) return i;
  return -1;
}

int LANG_choose_startup() {
  std::vector<int> available;
  LANG_available(available);
  if (available.empty()) return -1;
  if (available.size() == 1) return available[0];
  if (cmdline_has_option("--lang")) {
    std::string wanted = cmdline_get_option("--lang");
    for (int i : available)
      if (valid_index(i) && wanted == language_table[i].code) return i;
  }
  // The interface language of the session: the first of these that is set.
  static const char* const vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::string locale;
  for (const char* v : vars) {
    const char* value = std::getenv(v);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // LANGUAGE is a list ("fr:de"); its first entry is the wanted one.
  locale = locale.substr(0, locale.find(':'));
  int index = LANG_index_of_locale(locale);
  if (index < 0) return -1;
  return std::find(available.begin(), available.end(), index) != available.end() ? index : -1;
}

void MACIBM_set_language() {
  int index = ui_state.lang_index;
  if (index <= 0 || index >= LANG_count) LANG_reset_english();
  else LANG_load(index);
}

void LANG_folder(std::string& out, int index) { out = valid_index(index) ? language_table[index].folder : ""; }

void LANG_label(std::string& out, int index) { out = valid_index(index) ? language_table[index].label : ""; }

// --- [Shell open and the services record] ------------------------------------
int LANG_shell_open(const std::string& path) {
  if (path.empty()) return 0;
  // A leading '-' would read as an option of the opener.
  std::string target = path[0] == '-' ? "./" + path : path;
  return os_spawn_detached({"xdg-open", target});
}

void LANG_install_services(shell_services& record) {
  record.translate = LANG_translate_text;
  record.shell_open = LANG_shell_open;
}
