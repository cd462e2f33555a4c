// The OpenGL capability record and its probe.
//
//   Globals and the driver seam
//   Which names a driver announces
//   Lookup by name, threaded OpenGL
//   The probe
//   The report and the hardware checks
#include "graphics/OGL_extensions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/reno_settings.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "platform/deployment.h"
#include "platform/services.h"


// --- [Globals and the driver seam] -------------------------------------------
OGL_caps ogl_caps;

namespace ogl_ext {
// Each entry of the global procedure list becomes one function pointer in this namespace, starting
// out null until the probe's lookup fills it.
#define OGL_EXT_DEFINE(type, name) type name = nullptr;
OGL_PROCS_GLOBAL(OGL_EXT_DEFINE)
#undef OGL_EXT_DEFINE
}  // namespace ogl_ext

namespace {
// These three wrappers forward to the process's OpenGL, so the default driver table can hold plain
// function pointers with the same signatures as a substitute driver's.
const GLubyte* real_get_string(GLenum name) { return glGetString(name); }
void real_get_integerv(GLenum name, GLint* out) { glGetIntegerv(name, out); }
void real_get_floatv(GLenum name, GLfloat* out) { glGetFloatv(name, out); }

// The fields go in the order string query, integer query, float query, then the window system's
// name-to-address lookup.
const OGL_driver k_real_driver = {real_get_string, real_get_integerv, real_get_floatv,
                                  os_gl_get_proc_address};
// Every driver query in this file goes through this pointer, so swapping it redirects the whole
// probe and every later lookup.
const OGL_driver* g_driver = &k_real_driver;

// A driver string, never null: a driver without a current context answers
// null, and every later reader would trip over it.
const char* driver_text(GLenum name) {
  // The answer is converted only when non-null, so the empty-string fallback stands in for any
  // query the driver cannot answer.
  const GLubyte* s = g_driver->get_string(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}
}  // namespace

// Passing null restores the real driver, so a caller that installed a substitute can undo it
// without keeping a pointer to the default.
void OGL_set_driver(const OGL_driver* driver) { g_driver = driver ? driver : &k_real_driver; }

// Maps the class chosen at the end of the probe (0 to 3) to its display name; any other value,
// including the default before a probe, gives an empty string.
const char* OGL_gpu_class_name(int gpu_class) {
  static const char* const names[4] = {"First-generation DX9", "Later-generation DX9",
                                       "DX10 - No instancing", "DX10 or 11 - With instancing"};
  return (gpu_class >= 0 && gpu_class < 4) ? names[gpu_class] : "";
}

namespace {
// One "%d" of a scan: blanks, a sign and decimal digits. A number outside
// the int range counts as no number (scanf's result would be undefined).
bool scan_int(const char*& p, long& out) {
  // Clearing errno first is needed because strtol sets it only on failure, and a stale ERANGE from
  // an earlier call would otherwise reject a good number.
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  // end == p means no digit was read at all, such as for an empty string or a leading letter, and
  // p is then left where it was.
  if (end == p || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  out = v;
  p = end;
  return true;
}
}  // namespace

// Turns a version string into major times 100 plus minor times 10. For example "2.1.0 vendor text"
// scans 2, the dot and 1, giving 210, and "4.6" gives 460. A null string, or text that matches
// neither the scan nor the prefix table, gives 100.
int OGL_version_code(const char* version) {
  if (!version) return 100;
  long major = 0, minor = 0;
  const char* p = version;
  // The post-increment steps past the character after the major number even when it is not a dot;
  // that is harmless, because the prefix fallback below restarts from the start of the string.
  if (scan_int(p, major) && *p++ == '.' && scan_int(p, minor)) {
    const long code = major * 100 + minor * 10;
    // A code past half the int range is treated as unreadable and becomes 100. For example major
    // 30000000 gives 3000000000, which is over INT_MAX / 2.
    if (code > INT_MAX / 2 || code < INT_MIN / 2) return 100;
    return static_cast<int>(code);
  }
  // The fallback table is reached only when the number-dot-number scan fails; it compares exactly
  // the first three characters of the string.
  static const struct { const char* text; int code; } k_prefixes[] = {
      {"1.1", 110}, {"1.2", 120}, {"1.3", 130}, {"1.4", 140}, {"1.5", 150}, {"2.0", 200}, {"2.1", 210}};
  for (const auto& prefix : k_prefixes)
    if (std::strncmp(version, prefix.text, 3) == 0) return prefix.code;
  return 100;
}

// --- [Which names a driver announces] ----------------------------------------
// The window system's lookup answers for any name on Linux, so a function
// counts only when the version or an extension that defines it is there.
// Each family: the extensions that define its names with the ARB suffix,
// those that define them with the EXT suffix, the version from which the
// plain names are core, extensions that define the plain names, and the
// plain names themselves.
namespace {
// One row ties a set of function names to the conditions under which the driver may hand them out,
// with each suffix judged on its own terms.
struct ogl_family {
  const char* arb_exts;
  const char* ext_exts;
  // A zero core version means the plain name never becomes core through the version, though a
  // core_exts entry can still grant it.
  int core_version;  // 0: no core name
  const char* core_exts;
  const char* names;
};

// A name may appear in more than one row; the lookup tries every row holding it, so any one row's
// condition is enough.
const ogl_family k_families[] = {
    {"GL_ARB_vertex_buffer_object", nullptr, 150, nullptr,
     "glBindBuffer glDeleteBuffers glGenBuffers glIsBuffer glBufferData "
     "glBufferSubData glGetBufferSubData glMapBuffer glUnmapBuffer "
     "glGetBufferParameteriv glGetBufferPointerv"},
    {"GL_ARB_vertex_program GL_ARB_vertex_shader", nullptr, 200, nullptr,
     "glVertexAttrib1d glVertexAttrib1dv glVertexAttrib1f glVertexAttrib1fv "
     "glVertexAttrib1s glVertexAttrib1sv glVertexAttrib2d glVertexAttrib2dv "
     "glVertexAttrib2f glVertexAttrib2fv glVertexAttrib2s glVertexAttrib2sv "
     "glVertexAttrib3d glVertexAttrib3dv glVertexAttrib3f glVertexAttrib3fv "
     "glVertexAttrib3s glVertexAttrib3sv glVertexAttrib4Nbv glVertexAttrib4Niv "
     "glVertexAttrib4Nsv glVertexAttrib4Nub glVertexAttrib4Nubv glVertexAttrib4Nuiv "
     "glVertexAttrib4Nusv glVertexAttrib4bv glVertexAttrib4d glVertexAttrib4dv "
     "glVertexAttrib4f glVertexAttrib4fv glVertexAttrib4iv glVertexAttrib4s "
     "glVertexAttrib4sv glVertexAttrib4ubv glVertexAttrib4uiv glVertexAttrib4usv "
     "glVertexAttribPointer glEnableVertexAttribArray glDisableVertexAttribArray "
     "glGetVertexAttribdv glGetVertexAttribfv glGetVertexAttribiv "
     "glGetVertexAttribPointerv"},
    {"GL_ARB_vertex_program GL_ARB_fragment_program", nullptr, 0, nullptr,
     "glProgramString glBindProgram glDeletePrograms glGenPrograms "
     "glProgramEnvParameter4d glProgramEnvParameter4dv glProgramEnvParameter4f "
     "glProgramEnvParameter4fv glProgramLocalParameter4d glProgramLocalParameter4dv "
     "glProgramLocalParameter4f glProgramLocalParameter4fv glGetProgramEnvParameterdv "
     "glGetProgramEnvParameterfv glGetProgramLocalParameterdv "
     "glGetProgramLocalParameterfv glGetProgramString"},
    // Core 2.0 has functions of these names too (for shading-language
    // programs).
    {"GL_ARB_vertex_program GL_ARB_fragment_program", nullptr, 200, nullptr,
     "glGetProgramiv glIsProgram"},
    {"GL_ARB_occlusion_query", nullptr, 150, nullptr,
     "glGenQueries glDeleteQueries glIsQuery glBeginQuery glEndQuery glGetQueryiv "
     "glGetQueryObjectiv glGetQueryObjectuiv"},
    {"GL_ARB_shader_objects", nullptr, 200, nullptr,
     "glShaderSource glCompileShader glLinkProgram glValidateProgram glUniform1f "
     "glUniform2f glUniform3f glUniform4f glUniform1i glUniform2i glUniform3i "
     "glUniform4i glUniform1fv glUniform2fv glUniform3fv glUniform4fv glUniform1iv "
     "glUniform2iv glUniform3iv glUniform4iv glUniformMatrix2fv glUniformMatrix3fv "
     "glUniformMatrix4fv glGetUniformLocation glGetActiveUniform glGetUniformfv "
     "glGetUniformiv glGetShaderSource"},
    {"GL_ARB_shader_objects", nullptr, 0, nullptr,
     "glDeleteObject glGetHandle glDetachObject glCreateShaderObject "
     "glCreateProgramObject glAttachObject glUseProgramObject glGetObjectParameterfv "
     "glGetObjectParameteriv glGetInfoLog glGetAttachedObjects"},
    {"GL_ARB_vertex_shader", nullptr, 200, nullptr,
     "glBindAttribLocation glGetActiveAttrib glGetAttribLocation"},
    {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4", 410,
     "GL_ARB_get_program_binary GL_ARB_separate_shader_objects", "glProgramParameteri"},
    {nullptr, "GL_EXT_bindable_uniform", 0, nullptr,
     "glUniformBuffer glGetUniformBufferSize glGetUniformOffset"},
    {nullptr, "GL_EXT_framebuffer_object", 300, "GL_ARB_framebuffer_object",
     "glIsRenderbuffer glBindRenderbuffer glDeleteRenderbuffers glGenRenderbuffers "
     "glRenderbufferStorage glGetRenderbufferParameteriv glIsFramebuffer "
     "glBindFramebuffer glDeleteFramebuffers glGenFramebuffers "
     "glCheckFramebufferStatus glFramebufferTexture1D glFramebufferTexture2D "
     "glFramebufferTexture3D glFramebufferRenderbuffer "
     "glGetFramebufferAttachmentParameteriv glGenerateMipmap"},
    {nullptr, "GL_EXT_framebuffer_blit", 300, "GL_ARB_framebuffer_object", "glBlitFramebuffer"},
    {"GL_ARB_texture_compression", nullptr, 130, nullptr,
     "glCompressedTexImage3D glCompressedTexImage2D glCompressedTexImage1D "
     "glCompressedTexSubImage3D glCompressedTexSubImage2D glCompressedTexSubImage1D "
     "glGetCompressedTexImage"},
    {nullptr, "GL_EXT_blend_func_separate", 140, nullptr, "glBlendFuncSeparate"},
    {nullptr, "GL_EXT_blend_equation_separate", 200, nullptr, "glBlendEquationSeparate"},
    {"GL_ARB_draw_buffers", nullptr, 200, nullptr, "glDrawBuffers"},
    {nullptr, "GL_EXT_draw_buffers2", 0, nullptr,
     "glColorMaskIndexed glGetBooleanIndexedv glGetIntegerIndexedv glEnableIndexed "
     "glDisableIndexed glIsEnabledIndexed"},
    {"GL_ARB_instanced_arrays", nullptr, 330, nullptr, "glVertexAttribDivisor"},
    {"GL_ARB_draw_instanced", "GL_EXT_draw_instanced", 310, nullptr,
     "glDrawArraysInstanced glDrawElementsInstanced"},
    {nullptr, "GL_EXT_stencil_two_side", 0, nullptr, "glActiveStencilFace"},
    {nullptr, nullptr, 200, nullptr, "glStencilFuncSeparate glStencilOpSeparate glStencilMaskSeparate"},
    {nullptr, "GL_EXT_gpu_shader4", 300, nullptr,
     "glGetUniformuiv glBindFragDataLocation glGetFragDataLocation glUniform1ui "
     "glUniform2ui glUniform3ui glUniform4ui glUniform1uiv glUniform2uiv glUniform3uiv "
     "glUniform4uiv"},
    {"GL_ARB_multitexture", nullptr, 130, nullptr,
     "glActiveTexture glClientActiveTexture "
     "glMultiTexCoord1d glMultiTexCoord1dv glMultiTexCoord1f glMultiTexCoord1fv "
     "glMultiTexCoord1i glMultiTexCoord1iv glMultiTexCoord1s glMultiTexCoord1sv "
     "glMultiTexCoord2d glMultiTexCoord2dv glMultiTexCoord2f glMultiTexCoord2fv "
     "glMultiTexCoord2i glMultiTexCoord2iv glMultiTexCoord2s glMultiTexCoord2sv "
     "glMultiTexCoord3d glMultiTexCoord3dv glMultiTexCoord3f glMultiTexCoord3fv "
     "glMultiTexCoord3i glMultiTexCoord3iv glMultiTexCoord3s glMultiTexCoord3sv "
     "glMultiTexCoord4d glMultiTexCoord4dv glMultiTexCoord4f glMultiTexCoord4fv "
     "glMultiTexCoord4i glMultiTexCoord4iv glMultiTexCoord4s glMultiTexCoord4sv"},
    {nullptr, "GL_EXT_texture3D", 120, nullptr, "glTexImage3D glTexSubImage3D glCopyTexSubImage3D"},
};

// True when the blank-separated list holds the word [word, word + len).
bool list_has(const char* list, const char* word, size_t len) {
  // A null list, or an empty word, never matches, so rows with no ARB, EXT or core extensions
  // simply contribute nothing.
  if (!list || len == 0) return false;
  const char* p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    // Only whole words match, because the length must agree as well as the bytes. For example
    // "GL_ARB_shadow" does not match the word "GL_ARB_shadow_ambient".
    if (static_cast<size_t>(p - start) == len && std::memcmp(start, word, len) == 0) return true;
  }
  return false;
}

// True when the driver's extension list holds one of the blank-separated
// names (whole words; the probe's flags use a plain substring search).
bool any_ext_announced(const char* wanted, const char* extensions) {
  // A null wanted list, as in rows without that suffix's extensions, answers false.
  if (!wanted || !extensions) return false;
  const char* p = wanted;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    // The p > start test skips the empty word that trailing blanks leave at the end of the list.
    if (p > start && list_has(extensions, start, static_cast<size_t>(p - start))) return true;
  }
  return false;
}
}  // namespace

// Decides whether the driver may give out a name, judged by its suffix. For example
// "glBindBufferARB" has length 15, so kind 1 and base length 12; it matches "glBindBuffer" in the
// first row and is granted when GL_ARB_vertex_buffer_object is announced. The plain "glBindBuffer"
// is granted by a version code of at least 150.
bool OGL_name_announced(const char* name, int version_code, const char* extensions) {
  if (!name) return false;
  size_t n = std::strlen(name);
  int kind = 0;  // 0 plain, 1 ARB, 2 EXT
  size_t base_len = n;
  // Exactly one of the two suffix tests can hold, so the second assignment never overrides a true
  // first one.
  if (n > 3 && std::strcmp(name + n - 3, "ARB") == 0) kind = 1;
  if (n > 3 && std::strcmp(name + n - 3, "EXT") == 0) kind = 2;
  if (kind) base_len = n - 3;
  for (const ogl_family& f : k_families) {
    // The name is compared by its first base_len characters against the plain names, so both the
    // suffixed and the plain spellings match the same row.
    if (!list_has(f.names, name, base_len)) continue;
    if (kind == 1 && any_ext_announced(f.arb_exts, extensions)) return true;
    if (kind == 2 && any_ext_announced(f.ext_exts, extensions)) return true;
    if (kind == 0) {
      // A plain name is granted by the version or by its core extensions; the ARB and EXT
      // extension lists do not count for it.
      if (f.core_version && version_code >= f.core_version) return true;
      if (any_ext_announced(f.core_exts, extensions)) return true;
    }
  }
  return false;
}

// --- [Lookup by name, threaded OpenGL] ---------------------------------------
void* OGL_get_proc(const char* name) {
  if (!name) return nullptr;
  // The version and extension strings are read fresh on every call, so the answer follows
  // whichever driver is current at that moment.
  const int code = OGL_version_code(driver_text(GL_VERSION));
  const char* extensions = driver_text(GL_EXTENSIONS);
  auto ask = [&](const std::string& candidate) -> void* {
    // The announcement check comes before the address lookup because, as the section comment says,
    // the window system's lookup answers for any name on Linux.
    if (!OGL_name_announced(candidate.c_str(), code, extensions)) return nullptr;
    return g_driver->get_proc_address(candidate.c_str());
  };
  const std::string full(name);
  // Names shorter than three characters get an empty suffix, so base equals the full name and only
  // the plain spelling is tried.
  const std::string suffix = full.size() >= 3 ? full.substr(full.size() - 3) : std::string();
  const std::string base = full.substr(0, full.size() - suffix.size());
  if (suffix == "EXT") {
    if (void* p = ask(base + "ARB")) return p;
  }
  if (void* p = ask(full)) return p;
  if (suffix != "EXT" && suffix != "ARB") return nullptr;
  return ask(base);
}

// Reads the flag as the last probe or OGL_disable_threaded left it.
int OGL_threaded_avail() { return ogl_caps.threaded_avail; }

void OGL_disable_threaded() {
  // The early return makes repeated calls show the alert only once, and after a probe the flag is
  // already 0, so no alert appears.
  if (ogl_caps.threaded_avail == 0) return;
  ogl_caps.threaded_avail = 0;
  std::string l1, l2, l4;
  LANG_translate(l1, "There was a problem setting up OpenGL.");
  LANG_translate(l2, "You can still fly, but you may experience pauses during flight while scenery loads.");
  LANG_translate(l4, "(Please send your log.txt file to Corvane for debugging purposes.)");
  MACIBM_alert(0, l1, l2, "", l4, t_continue, "OGL_extensions", 958);
}

// --- [The probe] -------------------------------------------------------------
namespace {
// What the probe keeps for its report.
struct probe_values {
  // Holds a version code of 100 and zero limits until the probe fills them, so the report prints
  // these defaults for any query that is skipped.
  int version_code = 100;
  GLint fp_native_instr = 0, fp_native_alu = 0, fp_native_tex = 0, fp_native_indir = 0;
  GLint vp_native_instr = 0;
  GLint max_vertex_attribs = 0, max_vertex_uniforms = 0, max_varying_floats = 0;
  GLint max_combined_units = 0, max_vertex_units = 0, max_fragment_uniforms = 0;
  // The report prints "n/a" for the shading-language version when GLSL is unavailable.
  std::string glsl_text = "n/a";
  GLfloat point_size_range[2] = {0.0f, 0.0f};
};

// This is a plain substring search, so a wanted name that begins a longer announced name also
// counts as found.
bool found(const char* extensions, const char* name) { return std::strstr(extensions, name) != nullptr; }

void log_missing_proc(const char* name) {
  log_stream << "WARNING: extension missing proc " << name << ".  This is a problem with your video driver.\n";
}

// Looks one entry point up; a miss is logged and clears the guard.
template <typename T>
void lookup(T& slot, const char* name, int32_t& guard) {
  // Goes through OGL_get_proc, so the name's suffix decides which spellings are tried and whether
  // each is announced.
  slot = reinterpret_cast<T>(OGL_get_proc(name));
  if (!slot) {
    log_missing_proc(name);
    // guard is a reference to the availability flag of the group being looked up, so one missing
    // entry point turns the whole feature off. The remaining names in the group are still looked
    // up and logged.
    guard = 0;
  }
}

GLint get_int(GLenum name) {
  // There is room for up to four values, so a query that writes more than one stays inside the
  // buffer; a name the driver does not know leaves 0 in the first slot.
  GLint v[4] = {0, 0, 0, 0};  // a driver that does not know the name leaves it
  g_driver->get_integerv(name, v);
  return v[0];
}

void report_and_check(OGL_caps& c, probe_values& pv);

// The probe's steps, in the order it takes them.
// The driver's strings, kept in the rendering settings.
void read_strings() {
  // Each string goes through driver_text, so these settings are never null and the substring
  // searches below can read them.
  reno.gl_vendor = driver_text(GL_VENDOR);
  reno.gl_renderer = driver_text(GL_RENDERER);
  reno.gl_version = driver_text(GL_VERSION);
  reno.gl_extensions = driver_text(GL_EXTENSIONS);
}

// Version code.
void read_version(probe_values& pv) { pv.version_code = OGL_version_code(reno.gl_version); }

// Feature flags from the version and the extension string.
void feature_flags(OGL_caps& c, int code) {
  // Most flags are granted either by a core version code or by an announced extension; the ones
  // with no version test depend on the extension alone.
  const char* ext = reno.gl_extensions;
  c.buniform_avail = found(ext, "GL_EXT_bindable_uniform");
  c.aniso_avail = found(ext, "GL_EXT_texture_filter_anisotropic");
  c.dis_fog_avail = found(ext, "GL_NV_fog_distance");
  c.tex_clamp_avail =
      code >= 120 || found(ext, "GL_EXT_texture_edge_clamp") || found(ext, "GL_SGIS_texture_edge_clamp");
  c.multitex_avail = code >= 130 || found(ext, "GL_ARB_multitexture");
  c.add_env_avail =
      code >= 130 || found(ext, "GL_ARB_texture_env_add") || found(ext, "GL_EXT_texture_env_add");
  c.combine_avail =
      code >= 130 || found(ext, "GL_ARB_texture_env_combine") || found(ext, "GL_EXT_texture_env_combine");
  c.tex_comp_avail = code >= 130 || found(ext, "GL_ARB_texture_compression");
  c.fsaa_avail = code >= 130 || found(ext, "GL_ARB_multisample");
  c.automini_avail = code >= 140 || found(ext, "GL_SGIS_generate_mipmap");
  // Depth textures by extension need both extensions, while version 1.4 grants them outright.
  c.depth_tex_avail = code >= 140 || (found(ext, "GL_ARB_depth_texture") && found(ext, "GL_ARB_shadow"));
  c.sblend_func_avail = code >= 140 || found(ext, "GL_EXT_blend_func_separate");
  c.vbo_avail = code >= 150 || found(ext, "GL_ARB_vertex_buffer_object");
  c.occlude_avail = code >= 150 || found(ext, "GL_ARB_occlusion_query");
  c.stencil_2side_avail = found(ext, "GL_EXT_stencil_two_side");
  // Separate stencil is granted only by version 2.0; no extension can enable it.
  c.stencil_sep_avail = code >= 200;
  c.vprog_avail = found(ext, "GL_ARB_vertex_program");
  c.fprog_avail = found(ext, "GL_ARB_fragment_program");
  c.sprites_avail = code >= 200 || found(ext, "GL_ARB_point_sprite");
  c.shad_objs_avail = code >= 200 || found(ext, "GL_ARB_shader_objects");
  c.vshader_avail = code >= 200 || found(ext, "GL_ARB_vertex_shader");
  c.fshader_avail = code >= 200 || found(ext, "GL_ARB_fragment_shader");
  c.glsl_avail = code >= 200 || found(ext, "GL_ARB_shading_language_100");
  c.sblend_eq_avail = code >= 200 || found(ext, "GL_EXT_blend_equation_separate");
  c.drawbuf_avail = code >= 200 || found(ext, "GL_ARB_draw_buffers");
  c.non_pots_avail = code >= 200 || found(ext, "GL_ARB_texture_non_power_of_two");
  c.pbo_avail = code >= 210 || found(ext, "GL_ARB_pixel_buffer_object");
  c.shad_lod_avail = found(ext, "GL_ARB_shader_texture_lod");
  c.gpu_shad4_avail = found(ext, "GL_EXT_gpu_shader4");
  c.framebuf_avail =
      code >= 300 || found(ext, "GL_EXT_framebuffer_object") || found(ext, "GL_ARB_framebuffer_object");
  c.frameblit_avail =
      code >= 300 || found(ext, "GL_EXT_framebuffer_blit") || found(ext, "GL_ARB_framebuffer_object");
  c.drawbuf2_avail = code >= 300 || found(ext, "GL_EXT_draw_buffers2");
  c.packed_stencil = code >= 300 || found(ext, "GL_EXT_packed_depth_stencil");
  c.tex_float_avail = code >= 300 || found(ext, "GL_ARB_texture_float");
  c.texture_rg = code >= 300 || found(ext, "GL_ARB_texture_rg");
  c.framebuffer_srgb =
      code >= 300 || found(ext, "GL_ARB_framebuffer_sRGB") || found(ext, "GL_EXT_framebuffer_sRGB");
  c.gshader_avail =
      code >= 320 || found(ext, "GL_ARB_geometry_shader4") || found(ext, "GL_EXT_geometry_shader4");
  c.instance_avail = code >= 400 || found(ext, "GL_ARB_instanced_arrays");
  // A GLSL driver whose vendor string contains the tested vendor name but lacks
  // GL_NV_fragment_program2 is marked as first-generation; the fragment-program limit check can
  // set the same mark later.
  if (c.glsl_avail && std::strstr(reno.gl_vendor, "NVIDIA") && !found(ext, "GL_NV_fragment_program2"))
    c.glsl_first_gen = 1;
}

// Entry points, group by group; a group is looked up only when its
// guard is set as the probe reaches it.
void look_up_entry_points(OGL_caps& c) {
// Inside a group, guard names the group's flag, so each lookup clears that flag on a miss.
#define OGL_LOOKUP(type, name) lookup(c.name, #name, guard);
#define OGL_LOOKUP_GROUP(list, flag) \
  if (flag) {                        \
    int32_t& guard = flag;           \
    list(OGL_LOOKUP)                 \
  }
  // VBO entry points are looked up first so that a failed lookup, which clears vbo_avail, is seen
  // by the PBO check below.
  OGL_LOOKUP_GROUP(OGL_PROCS_VBO, c.vbo_avail)
  if (c.pbo_avail && !c.vbo_avail) {
    log_stream << "Disabling PBOs because VBOs are not available.  This probably means that VBOs are disabled "
                  "for compatibility reasons.\n";
    c.pbo_avail = 0;
  }
  // The braced block after this group declares its own guard, which nothing reads afterwards, so a
  // missing global pointer is only logged and no flag changes.
  OGL_LOOKUP_GROUP(OGL_PROCS_VPROG, c.vprog_avail) {
    int32_t ignored = 1;  // a missing global is only logged
    int32_t& guard = ignored;
    namespace G = ogl_ext;
#define OGL_LOOKUP_GLOBAL(type, name) lookup(G::name, #name, guard);
    OGL_PROCS_GLOBAL(OGL_LOOKUP_GLOBAL)
#undef OGL_LOOKUP_GLOBAL
    (void)guard;
  }
  OGL_LOOKUP_GROUP(OGL_PROCS_OCCLUDE, c.occlude_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_SHAD_OBJS, c.shad_objs_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_GSHADER, c.gshader_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_BUNIFORM, c.buniform_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_VSHADER, c.vshader_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_FRAMEBUF, c.framebuf_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_FRAMEBLIT, c.frameblit_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_TEX_COMP, c.tex_comp_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_SBLEND_EQ, c.sblend_eq_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_DRAWBUF, c.drawbuf_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_DRAWBUF2, c.drawbuf2_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_SBLEND_FUNC, c.sblend_func_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_GPU_SHAD4, c.gpu_shad4_avail)
  if (c.instance_avail) {
    // Instancing takes its three entry points from two rows of the name table, so they are named
    // one by one. OGL_get_proc tries each ARB spelling first, then the plain core name.
    int32_t& guard = c.instance_avail;
    lookup(c.glDrawArraysInstancedARB, "glDrawArraysInstancedARB", guard);
    lookup(c.glDrawElementsInstancedARB, "glDrawElementsInstancedARB", guard);
    lookup(c.glVertexAttribDivisorARB, "glVertexAttribDivisorARB", guard);
  }
  OGL_LOOKUP_GROUP(OGL_PROCS_STENCIL_2SIDE, c.stencil_2side_avail)
  OGL_LOOKUP_GROUP(OGL_PROCS_STENCIL_SEP, c.stencil_sep_avail)
#undef OGL_LOOKUP_GROUP
#undef OGL_LOOKUP
}

// Prerequisites.
void apply_prerequisites(OGL_caps& c) {
  // These run after the lookups, so a flag cleared by a missing entry point also clears the
  // features that depend on it.
  if (!c.vprog_avail) c.fprog_avail = 0;
  if (!c.shad_objs_avail) c.fshader_avail = 0;
  if (!c.shad_objs_avail) c.vshader_avail = 0;
  if (!c.shad_objs_avail) c.gshader_avail = 0;
  // The shader checks come first so that GLSL sees the vertex and fragment shader flags after they
  // have been cleared for missing shader objects.
  if (!c.vshader_avail) c.glsl_avail = 0;
  if (!c.fshader_avail) c.glsl_avail = 0;
}

// Assembly program limits. fprog_avail needs vprog_avail, whose group
// holds the query, but the pointer is checked rather than trusted.
void assembly_program_limits(OGL_caps& c, probe_values& pv) {
  // Fragment programs are kept only when the query pointer was resolved; without it the flag is
  // cleared rather than the limits being read.
  if (c.fprog_avail && c.glGetProgramivARB) {
    c.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &pv.fp_native_instr);
    c.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB,
                        &pv.fp_native_alu);
    c.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB,
                        &pv.fp_native_tex);
    c.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB,
                        &pv.fp_native_indir);
    // A limit of zero native instructions turns fragment programs off unless "--use_fprogs" keeps
    // them on.
    if (pv.fp_native_instr == 0 && !cmdline_has_option("--use_fprogs")) c.fprog_avail = 0;
    // Any limit under 100, zero included, marks the shaders as first-generation, even when
    // "--use_fprogs" keeps the programs.
    if (pv.fp_native_instr < 100) c.glsl_first_gen = 1;
  } else if (c.fprog_avail) {
    c.fprog_avail = 0;
  }
  if (c.vprog_avail && c.glGetProgramivARB) {
    c.glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &pv.vp_native_instr);
    // A vertex program limit of zero turns the feature off unless "--use_vprogs" keeps it on.
    if (pv.vp_native_instr == 0 && !cmdline_has_option("--use_vprogs")) c.vprog_avail = 0;
  } else if (c.vprog_avail) {
    c.vprog_avail = 0;
  }
}

// Shader limits, for the report.
void shader_limits(const OGL_caps& c, probe_values& pv) {
  // These values feed only the report; a skipped group leaves its limits at 0 in the log.
  if (c.vshader_avail) {
    pv.max_vertex_attribs = get_int(GL_MAX_VERTEX_ATTRIBS_ARB);
    pv.max_vertex_uniforms = get_int(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB);
    pv.max_varying_floats = get_int(GL_MAX_VARYING_FLOATS_ARB);
    pv.max_combined_units = get_int(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB);
    pv.max_vertex_units = get_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB);
  }
  if (c.fshader_avail) pv.max_fragment_uniforms = get_int(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB);
}

// Shading-language version.
void shading_language_version(OGL_caps& c, probe_values& pv) {
  // Stays 0 without GLSL. With GLSL it becomes 100, then 110 or 120 when the string begins with
  // "1.10" or "1.20"; for example "1.20.8" gives 120, while "1.30" stays 100.
  c.glsl_version = 0;
  if (c.glsl_avail) {
    c.glsl_version = 100;
    const GLubyte* s = g_driver->get_string(GL_SHADING_LANGUAGE_VERSION_ARB);
    // A null answer is kept as "<null string>" for the report and leaves the version at 100.
    pv.glsl_text = s ? reinterpret_cast<const char*>(s) : "<null string>";
    if (s && std::strncmp(reinterpret_cast<const char*>(s), "1.10", 4) == 0) c.glsl_version = 110;
    if (s && std::strncmp(reinterpret_cast<const char*>(s), "1.20", 4) == 0) c.glsl_version = 120;
  }
}

// Limits.
void limits(OGL_caps& c, probe_values& pv) {
  reno.max_tex_units = 0;
  reno.max_aniso = 1.0f;
  reno.max_tex_units = get_int(GL_MAX_TEXTURE_UNITS_ARB);
  // Without fragment programs the image-unit count copies the fixed-function count, and without
  // vertex programs so does the coordinate count. Both are copied before the zero floor further
  // down is applied.
  reno.max_tex_image_units = c.fprog_avail ? get_int(GL_MAX_TEXTURE_IMAGE_UNITS_ARB) : reno.max_tex_units;
  reno.max_tex_coords = c.vprog_avail ? get_int(GL_MAX_TEXTURE_COORDS_ARB) : reno.max_tex_units;
  if (c.aniso_avail) {
    // The default of 1.0 in the first slot stays if the driver leaves the buffer unwritten.
    GLfloat v[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    g_driver->get_floatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, v);
    reno.max_aniso = v[0];
  }
  c.max_tex_size = get_int(GL_MAX_TEXTURE_SIZE);
  {
    // The range query writes a minimum and a maximum, so both are copied; the report prints only
    // the maximum.
    GLfloat v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    g_driver->get_floatv(GL_POINT_SIZE_RANGE, v);
    pv.point_size_range[0] = v[0];
    pv.point_size_range[1] = v[1];
  }
  // A driver that reports no texture units is treated as having one.
  if (reno.max_tex_units == 0) reno.max_tex_units = 1;
  if (cmdline_has_option("--num_units")) {
    const std::string v = cmdline_get_option("--num_units");
    // The option overrides the floor above; text that is not a number gives 0, and values beyond
    // the int range are clamped to it.
    long n = std::strtol(v.c_str(), nullptr, 10);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    reno.max_tex_units = static_cast<int32_t>(n);
  }
}

// Instancing needs the fourth shader model.
void instancing_needs_shader4(OGL_caps& c) {
  // This runs after the lookups, so instancing can be dropped here even when all three of its
  // entry points were found.
  if (!c.gpu_shad4_avail) c.instance_avail = 0;
}

// Options; a later row on the same flag wins.
void apply_options(OGL_caps& c) {
  // Options run after the lookups and the prerequisite rules, neither of which runs again. An
  // option that turns a flag on looks nothing up, and one that turns a flag off leaves the flags
  // that depend on it as they were.
  if (cmdline_has_option("--limited_glsl")) c.glsl_first_gen = 1;
  if (cmdline_has_option("--unlimited_glsl")) c.glsl_first_gen = 0;
  // Turning VBOs off also turns PBOs off; "--no_pbos" below turns off PBOs alone.
  if (cmdline_has_option("--no_vbos")) c.vbo_avail = c.pbo_avail = 0;
  if (cmdline_has_option("--no_pbos")) c.pbo_avail = 0;
  if (cmdline_has_option("--no_sprites")) c.sprites_avail = 0;
  if (cmdline_has_option("--no_pixel_counters")) c.occlude_avail = 0;
  if (cmdline_has_option("--no_idx_vram")) c.idx_in_vram = 0;
  if (cmdline_has_option("--no_subtex")) c.subtex_avail = 0;
  if (cmdline_has_option("--no_aniso_filtering")) {
    c.aniso_avail = 0;
    reno.max_aniso = 1.0f;
  }
  if (cmdline_has_option("--no_hw_mipmap")) c.automini_avail = 0;
  if (cmdline_has_option("--no_vshaders")) c.vprog_avail = 0;
  if (cmdline_has_option("--no_fshaders")) c.fprog_avail = 0;
  if (cmdline_has_option("--no_glsl")) c.glsl_avail = 0;
  if (cmdline_has_option("--no_shader_lod")) c.shad_lod_avail = 0;
  if (cmdline_has_option("--no_gpu_shader4")) c.gpu_shad4_avail = 0;
  // Because it comes after "--no_shader_lod", "--use_shader_lod" wins when both options are given.
  if (cmdline_has_option("--use_shader_lod")) c.shad_lod_avail = 1;
  if (cmdline_has_option("--no_fbos")) c.framebuf_avail = 0;
  if (cmdline_has_option("--no_fbo_blit")) c.frameblit_avail = 0;
  if (cmdline_has_option("--no_threaded_ogl")) c.threaded_avail = 0;
  if (cmdline_has_option("--no_sblendf")) c.sblend_func_avail = 0;
  if (cmdline_has_option("--no_sblende")) c.sblend_eq_avail = 0;
  if (cmdline_has_option("--no_instancing")) c.instance_avail = 0;
  if (cmdline_has_option("--no_tex_rg")) c.texture_rg = 0;
  if (cmdline_has_option("--no_srgb")) c.framebuffer_srgb = 0;
}

// Threaded OpenGL is never used.
void no_threaded_gl(OGL_caps& c) { c.threaded_avail = 0; }

// Graphics-card class.
void graphics_card_class(OGL_caps& c) {
  // Class 3 has the fourth shader model and instancing, class 2 the shader model without
  // instancing, class 0 first-generation shaders, and class 1 everything else.
  if (c.gpu_shad4_avail) c.gpu_class = c.instance_avail ? 3 : 2;
  else c.gpu_class = c.glsl_first_gen ? 0 : 1;
}
}  // namespace

// Each step reads flags that earlier steps have set, so the order matters. For example,
// prerequisites must follow the lookups that clear flags, the class must follow the options, and
// the report must come last.
void OGL_caps::OGL_setup_extensions() {
  // The probe values live only for this call; everything kept afterwards is in this record or in
  // the rendering settings.
  probe_values pv;
  read_strings();
  read_version(pv);
  feature_flags(*this, pv.version_code);
  look_up_entry_points(*this);
  apply_prerequisites(*this);
  assembly_program_limits(*this, pv);
  shader_limits(*this, pv);
  shading_language_version(*this, pv);
  limits(*this, pv);
  instancing_needs_shader4(*this);
  apply_options(*this);
  no_threaded_gl(*this);
  graphics_card_class(*this);
  report_and_check(*this, pv);
}

// --- [The report and the hardware checks] ------------------------------------
namespace {
// Returns a translated copy of the text by running it through LANG_translate.
std::string tr(const std::string& english) {
  std::string out;
  LANG_translate(out, english);
  return out;
}

// The capability report in the log.
void log_report(const OGL_caps& c, const probe_values& pv) {
  // The report shows the flags as they stand before the checks below, which can still change the
  // texture-unit count and the GLSL flag.
  std::ostream& L = log_stream;
  L << "OpenGL Vendor    : " << reno.gl_vendor << "\n";
  L << "OpenGL Render    : " << reno.gl_renderer << "\n";
  L << "OpenGL Version   : " << reno.gl_version << " (" << pv.version_code << ")\n";
  L << "OpenGL Extensions: " << reno.gl_extensions << "\n";
  L << "threaded_avail   : " << c.threaded_avail << "\ttex_clamp_avail  : " << c.tex_clamp_avail
    << "\tadd_env_avail    : " << c.add_env_avail << "\n";
  L << "combine_avail    : " << c.combine_avail << "\tdis_fog_avail    : " << c.dis_fog_avail
    << "\tinstance_avail   : " << c.instance_avail << "\n";
  L << "two-sided stencil: " << c.stencil_2side_avail << "\tseparate stencil : " << c.stencil_sep_avail
    << "\ttex_comp_avail   : " << c.tex_comp_avail << "\n";
  L << "vbo_avail        : " << c.vbo_avail << "\tpbo_avail        : " << c.pbo_avail
    << "\tautomini_avail   : " << c.automini_avail << "\n";
  L << "aniso_avail      : " << c.aniso_avail << "\tfsaa_avail       : " << c.fsaa_avail
    << "\tocclude_avail    : " << c.occlude_avail << "\n";
  L << "sprites_avail    : " << c.sprites_avail << "\n";
  L << "sblend_avail     : " << c.sblend_func_avail << "/" << c.sblend_eq_avail << "\n";
  L << "vprog_avail      : " << c.vprog_avail << " (" << pv.vp_native_instr << ")\n";
  L << "fprog_avail      : " << c.fprog_avail << " (" << pv.fp_native_instr << "/" << pv.fp_native_alu << "/"
    << pv.fp_native_tex << "/" << pv.fp_native_indir << ")\n";
  L << "depth_tex_avail  : " << c.depth_tex_avail << "\n";
  L << "shad_objs_avail  : " << c.shad_objs_avail << "\n";
  L << "vshader_avail    : " << c.vshader_avail << " (" << pv.max_vertex_attribs << "/" << pv.max_vertex_uniforms
    << "/" << pv.max_varying_floats << "/" << pv.max_combined_units << "/" << pv.max_vertex_units << "/"
    << pv.max_fragment_uniforms << ")\n";
  L << "fshader_avail    : " << c.fshader_avail << " (" << pv.max_fragment_uniforms << ")\n";
  L << "glsl_avail       : " << c.glsl_avail << " (" << pv.glsl_text << "/" << c.glsl_version << ")\n";
  L << "first-gen shaders: " << c.glsl_first_gen << "\n";
  L << "gshader_avail    : " << c.gshader_avail << "\tbuniform_avail   : " << c.buniform_avail
    << "\tshad_lod_avail   : " << c.shad_lod_avail << "\n";
  L << "gpu_shad4_avail  : " << c.gpu_shad4_avail << "\tframebuf_avail   : " << c.framebuf_avail
    << "\tframeblit_avail  : " << c.frameblit_avail << "\n";
  L << "drawbuf_avail    : " << c.drawbuf_avail << "\tdrawbuf2_avail   : " << c.drawbuf2_avail
    << "\ttex_float_avail  : " << c.tex_float_avail << "\n";
  L << "non_pots_avail   : " << c.non_pots_avail << "\tpacked_stencil   : " << c.packed_stencil
    << "\ttexture_rg       : " << c.texture_rg << "\n";
  L << "framebuffer_srgb : " << c.framebuffer_srgb << "\n";
  L << "max tex units    : " << reno.max_tex_units << " (" << reno.max_tex_image_units << "/" << reno.max_tex_coords
    << ")\n";
  L << "max iso filtering: " << reno.max_aniso << "\n";
  L << "max texture size : " << c.max_tex_size << " (hardware limit)\n";
  // Only the upper end of the point size range is printed.
  L << "max point size   : " << pv.point_size_range[1] << "\n";
  L << "idx in vram      : " << c.idx_in_vram << "\n";
  L << "use_vsync1       : " << reno.use_vsync1 << "\n";
  L << "use_vsync2       : " << reno.use_vsync2 << "\n";
  L << "This video card is: " << OGL_gpu_class_name(c.gpu_class) << "\n";
  // Flushing puts the report in the log before any fatal alert that the hardware checks may raise.
  L.flush();
}

// Hardware that cannot run the program: a fatal alert, or a warning with
// "--force_run".
void refuse_unfit_hardware(const OGL_caps& c, int code) {
  const std::string renderer = reno.gl_renderer;
  std::string problem;
  // Each problem found is appended, so both messages appear together when they both apply.
  if (c.multitex_avail == 0 && code < 121)
    problem += tr(
        "Your graphics hardware cannot support Volarix. Volarix requires a graphics card with 16 MB of VRAM and "
        "multitexturing.");
  if (renderer == "GDI Generic") problem += tr("You do not have OpenGL drivers installed!");
  // With "--force_run" the alert offers continue; without it the alert offers quit.
  const bool force = cmdline_has_option("--force_run");
  if (!problem.empty()) {
    if (force)
      MACIBM_alert(0, tr(problem), tr("Your system does not meet Volarix's hardware requirements."),
                   tr("You have used the force-run command inline option to run Volarix anyway, but it may crash."),
                   tr(std::string("Go to ") + VLX_WEB_URL + " for system requirements and tech support information."),
                   t_continue, "OGL_extensions", 909);
    else
      MACIBM_alert(0, tr(problem), tr("First, try updating or re-installing your graphics drivers."),
                   tr("If this does not help, check your graphics card specifi" "cations."),
                   tr(std::string("For tech support, email ") + VLX_SUPPORT_EMAIL), t_quit, "OGL_extensions", 909);
  }
}

// No hardware acceleration: a warning.
void warn_without_acceleration() {
  const std::string renderer = reno.gl_renderer;
  // Only these exact renderer strings count as missing acceleration; other software renderers
  // raise no warning.
  if (renderer == "GENERIC" || renderer == "Generic" || renderer == "generic" || renderer == "Mesa GLX Indirect")
    MACIBM_alert(
        0, tr("I can not find a 3-D accelerator card that can handle OpenGL that has correctly installed drivers."),
        tr("I will still let you run the simulator, but the frame rate will NOT allow for a good simulation."),
        tr("For you to fly realistically, you must use Volarix version Tamber, or get a 3-D accelerator card that "
           "can handle OpenGL."),
        tr(std::string("See ") + VLX_WEB_URL + " for a list of the currently-compatible 3-D video cards."), t_continue,
        "OGL_extensions", 922);
}

// Shader cards whose drivers report only OpenGL 1.5: a warning, and no
// shading language.
void warn_old_shader_drivers(OGL_caps& c, int code) {
  const std::string vendor = reno.gl_vendor;
  // The check needs a version code of exactly 150 and a GLSL flag that is still on; GLSL is then
  // turned off after the warning.
  if (vendor == "ATI Technologies Inc." && code == 150 && c.glsl_avail) {
    MACIBM_alert(0, tr("You have a newer ATI graphics card with pixel shaders, but you do not have new drivers."),
                 tr("Volarix may run slower, crash, or show artifacts if you do not update your drivers."), "",
                 tr(std::string("Please go to ") + VLX_ATI_URL +
                    " and download the latest drivers for your graphics card!"),
                 t_continue, "OGL_extensions", 936);
    c.glsl_avail = 0;
  }
  // The same rule applies to a second vendor string, with its own driver address and message
  // number.
  if (vendor == "NVIDIA Corporation" && code == 150 && c.glsl_avail) {
    MACIBM_alert(0, tr("You have a newer nVidia graphics card with pixel shaders, but you do not have new drivers."),
                 tr("Volarix may run slower, crash, or show artifacts if you do not update your drivers."), "",
                 tr(std::string("Please go to ") + VLX_NVIDIA_URL +
                    " an download the latest drivers for your graphics card!"),
                 t_continue, "OGL_extensions", 946);
    c.glsl_avail = 0;
  }
}

// The checks run after the report is logged, so the log shows the texture-unit count and the GLSL
// flag before these checks change them.
void report_and_check(OGL_caps& c, probe_values& pv) {
  log_report(c, pv);
  // With GLSL, the texture-unit count is raised to the image-unit count when that is larger, so
  // later readers see the shader limit.
  if (c.glsl_avail && reno.max_tex_image_units > reno.max_tex_units)
    reno.max_tex_units = reno.max_tex_image_units;
  refuse_unfit_hardware(c, pv.version_code);
  warn_without_acceleration();
  warn_old_shader_drivers(c, pv.version_code);
}
}  // namespace

// Restores the default record and nulls every global entry point, so the next probe starts from
// defaults and no pointer from an earlier driver remains.
void OGL_caps_reset() {
  ogl_caps = OGL_caps();
#define OGL_EXT_CLEAR(type, name) ogl_ext::name = nullptr;
  OGL_PROCS_GLOBAL(OGL_EXT_CLEAR)
#undef OGL_EXT_CLEAR
}
