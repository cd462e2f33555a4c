// Placeholder filling and the checks the translation reader shares.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/LANG_format.h"

// %n:name% takes argument n, counting from 1. A number with no argument, %0, a non-digit or a
// placeholder without its closing % stays as written. A stray % before or after a placeholder is
// kept. An argument that looks like a placeholder is inserted as it is, not filled again.
TEST(LangFormat, FillsNamedPlaceholders) {
  struct row { const char* templ; std::vector<std::string> args; const char* want; };
  const row rows[] = {
      {"%1:rate% kilobyte/second", {"12"}, "12 kilobyte/second"},
      {"\n\nDownloading at %1:rate% from %2:server%.", {"5", "m1"}, "\n\nDownloading at 5 from m1."},
      {"Von %2:server% mit %1:rate%.", {"5", "m1"}, "Von m1 mit 5."},
      {"%1:a% and %3:c%", {"x", "y"}, "x and %3:c%"},
      {"50% of %1:file%", {"f"}, "50% of f"},
      {"%%1:progress%", {"7"}, "%7"},
      {"%1:progress%% done", {"7"}, "7% done"},
      {"%1:a%%1:a%", {"%1:a%"}, "%1:a%%1:a%"},
      {"%0:zero% %x:y% %1:open", {"z"}, "%0:zero% %x:y% %1:open"},
      {"", {"a"}, ""},
  };
  for (const row& r : rows) {
    std::string out;
    LANG_format(out, r.templ, static_cast<int>(r.args.size()), r.args.data());
    EXPECT_EQ(out, r.want) << r.templ;
  }
  std::string out;
  // The four arguments fill %1..%4 wherever they stand, so the reversed template gives "4321".
  LANG_format4(out, "%4:d%%3:c%%2:b%%1:a%", "1", "2", "3", "4");
  EXPECT_EQ(out, "4321");
}

TEST(LangFormat, ParamNumbersAndSpaces) {
  std::vector<int> n;
  LANG_param_numbers("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk space needed to "
                     "install: %3:required disk space%\n\n%4:status message%",
                     n);
  EXPECT_EQ(n, (std::vector<int>{1, 2, 3, 4}));
  n.clear();
  // Repeats are collected and "50%" and "%%" are not placeholders. The sort is there because only
  // the multiset {1, 2, 2} is checked.
  LANG_param_numbers("50% %2:b% %% %1:a% %2:b%", n);
  std::sort(n.begin(), n.end());
  EXPECT_EQ(n, (std::vector<int>{1, 2, 2}));
  // Only spaces are counted; a tab ends the run, so "  \tx " gives 2. A string made only of spaces
  // counts its full length.
  EXPECT_EQ(LANG_leading_spaces("  \tx "), 2);
  EXPECT_EQ(LANG_trailing_spaces("x \t  "), 2);
  EXPECT_EQ(LANG_leading_spaces("   "), 3);
  EXPECT_EQ(LANG_trailing_spaces("   "), 3);
}
