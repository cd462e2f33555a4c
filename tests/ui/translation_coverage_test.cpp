// Every English text the code hands to the translation layer has a line in
// the French, German and Russian files; every plural text has a Russian
// GENITIVE line. A text is handed over as a literal, as either branch of a
// condition, or as an entry of a table the lookup reads (names[i] for a
// table of texts, row.field for a table of rows). Wrappers that forward a
// text to the lookup (tr, translated) count as lookups; add a new wrapper's
// name below.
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

// The texts an argument can be: a literal text, either branch of a
// condition (cond ? "A" : "B", nested too), or nothing known.
void branch_texts(const std::vector<token>& arg, std::vector<std::string>& out) {
  if (arg.size() >= 2 && arg.front().text == "(" && arg.back().text == ")") {
    int d = 0;
    size_t close = 0;
    for (size_t c = 0; c < arg.size() && !close; ++c) {
      if (arg[c].kind == 'p' && arg[c].text == "(") ++d;
      if (arg[c].kind == 'p' && arg[c].text == ")" && --d == 0) close = c;
    }
    if (close == arg.size() - 1) return branch_texts({arg.begin() + 1, arg.end() - 1}, out);
  }
  int depth = 0;
  for (size_t q = 0; q < arg.size(); ++q) {
    const std::string& t = arg[q].text;
    if (arg[q].kind != 'p') continue;
    if (t == "(" || t == "[" || t == "{") ++depth;
    if (t == ")" || t == "]" || t == "}") --depth;
    if (t != "?" || depth != 0) continue;
    // The ':' that closes this '?' at the same depth.
    int d = 0, open = 0;
    for (size_t c = q + 1; c < arg.size(); ++c) {
      const std::string& u = arg[c].text;
      if (arg[c].kind != 'p') continue;
      if (u == "(" || u == "[" || u == "{") ++d;
      if (u == ")" || u == "]" || u == "}") --d;
      if (d != 0) continue;
      if (u == "?") ++open;
      if (u == ":" && open-- == 0) {
        branch_texts({arg.begin() + long(q) + 1, arg.begin() + long(c)}, out);
        branch_texts({arg.begin() + long(c) + 1, arg.end()}, out);
        return;
      }
    }
    return;
  }
  std::string text;
  if (literal_text(arg, text)) out.push_back(text);
}

// Tables the sources define, so that a lookup of table[i] or row.field
// sees every text a table holds.
struct table {
  std::string name;
  std::string type;                                   // the row struct, "" for a table of texts
  std::vector<std::vector<std::vector<token>>> rows;  // rows -> elements
};
struct tables {
  std::map<std::string, std::vector<std::string>> fields;  // struct -> its fields, in order
  std::vector<table> all;
};

// The top-level elements of a braced list starting at toks[i] ("{").
std::vector<std::vector<token>> elements(const std::vector<token>& toks, size_t& i) {
  std::vector<std::vector<token>> out(1);
  int depth = 0;
  for (++i; i < toks.size(); ++i) {
    const std::string& t = toks[i].text;
    if (toks[i].kind == 'p' && (t == "(" || t == "[" || t == "{")) ++depth;
    if (toks[i].kind == 'p' && (t == ")" || t == "]" || t == "}")) {
      if (depth == 0) break;
      --depth;
    }
    if (toks[i].kind == 'p' && t == "," && depth == 0) out.emplace_back();
    else out.back().push_back(toks[i]);
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

// Structs first (any file), then the tables of rows that use them.
void collect_tables(const std::vector<token>& toks, tables& tb, bool structs) {
  for (size_t i = 0; i + 2 < toks.size(); ++i) {
    // struct NAME { type a; type b, c = 1; ... };
    if (structs && toks[i].text == "struct" && toks[i + 1].kind == 'i' && toks[i + 2].text == "{") {
      std::vector<std::string>& names = tb.fields[toks[i + 1].text];
      names.clear();
      size_t j = i + 2;
      std::vector<std::vector<token>> decls = {{}};
      int depth = 0;
      for (++j; j < toks.size(); ++j) {
        const std::string& t = toks[j].text;
        if (toks[j].kind == 'p' && (t == "{" || t == "(")) ++depth;
        if (toks[j].kind == 'p' && (t == "}" || t == ")") && depth-- == 0) break;
        if (depth == 0 && t == ";") decls.emplace_back();
        else decls.back().push_back(toks[j]);
      }
      for (const auto& d : decls) {
        bool function = false;
        for (const token& t : d) function = function || t.text == "(";
        if (d.empty() || function) continue;
        std::string last;
        bool in_init = false;
        for (const token& t : d) {
          if (t.text == "=" || t.text == "{") in_init = true;
          if (t.text == ",") {
            if (!last.empty()) names.push_back(last);
            last.clear(), in_init = false;
          } else if (!in_init && t.kind == 'i') {
            last = t.text;
          }
        }
        if (!last.empty()) names.push_back(last);
      }
      continue;
    }
    // [type ...] NAME [ ... ] = { ... }
    if (!structs && toks[i].kind == 'i' && toks[i + 1].text == "[") {
      size_t j = i + 2;
      while (j < toks.size() && toks[j].text != "]") ++j;
      if (j + 2 >= toks.size() || toks[j + 1].text != "=" || toks[j + 2].text != "{") continue;
      std::string type;
      for (size_t b = i; b-- > 0 && toks[b].text != ";" && toks[b].text != "}" && toks[b].text != "{";)
        if (tb.fields.count(toks[b].text)) type = toks[b].text;
      size_t k = j + 2;
      table t{toks[i].text, type, {}};
      for (auto& row : elements(toks, k)) {
        if (type.empty() || row.empty() || row.front().text != "{") {
          t.rows.push_back({row});
          continue;
        }
        size_t r = 0;
        t.rows.push_back(elements(row, r));
      }
      tb.all.push_back(std::move(t));
    }
  }
}

// Texts a table holds where the argument reads it: NAME[...] for a table
// of texts, ... .FIELD or ... ->FIELD for every table of rows with that field.
void table_texts(const std::vector<token>& arg, const tables& tb, std::vector<std::string>& out) {
  if (arg.size() >= 3 && arg[0].kind == 'i' && arg[1].text == "[" && arg.back().text == "]") {
    for (const table& t : tb.all)
      if (t.name == arg[0].text && t.type.empty())
        for (const auto& row : t.rows) branch_texts(row[0], out);
    return;
  }
  if (arg.size() < 3 || arg.back().kind != 'i') return;
  const std::string& sep = arg[arg.size() - 2].text;
  if (sep != "." && sep != ">") return;
  const std::string& field = arg.back().text;
  for (const table& t : tb.all) {
    if (t.type.empty()) continue;
    const std::vector<std::string>& names = tb.fields.at(t.type);
    for (size_t f = 0; f < names.size(); ++f) {
      if (names[f] != field) continue;
      for (const auto& row : t.rows)
        if (f < row.size()) branch_texts(row[f], out);
    }
  }
}

std::vector<token> read_tokens(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return tokenize(ss.str());
}

void scan_tokens(const std::vector<token>& toks, const std::string& file, const tables& tb,
                 found_keys& found) {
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
    std::string where = file + " " + toks[i].text;
    // The LANG_ routines write their result into the first argument.
    const size_t first_in = toks[i].text.rfind("LANG_", 0) == 0 ? 1 : 0;
    for (size_t a = 0; a < args.size(); ++a) {
      std::vector<std::string> texts;
      branch_texts(args[a], texts);
      if (a >= first_in) table_texts(args[a], tb, texts);
      for (const std::string& text : texts) {
        found.keys[text] = where;
        if (toks[i].text == "LANG_plural" && a == 3) found.plurals[text] = where;
      }
    }
  }
}

// Every key the sources hand to a lookup.
found_keys scan_sources(const std::map<std::string, std::vector<token>>& files) {
  tables tb;
  for (bool structs : {true, false})
    for (const auto& [name, toks] : files) collect_tables(toks, tb, structs);
  found_keys found;
  for (const auto& [name, toks] : files) scan_tokens(toks, name, tb, found);
  return found;
}

std::string escaped(const std::string& s) {
  std::string t;
  for (char c : s) t += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return t;
}

TEST(TranslationCoverage, EveryLookedUpTextIsTranslated) {
  std::map<std::string, std::vector<token>> files;
  for (const char* dir : {"engine", "graphics", "platform", "ui", "installer"}) {
    std::filesystem::path root = std::filesystem::path(VLX_SOURCE_DIR) / dir;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
        files[e.path().filename().string()] = read_tokens(e.path());
    }
  }
  const found_keys found = scan_sources(files);
  ASSERT_GT(found.keys.size(), 20u);
  ASSERT_GE(found.plurals.size(), 4u);
  ASSERT_TRUE(found.keys.count("If this does not help, check your graphics card specifications."));
  ASSERT_TRUE(found.keys.count("Pick Destination")) << "page titles are held in a table";
  ASSERT_TRUE(found.keys.count("BE ADVISED")) << "box titles are held in a table of rows";
  ASSERT_TRUE(found.keys.count("OVERWRITE THE OLD FILE")) << "chosen by a condition";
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

// The scanner itself: keys held in tables and keys chosen by a condition
// are keys too, so an untranslated one fails the test above.
TEST(TranslationCoverage, ScannerSeesTablesAndConditions) {
  const struct {
    const char* name;
    const char* source;
    std::set<std::string> keys;
  } cases[] = {
      {"literal", "void f() { LANG_translate(t, \"A\"); }", {"A"}},
      {"condition", "void f() { s = tr(x ? \"A\" : \"B\"); }", {"A", "B"}},
      {"nested condition",
       "void f() { LANG_translate(t, x ? \"A\" : (y ? \"B\" \"b\" : \"C\")); }",
       {"A", "Bb", "C"}},
      {"table of texts",
       "const char* const names[] = {\"A\", \"B\"}; void f() { LANG_translate(t, names[i]); }",
       {"A", "B"}},
      {"table of rows",
       "struct row { int id; const char* title; float w, h; };\n"
       "const row rows[] = {{1, nullptr, 2, 3}, {2, \"A\", 2, 3}, {3, \"B\", 0, 0}};\n"
       "void f() { row r = rows[0]; LANG_translate(t, r.title, 0); }",
       {"A", "B"}},
      {"the result argument is no key",
       "struct row { const char* title; };\n"
       "const row rows[] = {{\"A\"}}; void f() { LANG_translate(p->title, \"B\"); }",
       {"B"}},
      {"a variable is no key", "void f() { LANG_translate(t, name); }", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const found_keys found = scan_sources({{"x.cpp", tokenize(c.source)}});
    std::set<std::string> keys;
    for (const auto& [key, where] : found.keys) keys.insert(key);
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
