/*
 * OpenGL backend for the renderer. Init builds the program, a vertex array whose attribute layout
 * matches Renderer::Vertex, the vertex, index and uniform buffers and a 1 x 1 white texture.
 * DrawFrame concatenates every layer of a finished frame into the two buffers in one mapped
 * upload, writes the Globals block, and issues one DrawElements per command with that command's
 * scissor and texture. Textures are tracked in textures_ under their GL name, which is also the
 * TextureId handed out, and kWhiteTexture stands for the white texture. After Shutdown nulls gl_,
 * the public methods return early or fail.
 */
#include "platform/gl_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/gl_api.h"
#include "platform/shader.h"

namespace {

// The shader's Globals block (std140), 64 bytes.
struct Globals {
  // Viewport in pixels. The order and sizes must match the shader's block: four floats fill the
  // first 16 bytes, then three vec4s follow.
  float viewport[2];
  float scale;
  float origin_y;
  float bd_mouse[4];
  float bd_click[4];
  float bd_params[4];
};
// Catches any padding that would shift the fields against the std140 layout.
static_assert(sizeof(Globals) == 64);

// The stride is sizeof(Vertex) and offset is a byte offset into the bound GL_ARRAY_BUFFER, so the
// vertex array and vertex buffer must be bound first.
void SetAttribute(const gl::Api& gl, unsigned location, int size, GLenum type, bool normalized, size_t offset) {
  gl.EnableVertexAttribArray(location);
  gl.VertexAttribPointer(location, size, type, normalized ? GL_TRUE : GL_FALSE, sizeof(Renderer::Vertex),
                         reinterpret_cast<const void*>(offset));
}

// MAX_LEVEL 0 makes a texture with only level 0 complete under the linear minifying filter.
void SetSampling(const gl::Api& gl) {
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

// R8 keeps one channel; every other format is stored as RGBA8 and uploaded from BGRA bytes.
void PixelFormatOf(TextureFormat format, GLint* internal, GLenum* layout) {
  if (format == TextureFormat::R8) {
    *internal = GL_R8;
    *layout = GL_RED;
  } else {
    *internal = GL_RGBA8;
    *layout = GL_BGRA;
  }
}

}  // namespace

bool GlRenderBackend::Init(const gl::Api* api) {
  gl_ = api;
  const gl::Api& gl = *gl_;
  std::string error;
  program_ = shader::LoadProgram(gl, program_cache_, &error, &program_from_cache_);
  if (!program_) {
    Log("%s", error.c_str());
    return false;
  }
  const GLuint block = gl.GetUniformBlockIndex(program_, "Globals");
  if (block == GL_INVALID_INDEX) {
    Log("Shader has no Globals block");
    return false;
  }
  // Binding point 0 matches the BindBufferBase calls on globals_buffer_.
  gl.UniformBlockBinding(program_, block, 0);
  gl.UseProgram(program_);
  // The sampler reads texture unit 0, the unit that every texture bind here activates first.
  gl.Uniform1i(gl.GetUniformLocation(program_, "tex"), 0);

  gl.GenVertexArrays(1, &vao_);
  gl.GenBuffers(1, &vertex_buffer_);
  gl.GenBuffers(1, &index_buffer_);
  gl.GenBuffers(1, &globals_buffer_);
  // The element-array binding is recorded in the vertex array, so binding vao_ later also selects
  // index_buffer_.
  gl.BindVertexArray(vao_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  SetAttribute(gl, shader::kPos, 2, GL_FLOAT, false, offsetof(Renderer::Vertex, pos));
  SetAttribute(gl, shader::kUv, 2, GL_FLOAT, false, offsetof(Renderer::Vertex, uv));
  SetAttribute(gl, shader::kLocal, 2, GL_FLOAT, false, offsetof(Renderer::Vertex, local));
  SetAttribute(gl, shader::kShape, 4, GL_FLOAT, false, offsetof(Renderer::Vertex, shape));
  // Colour is four bytes normalised to 0..1.
  SetAttribute(gl, shader::kColor, 4, GL_UNSIGNED_BYTE, true, offsetof(Renderer::Vertex, color));
  SetAttribute(gl, shader::kMode, 1, GL_FLOAT, false, offsetof(Renderer::Vertex, mode));
  gl.BindBuffer(GL_UNIFORM_BUFFER, globals_buffer_);
  // Allocates the block's 64 bytes; DrawFrame replaces the contents on every frame.
  gl.BufferData(GL_UNIFORM_BUFFER, sizeof(Globals), nullptr, GL_DYNAMIC_DRAW);
  gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, globals_buffer_);

  const uint8_t white[4] = {255, 255, 255, 255};
  gl.GenTextures(1, &white_texture_);
  gl.BindTexture(GL_TEXTURE_2D, white_texture_);
  SetSampling(gl);
  // Alignment 1 because rows of odd widths, such as R8 textures, need not be 4-byte aligned.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // One check covers every call above; any error still pending from before Init also fails it.
  const GLenum status = gl.GetError();
  if (status != GL_NO_ERROR) {
    Log("Renderer: pipeline creation failed: 0x%04x", status);
    return false;
  }
  return true;
}

void GlRenderBackend::Shutdown() {
  if (!gl_) return;
  const gl::Api& gl = *gl_;
  for (const auto& entry : textures_) {
    const GLuint name = entry.first;
    gl.DeleteTextures(1, &name);
  }
  textures_.clear();
  if (white_texture_) gl.DeleteTextures(1, &white_texture_);
  // Zero names in the array are ignored by DeleteBuffers, so buffers that were never created are
  // harmless.
  const GLuint buffers[3] = {vertex_buffer_, index_buffer_, globals_buffer_};
  gl.DeleteBuffers(3, buffers);
  if (vao_) gl.DeleteVertexArrays(1, &vao_);
  if (program_) gl.DeleteProgram(program_);
  program_ = vao_ = vertex_buffer_ = index_buffer_ = globals_buffer_ = white_texture_ = 0;
  vertex_capacity_ = index_capacity_ = 0;
  gl_ = nullptr;
}

// Any failure returns kWhiteTexture rather than an error, so the caller's quads still have a valid
// handle.
TextureId GlRenderBackend::CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) {
  if (!gl_ || w <= 0 || h <= 0) return kWhiteTexture;
  const gl::Api& gl = *gl_;
  // Pending errors are drained so the check after TexImage2D sees only this texture's errors.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  GLint internal = 0;
  GLenum layout = 0;
  PixelFormatOf(format, &internal, &layout);
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, name);
  SetSampling(gl);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, layout, GL_UNSIGNED_BYTE, pixels);
  if (name == 0 || gl.GetError() != GL_NO_ERROR) {
    if (name) gl.DeleteTextures(1, &name);
    Log("CreateTexture %dx%d failed", w, h);
    return kWhiteTexture;
  }
  // Size and format are kept so UpdateTexture can bounds-check and pick the upload layout.
  textures_[name] = {w, h, format};
  return name;
}

bool GlRenderBackend::UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                                    int row_pitch) {
  auto it = textures_.find(id);
  if (!gl_ || it == textures_.end() || !pixels) return false;
  const TextureInfo& info = it->second;
  const int bpp = BytesPerPixel(info.format);
  // The rectangle must lie inside the texture.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > info.w || y + h > info.h) return false;
  // row_pitch is in bytes and must be whole pixels covering at least w; for Bgra8 with w 10 it
  // must be at least 40 and a multiple of 4.
  if (row_pitch < w * bpp || row_pitch % bpp != 0) return false;
  const gl::Api& gl = *gl_;
  GLint internal = 0;
  GLenum layout = 0;
  PixelFormatOf(info.format, &internal, &layout);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, id);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // ROW_LENGTH is counted in pixels; it is reset to 0 afterwards so other uploads assume tightly
  // packed rows.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, row_pitch / bpp);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, layout, GL_UNSIGNED_BYTE, pixels);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

// Unknown ids, kWhiteTexture and anything released after Shutdown are ignored.
void GlRenderBackend::ReleaseTexture(TextureId id) {
  auto it = textures_.find(id);
  if (!gl_ || it == textures_.end()) return;
  const GLuint name = id;
  gl_->DeleteTextures(1, &name);
  textures_.erase(it);
}

// Grows to the larger of needed and twice the current size and never shrinks: capacity 1000
// needing 1500 becomes 2000, while needing 5000 gives 5000.
bool GlRenderBackend::EnsureCapacity(unsigned target, unsigned buffer, int64_t* capacity, int64_t needed) {
  if (*capacity >= needed) return true;
  const gl::Api& gl = *gl_;
  const int64_t size = std::max(needed, 2 * *capacity);
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gl.BindBuffer(target, buffer);
  // New storage holds no data, which is fine because Upload rewrites the whole used range every
  // frame.
  gl.BufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
  if (gl.GetError() != GL_NO_ERROR) {
    // The old storage is gone too: nothing is recorded that does not exist.
    *capacity = 0;
    Log("Renderer: buffer allocation failed");
    return false;
  }
  *capacity = size;
  return true;
}

bool GlRenderBackend::Upload(const Renderer& frame, int64_t vertex_count, int64_t index_count,
                             uint32_t* layer_first) {
  const gl::Api& gl = *gl_;
  // Invalidating lets the driver discard the previous frame's contents instead of preserving them.
  const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  gl.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  auto* vertices = static_cast<Renderer::Vertex*>(
      gl.MapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertex_count * sizeof(Renderer::Vertex)), access));
  if (!vertices) return false;
  // GL_ELEMENT_ARRAY_BUFFER resolves to index_buffer_ through the vertex array bound in DrawFrame.
  auto* indices = static_cast<uint32_t*>(
      gl.MapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(index_count * sizeof(uint32_t)), access));
  if (!indices) {
    gl.UnmapBuffer(GL_ARRAY_BUFFER);
    return false;
  }
  uint32_t vertex_base = 0, index_base = 0;
  for (int i = 0; i < Renderer::kLayerCount; ++i) {
    const Renderer::Layer& layer = frame.GetLayerData(i);
    // The layer's first index in the concatenated buffer, used later to offset that layer's draw
    // commands.
    layer_first[i] = index_base;
    if (!layer.vertices.empty()) {
      std::memcpy(vertices + vertex_base, layer.vertices.data(), layer.vertices.size() * sizeof(Renderer::Vertex));
    }
    // Layer indices are local to the layer, so they are shifted by the vertices of earlier layers;
    // with 4 vertices in layer 0, layer 1's index 0 becomes 4.
    for (uint32_t index : layer.indices) indices[index_base++] = index + vertex_base;
    vertex_base += static_cast<uint32_t>(layer.vertices.size());
  }
  // UnmapBuffer returns false when the contents were lost, and the frame is then not drawn.
  const bool indices_ok = gl.UnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE;
  const bool vertices_ok = gl.UnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
  return indices_ok && vertices_ok;
}

void GlRenderBackend::DrawFrame(const Renderer& frame) {
  if (!gl_) return;
  const gl::Api& gl = *gl_;
  int64_t vertex_count = 0, index_count = 0;
  for (int i = 0; i < Renderer::kLayerCount; ++i) {
    vertex_count += static_cast<int64_t>(frame.GetLayerData(i).vertices.size());
    index_count += static_cast<int64_t>(frame.GetLayerData(i).indices.size());
  }
  // With nothing to draw, no GL state is touched.
  if (index_count == 0) return;

  // Must be bound before EnsureCapacity and Upload, whose element-array bindings land in this
  // vertex array.
  gl.BindVertexArray(vao_);
  if (!EnsureCapacity(GL_ARRAY_BUFFER, vertex_buffer_, &vertex_capacity_,
                      vertex_count * static_cast<int64_t>(sizeof(Renderer::Vertex))) ||
      !EnsureCapacity(GL_ELEMENT_ARRAY_BUFFER, index_buffer_, &index_capacity_,
                      index_count * static_cast<int64_t>(sizeof(uint32_t)))) {
    // A failed allocation skips the whole frame; the next frame tries to allocate again from zero
    // capacity.
    return;
  }
  uint32_t layer_first[Renderer::kLayerCount] = {};
  if (!Upload(frame, vertex_count, index_count, layer_first)) return;

  const Renderer::BackdropParams& bd = frame.Backdrop();
  Globals globals = {};
  globals.viewport[0] = static_cast<float>(frame.WidthPx());
  globals.viewport[1] = static_cast<float>(frame.HeightPx());
  globals.scale = frame.Scale();
  globals.origin_y = frame.OriginY();
  std::memcpy(globals.bd_mouse, bd.mouse, sizeof(globals.bd_mouse));
  std::memcpy(globals.bd_click, bd.click, sizeof(globals.bd_click));
  std::memcpy(globals.bd_params, bd.params, sizeof(globals.bd_params));
  gl.BindBuffer(GL_UNIFORM_BUFFER, globals_buffer_);
  gl.BufferData(GL_UNIFORM_BUFFER, sizeof(Globals), &globals, GL_DYNAMIC_DRAW);
  gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, globals_buffer_);

  gl.UseProgram(program_);
  gl.Enable(GL_BLEND);
  gl.BlendEquation(GL_FUNC_ADD);
  // Colours arrive premultiplied, so the source is added at full weight over the destination
  // scaled by 1 - alpha.
  gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_DEPTH_TEST);
  gl.Enable(GL_SCISSOR_TEST);
  gl.ActiveTexture(GL_TEXTURE0);

  const int height = frame.HeightPx();
  for (int i = 0; i < Renderer::kLayerCount; ++i) {
    for (const Renderer::DrawCmd& cmd : frame.GetLayerData(i).commands) {
      if (cmd.index_count == 0) continue;
      // Empty or inverted scissor rectangles draw nothing.
      if (cmd.scissor_left >= cmd.scissor_right || cmd.scissor_top >= cmd.scissor_bottom) continue;
      // GL counts scissor rows from the bottom of the target.
      gl.Scissor(cmd.scissor_left, height - cmd.scissor_bottom, cmd.scissor_right - cmd.scissor_left,
                 cmd.scissor_bottom - cmd.scissor_top);
      // A texture released while its frame was being built draws nothing rather than white.
      if (cmd.texture != kWhiteTexture && textures_.count(cmd.texture) == 0) continue;
      gl.BindTexture(GL_TEXTURE_2D, cmd.texture != kWhiteTexture ? cmd.texture : white_texture_);
      // Byte offset into the index buffer: the layer's start plus the command's first index, times
      // 4 bytes.
      const size_t offset = (static_cast<size_t>(layer_first[i]) + cmd.first_index) * sizeof(uint32_t);
      gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.index_count), GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(offset));
    }
  }
  // Scissor testing is turned off again so other drawing on the context is not clipped.
  gl.Disable(GL_SCISSOR_TEST);
}
