// Command registry: lookups and child listings over the built-in table.
#include "platform/cmnd_registry.h"

#include <gtest/gtest.h>

TEST(CmndRegistry, TableFilledInOrder) {
  // The registry keeps parallel vectors indexed like cmnd_builtin_table, so entry i in each
  // describes the same command.
  const cmnd_registry& reg = cmnd_get_registry();
  ASSERT_EQ(reg.count(), 28);
  ASSERT_EQ(reg.ids.size(), 28u);
  ASSERT_EQ(reg.types.size(), 28u);
  EXPECT_EQ(reg.paths[0], "sim/none/none");
  EXPECT_EQ(reg.ids[27], "cmnd_v_rot_RGT");
  EXPECT_EQ(reg.descs[2], "Toggle recording of QuickTime movie.");
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(reg.paths[i], cmnd_builtin_table[i].path);
    // Type 2 belongs to indexes 1 to 3 only, and 3 to all the others.
    EXPECT_EQ(reg.types[i], i >= 1 && i <= 3 ? 2 : 3) << i;
  }
  // Default keys: two commands have none; shift and control as the table says.
  int unbound = 0;
  // A key of 0 means the command has no default key.
  for (const cmnd_builtin_row& r : cmnd_builtin_table) unbound += r.key == 0;
  EXPECT_EQ(unbound, 2);
  EXPECT_EQ(cmnd_builtin_table[1].key, 32);
  EXPECT_EQ(cmnd_builtin_table[2].flags, 4);
  EXPECT_EQ(cmnd_builtin_table[8].key, 185);
  EXPECT_EQ(cmnd_builtin_table[19].key, 177);
  EXPECT_EQ(cmnd_builtin_table[19].flags, 1);
}

TEST(CmndRegistry, FindIsExactAndFallsBackToNothing) {
  // Only an exact, case-sensitive full path is found. Anything else gives 0, which is also the
  // index of sim/none/none. The loop shows that each path maps to its own index.
  EXPECT_EQ(cmnd_find("sim/operation/quit"), 3);
  EXPECT_EQ(cmnd_find("sim/operation/Quit"), 0);
  EXPECT_EQ(cmnd_find("sim/none"), 0);
  EXPECT_EQ(cmnd_find("sim/operation/quit/"), 0);
  EXPECT_EQ(cmnd_find(""), 0);
  EXPECT_EQ(cmnd_find("sim/general/rot_right_fast"), 27);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(cmnd_find(cmnd_builtin_table[i].path), i);
}

TEST(CmndRegistry, ChildrenInOrderOfFirstAppearance) {
  std::vector<std::string> out{"stale"};
  // out's old contents are replaced, so "stale" disappears.
  cmnd_children("", out);
  EXPECT_EQ(out, std::vector<std::string>{"sim/"});
  cmnd_children("sim/", out);
  EXPECT_EQ(out, (std::vector<std::string>{"none/", "operation/", "general/"}));
  cmnd_children("sim/general/", out);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out.front(), "left");
  EXPECT_EQ(out.back(), "rot_right_fast");
  // The prefix is matched as bytes, not as whole segments: "sim/gen" yields the rest of the
  // segment, "eral/". A child ends in '/' only when more path follows it.
  cmnd_children("sim/gen", out);
  EXPECT_EQ(out, std::vector<std::string>{"eral/"});
  cmnd_children("sim", out);
  EXPECT_EQ(out, std::vector<std::string>{"/"});
  cmnd_children("sim/operation/quicktime", out);
  EXPECT_EQ(out, std::vector<std::string>{"_record_toggle"});
}

TEST(CmndRegistry, ChildrenOfUnknownPrefixOrWholePathAreEmpty) {
  std::vector<std::string> out{"stale"};
  // A full path leaves nothing after the prefix, so it has no children; the match is
  // case-sensitive.
  cmnd_children("sim/none/none", out);
  EXPECT_TRUE(out.empty());
  cmnd_children("xyz/", out);
  EXPECT_TRUE(out.empty());
  cmnd_children("SIM/", out);
  EXPECT_TRUE(out.empty());
}
