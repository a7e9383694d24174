// The OpenGL side of the renderer: owns the shader program, the vertex, index and globals buffers
// and every texture, and draws a finished frame of the batching with one upload and one draw per
// command. Needs a current GL 3.3 core context (GpuDevice).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/renderer.h"

namespace gl {
struct Api;
}

class GlRenderBackend final : public RenderBackend {
 public:
  // Where the shader program's binary is kept between runs (none by default: always compiled).
  void SetProgramCache(std::string path) { program_cache_ = std::move(path); }
  // Compiles (or loads) the shader and creates the pipeline objects; false (logged) on any failure.
  bool Init(const gl::Api* api);
  // Whether Init took the program from its kept binary.
  bool ProgramFromCache() const { return program_from_cache_; }
  // Releases everything; textures released later are ignored.
  void Shutdown();

  TextureId CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) override;
  bool UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                     int row_pitch) override;
  void ReleaseTexture(TextureId id) override;
  void DrawFrame(const Renderer& frame) override;

  // Bytes of storage the vertex and index buffers really have (0 before the first frame).
  int64_t VertexCapacity() const { return vertex_capacity_; }
  int64_t IndexCapacity() const { return index_capacity_; }

 private:
  struct TextureInfo {
    int w = 0, h = 0;
    TextureFormat format = TextureFormat::Bgra8;
  };

  bool EnsureCapacity(unsigned target, unsigned buffer, int64_t* capacity, int64_t needed);
  bool Upload(const Renderer& frame, int64_t vertex_count, int64_t index_count, uint32_t* layer_first);

  const gl::Api* gl_ = nullptr;
  std::string program_cache_;
  bool program_from_cache_ = false;
  unsigned program_ = 0;
  unsigned vao_ = 0;
  unsigned vertex_buffer_ = 0, index_buffer_ = 0, globals_buffer_ = 0;
  unsigned white_texture_ = 0;
  int64_t vertex_capacity_ = 0, index_capacity_ = 0;
  std::unordered_map<TextureId, TextureInfo> textures_;
};
