// Texture objects and the manager without an OpenGL context: the resolution
// factor, and the hand-off between an unload and a load still queued on a
// pool. Every load here fails before it reaches OpenGL (missing files).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "graphics/TEX_obj.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "platform/UTL_threadpool.h"
#include "test_support.h"

namespace {

class TexObj : public ::testing::Test {
 protected:
  void SetUp() override {
    test_alerts().clear();
    saved_quality_ = reno.texture_quality;
  }
  void TearDown() override { reno.texture_quality = saved_quality_; }
  int saved_quality_ = 5;
  test_temp_dir dir_;
};

TEST_F(TexObj, SizeFactorFollowsQualityAndFlags) {
  reno.texture_quality = 4;
  TEX_obj a(0, 0, "a", 0x1, 0);
  EXPECT_FLOAT_EQ(a.size_factor(1.0f, 256, 128), 0.5f);
  EXPECT_EQ(a.width, 128);
  EXPECT_EQ(a.height, 64);
  TEX_obj x2(0, 0, "b", 0x1 | 0x20000, 0);
  EXPECT_FLOAT_EQ(x2.size_factor(1.0f, 256, 128), 1.0f);
  TEX_obj half(0, 0, "c", 0x1 | 0x40000, 0);
  EXPECT_FLOAT_EQ(half.size_factor(1.0f, 256, 128), 0.25f);
  TEX_obj full(0, 0, "d", 0x1 | 0x80000 | 0x40000, 0);
  EXPECT_FLOAT_EQ(full.size_factor(1.0f, 256, 128), 1.0f);
  // Never below one texel on a side.
  reno.texture_quality = 0;
  EXPECT_FLOAT_EQ(a.size_factor(1.0f, 8, 4), 0.25f);
  EXPECT_EQ(a.height, 1);
  EXPECT_EQ(a.width, 2);
}

// w * (1/w) is just under 1 in float for some widths (41 among them); the
// reduced side must still be 1, not an internal error.
TEST_F(TexObj, SmallestFactorNeverRoundsASideToZero) {
  reno.texture_quality = 0;
  TEX_obj t(0, 0, "tiny", 0x1 | 0x40000, 0);  // quality 1/64
  for (int w : {41, 47, 55, 61, 33, 63}) {
    float f = t.size_factor(1.0f, w, w);
    EXPECT_GT(f, 0.0f) << w;
    EXPECT_EQ(t.width, 1) << w;
    EXPECT_EQ(t.height, 1) << w;
  }
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(TexObj, UnloadWithoutAPendingLoadDeletesAtOnce) {
  // A missing file at a fixed ref: the slot holds a placeholder object.
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 700, TEX_rgb, TEX_load_quiet, dir_.path() + "none.png"), 0);
  ASSERT_NE(tex_manager.get(700), nullptr);
  EXPECT_TRUE(tex_manager.is_loaded(700));
  tex_manager.unload(700);
  EXPECT_EQ(tex_manager.get(700), nullptr);
}

TEST_F(TexObj, UnloadWhileQueuedLeavesTheDeletionToThePool) {
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 701, TEX_rgb, TEX_load_quiet, dir_.path() + "none.png"), 0);
  TEX_obj* obj = tex_manager.get(701);
  ASSERT_NE(obj, nullptr);
  UTL_threadpool idle(0);  // never runs what it is given
  obj->request_load(&idle);
  ASSERT_EQ(obj->queued.load(), 1);
  tex_manager.unload(701);
  EXPECT_EQ(tex_manager.get(701), nullptr);
  EXPECT_EQ(obj->queued.load(), 2);  // still alive: the pool holds it
  obj->request_load(&idle);          // released: never queued again
  EXPECT_EQ(idle.in_flight(), 1);
  // The run the pool would make: it loads, then asks to be deleted.
  ASSERT_EQ(obj->run(1), 1);
  delete obj;
  // A run that nobody unloaded keeps its object, queued or not.
  TEX_obj lone(0, 0, dir_.path() + "lone.png", 0x1, TEX_policy_silent);
  EXPECT_EQ(lone.run(1), 0);
  lone.request_load(&idle);
  EXPECT_EQ(lone.run(1), 0);
  EXPECT_EQ(lone.queued.load(), 0);
}

TEST_F(TexObj, UnloadRacingARealWorkerDeletesExactlyOnce) {
  // Under the sanitizers a double delete or a use after free shows here,
  // and a leak when neither side deletes.
  UTL_threadpool pool(2);
  for (int i = 0; i < 50; ++i) {
    int ref = 710 + (i % 10);
    tex_manager.load(TEX_policy_silent, ref, TEX_rgb, TEX_load_quiet,
                     dir_.path() + "gone" + std::to_string(i));
    TEX_obj* obj = tex_manager.get(ref);
    ASSERT_NE(obj, nullptr);
    obj->request_load(&pool);
    tex_manager.unload(ref);
  }
  while (pool.in_flight() > 0) std::this_thread::yield();
  // (The pool's workers may report that they got no loader context.)
  for (auto& a : test_alerts()) {
    EXPECT_NE(a.source_file, "TEX_obj") << a.line1;
    EXPECT_NE(a.source_file, "tman") << a.line1;
  }
}

}  // namespace
