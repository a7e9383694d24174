// The renderer's one shader program: a vertex stage that maps DIPs to clip space and a fragment
// stage with four modes (solid shapes by signed distance, text coverage, images, the backdrop).
// Compiled from source on the first start; later starts load the driver's binary of it, kept in a
// file, which skips the driver's one-time compiler set-up (tens of milliseconds with the software
// driver). Every mode outputs premultiplied colour, so one blend (ONE, ONE_MINUS_SRC_ALPHA)
// composites shapes, text and premultiplied images alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gl {
struct Api;
}

namespace shader {

// Vertex attribute locations, in the order of Renderer::Vertex.
enum Attribute : unsigned { kPos = 0, kUv = 1, kLocal = 2, kShape = 3, kColor = 4, kMode = 5 };

// Compiles and links both stages; 0 on failure with the compiler's or linker's text in *error.
// `retrievable` asks the driver to keep the program's binary for glGetProgramBinary.
unsigned CompileProgram(const gl::Api& gl, std::string* error, bool retrievable = false);

// The program from the binary kept at cache_path when it is there, whole and made by this driver
// for these sources; else compiled, and its binary written to cache_path for the next start (a
// failure to write is logged, not returned). An empty cache_path, or a driver that offers no
// binary format, only compiles. *from_cache says which way it came, when given.
unsigned LoadProgram(const gl::Api& gl, const std::string& cache_path, std::string* error,
                     bool* from_cache = nullptr);

// The identity of a binary: a digest of the driver's name and version and of the sources.
std::string ProgramCacheKey(std::string_view driver);

// The cache file's content: a magic line, the key, the binary's format and length, a digest of
// the binary, then the binary.
std::string PackProgramCache(std::string_view key, uint32_t format, std::string_view binary);

struct CachedProgram {
  uint32_t format = 0;
  std::string binary;
};

// The binary of a cache file, when the file is whole and was made for `key`.
std::optional<CachedProgram> UnpackProgramCache(std::string_view file, std::string_view key);

}  // namespace shader
