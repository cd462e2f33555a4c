// The camera's perspective view: side normals, the narrowing switches, and
// views refused for equal bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/OGL_matrix.h"
#include "test_support.h"

namespace {
// Tests share the global camera and both switches, so TearDown puts all three back to their
// defaults after every test.
class Camera : public ::testing::Test {
 protected:
  void TearDown() override {
    view_kill_clip.set(0);
    view_kill_cull.set(0);
    OGL_camera = OGL_camera_rec{};
  }
};

TEST_F(Camera, PerspectiveNormalsAndDistances) {
  ASSERT_TRUE(OGL_set_perspective_view(-1, 1, -1, 1, 1, 100));
  const float r = 1 / std::sqrt(2.0f);
  // With bounds of ±1 at near distance 1, each side plane meets the view axis at 45 degrees, so
  // every expected normal has two components of 1/√2 and one of zero.
  const float want[4][3] = {{0, -r, -r}, {r, 0, -r}, {-r, 0, -r}, {0, r, -r}};  // top, left, right, bottom
  for (int n = 0; n < 4; ++n)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(OGL_camera.normals[n][c], want[n][c], 1e-6f) << n << "," << c;
  EXPECT_EQ(OGL_camera.neg_near, -1.0f);
  EXPECT_EQ(OGL_camera.neg_far, -100.0f);
  EXPECT_EQ(OGL_camera.neg_far2, -100.0f);
  EXPECT_EQ(OGL_camera.ortho, 0);
}

// Each switch narrows only its own part to the middle tenth.
TEST_F(Camera, KillSwitchesNarrowTheirOwnPart) {
  float wide[16], narrow[16];
  // The narrow frustum is the wide one with its side bounds scaled by 0.1, keeping near 1 and far
  // 3.
  MAT_frustum(wide, -1, 1, -1, 1, 1, 3);
  MAT_frustum(narrow, -0.1f, 0.1f, -0.1f, 0.1f, 1, 3);
  struct row {
    float clip, cull;
    const float* matrix;
    float top_normal_y;  // a narrower view turns the top normal towards -y
  };
  // Only the clip switch swaps the matrix and only the cull switch changes the normals; with
  // bounds ±0.1 at near 1 the top normal is (0, -1, -0.1) normalised, giving y = -1/√1.01.
  const row rows[] = {{0, 0, wide, -1 / std::sqrt(2.0f)},
                      {1, 0, narrow, -1 / std::sqrt(2.0f)},
                      {0, 1, wide, -1 / std::sqrt(1.01f)},
                      {1, 1, narrow, -1 / std::sqrt(1.01f)}};
  for (const row& r : rows) {
    view_kill_clip.set(r.clip);
    view_kill_cull.set(r.cull);
    ASSERT_TRUE(OGL_set_perspective_view(-1, 1, -1, 1, 1, 3));
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(OGL_camera.projection[e], r.matrix[e], 1e-5f) << r.clip << r.cull << e;
    EXPECT_NEAR(OGL_camera.normals[0][1], r.top_normal_y, 1e-5f) << r.clip << r.cull;
  }
}

TEST_F(Camera, EqualBoundsKeepThePreviousView) {
  test_log_file log;
  ASSERT_TRUE(OGL_set_ortho_view(0, 800, 0, 600, -1, 1));
  const OGL_camera_rec before = OGL_camera;
  // Zero width, equal near and far, and a NaN bound each return false and leave the camera
  // untouched.
  EXPECT_FALSE(OGL_set_ortho_view(0, 0, 0, 600, -1, 1));
  EXPECT_FALSE(OGL_set_perspective_view(-1, 1, -1, 1, 2, 2));
  EXPECT_FALSE(OGL_set_ortho_view(0, NAN, 0, 600, -1, 1));
  for (int e = 0; e < 16; ++e) EXPECT_EQ(OGL_camera.projection[e], before.projection[e]);
  EXPECT_EQ(OGL_camera.neg_near, before.neg_near);
  OGL_camera.modelview[3] = 5;
  // Re-initialising resets the modelview yet keeps the projection set before.
  OGL_camera_init();
  EXPECT_EQ(OGL_camera.modelview[3], 0.0f);
  EXPECT_EQ(OGL_camera.projection[0], before.projection[0]);
  EXPECT_NE(log.text().find("Keeping the previous projection"), std::string::npos);
}
}  // namespace
