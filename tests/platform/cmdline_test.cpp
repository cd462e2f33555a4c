// Command-line options: tokenizer, store rules and their log lines, the
// information options, the "--dref:" pass and the argv joining.
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

// cmdline_options and log_stream are globals, so clearing the store in SetUp and TearDown keeps
// one test's options from reaching the next. Each test logs to its own temporary file.
class CmdlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdline_options.clear();
    log_path_ = dir_.path() + "log.txt";
    log_stream.open(log_path_);
    ASSERT_TRUE(log_stream.is_open());
  }
  void TearDown() override {
    // log_text may already have closed the stream, hence the check.
    if (log_stream.is_open()) log_stream.close();
    cmdline_options.clear();
  }
  // Everything logged so far (closes the log).
  std::string log_text() {
    log_stream.close();
    // Closing moves the buffered lines into the file. Call this once, after the parsing, since
    // lines written later no longer reach the file.
    return test_read_file(log_path_);
  }
  test_temp_dir dir_;
  std::string log_path_;
};

// Runs cmdline_parse in a child with standard output captured; returns the
// exit status (99 when cmdline_parse returned).
int parse_in_child(const char* line, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Whatever this process still buffers would come out of the child too.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child's standard output becomes the pipe's write end, so whatever the information
    // options print is collected by the parent.
    dup2(fds[1], 1);
    close(fds[1]);
    // The child starts from the parent's copy of the store, which is cleared first.
    cmdline_options.clear();
    cmdline_parse(line);
    // 99 tells a parse that returned apart from the information options, which exit with 0.
    _exit(99);
  }
  // The parent must close its own write end, or read would never see end of file.
  close(fds[1]);
  out.clear();
  // The pipe is drained before waitpid, so a child that prints more than the pipe holds cannot
  // block forever.
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by a signal gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST_F(CmdlineTest, EmptyOrBlankLineStoresAndLogsNothing) {
  // Space, tab, CR, LF, VT and FF all count as blanks, and a null line is taken as empty.
  cmdline_parse("");
  cmdline_parse(" \t\r\n\v\f ");
  cmdline_parse(nullptr);
  EXPECT_TRUE(cmdline_options.empty());
  EXPECT_EQ(log_text(), "");
}

TEST_F(CmdlineTest, OptionsAreStoredAndLoggedAsTyped) {
  // Runs of blanks, tabs among them, separate tokens, and names keep their dashes and their case.
  // A bare flag and a missing option both read back as "", so only cmdline_has_option tells them
  // apart. A log line is five spaces and the quoted name, with ='value' only when the value is not
  // empty.
  cmdline_parse("--fps_test  --lang=de\t-k=x --num_workers=4");
  EXPECT_TRUE(cmdline_has_option("--fps_test"));
  EXPECT_EQ(cmdline_get_option("--fps_test"), "");
  EXPECT_EQ(cmdline_get_option("--lang"), "de");
  EXPECT_EQ(cmdline_get_option("--num_workers"), "4");
  EXPECT_FALSE(cmdline_has_option("--LANG"));
  EXPECT_FALSE(cmdline_has_option("lang"));
  EXPECT_EQ(cmdline_get_option("--missing"), "");
  EXPECT_EQ(log_text(),
            "     '--fps_test'\n"
            "     '--lang'='de'\n"
            "     '-k'='x'\n"
            "     '--num_workers'='4'\n");
}

TEST_F(CmdlineTest, LastOccurrenceWinsWithWarning) {
  // Three tokens give two names. The later value replaces the earlier one, and the warning, which
  // puts the new value right before "used twice.", comes before the option's own line.
  cmdline_parse("--server=1 --lang=en --server=2");
  EXPECT_EQ(cmdline_get_option("--server"), "2");
  EXPECT_EQ(cmdline_options.size(), 2u);
  EXPECT_EQ(log_text(),
            "     '--server'='1'\n"
            "     '--lang'='en'\n"
            "WARNING: command line option --server=2used twice.\n"
            "     '--server'='2'\n");
}

TEST_F(CmdlineTest, RepeatWithEmptyValueStillWarnsAndWins) {
  // An empty repeat still replaces the stored value, and the warning shows it as "--os=".
  cmdline_parse("--os=LIN --os");
  EXPECT_TRUE(cmdline_has_option("--os"));
  EXPECT_EQ(cmdline_get_option("--os"), "");
  EXPECT_EQ(log_text(),
            "     '--os'='LIN'\n"
            "WARNING: command line option --os=used twice.\n"
            "     '--os'\n");
}

TEST_F(CmdlineTest, QuotedValuesKeepBlanksAndEndAtTheQuote) {
  // The closing quote ends the value even with no blank after it, so --lang=fr is a token of its
  // own. Blanks inside the quotes, the double one too, are kept. --x="" stores an empty value,
  // which is logged like a bare flag.
  cmdline_parse("--install_name=\"My Sim  2\"--lang=fr --x=\"\" --y=a\"b --q\"z=1");
  EXPECT_EQ(cmdline_get_option("--install_name"), "My Sim  2");
  EXPECT_EQ(cmdline_get_option("--lang"), "fr");
  EXPECT_TRUE(cmdline_has_option("--x"));
  EXPECT_EQ(cmdline_get_option("--x"), "");
  // A quote opens a value only right after '='; elsewhere it is a byte.
  EXPECT_EQ(cmdline_get_option("--y"), "a\"b");
  EXPECT_EQ(cmdline_get_option("--q\"z"), "1");
  std::string log = log_text();
  EXPECT_NE(log.find("     '--install_name'='My Sim  2'\n"), std::string::npos);
  EXPECT_NE(log.find("     '--x'\n"), std::string::npos);
}

TEST_F(CmdlineTest, UnclosedQuoteTakesTheRestAndEndsParsing) {
  // With no closing quote the value runs to the end of the line and swallows --lang=de, so only
  // --a and --server are stored.
  cmdline_parse("--a=1 --server=\"mirror one --lang=de");
  EXPECT_EQ(cmdline_get_option("--server"), "mirror one --lang=de");
  EXPECT_FALSE(cmdline_has_option("--lang"));
  EXPECT_EQ(cmdline_options.size(), 2u);
}

TEST_F(CmdlineTest, EmptyNamesAreDroppedSilentlyAndEmptyValuesStored) {
  // A token with nothing before '=' is dropped without a log line, and its quoted value is
  // consumed whole, so r" does not become an option. A name ends at the first '=', which gives --v
  // the value a=b.
  cmdline_parse("=abc =\"q r\" --flag= --v=a=b   ");
  EXPECT_EQ(cmdline_options.size(), 2u);
  EXPECT_TRUE(cmdline_has_option("--flag"));
  EXPECT_EQ(cmdline_get_option("--flag"), "");
  EXPECT_EQ(cmdline_get_option("--v"), "a=b");
  EXPECT_EQ(log_text(), "     '--flag'\n     '--v'='a=b'\n");
}

TEST_F(CmdlineTest, HighBytesAreNotBlanks) {
  // Bytes with the high bit set, 0xa0 among them, stay inside the value instead of splitting it.
  cmdline_parse("--lang=d\xc3\xa9\xa0x --install_name=\xd0\x9c\xd0\xb8\xd1\x80");
  EXPECT_EQ(cmdline_get_option("--lang"), "d\xc3\xa9\xa0x");
  EXPECT_EQ(cmdline_get_option("--install_name"), "\xd0\x9c\xd0\xb8\xd1\x80");
}

TEST_F(CmdlineTest, PrefAndDrefForms) {
  cmdline_parse("--pref:_proxy_host=127.0.0.1 --pref:_proxy_port_int=3128 --dref:sim/a/b=5 --dref: "
                "--dref:x --pref:_message_1=\"two words\"");
  EXPECT_EQ(cmdline_get_option("--pref:_proxy_host"), "127.0.0.1");
  EXPECT_EQ(cmdline_get_option("--pref:_proxy_port_int"), "3128");
  EXPECT_EQ(cmdline_get_option("--pref:_message_1"), "two words");
  EXPECT_EQ(cmdline_get_option("--dref:sim/a/b"), "5");

  std::vector<std::string> seen;
  // cmdline_dref_setter is a plain function pointer, so the lambda cannot capture; a static
  // pointer carries the vector to it instead.
  static std::vector<std::string>* sink;
  sink = &seen;
  // The setter is saved and put back so that later tests see the real one.
  void (*saved)(const std::string&) = cmdline_dref_setter;
  cmdline_dref_setter = [](const std::string& n) { sink->push_back(n); };
  // The copy lets the test check that applying the drefs leaves the store unchanged.
  const auto before = cmdline_options;
  cmdline_apply_drefs();
  cmdline_dref_setter = saved;
  // In the store's byte order; "--dref:" alone is skipped; nothing changes.
  EXPECT_EQ(seen, (std::vector<std::string>{"sim/a/b", "x"}));
  EXPECT_EQ(cmdline_options, before);
  cmdline_apply_drefs();  // the real setter does nothing
  EXPECT_EQ(cmdline_options, before);
}

TEST_F(CmdlineTest, InfoTextChoosesTheFirstThatApplies) {
  std::string out;
  // With no information option it returns false and leaves out empty.
  EXPECT_FALSE(cmdline_info_text(out));
  EXPECT_EQ(out, "");

  // --version is chosen over -h when both are given.
  cmdline_options = {{"-h", ""}, {"--version", ""}};
  ASSERT_TRUE(cmdline_info_text(out));
  EXPECT_EQ(out, "Volarix Web Demo Installer 3.02r2\n");

  cmdline_options = {{"--help", ""}};
  ASSERT_TRUE(cmdline_info_text(out));
  EXPECT_EQ(out.rfind("Usage: Volarix [options...]\n\n", 0), 0u);
  EXPECT_NE(out.find("in the form of --flag or\n--flag=value"), std::string::npos);
  EXPECT_NE(out.find("--help\n-h\nPrints this message listing all command-line options, then quits.\n"),
            std::string::npos);
  EXPECT_NE(out.find("--pref:<key>=<value>\nThis command line option can be used more than one time, and "
                     "sets an individual preference\nto the overloaded value specified on the command line."),
            std::string::npos);
  EXPECT_EQ(out.find('%'), std::string::npos);
  size_t a = out.find("OPTIONS TO AUTO-CONFIGURE VOLARIX\n");
  size_t b = out.find("OPTIONS TO DISABLE HARDWARE ACCELERATION\n");
  size_t c = out.find("OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION\n");
  size_t d = out.find("FRAMERATE TEST\n");
  // All four section headings must be present, in this order.
  EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos);
  EXPECT_NE(out.find("\n--no_threaded_ogl\n"), std::string::npos);
  EXPECT_NE(out.find("\n--qa_script=<file>\n"), std::string::npos);

  // --cmnds is chosen over both, and with no value it lists the first level, "sim/".
  cmdline_options = {{"-h", ""}, {"--version", ""}, {"--cmnds", ""}};
  ASSERT_TRUE(cmdline_info_text(out));
  EXPECT_EQ(out, "sim/\n");
}

TEST_F(CmdlineTest, CommandListings) {
  std::string out;
  cmdline_options = {{"--cmnds", "sim/"}};
  ASSERT_TRUE(cmdline_info_text(out));
  // The listing is in byte order, whereas cmnd_children gives none/, operation/, general/ in the
  // order they first appear.
  EXPECT_EQ(out, "general/\nnone/\noperation/\n");

  cmdline_options = {{"--cmnds", "ALL"}};
  ASSERT_TRUE(cmdline_info_text(out));
  // Matching is case-sensitive: "ALL" is taken as a prefix no command has, so the option is
  // handled but prints nothing.
  EXPECT_EQ(out, "");

  cmdline_options = {{"--cmnds", "all"}};
  ASSERT_TRUE(cmdline_info_text(out));
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(out.substr(p, q - p));
  // There is one line per command: the path padded with blanks to 50 characters, one more blank,
  // then the description. "sim/none/none" is 13 characters, so 37 blanks follow it, and a
  // 37-character path gets 13.
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], std::string("sim/none/none") + std::string(37, ' ') + " Do nothing at all!");
  EXPECT_EQ(lines[2].substr(0, 51), std::string("sim/operation/quicktime_record_toggle") + std::string(13, ' ') + " ");
  EXPECT_EQ(lines[27].substr(51), "General command: pan right fast.");
}

TEST(CmdlineExit, InformationOptionsPrintAndExitNormally) {
  std::string out;
  // An information option is found anywhere on the line, and the process exits with 0 after
  // printing; --cmnds takes precedence over --help here too.
  EXPECT_EQ(parse_in_child("--lang=de -h --version", out), 0);
  EXPECT_EQ(out, "Volarix Web Demo Installer 3.02r2\n");
  EXPECT_EQ(parse_in_child("--cmnds=sim/ --help", out), 0);
  EXPECT_EQ(out, "general/\nnone/\noperation/\n");
  EXPECT_EQ(parse_in_child("--cmnds=ALL", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(parse_in_child("-h", out), 0);
  EXPECT_EQ(out.rfind("Usage: Volarix", 0), 0u);
  // Without one of them the parse returns and start-up goes on.
  EXPECT_EQ(parse_in_child("--lang=de --hh --versions", out), 99);
  // Names must match exactly, so --hh and --versions print nothing.
  EXPECT_EQ(out, "");
}

TEST(CmdlineJoin, ArgvJoinsSoTheTokenizerReadsItBack) {
  const char* argv[] = {"/opt/vlx/installer", "--install_name=My Sim", "--lang=de", "",
                        "--fps_test",         "--server=a\tb",         "--x=",     "=v w",
                        "plain"};
  std::vector<std::string> warnings;
  // argv[0] is skipped and the empty argument is dropped. A value holding a blank or tab is quoted
  // after '=', while --x= and the bare word stay as they are.
  std::string line = cmdline_join_argv(9, argv, &warnings);
  EXPECT_EQ(line, "--install_name=\"My Sim\" --lang=de --fps_test --server=\"a\tb\" --x= =\"v w\" plain");
  EXPECT_TRUE(warnings.empty());

  test_temp_dir dir;
  log_stream.open(dir.path() + "log.txt");
  cmdline_options.clear();
  // The joined line goes back through the parser, with a log open for the lines the parser writes.
  cmdline_parse(line.c_str());
  log_stream.close();
  EXPECT_EQ(cmdline_get_option("--install_name"), "My Sim");
  EXPECT_EQ(cmdline_get_option("--server"), "a\tb");
  EXPECT_EQ(cmdline_get_option("--lang"), "de");
  EXPECT_TRUE(cmdline_has_option("--x"));
  EXPECT_TRUE(cmdline_has_option("plain"));
  // Six options are stored: =v w is joined without a warning but dropped by the parser for its
  // empty name, and plain is stored under its own name.
  EXPECT_EQ(cmdline_options.size(), 6u);
  // These tests have no fixture, so the global store is cleared by hand.
  cmdline_options.clear();
}

TEST(CmdlineJoin, QuotesAreKeptAndOnlyBlankNamesRefused) {
  const char* argv[] = {"prog", "--install_name=My \"Sim\"", "--lang=de", "--two words=x", "\"",
                        "--q=\"", "--e=a\"b", "--ok=1"};
  std::vector<std::string> warnings;
  std::string line = cmdline_join_argv(8, argv, &warnings);
  // Only the name holding a blank is refused, with a warning that quotes the whole argument; lone
  // and embedded quotes are passed on.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("--two words=x"), std::string::npos);
  // With only the program name the line is empty; the warnings argument may be left out.
  EXPECT_EQ(cmdline_join_argv(1, argv), "");

  test_temp_dir dir;
  log_stream.open(dir.path() + "log.txt");
  cmdline_options.clear();
  cmdline_parse(line.c_str());
  log_stream.close();
  EXPECT_EQ(cmdline_get_option("--install_name"), "My \"Sim\"");
  EXPECT_EQ(cmdline_get_option("--q"), "\"");
  EXPECT_EQ(cmdline_get_option("--e"), "a\"b");
  EXPECT_EQ(cmdline_get_option("--lang"), "de");
  EXPECT_EQ(cmdline_get_option("--ok"), "1");
  EXPECT_TRUE(cmdline_has_option("\""));
  // The refused argument is missing from the six. The lone quote is stored as a name, and the
  // other values come back byte for byte, quotes included.
  EXPECT_EQ(cmdline_options.size(), 6u);
  cmdline_options.clear();
}
