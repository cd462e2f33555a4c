// Every English text the code hands to the translation layer as a literal
// has a line in the French, German and Russian files; every plural text has
// a Russian GENITIVE line. Wrappers that forward a literal to the lookup
// (tr, translated) count as lookups; add a new wrapper's name below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/deployment.h"
#include "test_support.h"
#include "ui/LANG_translate.h"

namespace {

const std::set<std::string> kLookups = {"LANG_translate", "LANG_translate_text", "LANG_plural", "LANG_format",
                                        "LANG_format1",   "LANG_format2",        "LANG_format3", "LANG_format4",
                                        "tr",             "translated"};

const std::map<std::string, std::string> kDeployment = {
    {"VLX_LOOKUP_HOST", VLX_LOOKUP_HOST}, {"VLX_WEB_URL", VLX_WEB_URL},   {"VLX_DEMO_URL", VLX_DEMO_URL},
    {"VLX_ORDER_URL", VLX_ORDER_URL},     {"VLX_SUPPORT_URL", VLX_SUPPORT_URL}, {"VLX_SUPPORT_EMAIL", VLX_SUPPORT_EMAIL},
    {"VLX_ATI_URL", VLX_ATI_URL},         {"VLX_NVIDIA_URL", VLX_NVIDIA_URL}};

struct token {
  char kind;  // 'i' identifier, 's' string literal, 'p' punctuation, 'n' number
  std::string text;
};

// C++ source to tokens: comments dropped, literals decoded.
std::vector<token> tokenize(const std::string& src) {
  std::vector<token> out;
  size_t i = 0, n = src.size();
  while (i < n) {
    char c = src[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (src.compare(i, 2, "//") == 0) { i = src.find('\n', i); if (i == std::string::npos) break; continue; }
    if (src.compare(i, 2, "/*") == 0) { i = src.find("*/", i); if (i == std::string::npos) break; i += 2; continue; }
    if (c == '"' || c == '\'') {
      std::string text;
      for (++i; i < n && src[i] != c; ++i) {
        if (src[i] == '\\' && i + 1 < n) {
          char e = src[++i];
          text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        } else {
          text += src[i];
        }
      }
      ++i;
      if (c == '"') out.push_back({'s', text});
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t s = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
      out.push_back({'i', src.substr(s, i - s)});
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t s = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '.')) ++i;
      out.push_back({'n', src.substr(s, i - s)});
      continue;
    }
    out.push_back({'p', std::string(1, c)});
    ++i;
  }
  return out;
}

// The text of an argument made only of literals and deployment values
// (std::string("a") + VLX_WEB_URL + "b"); false for anything else.
bool literal_text(const std::vector<token>& arg, std::string& text) {
  bool any = false;
  for (const token& t : arg) {
    if (t.kind == 's') { text += t.text; any = true; }
    else if (t.kind == 'i' && kDeployment.count(t.text)) text += kDeployment.at(t.text);
    else if (t.kind == 'i' && (t.text == "std" || t.text == "string")) continue;
    else if (t.kind == 'p' && (t.text == "+" || t.text == ":" || t.text == "(" || t.text == ")")) continue;
    else return false;
  }
  return any;
}

struct found_keys {
  std::map<std::string, std::string> keys;     // key -> where
  std::map<std::string, std::string> plurals;  // plural text -> where
};

void scan_file(const std::filesystem::path& file, found_keys& found) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<token> toks = tokenize(ss.str());
  for (size_t i = 0; i + 1 < toks.size(); ++i) {
    if (toks[i].kind != 'i' || !kLookups.count(toks[i].text) || toks[i + 1].text != "(") continue;
    if (i > 0 && (toks[i - 1].text == "void" || toks[i - 1].text == "string")) continue;  // declarations
    std::vector<std::vector<token>> args(1);
    int depth = 0;
    size_t j = i + 2;
    for (; j < toks.size(); ++j) {
      const std::string& t = toks[j].text;
      if (toks[j].kind == 'p' && (t == "(" || t == "[" || t == "{")) ++depth;
      if (toks[j].kind == 'p' && (t == ")" || t == "]" || t == "}")) {
        if (depth == 0) break;
        --depth;
      }
      if (toks[j].kind == 'p' && t == "," && depth == 0) args.emplace_back();
      else args.back().push_back(toks[j]);
    }
    std::string where = file.filename().string() + " " + toks[i].text;
    for (size_t a = 0; a < args.size(); ++a) {
      std::string text;
      if (!literal_text(args[a], text)) continue;
      found.keys[text] = where;
      if (toks[i].text == "LANG_plural" && a == 3) found.plurals[text] = where;
    }
  }
}

std::string escaped(const std::string& s) {
  std::string t;
  for (char c : s) t += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return t;
}

TEST(TranslationCoverage, EveryLookedUpTextIsTranslated) {
  found_keys found;
  for (const char* dir : {"engine", "graphics", "platform", "ui", "installer"}) {
    std::filesystem::path root = std::filesystem::path(VLX_SOURCE_DIR) / dir;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) scan_file(e.path(), found);
    }
  }
  ASSERT_GT(found.keys.size(), 20u);
  ASSERT_GE(found.plurals.size(), 4u);
  ASSERT_TRUE(found.keys.count("If this does not help, check your graphics card specifications."));
  test_resources().clear();
  for (int lang : {LANG_french, LANG_german, LANG_russian}) {
    LANG_load(lang);
    ASSERT_EQ(LANG_dict.loaded, 1);
    for (const auto& [key, where] : found.keys)
      EXPECT_TRUE(LANG_dict.dict[0].count(key))
          << language_table[lang].folder << " lacks \"" << escaped(key) << "\" (" << where << ")";
    if (lang != LANG_russian) continue;
    for (const auto& [key, where] : found.plurals)
      EXPECT_TRUE(LANG_dict.dict[1].count(key)) << "Russian lacks GENITIVE \"" << escaped(key) << "\" (" << where << ")";
  }
  LANG_reset_english();
}

}  // namespace
