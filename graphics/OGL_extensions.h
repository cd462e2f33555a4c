// The OpenGL capability record: what the driver offers, the extension entry
// points the system calls through pointers, and the probe that fills it.
//
//   Entry-point lists  (one X-macro per group, in record order)
//   The capability record  OGL_caps
//   Entry points beside the record
//   Lookup, threaded OpenGL, the driver seam
//
// Our entry points live in the record and in namespace ogl_ext: Mesa's
// headers already declare some of the same names as functions.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// --- [Entry-point lists] -----------------------------------------------------
// X(pointer type, name); the names are the functions the pointers hold.
// vbo group, guarded by vbo_avail (11)
#define OGL_PROCS_VBO(X) \
  X(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
  X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
  X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
  X(PFNGLISBUFFERARBPROC, glIsBufferARB) \
  X(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
  X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB) \
  X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB) \
  X(PFNGLMAPBUFFERARBPROC, glMapBufferARB) \
  X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB) \
  X(PFNGLGETBUFFERPARAMETERIVARBPROC, glGetBufferParameterivARB) \
  X(PFNGLGETBUFFERPOINTERVARBPROC, glGetBufferPointervARB)
// vprog group, guarded by vprog_avail (62)
#define OGL_PROCS_VPROG(X) \
  X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
  X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
  X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
  X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
  X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
  X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
  X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
  X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
  X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
  X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
  X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
  X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
  X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
  X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
  X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
  X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
  X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
  X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
  X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
  X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
  X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
  X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
  X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
  X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
  X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
  X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
  X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
  X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
  X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
  X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
  X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
  X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
  X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
  X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
  X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
  X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
  X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) \
  X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB) \
  X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB) \
  X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) \
  X(PFNGLPROGRAMENVPARAMETER4DARBPROC, glProgramEnvParameter4dARB) \
  X(PFNGLPROGRAMENVPARAMETER4DVARBPROC, glProgramEnvParameter4dvARB) \
  X(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB) \
  X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4DARBPROC, glProgramLocalParameter4dARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4DVARBPROC, glProgramLocalParameter4dvARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB) \
  X(PFNGLGETPROGRAMENVPARAMETERDVARBPROC, glGetProgramEnvParameterdvARB) \
  X(PFNGLGETPROGRAMENVPARAMETERFVARBPROC, glGetProgramEnvParameterfvARB) \
  X(PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC, glGetProgramLocalParameterdvARB) \
  X(PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, glGetProgramLocalParameterfvARB) \
  X(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB) \
  X(PFNGLGETPROGRAMSTRINGARBPROC, glGetProgramStringARB) \
  X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
  X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
  X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
  X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB) \
  X(PFNGLISPROGRAMARBPROC, glIsProgramARB)
// occlude group, guarded by occlude_avail (8)
#define OGL_PROCS_OCCLUDE(X) \
  X(PFNGLGENQUERIESARBPROC, glGenQueriesARB) \
  X(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB) \
  X(PFNGLISQUERYARBPROC, glIsQueryARB) \
  X(PFNGLBEGINQUERYARBPROC, glBeginQueryARB) \
  X(PFNGLENDQUERYARBPROC, glEndQueryARB) \
  X(PFNGLGETQUERYIVARBPROC, glGetQueryivARB) \
  X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB) \
  X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB)
// shad_objs group, guarded by shad_objs_avail (39)
#define OGL_PROCS_SHAD_OBJS(X) \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
  X(PFNGLGETHANDLEARBPROC, glGetHandleARB) \
  X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB) \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
  X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB) \
  X(PFNGLUNIFORM1FARBPROC, glUniform1fARB) \
  X(PFNGLUNIFORM2FARBPROC, glUniform2fARB) \
  X(PFNGLUNIFORM3FARBPROC, glUniform3fARB) \
  X(PFNGLUNIFORM4FARBPROC, glUniform4fARB) \
  X(PFNGLUNIFORM1IARBPROC, glUniform1iARB) \
  X(PFNGLUNIFORM2IARBPROC, glUniform2iARB) \
  X(PFNGLUNIFORM3IARBPROC, glUniform3iARB) \
  X(PFNGLUNIFORM4IARBPROC, glUniform4iARB) \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
  X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB) \
  X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB) \
  X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB) \
  X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB) \
  X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB) \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
  X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB) \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
  X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB) \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
  X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
  X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB) \
  X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB) \
  X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)
// vshader group, guarded by vshader_avail (3)
#define OGL_PROCS_VSHADER(X) \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB) \
  X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)
// gshader group, guarded by gshader_avail (1)
#define OGL_PROCS_GSHADER(X) \
  X(PFNGLPROGRAMPARAMETERIEXTPROC, glProgramParameteriEXT)
// buniform group, guarded by buniform_avail (3)
#define OGL_PROCS_BUNIFORM(X) \
  X(PFNGLUNIFORMBUFFEREXTPROC, glUniformBufferEXT) \
  X(PFNGLGETUNIFORMBUFFERSIZEEXTPROC, glGetUniformBufferSizeEXT) \
  X(PFNGLGETUNIFORMOFFSETEXTPROC, glGetUniformOffsetEXT)
// framebuf group, guarded by framebuf_avail (17)
#define OGL_PROCS_FRAMEBUF(X) \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)
// frameblit group, guarded by frameblit_avail (1)
#define OGL_PROCS_FRAMEBLIT(X) \
  X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT)
// tex_comp group, guarded by tex_comp_avail (7)
#define OGL_PROCS_TEX_COMP(X) \
  X(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB) \
  X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB) \
  X(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB) \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3DARB) \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB) \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1DARB) \
  X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)
// sblend_func group, guarded by sblend_func_avail (1)
#define OGL_PROCS_SBLEND_FUNC(X) \
  X(PFNGLBLENDFUNCSEPARATEEXTPROC, glBlendFuncSeparateEXT)
// sblend_eq group, guarded by sblend_eq_avail (1)
#define OGL_PROCS_SBLEND_EQ(X) \
  X(PFNGLBLENDEQUATIONSEPARATEEXTPROC, glBlendEquationSeparateEXT)
// drawbuf group, guarded by drawbuf_avail (1)
#define OGL_PROCS_DRAWBUF(X) \
  X(PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB)
// drawbuf2 group, guarded by drawbuf2_avail (6)
#define OGL_PROCS_DRAWBUF2(X) \
  X(PFNGLCOLORMASKINDEXEDEXTPROC, glColorMaskIndexedEXT) \
  X(PFNGLGETBOOLEANINDEXEDVEXTPROC, glGetBooleanIndexedvEXT) \
  X(PFNGLGETINTEGERINDEXEDVEXTPROC, glGetIntegerIndexedvEXT) \
  X(PFNGLENABLEINDEXEDEXTPROC, glEnableIndexedEXT) \
  X(PFNGLDISABLEINDEXEDEXTPROC, glDisableIndexedEXT) \
  X(PFNGLISENABLEDINDEXEDEXTPROC, glIsEnabledIndexedEXT)
// instance group, guarded by instance_avail (3)
#define OGL_PROCS_INSTANCE(X) \
  X(PFNGLVERTEXATTRIBDIVISORARBPROC, glVertexAttribDivisorARB) \
  X(PFNGLDRAWARRAYSINSTANCEDARBPROC, glDrawArraysInstancedARB) \
  X(PFNGLDRAWELEMENTSINSTANCEDARBPROC, glDrawElementsInstancedARB)
// stencil_2side group, guarded by stencil_2side_avail (1)
#define OGL_PROCS_STENCIL_2SIDE(X) \
  X(PFNGLACTIVESTENCILFACEEXTPROC, glActiveStencilFaceEXT)
// stencil_sep group, guarded by stencil_sep_avail (3)
#define OGL_PROCS_STENCIL_SEP(X) \
  X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate) \
  X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate) \
  X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)
// gpu_shad4 group, guarded by gpu_shad4_avail (11)
#define OGL_PROCS_GPU_SHAD4(X) \
  X(PFNGLGETUNIFORMUIVEXTPROC, glGetUniformuivEXT) \
  X(PFNGLBINDFRAGDATALOCATIONEXTPROC, glBindFragDataLocationEXT) \
  X(PFNGLGETFRAGDATALOCATIONEXTPROC, glGetFragDataLocationEXT) \
  X(PFNGLUNIFORM1UIEXTPROC, glUniform1uiEXT) \
  X(PFNGLUNIFORM2UIEXTPROC, glUniform2uiEXT) \
  X(PFNGLUNIFORM3UIEXTPROC, glUniform3uiEXT) \
  X(PFNGLUNIFORM4UIEXTPROC, glUniform4uiEXT) \
  X(PFNGLUNIFORM1UIVEXTPROC, glUniform1uivEXT) \
  X(PFNGLUNIFORM2UIVEXTPROC, glUniform2uivEXT) \
  X(PFNGLUNIFORM3UIVEXTPROC, glUniform3uivEXT) \
  X(PFNGLUNIFORM4UIVEXTPROC, glUniform4uivEXT)
#define OGL_PROCS_GLOBAL(X) \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
  X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB) \
  X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB) \
  X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB) \
  X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB) \
  X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB) \
  X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB) \
  X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB) \
  X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB) \
  X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB) \
  X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB) \
  X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
  X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB) \
  X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB) \
  X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB) \
  X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB) \
  X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB) \
  X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB) \
  X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB) \
  X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
  X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
  X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB) \
  X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB) \
  X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB) \
  X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB) \
  X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB) \
  X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB) \
  X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
  X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
  X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB) \
  X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB) \
  X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB) \
  X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB) \
  X(PFNGLTEXIMAGE3DPROC, glTexImage3D) \
  X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D) \
  X(PFNGLCOPYTEXSUBIMAGE3DPROC, glCopyTexSubImage3D)

// The record's groups in record order: X(list macro, guard flag).
#define OGL_PROC_GROUPS(X)                   \
  X(OGL_PROCS_VBO, vbo_avail)                \
  X(OGL_PROCS_VPROG, vprog_avail)            \
  X(OGL_PROCS_OCCLUDE, occlude_avail)        \
  X(OGL_PROCS_SHAD_OBJS, shad_objs_avail)    \
  X(OGL_PROCS_VSHADER, vshader_avail)        \
  X(OGL_PROCS_GSHADER, gshader_avail)        \
  X(OGL_PROCS_BUNIFORM, buniform_avail)      \
  X(OGL_PROCS_FRAMEBUF, framebuf_avail)      \
  X(OGL_PROCS_FRAMEBLIT, frameblit_avail)    \
  X(OGL_PROCS_TEX_COMP, tex_comp_avail)      \
  X(OGL_PROCS_SBLEND_FUNC, sblend_func_avail) \
  X(OGL_PROCS_SBLEND_EQ, sblend_eq_avail)    \
  X(OGL_PROCS_DRAWBUF, drawbuf_avail)        \
  X(OGL_PROCS_DRAWBUF2, drawbuf2_avail)      \
  X(OGL_PROCS_INSTANCE, instance_avail)      \
  X(OGL_PROCS_STENCIL_2SIDE, stencil_2side_avail) \
  X(OGL_PROCS_STENCIL_SEP, stencil_sep_avail) \
  X(OGL_PROCS_GPU_SHAD4, gpu_shad4_avail)

// --- [The capability record] -------------------------------------------------
// Filled once at start-up by OGL_setup_extensions on the main thread, read
// without a lock afterwards. A set flag means the driver offers the feature,
// every entry point of its group was found and no option forbade it.
struct OGL_caps {
#define OGL_CAPS_FIELD(type, name) type name = nullptr;
#define OGL_CAPS_GROUP(list, flag) list(OGL_CAPS_FIELD)
  OGL_PROC_GROUPS(OGL_CAPS_GROUP)
#undef OGL_CAPS_GROUP
#undef OGL_CAPS_FIELD

  int32_t multitex_avail = 0;
  int32_t tex_clamp_avail = 0;
  int32_t add_env_avail = 0;
  int32_t combine_avail = 0;
  int32_t dis_fog_avail = 0;
  int32_t instance_avail = 0;
  int32_t stencil_2side_avail = 0;
  int32_t stencil_sep_avail = 0;
  int32_t tex_comp_avail = 0;
  int32_t vbo_avail = 0;
  int32_t pbo_avail = 0;
  int32_t vprog_avail = 0;
  int32_t fprog_avail = 0;
  int32_t automini_avail = 0;
  int32_t aniso_avail = 0;
  int32_t fsaa_avail = 0;
  int32_t sprites_avail = 0;
  int32_t depth_tex_avail = 0;
  int32_t occlude_avail = 0;
  int32_t shad_objs_avail = 0;
  int32_t vshader_avail = 0;
  int32_t fshader_avail = 0;
  int32_t gshader_avail = 0;
  int32_t buniform_avail = 0;
  int32_t glsl_avail = 0;
  int32_t glsl_first_gen = 0;
  int32_t glsl_version = 0;  // 0 without the shading language, else 100, 110 or 120
  int32_t shad_lod_avail = 0;
  int32_t gpu_shad4_avail = 0;
  int32_t framebuf_avail = 0;
  int32_t frameblit_avail = 0;
  int32_t sblend_func_avail = 0;
  int32_t sblend_eq_avail = 0;
  int32_t drawbuf_avail = 0;
  int32_t drawbuf2_avail = 0;
  int32_t packed_stencil = 0;
  int32_t texture_rg = 0;
  int32_t framebuffer_srgb = 0;
  int32_t tex_float_avail = 0;
  int32_t threaded_avail = 1;  // the probe always clears it
  int32_t non_pots_avail = 0;

  int32_t idx_in_vram = 1;   // only "--no_idx_vram" clears it
  int32_t subtex_avail = 1;  // only "--no_subtex" clears it
  int32_t max_tex_size = 0;
  uint8_t gpu_class = 0;     // 0..3, see OGL_gpu_class_name

  OGL_caps() = default;

  // The probe: needs a current OpenGL context on the calling thread. Fills
  // the record and the limits and strings of the rendering settings, logs
  // the report and runs the hardware checks (a fatal one does not return).
  void OGL_setup_extensions();
};

// The one record of the program.
extern OGL_caps ogl_caps;

// Name of a graphics-card class ("First-generation DX9" ...); "" out of range.
const char* OGL_gpu_class_name(int gpu_class);

// --- [Entry points beside the record] ----------------------------------------
// The multitexture and 3-D texture functions; looked up by the probe
// whatever the flags, null when the driver lacks them.
namespace ogl_ext {
#define OGL_EXT_GLOBAL(type, name) extern type name;
OGL_PROCS_GLOBAL(OGL_EXT_GLOBAL)
#undef OGL_EXT_GLOBAL
}  // namespace ogl_ext
// The record and the global entry points as before any probe (tests).
void OGL_caps_reset();

// --- [Lookup, threaded OpenGL, the driver seam] ------------------------------
// Address of an OpenGL function, trying a name ending in "EXT" as ARB, EXT
// and core name, one ending in "ARB" as ARB and core name, any other only as
// itself. A name counts only when the current driver announces it (by its
// version or an extension); names this unit does not know give null.
void* OGL_get_proc(const char* name);

// Switches threaded OpenGL off for the rest of the run; alerts once.
void OGL_disable_threaded();
// The threaded-OpenGL flag of the record, for the thread layer.
int OGL_threaded_avail();

// The few driver calls the probe and the lookup make, so that tests can put
// a driver of their own in front of them. get_proc_address is the raw
// window-system lookup, which may answer for any name.
struct OGL_driver {
  const GLubyte* (*get_string)(GLenum name);
  void (*get_integerv)(GLenum name, GLint* out);
  void (*get_floatv)(GLenum name, GLfloat* out);
  void* (*get_proc_address)(const char* name);
};
// Installs a driver; null puts the real one back.
void OGL_set_driver(const OGL_driver* driver);

// True when the driver's strings announce the function of that exact name.
bool OGL_name_announced(const char* name, int version_code, const char* extensions);
// The version code of a GL_VERSION text: major * 100 + minor * 10, 100
// when it cannot be read.
int OGL_version_code(const char* version);
