// Number, size, rate and time texts in English and under a plural rule.
#include <gtest/gtest.h>

#include "installer/num_text.h"
#include "test_support.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"

TEST(NumText, SizesRatesAndTimes) {
  LANG_reset_english();
  // Sizes stay in KB up to 1024, then rounded MB up to 1024000 KB, then GB with one decimal: 1536
  // KB shows as 2 MB and 1024001 KB as 1.0 GB.
  struct { float kb; const char* want; } sizes[] = {
      {0, "0 KB"}, {1024, "1024 KB"}, {1536, "2 MB"}, {1024000, "1000 MB"}, {1024001, "1.0 GB"}, {1048576, "1.0 GB"}};
  for (auto& s : sizes) EXPECT_EQ(format_size_kb(s.kb), s.want);
  // Rates drop their fraction, take the singular at exactly 1, and huge values stop at the largest
  // int.
  EXPECT_EQ(format_rate(0.9f), "0 kilobytes/second");
  EXPECT_EQ(format_rate(1.2f), "1 kilobyte/second");
  EXPECT_EQ(format_rate(1e30f), "2147483647 kilobytes/second");
  // Times below 120 s show in whole seconds, below 7200 s in whole minutes, and otherwise in
  // hours, always truncated: 119.9 gives 119 seconds and 5400 gives 90 minutes.
  struct { float s; const char* want; } times[] = {{59.5f, "59 seconds"}, {1, "1 second"}, {119.9f, "119 seconds"},
                                                   {120, "2 minutes"}, {3600, "60 minutes"}, {7199, "119 minutes"},
                                                   {7200, "2 hours"}, {3600 * 1.5f, "90 minutes"}};
  for (auto& t : times) EXPECT_EQ(format_time_left(t.s), t.want) << t.s;
}

TEST(NumText, RussianPluralsPickGenitive) {
  // The injected resource gives a distinct form per plural case: 21 takes the singular, 22 the
  // genitive entry, and 12 the plural.
  test_resources()["Russian.txt"] =
      "A\n900\nTRANSLATION\nSTRING %1:seconds% second====%1:seconds% s1\nSTRING %1:seconds% seconds====%1:seconds% "
      "s5\nGENITIVE %1:seconds% seconds====%1:seconds% s2\n";
  LANG_load(LANG_russian);
  EXPECT_EQ(format_time_left(21), "21 s1");
  EXPECT_EQ(format_time_left(22), "22 s2");
  EXPECT_EQ(format_time_left(12), "12 s5");
  LANG_reset_english();
  test_resources().clear();
}

TEST(NumText, DigitRoutineAndRounding) {
  // Pad 1 fills with zeros, 2 with spaces, 3 adds a plus sign with zeros, and 0 pads nothing. The
  // minus flag prints "-0". At most eight digits are kept: 123456789 gives 23456789, the lowest
  // int gives -47483648, and a width of 9 is cut to 8.
  struct { int v, digits; unsigned char pad; int minus; const char* want; } rows[] = {
      {5, 3, 1, 0, "005"}, {5, 3, 2, 0, "  5"}, {5, 3, 3, 0, "+005"}, {5, 3, 0, 0, "5"}, {-5, 3, 1, 0, "-005"},
      {0, 0, 0, 1, "-0"}, {123456789, 0, 0, 0, "23456789"}, {-2147483647 - 1, 0, 0, 0, "-47483648"},
      {42, 9, 1, 0, "00000042"}};
  for (auto& r : rows) {
    std::string out;
    int_to_text(r.v, &out, r.digits, r.pad, r.minus);
    EXPECT_EQ(out, r.want) << r.v;
  }
  // Halves round away from zero on both signs.
  EXPECT_EQ(round_float(2.5f), 3.0f);
  EXPECT_EQ(round_float(-2.5f), -3.0f);
  EXPECT_EQ(round_float(2.4999f), 2.0f);
  EXPECT_EQ(power_of_ten(0), 1);
  // Negative exponents give 1 rather than a fraction.
  EXPECT_EQ(power_of_ten(-3), 1);
  EXPECT_EQ(power_of_ten(1), 10);
  EXPECT_EQ(stream_error_text(100000), "");
  // Only the two float fields are filled. A format with other specifiers comes back unchanged.
  EXPECT_EQ(rand_range_message("lo=%1.0f hi=%1.0f", 0, -1), "lo=0 hi=-1");
  EXPECT_EQ(rand_range_message("%s %n", 0, 1), "%s %n");
  EXPECT_EQ(rand_range_index(1), 0);
  test_alerts().clear();
  // An empty range raises one alert, carrying the lo=0 hi=-1 message, and then throws
  // test_alert_exit.
  EXPECT_THROW(rand_range_index(0), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line2, "lo=0 hi=-1");
  test_alerts().clear();
}

// The Russian time left reads in the nominative after its colon, so every
// count takes the form its plural rule gives.
TEST(NumText, RussianTimeLeftReadsRightForEveryCount) {
  LANG_load(LANG_russian);
  const std::pair<float, const char*> rows[] = {
      {1, "1 секунда"},    {2, "2 секунды"},    {5, "5 секунд"},     {21, "21 секунда"},
      {24, "24 секунды"},  {111, "111 секунд"}, {1260, "21 минута"}, {1440, "24 минуты"},
      {6660, "111 минут"}, {75600, "21 час"},   {86400, "24 часа"},  {399600, "111 часов"}};
  std::string t, line;
  // The sentence is translated once. Only its time field is filled per row, so the row checks just
  // the prefix up to the comma after the time.
  LANG_translate_text(
      t, "About %1:time% left in the install, downloading at %2:rate% with %3:number% download stream.", 0);
  for (const auto& [s, want] : rows) {
    LANG_format3(line, t, format_time_left(s), "", "");
    EXPECT_EQ(line.rfind("Примерное время до конца установки: " + std::string(want) + ",", 0), 0u) << line;
  }
  LANG_reset_english();
}
