// The alert of a file the install cannot put in place: its labels read in
// the user's language, the values after them as they are.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "platform/error_text.h"
#include "platform/services.h"
#include "test_support.h"
#include "ui/LANG_translate.h"

TEST(ExtractAlert, TheLabelsAreTranslated) {
  shell_services translating;
  LANG_install_services(translating);
  // Alerts are recorded rather than shown, but only after the language hooks are installed, so the
  // recording replaces just the alert hook.
  translating.alert = [](int choice, const std::string& l1, const std::string& l2, const std::string& l3,
                         const std::string& l4, int code, const char* file, int line) {
    test_alerts().push_back({choice, l1, l2, l3, l4, code, file, line});
  };
  set_shell_services(translating);
  for (int lang : {LANG_french, LANG_german, LANG_russian}) {
    SCOPED_TRACE(lang);
    LANG_load(lang);
    test_temp_dir dir;
    install_path = dir.path() + "Volarix 10/";
    // A file named sub stands where the destination needs a folder, so expansion must fail with
    // ENOTDIR.
    dir.write("Volarix 10/sub", "a file where a folder should be");
    const std::string archive = dir.write("download/2", "scenery bytes");
    // The failure flag and recorded alerts are reset for each language, so each pass sees exactly
    // its own alert.
    install_job.install_failed = 0;
    test_alerts().clear();
    ASSERT_EQ(expand_download(archive, install_path + "sub/tile.dsf"), ENOTDIR);
    ASSERT_EQ(test_alerts().size(), 1u);
    std::string error, file, destination;
    LANG_translate(error, "Error: ");
    LANG_translate(file, "Compressed File: ");
    LANG_translate(destination, "Destination: ");
    // This proves the language actually loaded. Otherwise the label checks below would pass with
    // the English text.
    EXPECT_NE(error, "Error: ");
    EXPECT_EQ(test_alerts()[0].line2, error + error_text(ENOTDIR));
    EXPECT_EQ(test_alerts()[0].line3, file + archive);
    EXPECT_EQ(test_alerts()[0].line4, destination + install_path + "sub/tile.dsf");
  }
  // Global install state, the language and the test services are restored for the tests that
  // follow.
  install_path.clear();
  install_job.install_failed = 0;
  test_alerts().clear();
  LANG_reset_english();
  test_install_services();
}
