// The system's own codes keep their numbers and their texts, typing slips
// included: users quote them, and logs are read against them.
#include "platform/error_text.h"

#include <gtest/gtest.h>

TEST(ErrorText, EveryOwnCodeWithItsText) {
  // Adjacent string literals join at compile time, so the split texts of 20005 and 20014 are
  // compared as single lines, including the blank where the pieces meet.
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {20001, "We were unable to open a zip file. It may be missing or damaged"},
      {20002, "We were unable to read from a zip file (short-read error). It may be missing or damaged"},
      {20003, "We were unable to create a zip file"},
      {20004, "We were unable to write to a zip file. It may be missing or damaged"},
      {20005,
       "We cannot compress a zip file because its source file resource fork is more than 2 GB. The source "
       "file is probably damaged"},
      {20006, "We could not open a file to read from it"},
      {20007, "We were unable to connct to the network due to an internal reconnect error"},
      {20008, "We wre unable to connect to the network due to a bad state error"},
      {20009, "We could not allocate a connection to the network"},
      {20010, "We could not write the incoming file from the web to disk"},
      {20011, "We could not find the server over the network"},
      {20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
      {20013,
       "The downloaded file is not the one we asked for (its signature does not match). The server may "
       "hold a damaged or different copy"},
      {20014,
       "The downloaded file is too large: extracting it would write more than the file may have. The server "
       "may "
       "hold a damaged or different copy"},
  };
  // Each text is compared byte for byte, and a failure names the code it belongs to.
  for (const auto& r : rows) EXPECT_EQ(error_text(r.code), r.text) << r.code;
}
