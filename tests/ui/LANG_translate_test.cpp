// The translation loader on crafted files, plurals per rule, the start-up
// choice, and the embedded files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "test_support.h"
#include "ui/LANG_translate.h"

namespace {

const char* const kEnvVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

class LangTest : public ::testing::Test {
 protected:
  // Saves and unsets each locale variable, so the machine's own language cannot change the
  // start-up choice. saved_ keeps the order of kEnvVars, which TearDown relies on to restore or
  // unset each one.
  void SetUp() override {
    LANG_reset_english();
    cmdline_options.clear();
    test_resources().clear();
    for (const char* v : kEnvVars) {
      const char* old = std::getenv(v);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    LANG_reset_english();
    cmdline_options.clear();
    test_resources().clear();
    for (size_t i = 0; i < saved_.size(); ++i)
      if (saved_[i]) setenv(kEnvVars[i], saved_[i]->c_str(), 1);
      else unsetenv(kEnvVars[i]);
  }
  // Loads body as the French file; returns what the load logged.
  std::string load_french(const std::string& body) {
    // Three header lines come first; a version other than 900 is rejected, as
    // HeaderAndMissingFileKeepEnglish shows.
    test_resources()["French.txt"] = "A\n900\nTRANSLATION\n" + body;
    test_log_file log;
    LANG_load(LANG_french);
    return log.text();
  }
  // d picks the dictionary: 0 holds STRING lines and 1 holds GENITIVE lines.
  static std::string tr(const std::string& s, int d = 0) {
    std::string out;
    LANG_translate_text(out, s, d);
    return out;
  }
  std::vector<std::optional<std::string>> saved_;
};

struct bad_line {
  const char* line;
  const char* logged;  // expected log text after the header line
  // Whether the line is still kept in dictionary 0 after its message.
  bool stored;
};

// A line without a splitter or without a right side is dropped. The other checks log and still
// keep the line. Lines without "STRING " and comment lines are passed over silently, and the file
// counts as loaded in every case.
TEST_F(LangTest, EachLineCheckLogsItsMessage) {
  const bad_line cases[] = {
      {"STRING no splitter here", "ERROR: language file line 'no splitter here' missing ==== splitter.\n", false},
      {"STRING Key====", "ERROR: language file line 'Key====' missing right side translation.\n", false},
      {"STRING Rate %1:r%====Taux", "ERROR: language file line 'Rate %1:r%====Taux' has incorrect translated parameters.\n", true},
      {"STRING Bad====\xC3", "ERROR: language file line 'Bad====\xC3' contains invalid UTF8 characters.\n", true},
      {"STRING Label{help====Etiquette", "ERROR: language file line 'Label{help====Etiquette' does not have its help tips correctly formatted.\n", true},
      {"STRING a|b{c====x|y", "ERROR: language file line 'a|b{c====x|y' does not have its help tips correctly formatted.\n", true},
      // A '{' before the last '|' is part of the label, as the widgets draw it: no help to miss.
      {"STRING a{b|c====x|y", "", true},
      {"STRING  Lead====Tete", "ERROR: language file line ' Lead====Tete' does not have the same leading spaces.\n", true},
      {"STRING Trail ====Queue", "ERROR: language file line 'Trail ====Queue' does not have the same trailing spaces.\n", true},
      {"STRING Ok====x", "", true},
      {"STRINGOk====x", "", false},
      {"STRING", "", false},
      {"# a comment====x", "", false},
  };
  for (const bad_line& c : cases) {
    SCOPED_TRACE(c.line);
    std::string log = load_french(std::string(c.line) + "\n");
    // The literal is split so that the letters after the hex escape are not read as more hex
    // digits.
    EXPECT_EQ(log, std::string(" ==== CHANGING LANGUAGE TO: Fran\xC3\xA7" "ais. ====\n") + c.logged);
    EXPECT_EQ(LANG_dict.dict[0].size(), c.stored ? 1u : 0u);
    EXPECT_EQ(LANG_dict.loaded, 1);
  }
}

TEST_F(LangTest, EscapesSecondTranslationsAndDictionaries) {
  // Leading blanks before STRING, a CR LF ending and an empty line are all accepted. \n and \r in
  // the text become real bytes, and the first STRING for a key wins.
  std::string log = load_french(
      "  STRING a\\nb====c\\r\\nd\r\n\nGENITIVE Key====gen\nSTRING Key====first\nSTRING Key====second\tx \n");
  EXPECT_EQ(tr("a\nb"), "c\r\nd");
  EXPECT_EQ(tr("Key"), "first");
  EXPECT_EQ(tr("Key", 1), "gen");
  EXPECT_NE(log.find("ERROR: language file line 'Key====second\tx ' is a second translation of Key====first\n"),
            std::string::npos);
}

TEST_F(LangTest, HeaderAndMissingFileKeepEnglish) {
  // A version of 800 fails the header, and a language with no file logs and falls back. Either way
  // the dictionary stays unloaded with plural rule 1, and text comes back untranslated.
  test_resources()["French.txt"] = "A\n800\nTRANSLATION\nSTRING a====b\n";
  test_log_file log;
  LANG_load(LANG_french);
  LANG_load(LANG_italian);
  EXPECT_EQ(LANG_dict.loaded, 0);
  EXPECT_EQ(LANG_dict.plural_rule, 1);
  EXPECT_NE(log.text().find("Translation file RESOURCE:French.txt is not version 900 or has a bad header.\n"),
            std::string::npos);
  EXPECT_NE(log.text().find("Could not find translation file: RESOURCE:Italian.txt; using English.\n"),
            std::string::npos);
  EXPECT_EQ(tr("a"), "a");
}

TEST_F(LangTest, MissingStringsLoggedOncePerText) {
  cmdline_options["--missing_strings"] = "";
  load_french("STRING a====b\n");
  test_log_file log;
  // With --missing_strings, an untranslated text is logged once, with its line break escaped back
  // to \n, however often it is asked for.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tr("line\none"), "line\none");
  EXPECT_EQ(log.text(), "STRING line\\none====line\\none\n");
}

TEST_F(LangTest, PluralsFollowEachRule) {
  struct row { uint8_t rule; int n; const char* want; };
  // Rule 0 takes the singular for any n up to 1, negatives included. Rule 1 takes it only for
  // exactly 1. Rule 2 takes the singular for numbers ending in 1 but not 11, and the GENITIVE
  // plural for endings 2..4 but not 12..14. Every other n, negatives included, gets the plural.
  const row rows[] = {
      {0, 0, "S"}, {0, 1, "S"}, {0, -3, "S"}, {0, 2, "P"},
      {1, 0, "P"}, {1, 1, "S"}, {1, 2, "P"}, {1, -1, "P"},
      {2, 1, "S"}, {2, 21, "S"}, {2, 101, "S"}, {2, 11, "P"}, {2, 111, "P"},
      {2, 2, "G"}, {2, 3, "G"}, {2, 23, "G"}, {2, 104, "G"}, {2, 12, "P"}, {2, 13, "P"}, {2, 0, "P"},
      {2, 5, "P"}, {2, 20, "P"}, {2, 25, "P"}, {2, -2, "P"},
  };
  load_french("STRING one====S\nSTRING many====P\nGENITIVE many====G\n");
  for (const row& r : rows) {
    LANG_dict.plural_rule = r.rule;
    std::string out;
    LANG_plural(out, r.n, "one", "many");
    EXPECT_EQ(out, r.want) << "rule " << int(r.rule) << " n " << r.n;
  }
}

TEST_F(LangTest, StartupChoiceFromOptionThenEnvironment) {
  struct row { const char* lang; const char* var; const char* value; int want; };
  const row rows[] = {
      {"de", nullptr, nullptr, 2}, {"ru", "LANG", "fr_FR.UTF-8", 3}, {"xx", "LANG", "fr_FR.UTF-8", 1},
      {nullptr, nullptr, nullptr, 0}, {nullptr, "LANG", "C", 0}, {nullptr, "LC_ALL", "POSIX", 0},
      {nullptr, "LANG", "C.UTF-8", 0}, {nullptr, "LANGUAGE", "es:fr", 5}, {nullptr, "LC_MESSAGES", "ja_JP.UTF-8", -1},
      {"DE", "LANG", "it_IT", 4},
  };
  // The option wins over the environment, but an unknown value such as "xx" or "DE" falls back to
  // it. A C or POSIX locale gives 0 and an unknown locale gives -1. For LANGUAGE, the first entry
  // of a list decides.
  for (const row& r : rows) {
    cmdline_options.clear();
    // Every variable is cleared per row, since rows set different ones.
    for (const char* v : kEnvVars) unsetenv(v);
    if (r.lang) cmdline_options["--lang"] = r.lang;
    if (r.var) setenv(r.var, r.value, 1);
    EXPECT_EQ(LANG_choose_startup(), r.want) << (r.lang ? r.lang : "-") << " " << (r.value ? r.value : "-");
  }
}

TEST_F(LangTest, EmbeddedFilesLoadCleanly) {
  // SetUp emptied test_resources, so these loads read the embedded files.
  for (int i : {LANG_french, LANG_german, LANG_russian}) {
    test_log_file log;
    LANG_load(i);
    EXPECT_EQ(LANG_dict.loaded, 1);
    EXPECT_GT(LANG_dict.dict[0].size(), 100u);
    EXPECT_EQ(log.text().find("ERROR:"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("WARNING:"), std::string::npos) << log.text();
  }
}

// The explanations beside the two buttons of the cancel question read as
// sentences after the button's word.
TEST_F(LangTest, CancelQuestionReadsWithItsButtons) {
  const struct {
    int lang;
    const char* button;
    const char* text;
    const char* reads;
  } rows[] = {
      {LANG_german, "Cancel", "the demo installation and delete partial installation.",
       "Abbrechen bricht die Demo-Installation ab und löscht die teilweise installierte Kopie."},
      {LANG_german, "Continue", "the demo installation process.",
       "Fortsetzen setzt die Installation der Demo fort."},
      {LANG_french, "Cancel", "the demo installation and delete partial installation.",
       "Annuler l’installation de la démo et supprimer l’installation partielle."},
      {LANG_russian, "Continue", "the demo installation process.", "Продолжить установку демоверсии."},
  };
  // Each language loads over the one before, and the button word and its explanation are
  // translated separately and joined with a space.
  for (const auto& r : rows) {
    LANG_load(r.lang);
    EXPECT_EQ(tr(r.button) + " " + tr(r.text), r.reads);
  }
}

}  // namespace
