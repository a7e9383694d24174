/*
 * Fills a gl::Api by looking up each name listed in VD_GL_FUNCTIONS through SDL_GL_GetProcAddress,
 * with a "gl" prefix, so a GL context must be current. Every missing required entry point is
 * logged rather than stopping at the first. The four optional ones are looked up afterwards, stay
 * null when absent and never affect the result.
 */
#include "platform/gl_api.h"

#include <SDL.h>

#include "core/log.h"

namespace gl {

bool Load(Api* api) {
  bool ok = true;
#define VD_GL_LOAD(type, name)                                                     \
  api->name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));          \
  if (!api->name) {                                                                \
    Log("OpenGL entry point gl%s missing", #name);                                 \
    ok = false;                                                                    \
  }
  VD_GL_FUNCTIONS(VD_GL_LOAD)
#undef VD_GL_LOAD
  api->ReleaseShaderCompiler = reinterpret_cast<PFNGLRELEASESHADERCOMPILERPROC>(
      SDL_GL_GetProcAddress("glReleaseShaderCompiler"));
  api->GetProgramBinary =
      reinterpret_cast<PFNGLGETPROGRAMBINARYPROC>(SDL_GL_GetProcAddress("glGetProgramBinary"));
  api->ProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC>(SDL_GL_GetProcAddress("glProgramBinary"));
  api->ProgramParameteri =
      reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC>(SDL_GL_GetProcAddress("glProgramParameteri"));
  // false only when a required entry point was missing; the Api may still hold the ones that were
  // found.
  return ok;
}

}  // namespace gl
