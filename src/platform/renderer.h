// The 2D batch renderer on which everything visible is drawn.
//
// Callers add primitives in DIPs during a frame; each becomes one quad of 48-byte vertices whose
// fragment shader draws the exact shape (rounded rectangles, rings, capsules by signed distance,
// anti-aliased over one pixel). Sixteen layers let popups and modals be drawn later yet appear on
// top; each layer has its own clip stack, while the opacity stack is shared by all layers.
//
// Call flow per frame: BeginFrame -> SetLayer / PushClip / PushAlpha / Add... -> EndFrame, which
// hands the finished layers to the backend (the GL one in the program, none or a headless one in
// tests). Batching is plain C++: tests read the layers as the record of what was drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/texture.h"

class Renderer;

// What the GPU side must do: own textures and draw finished frames.
class RenderBackend : public TextureDevice {
 public:
  // Uploads and draws one frame. Called only for frames that hold indices.
  virtual void DrawFrame(const Renderer& frame) = 0;
};

// Colour to the vertex format: channels clamped to 0..1, x 255 + 0.5, red in the lowest byte.
uint32_t PackColor(const Color& color);

class Renderer {
 public:
  static constexpr int kLayerCount = 16;

  enum class Mode : int { Solid = 0, Text = 1, Image = 2, Backdrop = 3 };

  struct Vertex {
    float pos[2];    // DIPs, toolkit coordinates (y from the bottom of the caption strip)
    float uv[2];
    float local[2];  // offset from the shape's centre in DIPs
    float shape[4];  // Solid/Image: half width, half height, radius, border; Backdrop: time, invert
    uint32_t color;  // PackColor
    float mode;      // Mode
  };
  static_assert(sizeof(Vertex) == 48, "the shader's vertex layout is 48 bytes");

  // One run of indices drawn with one texture and one scissor (pixels, right and bottom exclusive).
  struct DrawCmd {
    TextureId texture = kWhiteTexture;
    int scissor_left = 0, scissor_top = 0, scissor_right = 0, scissor_bottom = 0;
    uint32_t first_index = 0;  // within its layer
    uint32_t index_count = 0;
  };

  struct Layer {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // relative to the layer's first vertex
    std::vector<DrawCmd> commands;
    std::vector<Rect> clip_stack;
  };

  // The backdrop shader's parameters (uv x, uv y, strength or age, reserved), kept across frames.
  struct BackdropParams {
    float mouse[4] = {0, 0, 0, 0};
    float click[4] = {0, 0, -1, 0};
    float params[4] = {1, 1, 0, 0};  // intro progress, effect strength
  };

  // The clip of a layer without clips: no limit in practice.
  static constexpr Rect kNoClip = {-100000.0f, -100000.0f, 2e9f, 2e9f};

  // Attaches the GPU side; without one frames are batched and then dropped.
  void Init(RenderBackend* backend);
  void Shutdown();

  void BeginFrame(int width_px, int height_px, float scale, float origin_y);
  // Hands the frame to the backend, unless it holds no geometry at all.
  void EndFrame();

  void SetLayer(int layer);
  int GetLayer() const { return current_layer_; }
  void PushClip(const Rect& rect);
  void PopClip();
  Rect CurrentClip() const;
  void PushAlpha(float alpha);
  void PopAlpha();

  void AddRoundRect(const Rect& rect, const Color& color, float radius, float border);
  void FillRoundRect(const Rect& rect, const Color& color, float radius);
  void StrokeRoundRect(const Rect& rect, const Color& color, float radius, float width);
  void FillCircle(Vec2 centre, float r, const Color& color);
  void StrokeCircle(Vec2 centre, float r, const Color& color, float width);
  void AddLine(Vec2 a, Vec2 b, const Color& color, float width);
  // uv is (u, v, du, dv): the top-left corner samples (u, v), the bottom-right (u + du, v + dv).
  // Textures hold premultiplied pixels; the tint is a straight colour.
  void AddImage(TextureId texture, const Rect& rect, const Color& tint, float radius, const Rect& uv);
  // A glyph from an R8 coverage atlas; kWhiteTexture draws a solid quad.
  void AddGlyphQuad(TextureId atlas, const Rect& rect, const Rect& uv, const Color& color);
  void AddBackdrop(TextureId texture, const Rect& rect, const Rect& uv, float time, bool invert,
                   const Color& color);
  void AddVertices(const Vertex* vertices, int count, const uint32_t* indices, int index_count);

  // An image texture from premultiplied B, G, R, A bytes; empty without a backend or on failure.
  Texture CreateTexture(const uint8_t* bgra, int w, int h);

  BackdropParams& Backdrop() { return backdrop_; }
  const BackdropParams& Backdrop() const { return backdrop_; }

  // The frame as batched, for the backend and for tests.
  const Layer& GetLayerData(int layer) const { return layers_[layer]; }
  int WidthPx() const { return width_px_; }
  int HeightPx() const { return height_px_; }
  float Scale() const { return scale_; }
  float OriginY() const { return origin_y_; }
  float Opacity() const { return opacity_; }

 private:
  void OpenCommand();
  void BindTexture(TextureId texture);
  // Appends n vertices to the current layer and returns them for filling in.
  Vertex* AppendVertices(int n);
  void AppendQuad(const float corners[4][2], const float uvs[4][2], const float locals[4][2],
                  const float shape[4], uint32_t color, Mode mode);

  RenderBackend* backend_ = nullptr;
  Layer layers_[kLayerCount];
  int current_layer_ = 0;
  float opacity_ = 1.0f;
  std::vector<float> opacity_stack_;
  BackdropParams backdrop_;
  int width_px_ = 0, height_px_ = 0;
  float scale_ = 1.0f;
  float origin_y_ = 0.0f;
};
