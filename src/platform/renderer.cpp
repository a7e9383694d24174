/*
 * Batches a frame's primitives into per-layer vertex, index and command arrays and hands them to
 * the backend at EndFrame. Each Add call becomes one quad through AppendQuad, which applies the
 * shared opacity and extends the layer's last command. BindTexture and the clip calls start a new
 * command when the texture or scissor changes. BeginFrame must run first each frame: it opens
 * every layer's first command, which BindTexture and AppendQuad reach through commands.back().
 */
#include "platform/renderer.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds to nearest: 0.5 gives 127.5 + 0.5, truncated to 128.
uint32_t PackChannel(float v) {
  return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Only the top (alpha) byte is scaled, the colour bytes are kept: alpha 200 at opacity 0.5 becomes
// 100.
uint32_t ApplyOpacity(uint32_t color, float opacity) {
  const float alpha = static_cast<float>(color >> 24);
  const uint32_t faded = static_cast<uint32_t>(alpha * opacity + 0.5f);
  return (color & 0x00FFFFFFu) | (faded << 24);
}

}  // namespace

uint32_t PackColor(const Color& c) {
  return PackChannel(c.r) | (PackChannel(c.g) << 8) | (PackChannel(c.b) << 16) | (PackChannel(c.a) << 24);
}

void Renderer::Init(RenderBackend* backend) { backend_ = backend; }

void Renderer::Shutdown() { backend_ = nullptr; }

void Renderer::BeginFrame(int width_px, int height_px, float scale, float origin_y) {
  width_px_ = width_px;
  height_px_ = height_px;
  // A non-positive scale falls back to 1, keeping the 1 / scale_ edge widths below finite.
  scale_ = scale > 0 ? scale : 1.0f;
  origin_y_ = origin_y;
  opacity_ = 1.0f;
  opacity_stack_.clear();
  // OpenCommand works on the current layer, so each layer is made current in turn and gets one
  // empty command scissored to the whole frame.
  for (int i = 0; i < kLayerCount; ++i) {
    current_layer_ = i;
    Layer& layer = layers_[i];
    layer.vertices.clear();
    layer.indices.clear();
    layer.commands.clear();
    layer.clip_stack.clear();
    OpenCommand();
  }
  current_layer_ = 0;
}

void Renderer::EndFrame() {
  if (!backend_) return;
  for (const Layer& layer : layers_) {
    // A frame with clips or textures bound but no geometry is not handed to the backend.
    if (!layer.indices.empty()) {
      backend_->DrawFrame(*this);
      return;
    }
  }
}

void Renderer::SetLayer(int layer) { current_layer_ = std::clamp(layer, 0, kLayerCount - 1); }

// A nested clip is the intersection with the top one, with width and height clamped at 0: top
// {0,0,100,100} and rect {80,80,50,50} give {80,80,20,20}.
void Renderer::PushClip(const Rect& rect) {
  std::vector<Rect>& stack = layers_[current_layer_].clip_stack;
  if (stack.empty()) {
    stack.push_back(rect);
  } else {
    const Rect& top = stack.back();
    Rect r;
    r.x = std::max(rect.x, top.x);
    r.y = std::max(rect.y, top.y);
    r.w = std::max(std::min(rect.x + rect.w, top.x + top.w) - r.x, 0.0f);
    r.h = std::max(std::min(rect.y + rect.h, top.y + top.h) - r.y, 0.0f);
    stack.push_back(r);
  }
  // Geometry added after this belongs to a command carrying the new scissor.
  OpenCommand();
}

void Renderer::PopClip() {
  std::vector<Rect>& stack = layers_[current_layer_].clip_stack;
  if (!stack.empty()) stack.pop_back();
  OpenCommand();
}

Rect Renderer::CurrentClip() const {
  const std::vector<Rect>& stack = layers_[current_layer_].clip_stack;
  return stack.empty() ? kNoClip : stack.back();
}

// Nested alphas multiply (0.5 inside 0.5 draws at 0.25); the saved value lets PopAlpha restore it
// exactly.
void Renderer::PushAlpha(float alpha) {
  opacity_stack_.push_back(opacity_);
  opacity_ *= std::clamp(alpha, 0.0f, 1.0f);
}

void Renderer::PopAlpha() {
  if (opacity_stack_.empty()) return;
  opacity_ = opacity_stack_.back();
  opacity_stack_.pop_back();
}

void Renderer::OpenCommand() {
  Layer& layer = layers_[current_layer_];
  DrawCmd cmd;
  // The texture carries over from the previous command, so a clip change alone keeps the binding.
  cmd.texture = layer.commands.empty() ? kWhiteTexture : layer.commands.back().texture;
  const Rect clip = CurrentClip();
  // The scissor is the clip in pixels, y shifted by origin_y_; left and top round down, right and
  // bottom round up, so partly covered pixels stay inside: x 10.3, w 20 at scale 1.5 gives 15..46.
  const double s = scale_;
  cmd.scissor_left = static_cast<int>(std::floor(std::max(clip.x * s, 0.0)));
  cmd.scissor_top = static_cast<int>(std::floor(std::max((clip.y + origin_y_) * s, 0.0)));
  cmd.scissor_right = static_cast<int>(std::ceil(std::min((double(clip.x) + clip.w) * s, double(width_px_))));
  cmd.scissor_bottom = static_cast<int>(
      std::ceil(std::min((double(clip.y) + clip.h + origin_y_) * s, double(height_px_))));
  cmd.first_index = static_cast<uint32_t>(layer.indices.size());
  cmd.index_count = 0;
  // An empty last command is replaced rather than kept, so repeated clip or texture changes leave
  // no zero-length runs.
  if (!layer.commands.empty() && layer.commands.back().index_count == 0) {
    layer.commands.back() = cmd;
  } else {
    layer.commands.push_back(cmd);
  }
}

void Renderer::BindTexture(TextureId texture) {
  Layer& layer = layers_[current_layer_];
  if (layer.commands.back().texture == texture) return;
  // Only a command that already holds indices is closed; an empty one just takes the new texture.
  if (layer.commands.back().index_count > 0) OpenCommand();
  layer.commands.back().texture = texture;
}

Renderer::Vertex* Renderer::AppendVertices(int n) {
  std::vector<Vertex>& v = layers_[current_layer_].vertices;
  const size_t first = v.size();
  v.resize(first + static_cast<size_t>(n));
  return v.data() + first;
}

void Renderer::AppendQuad(const float corners[4][2], const float uvs[4][2], const float locals[4][2],
                          const float shape[4], uint32_t color, Mode mode) {
  Layer& layer = layers_[current_layer_];
  // Indices are relative to the layer's first vertex, so the quad's start at the layer's vertex
  // count serves as its base.
  const uint32_t base = static_cast<uint32_t>(layer.vertices.size());
  if (opacity_ < 0.999f) color = ApplyOpacity(color, opacity_);
  const float m = static_cast<float>(mode);
  for (int i = 0; i < 4; ++i) {
    layer.vertices.push_back(Vertex{{corners[i][0], corners[i][1]},
                                    {uvs[i][0], uvs[i][1]},
                                    {locals[i][0], locals[i][1]},
                                    {shape[0], shape[1], shape[2], shape[3]},
                                    color,
                                    m});
  }
  // Two triangles, 0-1-2 and 0-2-3, in the corners' order.
  const uint32_t idx[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
  layer.indices.insert(layer.indices.end(), idx, idx + 6);
  layer.commands.back().index_count += 6;
}

// The caller's indices refer to its own array and are rebased: with 8 vertices already in the
// layer, index 2 becomes 10. The current command's texture is used as it stands.
void Renderer::AddVertices(const Vertex* vertices, int count, const uint32_t* indices, int index_count) {
  if (count <= 0 || index_count <= 0 || !vertices || !indices) return;
  Layer& layer = layers_[current_layer_];
  const uint32_t base = static_cast<uint32_t>(layer.vertices.size());
  Vertex* v = AppendVertices(count);
  std::copy(vertices, vertices + count, v);
  if (opacity_ < 0.999f) {
    for (int i = 0; i < count; ++i) v[i].color = ApplyOpacity(v[i].color, opacity_);
  }
  for (int i = 0; i < index_count; ++i) layer.indices.push_back(base + indices[i]);
  layer.commands.back().index_count += static_cast<uint32_t>(index_count);
}

void Renderer::AddRoundRect(const Rect& r, const Color& color, float radius, float border) {
  if (r.w <= 0 || r.h <= 0 || color.a <= 0) return;
  // One pixel in DIPs (0.5 at scale 2) added on every side keeps the shader's anti-aliased edge
  // inside the quad; locals measure from the centre, matching the half extents in shape.
  const float e = 1.0f / scale_;
  const float hw = r.w / 2, hh = r.h / 2;
  const float corners[4][2] = {
      {r.x - e, r.y - e}, {r.x + r.w + e, r.y - e}, {r.x + r.w + e, r.y + r.h + e}, {r.x - e, r.y + r.h + e}};
  const float locals[4][2] = {{-hw - e, -hh - e}, {hw + e, -hh - e}, {hw + e, hh + e}, {-hw - e, hh + e}};
  const float uvs[4][2] = {};
  const float shape[4] = {hw, hh, radius, border};
  AppendQuad(corners, uvs, locals, shape, PackColor(color), Mode::Solid);
}

void Renderer::FillRoundRect(const Rect& rect, const Color& color, float radius) {
  AddRoundRect(rect, color, radius, 0);
}

void Renderer::StrokeRoundRect(const Rect& rect, const Color& color, float radius, float width) {
  AddRoundRect(rect, color, radius, width);
}

void Renderer::FillCircle(Vec2 c, float r, const Color& color) {
  // A circle is a round rect whose radius equals its half side.
  AddRoundRect({c.x - r, c.y - r, 2 * r, 2 * r}, color, r, 0);
}

void Renderer::StrokeCircle(Vec2 c, float r, const Color& color, float width) {
  AddRoundRect({c.x - r, c.y - r, 2 * r, 2 * r}, color, r, width);
}

void Renderer::AddLine(Vec2 a, Vec2 b, const Color& color, float width) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1e-4f || color.a <= 0) return;
  const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  const float ux = dx / len, uy = dy / len;
  const float nx = -uy, ny = ux;
  // A capsule: local x runs along the segment, y along its normal, and the half length includes
  // half the width for the round caps. From (0,0) to (10,0) with width 2: hl 6, hw 1, covering x
  // -1..11 plus the pixel margin.
  const float hl = len / 2 + width / 2, hw = width / 2, e = 1.0f / scale_;
  const float locals[4][2] = {{-(hl + e), -(hw + e)}, {hl + e, -(hw + e)}, {hl + e, hw + e}, {-(hl + e), hw + e}};
  float corners[4][2];
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = cx + locals[i][0] * ux + locals[i][1] * nx;
    corners[i][1] = cy + locals[i][0] * uy + locals[i][1] * ny;
  }
  const float uvs[4][2] = {};
  const float shape[4] = {hl, hw, hw, 0};
  AppendQuad(corners, uvs, locals, shape, PackColor(color), Mode::Solid);
}

namespace {

void RectCorners(const Rect& r, float out[4][2]) {
  out[0][0] = r.x, out[0][1] = r.y;
  out[1][0] = r.x + r.w, out[1][1] = r.y;
  out[2][0] = r.x + r.w, out[2][1] = r.y + r.h;
  out[3][0] = r.x, out[3][1] = r.y + r.h;
}

}  // namespace

void Renderer::AddImage(TextureId texture, const Rect& r, const Color& tint, float radius, const Rect& uv) {
  if (texture == kWhiteTexture) return;
  BindTexture(texture);
  float corners[4][2], uvs[4][2];
  RectCorners(r, corners);
  RectCorners(uv, uvs);
  const float hw = r.w / 2, hh = r.h / 2;
  const float locals[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  // Half extents are passed only with a radius, so only then does the shader round the corners.
  const float shape[4] = {radius > 0 ? hw : 0, radius > 0 ? hh : 0, radius, 0};
  AppendQuad(corners, uvs, locals, shape, PackColor(tint), Mode::Image);
}

void Renderer::AddGlyphQuad(TextureId atlas, const Rect& r, const Rect& uv, const Color& color) {
  BindTexture(atlas);
  float corners[4][2], uvs[4][2];
  RectCorners(r, corners);
  RectCorners(uv, uvs);
  const float locals[4][2] = {};
  // No early return here: kWhiteTexture draws the quad solid.
  const float shape[4] = {};
  AppendQuad(corners, uvs, locals, shape, PackColor(color), Mode::Text);
}

void Renderer::AddBackdrop(TextureId texture, const Rect& r, const Rect& uv, float time, bool invert,
                           const Color& color) {
  if (texture == kWhiteTexture) return;
  BindTexture(texture);
  float corners[4][2], uvs[4][2];
  RectCorners(r, corners);
  RectCorners(uv, uvs);
  const float locals[4][2] = {};
  // The backdrop mode reads time and the invert flag from the first two shape slots.
  const float shape[4] = {time, invert ? 1.0f : 0.0f, 0, 0};
  AppendQuad(corners, uvs, locals, shape, PackColor(color), Mode::Backdrop);
}

Texture Renderer::CreateTexture(const uint8_t* bgra, int w, int h) {
  if (!backend_ || !bgra || w <= 0 || h <= 0) return {};
  const TextureId id = backend_->CreateTexture(w, h, TextureFormat::Bgra8, bgra);
  // The backend reports failure as kWhiteTexture, which becomes an empty Texture.
  if (id == kWhiteTexture) return {};
  return Texture(backend_, id, w, h);
}
