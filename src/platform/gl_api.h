// The OpenGL 3.3 core entry points the program uses, loaded from the current context through SDL
// (never linked directly, so the build does not depend on what libGL exports).
#pragma once

#include <GL/glcorearb.h>

// X-macro list of the required entry points as pointer type and name without the gl prefix; Api
// declares one member per entry and Load looks each one up, so an entry added here gets both.
#define VD_GL_FUNCTIONS(X)                                         \
  X(PFNGLGETERRORPROC, GetError)                                   \
  X(PFNGLGETSTRINGPROC, GetString)                                 \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                             \
  X(PFNGLVIEWPORTPROC, Viewport)                                   \
  X(PFNGLSCISSORPROC, Scissor)                                     \
  X(PFNGLENABLEPROC, Enable)                                       \
  X(PFNGLDISABLEPROC, Disable)                                     \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                 \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation)                         \
  X(PFNGLCLEARCOLORPROC, ClearColor)                               \
  X(PFNGLCLEARPROC, Clear)                                         \
  X(PFNGLREADPIXELSPROC, ReadPixels)                               \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                             \
  X(PFNGLCREATESHADERPROC, CreateShader)                           \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                           \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                         \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                             \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                   \
  X(PFNGLDELETESHADERPROC, DeleteShader)                           \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                         \
  X(PFNGLATTACHSHADERPROC, AttachShader)                           \
  X(PFNGLDETACHSHADERPROC, DetachShader)                           \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                             \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                           \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                 \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                         \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                               \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)               \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                 \
  X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)           \
  X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)             \
  X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                       \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                     \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                     \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)               \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)             \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)     \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                               \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                               \
  X(PFNGLBUFFERDATAPROC, BufferData)                               \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                       \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                             \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                         \
  X(PFNGLGENTEXTURESPROC, GenTextures)                             \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                             \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                         \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                               \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                         \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                         \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                       \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)

namespace gl {

// Function-pointer table that callers use as gl.Name(...) in place of glName(...); every pointer
// is null until Load fills it.
struct Api {
// Each listed entry becomes a member initialised to null, so an unloaded pointer is null rather
// than garbage.
#define VD_GL_MEMBER(type, name) type name = nullptr;
  VD_GL_FUNCTIONS(VD_GL_MEMBER)
#undef VD_GL_MEMBER
  // Optional (OpenGL 4.1, or ARB_ES2_compatibility): null where the driver lacks it.
  PFNGLRELEASESHADERCOMPILERPROC ReleaseShaderCompiler = nullptr;
  // Optional (OpenGL 4.1, or ARB_get_program_binary): null where the driver lacks them. A driver
  // may have the entry points and still offer no binary format (GL_NUM_PROGRAM_BINARY_FORMATS 0).
  PFNGLGETPROGRAMBINARYPROC GetProgramBinary = nullptr;
  // Load leaves this null when the driver lacks it, so callers must test it before calling.
  PFNGLPROGRAMBINARYPROC ProgramBinary = nullptr;
  // Like the others in this group, null when absent and not counted by Load's result.
  PFNGLPROGRAMPARAMETERIPROC ProgramParameteri = nullptr;
};

// Loads every entry point from the current context; false when one is missing.
bool Load(Api* api);

}  // namespace gl
