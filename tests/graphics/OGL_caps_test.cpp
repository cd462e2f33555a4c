// The capability record, name lookup and the probe, against drivers of our
// own making (strings, limits and lookups chosen per case).
//
//   A driver of our own
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/reno_settings.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "test_support.h"

namespace {

// --- [A driver of our own] ---------------------------------------------------
struct fake_driver_state {
  // The defaults describe a 2.1 driver that announces no extensions. SetUp replaces the whole
  // struct before each ProbeTest, so a test sets only the fields its case needs.
  std::string vendor = "Test Vendor";
  std::string renderer = "Test Renderer";
  std::string version = "2.1.0";
  std::string extensions;
  std::string glsl = "1.20 test";
  // When set, fake_get_string returns null for every name before the switch runs, so the shading
  // language string is null as well, whatever null_glsl says.
  bool null_strings = false;
  bool null_glsl = false;
  // These answer glGetIntegerv and glGetFloatv. A name missing from the map leaves the caller's
  // output untouched, so the probe keeps whatever value it had put there first.
  std::map<GLenum, GLint> ints;
  std::map<GLenum, GLfloat> floats;
  std::set<std::string> missing;  // names the raw lookup answers null for
  std::set<std::string> asked;    // every name the raw lookup was asked
  // Unlike asked, this keeps duplicates and the order of the calls. The suffix tests depend on
  // that to check which names were tried, and in what order.
  std::vector<std::string> asked_order;
  bool answer_none = false;       // the raw lookup finds nothing at all
  // The limits fake_get_programiv gives for fragment and vertex programs. FragmentProgramLimits
  // sets them to zero to see the programs switched off, and the report prints them in brackets.
  GLint fp_instr = 200, fp_alu = 150, fp_tex = 40, fp_indir = 4, vp_instr = 300;
};
// The state is global because the driver callbacks are plain function pointers with no context
// argument.
fake_driver_state F;
// A std::set node keeps its address when later names are inserted, and inserting a name already
// present returns the same node. So one name always gives one pointer, and proc_name can read the
// name back from it.
std::set<std::string> g_names;  // stable storage: a name's address is its "function"

// Returns a pointer into F's strings, which stays valid only until that string is changed. Unknown
// enums and the null modes return nullptr, so the probe's handling of missing strings gets tested.
const GLubyte* fake_get_string(GLenum name) {
  if (F.null_strings) return nullptr;
  const std::string* s = nullptr;
  switch (name) {
    case GL_VENDOR: s = &F.vendor; break;
    case GL_RENDERER: s = &F.renderer; break;
    case GL_VERSION: s = &F.version; break;
    case GL_EXTENSIONS: s = &F.extensions; break;
    // Only the shading language string has its own null switch, so a test can drop it and keep
    // vendor, version and extensions.
    case GL_SHADING_LANGUAGE_VERSION_ARB:
      if (F.null_glsl) return nullptr;
      s = &F.glsl;
      break;
    default: return nullptr;
  }
  return reinterpret_cast<const GLubyte*>(s->c_str());
}
// Writes only when the name is in the map; otherwise out keeps its earlier contents.
void fake_get_integerv(GLenum name, GLint* out) {
  auto it = F.ints.find(name);
  if (it != F.ints.end()) *out = it->second;
}
void fake_get_floatv(GLenum name, GLfloat* out) {
  // The point size range always comes back as two values, 1 and 63. The report's "max point size :
  // 63.000000" line comes from the second one.
  if (name == GL_POINT_SIZE_RANGE) {
    out[0] = 1.0f;
    out[1] = 63.0f;
    return;
  }
  auto it = F.floats.find(name);
  if (it != F.floats.end()) *out = it->second;
}
// Each pname is checked on its own, so one call fills at most one value. Any other target or pname
// leaves out unchanged.
void GLAPIENTRY fake_get_programiv(GLenum target, GLenum pname, GLint* out) {
  if (target == GL_FRAGMENT_PROGRAM_ARB) {
    if (pname == GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB) *out = F.fp_instr;
    if (pname == GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB) *out = F.fp_alu;
    if (pname == GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB) *out = F.fp_tex;
    if (pname == GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB) *out = F.fp_indir;
  } else if (target == GL_VERTEX_PROGRAM_ARB && pname == GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB) {
    *out = F.vp_instr;
  }
}
// Like the window system on Linux: an answer for every name not listed as
// missing.
void* fake_get_proc(const char* name) {
  // Every name is recorded before the answer_none and missing checks, so lookups that fail still
  // show up in asked and asked_order.
  F.asked.insert(name);
  F.asked_order.push_back(name);
  if (F.answer_none || F.missing.count(name)) return nullptr;
  // glGetProgramivARB is the only name that returns a real callable function, because the probe
  // calls it to read the program limits. Every other name returns a string address that must never
  // be called.
  if (std::string(name) == "glGetProgramivARB") return reinterpret_cast<void*>(fake_get_programiv);
  return const_cast<char*>(g_names.insert(name).first->c_str());
}
// A static object, so the pointer given to OGL_set_driver stays valid for the whole run.
const OGL_driver k_fake = {fake_get_string, fake_get_integerv, fake_get_floatv, fake_get_proc};

// Reads a lookup result back as the name it stands for. This is only meaningful for pointers
// fake_get_proc returned from g_names.
const char* proc_name(void* p) { return p ? static_cast<const char*>(p) : "(null)"; }

class ProbeTest : public ::testing::Test {
 protected:
  // The defaults are 8 fixed-function units, 16 image units, 8 texture coordinates, a 4096 texture
  // size and 16 for anisotropy. The command line, alerts and render settings are reset so no
  // earlier test leaks into the probe.
  void SetUp() override {
    F = fake_driver_state();
    F.ints[GL_MAX_TEXTURE_UNITS_ARB] = 8;
    F.ints[GL_MAX_TEXTURE_IMAGE_UNITS_ARB] = 16;
    F.ints[GL_MAX_TEXTURE_COORDS_ARB] = 8;
    F.ints[GL_MAX_TEXTURE_SIZE] = 4096;
    F.floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = 16.0f;
    OGL_set_driver(&k_fake);
    cmdline_options.clear();
    test_alerts().clear();
    reno = reno_settings();
    // Closing and then clearing the stream before opening it lets a stream left in a failed state
    // reopen. The log is opened only here, so every probe within one test writes into the same
    // file.
    log_path = dir.path() + "log.txt";
    log_stream.close();
    log_stream.clear();
    log_stream.open(log_path);
  }
  void TearDown() override {
    // Unsetting the driver keeps tests outside this fixture from reaching F through the lookups.
    OGL_set_driver(nullptr);
    cmdline_options.clear();
    log_stream.close();
  }
  // The flush makes buffered report lines reach the file before it is read. A second probe in the
  // same test returns the earlier probes' lines too, so a find may match text from an earlier
  // probe.
  std::string probe(OGL_caps& c) {
    c.OGL_setup_extensions();
    log_stream.flush();
    return test_read_file(log_path);
  }
  // The probe, when it ends with a fatal alert.
  std::string probe_fatal(OGL_caps& c) {
    // The test alert hook throws test_alert_exit instead of ending the process. That lets the log
    // be read after a fatal alert.
    EXPECT_THROW(c.OGL_setup_extensions(), test_alert_exit);
    log_stream.flush();
    return test_read_file(log_path);
  }
  test_temp_dir dir;
  std::string log_path;
};

// Drivers announce the ARB shader-object functions only with this extension.
const std::string k_shader_ext = " GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader";

// Announces shader objects and both program extensions, but no second-generation fragment program
// extension. Nvidia15DriverWithShaders and the alert rows rely on that.
const char* k_gl15_nvidia_ext =
    "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_ARB_shader_objects GL_ARB_vertex_shader "
    "GL_ARB_fragment_shader GL_ARB_shading_language_100 GL_ARB_vertex_program GL_ARB_fragment_program";

}  // namespace

// OGL_caps_reset first, because earlier tests may have filled the global pointers in ogl_ext.
TEST(CapsRecord, ConstructedStateIsZeroButThreeFlags) {
  OGL_caps_reset();  // as before any probe, whichever test ran before
  OGL_caps c;
  EXPECT_EQ(c.threaded_avail, 1);
  EXPECT_EQ(c.idx_in_vram, 1);
  EXPECT_EQ(c.subtex_avail, 1);
  EXPECT_EQ(c.glsl_version, 0);
  EXPECT_EQ(c.max_tex_size, 0);
  EXPECT_EQ(c.gpu_class, 0);
  EXPECT_EQ(c.vbo_avail, 0);
  EXPECT_EQ(c.multitex_avail, 0);
  EXPECT_EQ(c.non_pots_avail, 0);
// The group macro expands, once for each group, its proc list with EXPECT_NULL_PROC. Every member
// pointer is checked this way without naming one by hand.
#define EXPECT_NULL_PROC(type, name) EXPECT_EQ(c.name, nullptr) << #name;
#define EXPECT_NULL_GROUP(list, flag) list(EXPECT_NULL_PROC)
  OGL_PROC_GROUPS(EXPECT_NULL_GROUP)
#define EXPECT_NULL_GLOBAL(type, name) EXPECT_EQ(ogl_ext::name, nullptr) << #name;
  OGL_PROCS_GLOBAL(EXPECT_NULL_GLOBAL)
  EXPECT_EQ(c.threaded_avail, 1);
  EXPECT_STREQ(OGL_gpu_class_name(0), "First-generation DX9");
  EXPECT_STREQ(OGL_gpu_class_name(3), "DX10 or 11 - With instancing");
}

// The code is the first number times 100 plus the second times 10, so "2.1.2" gives 210 and the
// third part is ignored. Text that does not open with a number, an empty string and null all give
// 100.
TEST(CapsRecord, VersionCodes) {
  EXPECT_EQ(OGL_version_code("1.5.0 NVIDIA 84.21"), 150);
  EXPECT_EQ(OGL_version_code("2.1"), 210);
  EXPECT_EQ(OGL_version_code("2.1.2"), 210);
  EXPECT_EQ(OGL_version_code("4.6.0"), 460);
  EXPECT_EQ(OGL_version_code("OpenGL ES 3.2"), 100);
  EXPECT_EQ(OGL_version_code(""), 100);
  EXPECT_EQ(OGL_version_code(nullptr), 100);
  // Text after the second number is ignored.
  EXPECT_EQ(OGL_version_code("1.3x"), 130);  // not "%d.%d"? it is: 1 and 3
  EXPECT_EQ(OGL_version_code(" 3.3 Mesa"), 330);
  // The reading behaves like scanning an integer, a full stop, then an integer: blanks may come
  // before a number but not before the full stop.
  EXPECT_EQ(OGL_version_code("1. 5"), 150);  // a number may follow blanks
  EXPECT_EQ(OGL_version_code("1 .5"), 100);  // the full stop may not
  // A number beyond int reads as no number, never as a wrapped value.
  EXPECT_EQ(OGL_version_code("2.99999999999999"), 100);
  // Overflow in either part falls back to 100.
  EXPECT_EQ(OGL_version_code("99999999999999.1"), 100);
}

// Each step changes the version or the extension string first, because the lookup takes both into
// account when it chooses a name.
TEST_F(ProbeTest, LookupFallsBackBetweenSuffixes) {
  // Only the core name exists on a 3.0 driver without the blit extension.
  F.version = "3.0 test";
  F.extensions = "GL_ARB_multitexture";
  // proc_name shows the name the fake answered for: only the core name, since the extension that
  // gives the EXT name is not announced.
  EXPECT_STREQ(proc_name(OGL_get_proc("glBlitFramebufferEXT")), "glBlitFramebuffer");
  // The ARB form wins over the EXT form when both are announced.
  F.version = "2.1";
  F.extensions = "GL_ARB_geometry_shader4 GL_EXT_geometry_shader4";
  EXPECT_STREQ(proc_name(OGL_get_proc("glProgramParameteriEXT")), "glProgramParameteriARB");
  F.extensions = "GL_EXT_geometry_shader4";
  EXPECT_STREQ(proc_name(OGL_get_proc("glProgramParameteriEXT")), "glProgramParameteriEXT");
  // Names without the two suffixes are asked only under their own name.
  F.asked.clear();
  EXPECT_STREQ(proc_name(OGL_get_proc("glStencilFuncSeparate")), "glStencilFuncSeparate");
  EXPECT_EQ(F.asked, std::set<std::string>{"glStencilFuncSeparate"});
  F.version = "1.1";
  // The same kind of unsuffixed name returns null on a 1.1 driver, even though the raw lookup
  // answers for anything.
  EXPECT_EQ(OGL_get_proc("glTexImage3D"), nullptr);
  // Another letter case is neither suffix: only the name itself, unknown.
  F.version = "4.5";
  EXPECT_EQ(OGL_get_proc("glBlitFramebufferExt"), nullptr);
  EXPECT_EQ(OGL_get_proc("glBindBufferarb"), nullptr);
  // The raw lookup answers for anything; unannounced names still give null.
  F.version = "1.4";
  // An extension name with a trailing letter does not announce framebuffer objects to the lookup.
  // The texture_rg check in ShadingLanguagePrerequisites behaves differently.
  F.extensions = "GL_EXT_framebuffer_objectX";
  EXPECT_EQ(OGL_get_proc("glBindBufferARB"), nullptr);
  EXPECT_EQ(OGL_get_proc("glBindFramebufferEXT"), nullptr);
  EXPECT_EQ(OGL_get_proc("glNoSuchFunctionARB"), nullptr);
  EXPECT_EQ(OGL_get_proc(nullptr), nullptr);
}

// The vendor string set here, a 1.5 version and no second-generation fragment extension together
// clear the shading language, mark shaders first-generation and raise one alert.
TEST_F(ProbeTest, Nvidia15DriverWithShaders) {
  F.vendor = "NVIDIA Corporation";
  F.version = "1.5.2 NVIDIA 66.93";
  F.extensions = k_gl15_nvidia_ext;
  OGL_caps c;
  std::string log = probe(c);
  // The version code, 150, appears in brackets after the raw text.
  EXPECT_NE(log.find("OpenGL Version   : 1.5.2 NVIDIA 66.93 (150)\n"), std::string::npos);
  // The report shows the shading language before the driver check took it.
  EXPECT_NE(log.find("glsl_avail       : 1 (1.20 test/120)\n"), std::string::npos);
  // The report above still said 1, so the driver check runs after the report line is written.
  EXPECT_EQ(c.glsl_avail, 0);
  EXPECT_EQ(c.glsl_first_gen, 1);  // NVIDIA without GL_NV_fragment_program2
  EXPECT_EQ(c.gpu_class, 0);
  EXPECT_NE(log.find("This video card is: First-generation DX9\n"), std::string::npos);
  ASSERT_EQ(test_alerts().size(), 1u);
  const test_alert& a = test_alerts()[0];
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.source_file, "OGL_extensions");
  EXPECT_EQ(a.source_line, 946);
  EXPECT_EQ(a.line1, "You have a newer nVidia graphics card with pixel shaders, but you do not have new drivers.");
  EXPECT_EQ(a.line3, "");
  EXPECT_EQ(a.line4.rfind("Please go to ", 0), 0u);
  // Only the start and the tail of line4 are pinned, so the text between them is free. The tail is
  // checked character for character, spelling included.
  EXPECT_NE(a.line4.find(" an download the latest drivers for your graphics card!"), std::string::npos);
  // The probe also switches threaded OpenGL off for this driver.
  EXPECT_EQ(c.threaded_avail, 0);
}

// Both the ARB and the core name are missing, so no fallback succeeds. Only the first missing name
// is warned about, and the rest of the group is still looked up.
TEST_F(ProbeTest, MissingBufferFunctionClearsVbosAndPbos) {
  F.version = "2.1";
  F.missing = {"glMapBufferARB", "glMapBuffer"};
  OGL_caps c;
  std::string log = probe(c);
  const std::string warn = "WARNING: extension missing proc glMapBufferARB.  This is a problem with your video driver.\n";
  EXPECT_NE(log.find(warn), std::string::npos);
  EXPECT_EQ(log.find("WARNING: extension missing proc glUnmapBufferARB"), std::string::npos);
  // A missing proc clears the flag but keeps the other pointers that were found.
  EXPECT_NE(c.glUnmapBufferARB, nullptr);        // the rest was still looked up
  EXPECT_NE(c.glGetBufferPointervARB, nullptr);
  EXPECT_EQ(c.vbo_avail, 0);
  EXPECT_EQ(c.pbo_avail, 0);
  EXPECT_NE(log.find("Disabling PBOs because VBOs are not available.  This probably means that VBOs are disabled "
                     "for compatibility reasons.\n"),
            std::string::npos);
}

// The PBO extension is announced, but PBOs are dropped because VBOs are not there on 1.4 without
// the VBO extension.
TEST_F(ProbeTest, OldDriverWithPboButNoVbo) {
  F.version = "1.4";
  F.extensions = "GL_ARB_multitexture GL_ARB_pixel_buffer_object";
  OGL_caps c;
  std::string log = probe(c);
  EXPECT_EQ(c.vbo_avail, 0);
  EXPECT_EQ(c.pbo_avail, 0);
  EXPECT_NE(log.find("Disabling PBOs because"), std::string::npos);
  // A flag whose group was not looked up leaves every pointer null.
  EXPECT_EQ(c.glBindBufferARB, nullptr);
  EXPECT_EQ(c.glGenFramebuffersEXT, nullptr);
}

// Below 2.0 the vertex shader, fragment shader and shading language all depend on shader objects.
// Without them all three stay 0 and glsl_version stays 0.
TEST_F(ProbeTest, ShadingLanguagePrerequisites) {
  // Below 2.0 with the language announced but no shader objects.
  F.version = "1.5";
  F.extensions = "GL_ARB_shading_language_100 GL_ARB_vertex_shader GL_ARB_fragment_shader";
  OGL_caps c;
  probe(c);
  EXPECT_EQ(c.shad_objs_avail, 0);
  EXPECT_EQ(c.vshader_avail, 0);
  EXPECT_EQ(c.fshader_avail, 0);
  EXPECT_EQ(c.glsl_avail, 0);
  EXPECT_EQ(c.glsl_version, 0);
  // A texture_rg found inside a longer name still counts.
  F.extensions = "GL_ARB_texture_rg_extended";
  OGL_caps d;
  probe(d);
  EXPECT_EQ(d.texture_rg, 1);
}

// At 3.0 the flag stays 0. At 3.2 the version sets it, but the lookup finds no name and the flag
// is cleared. At 4.1 the core name is found.
TEST_F(ProbeTest, GeometryShadersByVersion) {
  F.extensions = k_shader_ext;
  F.version = "3.0";
  OGL_caps c;
  probe(c);
  EXPECT_EQ(c.gshader_avail, 0);
  F.version = "3.2";
  OGL_caps d;
  std::string log = probe(d);
  // Set by the version, then cleared: no name of the function is there.
  EXPECT_EQ(d.gshader_avail, 0);
  EXPECT_NE(log.find("WARNING: extension missing proc glProgramParameteriEXT."), std::string::npos);
  F.version = "4.1";
  OGL_caps e;
  probe(e);
  EXPECT_EQ(e.gshader_avail, 1);
  EXPECT_STREQ(proc_name(reinterpret_cast<void*>(e.glProgramParameteriEXT)), "glProgramParameteri");
}

// "1.20" followed by text gives 120. Both "1.50" and a null string give 100, and the report prints
// the null as "<null string>".
TEST_F(ProbeTest, ShadingLanguageVersionText) {
  F.version = "2.1";
  F.extensions = k_shader_ext;
  F.glsl = "1.20 NVIDIA via Cg compiler";
  OGL_caps c;
  probe(c);
  EXPECT_EQ(c.glsl_version, 120);
  F.glsl = "1.50";
  OGL_caps d;
  probe(d);
  EXPECT_EQ(d.glsl_version, 100);
  F.null_glsl = true;
  OGL_caps e;
  std::string log = probe(e);
  EXPECT_EQ(e.glsl_version, 100);
  EXPECT_NE(log.find("(<null string>/100)"), std::string::npos);
}

// 64 native instructions still leave fragment programs on but mark shaders first-generation. The
// bracket shows instructions, ALU, texture and indirection limits in that order.
TEST_F(ProbeTest, FragmentProgramLimits) {
  F.version = "2.1";
  F.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program";
  F.fp_instr = 64;
  OGL_caps c;
  std::string log = probe(c);
  EXPECT_EQ(c.fprog_avail, 1);
  EXPECT_EQ(c.glsl_first_gen, 1);
  EXPECT_NE(log.find("fprog_avail      : 1 (64/150/40/4)\n"), std::string::npos);
  EXPECT_NE(log.find("vprog_avail      : 1 (300)\n"), std::string::npos);

  // With both limits at zero the programs are switched off. The two --use options below turn them
  // back on.
  F.fp_instr = 0;
  F.vp_instr = 0;
  OGL_caps d;
  probe(d);
  EXPECT_EQ(d.fprog_avail, 0);
  EXPECT_EQ(d.vprog_avail, 0);
  cmdline_options["--use_fprogs"] = "";
  cmdline_options["--use_vprogs"] = "";
  OGL_caps e;
  probe(e);
  EXPECT_EQ(e.fprog_avail, 1);
  EXPECT_EQ(e.vprog_avail, 1);
}

// With 0 fixed-function units reported and no fragment programs announced, image units come out 0
// and the unit count is kept at 1 or more.
TEST_F(ProbeTest, TextureUnitLimits) {
  F.version = "2.1";
  F.ints[GL_MAX_TEXTURE_UNITS_ARB] = 0;
  OGL_caps c;
  probe(c);
  EXPECT_EQ(reno.max_tex_image_units, 0);
  EXPECT_GE(reno.max_tex_units, 1);
  cmdline_options["--num_units"] = "4";
  OGL_caps d;
  probe(d);
  EXPECT_EQ(reno.max_tex_units, 4);
  // An empty value reads as 0, like "x5" in UnitCountOptionReadsLikeAnInteger. A 1.3 driver has no
  // shading language to raise it, so the count stays 0.
  cmdline_options["--num_units"] = "";
  F.version = "1.3";  // no shading language, so the report's raise does not apply
  OGL_caps e;
  probe(e);
  EXPECT_EQ(reno.max_tex_units, 0);
}

// The report prints 8 fixed units, with image units and coordinates in brackets. The settings are
// then raised to the 16 image units, because fragment programs and the shading language are both
// present.
TEST_F(ProbeTest, ReportShowsUnitsBeforeTheShaderRaise) {
  F.version = "2.1";
  F.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program GL_EXT_texture_filter_anisotropic" + k_shader_ext;
  OGL_caps c;
  std::string log = probe(c);
  EXPECT_NE(log.find("max tex units    : 8 (16/8)\n"), std::string::npos) << log;
  EXPECT_EQ(reno.max_tex_units, 16);
  EXPECT_NE(log.find("max iso filtering: 16.000000\n"), std::string::npos);
  EXPECT_NE(log.find("max texture size : 4096 (hardware limit)\n"), std::string::npos);
  EXPECT_NE(log.find("max point size   : 63.000000\n"), std::string::npos);
  EXPECT_NE(log.find("threaded_avail   : 0\ttex_clamp_avail  : 1\tadd_env_avail    : 1\n"), std::string::npos);
  EXPECT_NE(log.find("sblend_avail     : 1/1\n"), std::string::npos);
  EXPECT_NE(log.find("idx in vram      : 1\nuse_vsync1       : 0\nuse_vsync2       : 0\nThis video card is: "
                     "Later-generation DX9\n"),
            std::string::npos);
  // Thirty-two lines, in order, from the vendor on.
  size_t vendor = log.find("OpenGL Vendor    : Test Vendor\nOpenGL Render    : Test Renderer\n");
  ASSERT_NE(vendor, std::string::npos);
  int lines = 0;
  // Counts newlines from the vendor line to the end, so any line added or dropped from the report
  // breaks the count of 32.
  for (size_t i = vendor; i < log.size(); ++i) lines += log[i] == '\n';
  EXPECT_EQ(lines, 32);
  EXPECT_FLOAT_EQ(reno.max_aniso, 16.0f);
  // reno.init reads the global record, so the probed record is swapped in and the old one put back
  // for later tests.
  const OGL_caps saved = ogl_caps;
  ogl_caps = c;  // the settings read the program's record
  reno.init();
  ogl_caps = saved;
  EXPECT_EQ(reno.aniso_filter, 4);
  EXPECT_EQ(reno.comp_texes, 1);
  EXPECT_EQ(reno.draw_per_pix_liting, 1);
}

// cmdline_options is keyed by option, so both options of each pair are set at once. The
// expectations show which of the two the probe lets win.
TEST_F(ProbeTest, OptionsSwitchFeatures) {
  F.version = "4.5";
  F.extensions = "GL_EXT_gpu_shader4 GL_ARB_instanced_arrays GL_ARB_shader_texture_lod "
                 "GL_EXT_texture_filter_anisotropic";
  cmdline_options = {{"--no_shader_lod", ""},  {"--use_shader_lod", ""}, {"--limited_glsl", ""},
                     {"--unlimited_glsl", ""}, {"--no_gpu_shader4", ""}, {"--no_aniso_filtering", ""},
                     {"--no_idx_vram", ""},    {"--no_subtex", ""},      {"--no_threaded_ogl", ""},
                     {"--no_vbos", ""}};
  OGL_caps c;
  probe(c);
  EXPECT_EQ(c.shad_lod_avail, 1);
  EXPECT_EQ(c.glsl_first_gen, 0);
  EXPECT_EQ(c.gpu_shad4_avail, 0);
  EXPECT_EQ(c.instance_avail, 1);  // decided before the options
  EXPECT_EQ(c.gpu_class, 1);
  EXPECT_EQ(c.aniso_avail, 0);
  EXPECT_FLOAT_EQ(reno.max_aniso, 1.0f);
  EXPECT_EQ(c.idx_in_vram, 0);
  EXPECT_EQ(c.subtex_avail, 0);
  EXPECT_EQ(c.vbo_avail, 0);
  EXPECT_EQ(c.pbo_avail, 0);
  EXPECT_NE(c.glBindBufferARB, nullptr);  // clearing a flag keeps what was found
  EXPECT_EQ(c.threaded_avail, 0);

  cmdline_options.clear();
  OGL_caps d;
  probe(d);
  // Without options the same driver rates class 3 instead of 1, and threaded OpenGL is still off.
  EXPECT_EQ(d.gpu_class, 3);
  EXPECT_EQ(d.threaded_avail, 0);
  // Every set flag of a group has all its pointers.
#define EXPECT_PROC_IF(type, name) \
  if (guard) {                     \
    EXPECT_NE(d.name, nullptr) << #name; \
  }
// The braces give each group its own guard, so the flag of one group never decides the checks of
// another.
#define EXPECT_GROUP(list, flag) \
  {                              \
    const int guard = d.flag;    \
    list(EXPECT_PROC_IF)         \
  }
  OGL_PROC_GROUPS(EXPECT_GROUP)
  EXPECT_NE(ogl_ext::glActiveTextureARB, nullptr);
}

// The hardware and driver alerts: which come, in which order, with which
// text, for drivers that differ in vendor, version, renderer and extensions.
TEST_F(ProbeTest, AlertScenarios) {
  // The sentinels let a row pin only the parts of an alert it cares about.
  struct alert_want {
    int code;                       // -1: not checked
    int line;                       // 0: not checked
    const char* line1 = nullptr;    // nullptr: not checked
    const char* line2 = nullptr;
    const char* line3 = nullptr;
    const char* line4_starts = nullptr;
    const char* line4_has = nullptr;
  };
  struct scenario {
    const char* name;
    const char* vendor;
    const char* version;
    const char* renderer;
    std::string extensions;
    bool force_run;
    bool fatal;
    std::vector<alert_want> alerts;
    int glsl_avail = -1;  // -1: not checked
  };
  const char* k_no_drivers = "You do not have OpenGL drivers installed!";
  const std::string k_ati_old = "GL_ARB_multitexture GL_ARB_shading_language_100" + k_shader_ext;
  // Each row lists its alerts in the order they are raised; an empty list means the probe raises
  // none.
  const scenario rows[] = {
      {"newer nVidia driver", "NVIDIA Corporation", "2.0.3", "Test Renderer", k_gl15_nvidia_ext, false, false, {}, 1},
      {"ATI without the full stop", "ATI Technologies Inc", "1.5.0", "Test Renderer", k_gl15_nvidia_ext, false,
       false, {}},
      {"old ATI driver", "ATI Technologies Inc.", "1.5.0", "Test Renderer", k_gl15_nvidia_ext, false, false,
       {{-1, 936}}, 0},
      {"software renderer", "Test Vendor", "1.1.0", "GDI Generic", "GL_ARB_multitexture", false, true,
       {{2, 909, k_no_drivers, "First, try updating or re-installing your graphics drivers.", nullptr,
         "For tech support, email "}}},
      {"software renderer without multitexturing", "Test Vendor", "1.1.0", "GDI Generic", "", false, true,
       {{-1, 0,
         "Your graphics hardware cannot support Volarix. Volarix requires a graphics card with 16 MB of VRAM and "
         "multitexturing.You do not have OpenGL drivers installed!"}}},
      {"software renderer, forced", "Test Vendor", "1.1.0", "GDI Generic", "", true, false,
       {{1, 0, nullptr, "Your system does not meet Volarix's hardware requirements.",
         "You have used the force-run command inline option to run Volarix anyway, but it may crash.", "Go to ",
         " for system requirements and tech support information."}}},
      {"generic with a space", "Test Vendor", "2.1", "Generic ", "", false, false, {}},
      {"indirect renderer", "Test Vendor", "2.1", "Mesa GLX Indirect", "", false, false,
       {{1, 922, nullptr, nullptr,
         "For you to fly realistically, you must use Volarix version Tamber, or get a 3-D accelerator card that can "
         "handle OpenGL."}}},
      {"no multitexturing and unaccelerated, forced", "Test Vendor", "1.2", "Generic", "", true, false,
       {{1, 909},
        {-1, 922, "I can not find a 3-D accelerator card that can handle OpenGL that has correctly installed drivers.",
         "I will still let you run the simulator, but the frame rate will NOT allow for a good simulation.", nullptr,
         "See ", " for a list of the currently-compatible 3-D video cards."}}},
      {"unaccelerated ATI with an old driver", "ATI Technologies Inc.", "1.5.0", "generic", k_ati_old, false, false,
       {{-1, 922},
        {-1, 936, "You have a newer ATI graphics card with pixel shaders, but you do not have new drivers.",
         "Volarix may run slower, crash, or show artifacts if you do not update your drivers.", "", "Please go to ",
         " and download the latest drivers for your graphics card!"}},
       0},
  };
  for (const scenario& row : rows) {
    SCOPED_TRACE(row.name);
    // A single TEST_F runs every row, so the fixture is torn down and set up again by hand. That
    // gives each row a fresh F, command line, alerts and log.
    TearDown();
    SetUp();
    F.vendor = row.vendor;
    F.version = row.version;
    F.renderer = row.renderer;
    F.extensions = row.extensions;
    if (row.force_run) cmdline_options["--force_run"] = "";
    OGL_caps c;
    // A fatal row fails unless the probe throws test_alert_exit.
    if (row.fatal)
      probe_fatal(c);
    else
      probe(c);
    const std::vector<test_alert>& got = test_alerts();
    // An ASSERT returns from the whole test, so a count mismatch skips every later row as well as
    // this one.
    ASSERT_EQ(got.size(), row.alerts.size());
    for (size_t k = 0; k < got.size(); ++k) {
      const alert_want& w = row.alerts[k];
      SCOPED_TRACE(k);
      if (w.code >= 0) {
        EXPECT_EQ(got[k].code, w.code);
      }
      if (w.line) {
        EXPECT_EQ(got[k].source_line, w.line);
      }
      if (w.line1) {
        EXPECT_EQ(got[k].line1, w.line1);
      }
      if (w.line2) {
        EXPECT_EQ(got[k].line2, w.line2);
      }
      if (w.line3) {
        EXPECT_EQ(got[k].line3, w.line3);
      }
      if (w.line4_starts) {
        // rfind with position 0 can only match at the start, so this tests that line4 starts with
        // the text.
        EXPECT_EQ(got[k].line4.rfind(w.line4_starts, 0), 0u) << got[k].line4;
      }
      if (w.line4_has) {
        EXPECT_NE(got[k].line4.find(w.line4_has), std::string::npos) << got[k].line4;
      }
    }
    if (row.glsl_avail >= 0) {
      EXPECT_EQ(c.glsl_avail, row.glsl_avail);
    }
  }
}

// With every string null, the version reads as 100 and the vendor as empty. No extensions means no
// multitexturing, and --force_run turns the otherwise fatal hardware alert into a code-1 one.
TEST_F(ProbeTest, DriverWithoutStringsDoesNotCrash) {
  F.null_strings = true;
  cmdline_options["--force_run"] = "";
  OGL_caps c;
  std::string log = probe(c);
  EXPECT_NE(log.find("OpenGL Version   :  (100)\n"), std::string::npos);
  EXPECT_STREQ(reno.gl_vendor, "");
  EXPECT_EQ(c.multitex_avail, 0);
  ASSERT_EQ(test_alerts().size(), 1u);  // the hardware sentence, forced on
  EXPECT_EQ(test_alerts()[0].code, 1);
}

// The flag is set directly because an earlier probe may have cleared the global record. The second
// disable must raise no second alert.
TEST(CapsRecord, DisablingThreadedOpenGlAlertsOnce) {
  test_alerts().clear();
  ogl_caps.threaded_avail = 1;  // as constructed, whichever test ran before
  ASSERT_EQ(OGL_threaded_avail(), 1);
  OGL_disable_threaded();
  EXPECT_EQ(OGL_threaded_avail(), 0);
  OGL_disable_threaded();
  ASSERT_EQ(test_alerts().size(), 1u);
  const test_alert& a = test_alerts()[0];
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.source_file, "OGL_extensions");
  EXPECT_EQ(a.source_line, 958);
  EXPECT_EQ(a.line1, "There was a problem setting up OpenGL.");
  EXPECT_EQ(a.line2, "You can still fly, but you may experience pauses during flight while scenery loads.");
  EXPECT_EQ(a.line3, "");
  EXPECT_EQ(a.line4, "(Please send your log.txt file to Corvane for debugging purposes.)");
}

// Since no lookup succeeds, every fallback is tried: ARB, EXT and the core name for the geometry
// name, but only ARB and then core for the buffer name.
TEST_F(ProbeTest, SuffixFallbacksAreAskedInOrder) {
  F.answer_none = true;
  F.version = "4.1";
  F.extensions = "GL_ARB_geometry_shader4 GL_EXT_geometry_shader4 GL_ARB_vertex_buffer_object";
  EXPECT_EQ(OGL_get_proc("glProgramParameteriEXT"), nullptr);
  EXPECT_EQ(F.asked_order, (std::vector<std::string>{"glProgramParameteriARB", "glProgramParameteriEXT",
                                                     "glProgramParameteri"}));
  F.asked_order.clear();
  EXPECT_EQ(OGL_get_proc("glBindBufferARB"), nullptr);
  EXPECT_EQ(F.asked_order, (std::vector<std::string>{"glBindBufferARB", "glBindBuffer"}));
}

// A driver that announces everything but answers no lookup: every group is
// looked up whole, in the probe's order, and every flag it guards ends 0.
TEST_F(ProbeTest, LookupOrderFollowsTheGroups) {
  // The expected warnings are built from the same X-macro lists, so reordering the probe's groups
  // breaks this test, while renaming a proc inside a list does not.
  F.answer_none = true;
  F.version = "4.5";
  F.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program GL_EXT_bindable_uniform GL_EXT_gpu_shader4 "
                 "GL_EXT_stencil_two_side";
  OGL_caps c;
  const std::string log = probe(c);

  std::string expected;
  auto warn = [&](const char* name) {
    expected += std::string("WARNING: extension missing proc ") + name + ".  This is a problem with your video driver.\n";
  };
#define WARN_NAME(type, name) warn(#name);
  OGL_PROCS_VBO(WARN_NAME)
  expected += "Disabling PBOs because VBOs are not available.  This probably means that VBOs are disabled for "
              "compatibility reasons.\n";
  OGL_PROCS_VPROG(WARN_NAME)
  OGL_PROCS_GLOBAL(WARN_NAME)
  OGL_PROCS_OCCLUDE(WARN_NAME)
  OGL_PROCS_SHAD_OBJS(WARN_NAME)
  OGL_PROCS_GSHADER(WARN_NAME)
  OGL_PROCS_BUNIFORM(WARN_NAME)
  OGL_PROCS_VSHADER(WARN_NAME)
  OGL_PROCS_FRAMEBUF(WARN_NAME)
  OGL_PROCS_FRAMEBLIT(WARN_NAME)
  OGL_PROCS_TEX_COMP(WARN_NAME)
  OGL_PROCS_SBLEND_EQ(WARN_NAME)
  OGL_PROCS_DRAWBUF(WARN_NAME)
  OGL_PROCS_DRAWBUF2(WARN_NAME)
  OGL_PROCS_SBLEND_FUNC(WARN_NAME)
  OGL_PROCS_GPU_SHAD4(WARN_NAME)
  warn("glDrawArraysInstancedARB");
  warn("glDrawElementsInstancedARB");
  warn("glVertexAttribDivisorARB");
  OGL_PROCS_STENCIL_2SIDE(WARN_NAME)
  OGL_PROCS_STENCIL_SEP(WARN_NAME)
#undef WARN_NAME
  EXPECT_EQ(log.substr(0, log.find("OpenGL Vendor")), expected);

#define EXPECT_FLAG_CLEAR(list, flag) EXPECT_EQ(c.flag, 0) << #flag;
  OGL_PROC_GROUPS(EXPECT_FLAG_CLEAR)
#undef EXPECT_FLAG_CLEAR
  EXPECT_EQ(c.pbo_avail, 0);
  EXPECT_EQ(c.fprog_avail, 0);
  EXPECT_EQ(c.glsl_avail, 0);
  EXPECT_EQ(c.glsl_version, 0);
  // Multitexturing stays 1 even though its global pointer is null.
  EXPECT_EQ(c.multitex_avail, 1);  // the globals carry no flag
  EXPECT_EQ(ogl_ext::glActiveTextureARB, nullptr);
  EXPECT_EQ(c.gpu_class, 1);
}

// The vertex shader bracket lists attributes, vertex uniforms, varyings, combined units, vertex
// texture units and fragment uniforms, in the order of the ints set here.
TEST_F(ProbeTest, ReportShowsShaderLimits) {
  F.version = "2.0";
  F.extensions = k_shader_ext;
  F.ints[GL_MAX_VERTEX_ATTRIBS_ARB] = 16;
  F.ints[GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB] = 1024;
  F.ints[GL_MAX_VARYING_FLOATS_ARB] = 60;
  F.ints[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB] = 32;
  F.ints[GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB] = 4;
  F.ints[GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB] = 512;
  F.glsl = "1.10 test";
  OGL_caps c;
  const std::string log = probe(c);
  EXPECT_NE(log.find("shad_objs_avail  : 1\nvshader_avail    : 1 (16/1024/60/32/4/512)\n"
                     "fshader_avail    : 1 (512)\nglsl_avail       : 1 (1.10 test/110)\n"
                     "first-gen shaders: 0\n"),
            std::string::npos)
      << log;
  // Without fragment programs the image units are the fixed-function ones,
  // so the shading language raises nothing.
  EXPECT_NE(log.find("max tex units    : 8 (8/8)\n"), std::string::npos);
  EXPECT_EQ(reno.max_tex_units, 8);
  EXPECT_NE(log.find("fprog_avail      : 0 (0/0/0/0)\n"), std::string::npos);
}

// The value reads like an integer: leading blanks and a sign are accepted, trailing text is
// ignored, no digits gives 0, and an overflow becomes 2147483647. Version 1.3 keeps the shading
// language raise out of the result.
TEST_F(ProbeTest, UnitCountOptionReadsLikeAnInteger) {
  F.version = "1.3";
  const std::pair<const char*, int> cases[] = {{"  -3units", -3}, {"+7", 7}, {"x5", 0}, {"12.5", 12},
                                                {"99999999999999", 2147483647}};
  for (const auto& [text, units] : cases) {
    cmdline_options["--num_units"] = text;
    OGL_caps c;
    probe(c);
    EXPECT_EQ(reno.max_tex_units, units) << text;
  }
}
