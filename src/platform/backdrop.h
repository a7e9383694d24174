// The animated backdrop behind the sign-in and lock screens and, fainter, the home and dashboard
// screens: the embedded photo cover-fitted to the viewport with a slow zoom and pan, turned and
// lit by the shader's Backdrop mode, with particles springing from its bright points and comets
// circling its four ring centres. Everything moves only while the desktop's animations are on;
// without the photo a plain grid is drawn.
//
// The toolkit hands in what it knows of the frame (BackdropScene) and asks for another frame when
// Draw returns true.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/texture.h"

class Renderer;

struct BackdropScene {
  Renderer* renderer = nullptr;
  const ui::InputState* input = nullptr;
  Vec2 viewport;                        // the toolkit's drawing area in DIPs
  Color background;                     // the theme's background (a light one inverts the photo)
  Color border;                         // the theme's border (the grid)
  bool widget_hot_last_frame = false;   // a click on a widget makes no shockwave
};

// What the particle, comet and displacement steps share within one draw.
struct BackdropFrame {
  double time = 0;
  float uv_left = 0, uv_top = 0, uv_w = 1, uv_h = 1;  // the photo's visible part
  float view_w = 0, view_h = 0;
  Color particle_color;
  float alpha_scale = 0;
  float size_scale = 1;
  float pointer_x = 0, pointer_y = 0, pointer_strength = 0;
  float click_x = 0, click_y = 0, click_age = -1;
};

// The one random source: Thomas Wang's integer hash, low 24 bits over 2^24, in [0, 1).
float BackdropHash01(uint32_t n);

// Bright points of the photo as uv, at most 6000, the same for the same photo.
std::vector<Vec2> SampleBrightPoints(const Image& photo);

// Where the shader's vortex twist moves a photo point at time t (so particles stay on the rings).
Vec2 WarpBackdropPoint(Vec2 uv, double t);

// Pushes a position (DIPs) away from the pointer and the click's shockwave.
Vec2 DisplaceParticle(const BackdropFrame& frame, Vec2 position);

// A photo and its bright points, ready to upload.
struct DecodedPhoto {
  Image image;
  std::vector<Vec2> points;
};

// Decodes a photo and samples its bright points on a thread of its own, so that start-up does not
// wait for them. Take waits for the result, once; the destructor joins a decode nobody took.
class PhotoDecode {
 public:
  explicit PhotoDecode(std::function<Image()> decode);
  PhotoDecode(const PhotoDecode&) = delete;
  PhotoDecode& operator=(const PhotoDecode&) = delete;
  ~PhotoDecode() = default;  // the future of std::async joins its thread

  // The decoded photo; empty after the first call.
  DecodedPhoto Take();

 private:
  std::future<DecodedPhoto> result_;
};

// Starts decoding the embedded photo for the program's backdrop, which takes it at its first draw.
// Only the first call starts anything: the program's backdrop loads its photo once.
void PrefetchBackdropPhoto();

class Backdrop {
 public:
  // Uses the given photo instead of the embedded one (tests); an empty image gives the grid.
  void UsePhoto(Renderer* renderer, const Image& photo);
  void UsePhoto(Renderer* renderer, DecodedPhoto photo);

  // Draws into the renderer's current layer; true when it wants the next frame at once.
  bool Draw(const BackdropScene& scene, double now, float strength);

  // State the tests read.
  const std::vector<Vec2>& Points() const { return points_; }
  float PointerStrength() const { return pointer_strength_; }

 private:
  void Load(Renderer* renderer);
  // Makes the photo's texture and forgets the old points; false when there is no photo to draw.
  bool Upload(Renderer* renderer, const Image& photo);
  void DrawParticles(Renderer& r, const BackdropFrame& frame) const;
  void DrawComets(Renderer& r, const BackdropFrame& frame) const;

  bool loaded_ = false;
  Texture texture_;
  int photo_w_ = 0, photo_h_ = 0;
  std::vector<Vec2> points_;
  bool animations_ = true;
  double intro_start_ = -1;
  double last_time_ = 0;
  Vec2 last_pointer_{-1, -1};
  double last_move_ = -100;
  double click_time_ = -100;
  Vec2 click_pos_{0, 0};
  float pointer_strength_ = 0;
};

// The program's backdrop (its photo and state live for the whole run).
bool DrawBackdrop(const BackdropScene& scene, double now, float strength);
