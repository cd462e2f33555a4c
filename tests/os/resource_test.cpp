/*
 * Tests the lookup of files embedded in the program, by bare name through os_find_resource with a
 * size_t size, and by a "RESOURCE:" name through GUI_find_resource with an int size. An embedded
 * font must match the system's copy byte for byte. A name that is not found gives null and leaves
 * the caller's size as it was. Names match whatever their case, but the prefix must be upper case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "os/os_resource.h"
#include "test_support.h"

TEST(Resources, EmbeddedFilesAreFoundByName) {
  size_t size = 0;
  const unsigned char* p = os_find_resource("DejaVuSans.ttf", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size),
            test_read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

  int isize = -1;
  // The prefixed lookup must hand back the very pointer the bare lookup gave, so both reach one
  // embedded copy.
  EXPECT_EQ(GUI_find_resource("RESOURCE:DejaVuSans.ttf", &isize), p);
  EXPECT_EQ(isize, static_cast<int>(size));
}

TEST(Resources, FontsFromTheSystemAreEmbedded) {
  size_t size = 0;
  const unsigned char* p = os_find_resource("DejaVuSansBold.ttf", &size);
  ASSERT_NE(p, nullptr);
  ASSERT_GT(size, 4u);
  EXPECT_EQ(std::memcmp(p, "\0\1\0\0", 4), 0);  // TrueType outline tag
}

TEST(Resources, UnknownNamesGiveNullAndLeaveTheSize) {
  int size = 1234;
  EXPECT_EQ(GUI_find_resource("RESOURCE:no-such-file.png", &size), nullptr);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(os_find_resource("", nullptr), nullptr);
}

TEST(Resources, TheFourteenNamesIgnoreCaseButThePrefixDoesNot) {
  const char* const found[] = {
      "BACKGROUND.PNG",       "MAP.PNG",           "INTERFACE.PNG",        "ELEMENTS_ENGLISH.PNG",
      "ELEMENTS_FRENCH.PNG",  "ELEMENTS_GERMAN.PNG", "ELEMENTS_ITALIAN.PNG", "ELEMENTS_RUSSIAN.PNG",
      "ELEMENTS_SPANISH.PNG", "DEJAVUSANS.TTF",    "DEJAVUSANSBOLD.TTF",   "FRENCH.TXT",
      "GERMAN.TXT",           "RUSSIAN.TXT",       "Interface.PNG",        "DejaVuSansBold.ttf",
  };
  for (const char* name : found) {
    int size = 0;
    EXPECT_NE(GUI_find_resource((std::string("RESOURCE:") + name).c_str(), &size), nullptr) << name;
    EXPECT_GT(size, 0) << name;
  }
  // Each of these must fail: a lower-case prefix, two names with no embedded file, an extension
  // cut short, and the bare prefix alone.
  const char* const missing[] = {"resource:interface.png", "RESOURCE:Italian.txt", "RESOURCE:Spanish.txt",
                                 "RESOURCE:interface.pn", "RESOURCE:"};
  for (const char* name : missing) {
    int size = -7;
    EXPECT_EQ(GUI_find_resource(name, &size), nullptr) << name;
    EXPECT_EQ(size, -7) << name;
  }
}
