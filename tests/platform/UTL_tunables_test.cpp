// Tunables registry: records built by static initializers wait until the
// start-up flushes them; later ones register at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/UTL_tunables.h"

namespace {
float lod_bias = 1.5f;
int comp_texes = 0;

// Built before main, as the owning units do.
UTL_tunable own_a("test/kill_a", 200, 0.0f);
UTL_tunable own_b("test/pad_b", 200, 5.0f);
UTL_tunable float_rec(&lod_bias, "test/lod_bias", 201);
UTL_tunable int_rec(&comp_texes, "test/comp_texes", 201);

bool registered(const UTL_tunable& t) {
  auto it = UTL_tunables_registry.find(t.kind);
  return it != UTL_tunables_registry.end() && it->second.count(const_cast<UTL_tunable*>(&t)) == 1;
}
}  // namespace

TEST(UTL_tunables, StaticRecordsWaitUntilInit) {
  UTL_tunables_reset();  // as at start, whichever test ran first
  ASSERT_FALSE(UTL_tunables_ready());
  EXPECT_FALSE(registered(own_a));
  EXPECT_EQ(UTL_tunables_registry.count(200), 0u);
  EXPECT_EQ(UTL_tunables_find("test/kill_a"), nullptr);

  UTL_tunables_init();
  EXPECT_TRUE(UTL_tunables_ready());
  EXPECT_TRUE(registered(own_a));
  EXPECT_TRUE(registered(own_b));
  EXPECT_TRUE(registered(float_rec));
  EXPECT_TRUE(registered(int_rec));
  // Two of one kind share a set, ordered by address; other kinds stay absent.
  ASSERT_EQ(UTL_tunables_registry[200].size(), 2u);
  auto first = *UTL_tunables_registry[200].begin();
  EXPECT_EQ(first, std::min(&own_a, &own_b));
  EXPECT_EQ(UTL_tunables_registry.count(199), 0u);
}

TEST(UTL_tunables, StorageKinds) {
  EXPECT_EQ(own_b.float_target, &own_b.own_value);
  EXPECT_EQ(own_b.int_target, nullptr);
  EXPECT_FLOAT_EQ(own_b.get(), 5.0f);

  EXPECT_EQ(float_rec.float_target, &lod_bias);
  EXPECT_EQ(float_rec.int_target, nullptr);
  EXPECT_EQ(float_rec.own_value, 0.0f);
  float_rec.set(2.25f);
  EXPECT_FLOAT_EQ(lod_bias, 2.25f);

  EXPECT_EQ(int_rec.int_target, &comp_texes);
  EXPECT_EQ(int_rec.float_target, nullptr);
  EXPECT_TRUE(int_rec.is_int());
  comp_texes = 1;
  EXPECT_FLOAT_EQ(int_rec.get(), 1.0f);
  int_rec.set(3.0f);
  EXPECT_EQ(comp_texes, 3);
  EXPECT_STREQ(int_rec.name, "test/comp_texes");
  EXPECT_EQ(int_rec.kind, 201);
}

TEST(UTL_tunables, RecordsBuiltAfterInitRegisterAtOnce) {
  if (!UTL_tunables_ready()) UTL_tunables_init();
  EXPECT_EQ(UTL_tunables_registry.count(77), 0u);
  // Kept alive to the end of the process, as static records are.
  static UTL_tunable late("test/late", 77, 0.5f);
  EXPECT_TRUE(registered(late));
  EXPECT_EQ(UTL_tunables_find("test/late"), &late);

  static int late_int = 4;
  static UTL_tunable late2(&late_int, "test/another", 77);
  auto of_kind = UTL_tunables_of_kind(77);
  ASSERT_EQ(of_kind.size(), 2u);
  EXPECT_STREQ(of_kind[0]->name, "test/another");  // ordered by name
  EXPECT_STREQ(of_kind[1]->name, "test/late");
  EXPECT_TRUE(UTL_tunables_of_kind(76).empty());
  EXPECT_EQ(UTL_tunables_find("test/none"), nullptr);
}
