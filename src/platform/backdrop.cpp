// Sections: [RANDOM] hash; [PHOTO] loading and bright points; [MOTION] warp and displacement;
// [DRAW] the per-frame draw; [PARTICLES] particles and comets.
#include "platform/backdrop.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/animation_setting.h"
#include "platform/renderer.h"
#include "platform/resources.h"

namespace {

// Widens horizontal uv distances so that vortex rings come out round on a wide view; offsets are
// divided by it again to get back to uv.
constexpr float kPi = 3.14159265358979f;
constexpr float kAspect = 1.777f;
// Cap on sampled bright points; kParticles is how many particles each animated frame draws.
constexpr int kMaxPoints = 6000;
constexpr int kParticles = 760;
// Seconds of the fade-in that follows the first textured draw; kClickLife is the lifetime in
// seconds of a click's shockwave.
constexpr double kIntroSeconds = 1.8;
constexpr double kClickLife = 1.8;

// A ring centre in photo uv, its reach in aspect-corrected units, and its turning sense (+1 or
// -1).
struct Vortex {
  float u, v, radius, direction;
};
// Identical to the shader's table.
constexpr Vortex kVortices[4] = {
    {0.025f, 0.105f, 0.30f, 1.0f}, {0.905f, 0.150f, 0.28f, -1.0f}, {0.060f, 0.800f, 0.30f, -1.0f}, {0.975f, 0.885f, 0.25f, 1.0f}};

// Hermite ramp that is 0 at or below e0 and 1 at or above e1; x halfway between them gives 0.5.
float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Maps photo uv through the visible rectangle to DIPs: with uv_left 0.1, uv_w 0.8 and view_w 800,
// u 0.5 lands at 0.4 / 0.8 * 800 = 400.
Vec2 ToDips(const BackdropFrame& f, Vec2 uv) {
  return {(uv.x - f.uv_left) / f.uv_w * f.view_w, (uv.y - f.uv_top) / f.uv_h * f.view_h};
}

// A faint halo at 2.4 times the radius with 22% of the alpha is drawn under a solid core;
// near-invisible particles are skipped.
void DrawParticle(Renderer& r, Vec2 position, float radius, const Color& color, float alpha) {
  if (alpha <= 0.01f) return;
  r.FillCircle(position, 2.4f * radius, {color.r, color.g, color.b, alpha * 0.22f * color.a});
  r.FillCircle(position, radius, {color.r, color.g, color.b, alpha * color.a});
}

}  // namespace

// [RANDOM]

float BackdropHash01(uint32_t n) {
  n = (n ^ 61u) ^ (n >> 16);
  n *= 9u;
  n ^= n >> 4;
  n *= 0x27D4EB2Du;
  n ^= n >> 15;
  // Keeps the low 24 bits so that the division by 2^24 is exact in float and the result stays
  // below 1.
  return static_cast<float>(n & 0xFFFFFFu) / 16777216.0f;
}

// [PHOTO]

std::vector<Vec2> SampleBrightPoints(const Image& photo) {
  std::vector<Vec2> points;
  if (photo.empty()) return points;
  const int w = photo.width, h = photo.height;
  uint32_t kept = 0;
  // Starting at 1 and stepping by 2 skips the border rows and columns and looks at every other
  // pixel.
  for (int i = 1; i < h - 1; i += 2) {
    for (int j = 1; j < w - 1; j += 2) {
      const uint8_t* p = &photo.pixels[(static_cast<size_t>(i) * w + j) * 4];
      // Weights p[2] as red and p[0] as blue, so pixels are read as four bytes with blue first; a
      // result below 0.42 is not bright.
      const float luminance = (0.3f * p[2] + 0.59f * p[1] + 0.11f * p[0]) / 255.0f;
      if (luminance < 0.42f) continue;
      const Vec2 uv{(j + 0.5f) / w, (i + 0.5f) / h};
      if (points.size() < kMaxPoints) {
        points.push_back(uv);
      } else {
        // Once the vector is full, bright point number n1 overwrites slot hash * n1 only when that
        // slot is under the cap. The 12000th point is kept when its hash is below 0.5. The fixed
        // hash keeps the selection the same for the same photo.
        const uint32_t n1 = kept + 1;
        const auto k = static_cast<uint64_t>(BackdropHash01(n1 * 0x9E3779B1u) * static_cast<float>(n1));
        if (k < kMaxPoints) points[k] = uv;
      }
      ++kept;
    }
  }
  return points;
}

PhotoDecode::PhotoDecode(std::function<Image()> decode)
    : result_(std::async(std::launch::async, [decode = std::move(decode)] {
        DecodedPhoto photo;
        photo.image = decode();
        photo.points = SampleBrightPoints(photo.image);
        return photo;
      })) {}

// get leaves the future invalid, so every later Take returns an empty DecodedPhoto.
DecodedPhoto PhotoDecode::Take() { return result_.valid() ? result_.get() : DecodedPhoto{}; }

namespace {

// The embedded photo on its way, from PrefetchBackdropPhoto until the program's backdrop takes it;
// a decode still running at exit is joined by the static's destructor.
std::optional<PhotoDecode>& PrefetchedPhoto() {
  static std::optional<PhotoDecode> photo;
  return photo;
}

Image DecodeEmbeddedPhoto() { return LoadResourceImage(platform::kBackdropResource); }

}  // namespace

void PrefetchBackdropPhoto() {
  static bool started = false;
  if (started) return;
  // Only the first call emplaces the decode; later calls return at once.
  started = true;
  PrefetchedPhoto().emplace(DecodeEmbeddedPhoto);
}

void Backdrop::UsePhoto(Renderer* renderer, const Image& photo) {
  if (Upload(renderer, photo)) points_ = SampleBrightPoints(photo);
}

void Backdrop::UsePhoto(Renderer* renderer, DecodedPhoto photo) {
  if (Upload(renderer, photo.image)) points_ = std::move(photo.points);
}

bool Backdrop::Upload(Renderer* renderer, const Image& photo) {
  // loaded_ is set before anything can fail, so Draw does not retry Load on every frame after a
  // failed upload.
  loaded_ = true;
  animations_ = platform::AnimationsEnabled();
  // Old texture, points and size are dropped first, so a failed upload leaves the grid state.
  texture_.Reset();
  points_.clear();
  photo_w_ = photo_h_ = 0;
  if (photo.empty() || !renderer) return false;
  texture_ = renderer->CreateTexture(photo.pixels.data(), photo.width, photo.height);
  if (!texture_) return false;
  photo_w_ = photo.width;
  photo_h_ = photo.height;
  return true;
}

void Backdrop::Load(Renderer* renderer) {
  std::optional<PhotoDecode>& prefetched = PrefetchedPhoto();
  if (!prefetched) {
    UsePhoto(renderer, DecodeEmbeddedPhoto());
    return;
  }
  // Take blocks until the prefetch thread finishes. Resetting frees the holder, so any later Load
  // decodes synchronously.
  DecodedPhoto photo = prefetched->Take();
  prefetched.reset();
  UsePhoto(renderer, std::move(photo));
}

// [MOTION]

Vec2 WarpBackdropPoint(Vec2 p, double t) {
  // Sums an offset from each vortex and returns p minus it. Each vortex rotates the point about
  // its centre and adds a radial ripple. Both fall off as (1 - SmoothStep)^2: full at the centre,
  // zero at the vortex radius. The rotation angle is at most 0.6 radians.
  float ox = 0, oy = 0;
  for (int k = 0; k < 4; ++k) {
    const Vortex& v = kVortices[k];
    const float dx = (p.x - v.u) * kAspect, dy = p.y - v.v;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float fall = 1 - SmoothStep(0, v.radius, r);
    const float f = fall * fall;
    const float angle = v.direction * 0.6f * f * static_cast<float>(std::sin(0.42 * t + 1.7 * k));
    float rx = dx * std::cos(angle) - dy * std::sin(angle);
    float ry = dx * std::sin(angle) + dy * std::cos(angle);
    // The ripple needs a direction, so a point at the centre itself gets none, which also avoids
    // dividing by zero.
    if (r > 1e-4f) {
      const float ripple = 0.0035f * f * static_cast<float>(std::sin(90.0 * r - 1.6 * t + k));
      rx += dx / r * ripple;
      ry += dy / r * ripple;
    }
    ox += (rx - dx) / kAspect;
    oy += ry - dy;
  }
  return {p.x - ox, p.y - oy};
}

Vec2 DisplaceParticle(const BackdropFrame& f, Vec2 q) {
  // Within 90 DIPs the pointer pushes outward, falling off quadratically: at 45 DIPs and full
  // strength the push is 0.25 * 22 = 5.5 DIPs.
  if (f.pointer_strength > 0.01f) {
    const float dx = q.x - f.pointer_x, dy = q.y - f.pointer_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0.1f && d < 90.0f) {
      const float push = (1 - d / 90.0f) * (1 - d / 90.0f) * 22.0f * f.pointer_strength;
      q.x += dx / d * push;
      q.y += dy / d * push;
    }
  }
  if (f.click_age >= 0 && f.click_age < kClickLife) {
    const float dx = q.x - f.click_x, dy = q.y - f.click_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0.1f) {
      // The ring grows by 0.55 photo heights a second, converted to DIPs. The push is a Gaussian
      // around the ring, with 2σ² = 2025 (σ about 32 DIPs), and fades linearly to nothing over
      // kClickLife.
      const float ring = f.click_age * 0.55f * f.view_h / f.uv_h;
      const float l = d - ring;
      const float push = std::exp(-l * l / 2025.0f) * 26.0f * (1 - f.click_age / static_cast<float>(kClickLife));
      q.x += dx / d * push;
      q.y += dy / d * push;
    }
  }
  return q;
}

// [DRAW]

bool Backdrop::Draw(const BackdropScene& scene, double now, float strength) {
  // Without a renderer nothing is drawn and no further frame is asked for.
  if (!scene.renderer) return false;
  Renderer& r = *scene.renderer;
  if (!loaded_) Load(&r);
  const float view_w = scene.viewport.x, view_h = scene.viewport.y;

  // Without a texture a grid is drawn at every 48 DIPs in the border colour at 35% alpha, and
  // false stops timed redraws.
  if (!texture_) {
    const Color line{scene.border.r, scene.border.g, scene.border.b, scene.border.a * 0.35f};
    for (float x = 0; x < view_w; x += 48) r.FillRoundRect({x, 0, 1, view_h}, line, 0);
    for (float y = 0; y < view_h; y += 48) r.FillRoundRect({0, y, view_w, 1}, line, 0);
    return false;
  }

  // Time is frozen at 0 when animations are off, so shader and motion stay still.
  const double t = animations_ ? now : 0.0;
  if (intro_start_ < 0) intro_start_ = now;
  // dt is capped at 0.1 s, so after a pause the pointer strength does not jump.
  const float dt = static_cast<float>(std::clamp(now - last_time_, 0.0, 0.1));
  last_time_ = now;

  // Cover fit, slow zoom and pan.
  const float view_aspect = view_w / std::max(view_h, 1.0f);
  const float photo_aspect = static_cast<float>(photo_w_) / static_cast<float>(photo_h_);
  float uv_w = 1, uv_h = 1;
  // Cover fit. A 1600x900 view (1.78) over a 1.5 photo is wider, so uv_h = 1.5 / 1.78 ≈ 0.84 and
  // uv_w = 1; the 1.06 zoom then makes them about 0.80 and 0.94.
  if (view_aspect > photo_aspect) {
    uv_h = photo_aspect / view_aspect;
  } else {
    uv_w = view_aspect / photo_aspect;
  }
  const float zoom = 1.06f + (animations_ ? 0.025f * static_cast<float>(std::sin(2 * kPi * t / 40)) : 0.0f);
  uv_w /= zoom;
  uv_h /= zoom;
  // k slides the window right as the view grows narrower than the photo. At equal aspects k is 0
  // and the window is centred. On a square view k is 1, showing the right edge with a 0.012
  // margin.
  const float k = std::clamp((photo_aspect - view_aspect) / std::max(photo_aspect - 1.0f, 0.01f), 0.0f, 1.0f);
  float cx = 0.5f + k * (0.5f - uv_w / 2 - 0.012f);
  float cy = 0.5f;
  if (animations_) {
    cx += 0.008f * static_cast<float>(std::sin(2 * kPi * t / 55));
    cy += 0.006f * static_cast<float>(std::cos(2 * kPi * t / 47));
  }
  // The clamps keep the visible window inside the photo's 0 to 1 range.
  const float uv_left = std::clamp(cx, uv_w / 2, 1 - uv_w / 2) - uv_w / 2;
  const float uv_top = std::clamp(cy, uv_h / 2, 1 - uv_h / 2) - uv_h / 2;

  // Pointer and click.
  const float px = scene.input ? scene.input->mouse_x : ui::InputState::kNoPointer;
  const float py = scene.input ? scene.input->mouse_y : ui::InputState::kNoPointer;
  const bool inside = px >= 0 && py >= 0 && px < view_w && py < view_h;
  // last_move_ changes only on moves of more than half a DIP inside the view.
  if (inside && (std::fabs(px - last_pointer_.x) > 0.5f || std::fabs(py - last_pointer_.y) > 0.5f)) last_move_ = now;
  last_pointer_ = {px, py};
  // Strength targets 1 for 1.2 s after the last move. It eases there at rate 5 per second and
  // falls back at 1.5; at dt 0.016 a rising step covers 1 - e^-0.08 ≈ 8% of the gap.
  const float target = animations_ && inside && now - last_move_ < 1.2 ? 1.0f : 0.0f;
  const float rate = target > pointer_strength_ ? 5.0f : 1.5f;
  pointer_strength_ += (1 - std::exp(-dt * rate)) * (target - pointer_strength_);
  const bool pressed = scene.input && scene.input->mouse_pressed[0];
  // Any press while animations are on, the pointer is inside and no widget was hot last frame
  // restarts the shockwave.
  if (animations_ && pressed && !scene.widget_hot_last_frame && inside) {
    click_time_ = now;
    click_pos_ = {px, py};
  }
  float click_age = static_cast<float>(now - click_time_);
  // -1 marks no live shockwave, both for the shader and for DisplaceParticle's click_age >= 0
  // test.
  if (click_age > kClickLife) click_age = -1;

  const float e = animations_ ? static_cast<float>(std::clamp((now - intro_start_) / kIntroSeconds, 0.0, 1.0)) : 1.0f;
  // Cubic ease-out of the intro: e = 0.5 gives 1 - 0.125 = 0.875.
  const float progress = 1 - (1 - e) * (1 - e) * (1 - e);

  Renderer::BackdropParams& bd = r.Backdrop();
  bd.mouse[0] = px / view_w * uv_w + uv_left;
  bd.mouse[1] = py / view_h * uv_h + uv_top;
  bd.mouse[2] = pointer_strength_;
  bd.click[0] = click_pos_.x / view_w * uv_w + uv_left;
  bd.click[1] = click_pos_.y / view_h * uv_h + uv_top;
  bd.click[2] = click_age;
  bd.params[0] = progress;
  // The shader's strength is boosted by 1.4 and capped: strength 0.5 gives 0.7.
  bd.params[1] = std::clamp(1.4f * strength, 0.0f, 1.0f);

  const Color& bg = scene.background;
  // Background channels summing above 1.5 count as light. Light themes then fade the photo through
  // alpha, dark ones by darkening its colour.
  const bool light = bg.r + bg.g + bg.b > 1.5f;
  const Color tint = light ? Color{1, 1, 1, strength} : Color{strength, strength, strength, 1};
  r.AddBackdrop(texture_.id(), {0, 0, view_w, view_h}, {uv_left, uv_top, uv_w, uv_h}, static_cast<float>(t), light,
                tint);
  if (!animations_) return false;

  BackdropFrame frame;
  frame.time = t;
  frame.uv_left = uv_left;
  frame.uv_top = uv_top;
  frame.uv_w = uv_w;
  frame.uv_h = uv_h;
  frame.view_w = view_w;
  frame.view_h = view_h;
  frame.particle_color = light ? Color{0.15f, 0.15f, 0.17f, 1} : Color{0.92f, 0.94f, 1.0f, 1};
  frame.alpha_scale = strength * progress * (light ? 0.7f : 1.0f);
  // Particle size follows view height: 410 DIPs gives 0.8, and 1640 gives 2 before the cap of 1.6.
  frame.size_scale = std::clamp(view_h / 820.0f, 0.8f, 1.6f);
  frame.pointer_x = px;
  frame.pointer_y = py;
  frame.pointer_strength = pointer_strength_;
  frame.click_x = click_pos_.x;
  frame.click_y = click_pos_.y;
  frame.click_age = click_age;
  // Particles need bright points; comets do not.
  if (!points_.empty()) DrawParticles(r, frame);
  DrawComets(r, frame);
  return true;
}

// [PARTICLES]

void Backdrop::DrawParticles(Renderer& r, const BackdropFrame& f) const {
  // Particles cycle through three kinds by i % 3, each faster, more opaque and larger than the
  // last.
  static constexpr float kSpeed[3] = {7, 13, 22};
  static constexpr float kAlpha[3] = {0.75f, 0.95f, 1.0f};
  static constexpr float kSize[3] = {0.55f, 0.7f, 0.9f};
  const double t = f.time;
  const auto count = static_cast<uint32_t>(points_.size());
  for (int i = 0; i < kParticles; ++i) {
    // Seeds are spaced 16 apart, so each particle's seeds b + 7 to b + 13 never meet another's.
    const uint32_t b = 16u * static_cast<uint32_t>(i);
    const int type = i % 3;
    // Lifetime runs from 2.6 to 5.8 s. c adds a per-particle phase; its integer part m counts
    // respawns and reseeds the source point and angle, and its fraction is the life.
    const double lifetime = BackdropHash01(b + 7) * 3.2 + 2.6;
    const double c = BackdropHash01(b + 8) + t / lifetime;
    const double cycle = std::floor(c);
    const auto m = static_cast<uint32_t>(static_cast<int64_t>(cycle));
    const float life = static_cast<float>(c - cycle);
    const float age = life * static_cast<float>(lifetime);

    // The modulo keeps the index in range even if hash * count rounds up to count.
    const Vec2 p = points_[static_cast<uint32_t>(BackdropHash01(977u * m + 31u * (b + 7)) * count) % count];
    int nearest = 0;
    float best = 1e30f;
    // The particle flies outward from the nearest vortex by aspect-corrected distance, with up to
    // ±0.7 radians of jitter.
    for (int k = 0; k < 4; ++k) {
      const float dx = (p.x - kVortices[k].u) * kAspect, dy = p.y - kVortices[k].v;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        nearest = k;
      }
    }
    const Vortex& v = kVortices[nearest];
    const float theta = std::atan2(p.y - v.v, (p.x - v.u) * kAspect) + (BackdropHash01(b + 7 + 13u * m) - 0.5f) * 1.4f;
    // Travel slows towards the end of life; the kind's speed is in DIPs per second, scaled by
    // size.
    const float travel = (1 - 0.35f * life) * (BackdropHash01(b + 10) * 0.8f + 0.6f) * kSpeed[type] * f.size_scale * age;
    const float wobble = std::sin((BackdropHash01(b + 11) + 1.5f) * age + static_cast<float>(i)) * 3 * f.size_scale;

    // The anchor follows the warp, so a particle starts where the twisted photo shows its point.
    const Vec2 anchor = ToDips(f, WarpBackdropPoint(p, t));
    const float ct = std::cos(theta), st = std::sin(theta);
    Vec2 pos{anchor.x + travel * ct - wobble * st, anchor.y + travel * st + wobble * ct};
    pos = DisplaceParticle(f, pos);
    // Particles more than 6 DIPs off screen are skipped.
    if (pos.x < -6 || pos.y < -6 || pos.x > f.view_w + 6 || pos.y > f.view_h + 6) continue;

    const float twinkle = 0.7f + 0.3f * static_cast<float>(std::sin((BackdropHash01(b + 12) * 3 + 2) * t + i));
    // Alpha ramps in over the first 10% of life and fades as (1 - life)^1.1.
    const float alpha = std::min(life / 0.1f, 1.0f) * std::pow(1 - life, 1.1f) * f.alpha_scale * twinkle * kAlpha[type];
    const float radius = (BackdropHash01(b + 13) * 0.4f + 0.85f) * kSize[type] * f.size_scale;
    DrawParticle(r, pos, radius, f.particle_color, alpha);
  }
}

void Backdrop::DrawComets(Renderer& r, const BackdropFrame& f) const {
  const double t = f.time;
  for (uint32_t j = 0; j < 4; ++j) {
    // Comet seeds sit above 50000, clear of the particle seeds, which stay below 12200.
    const uint32_t s = 9 * j;
    // The period is 7 to 12 s, and a comet shows only during the first 1.7 s of each.
    const double period = BackdropHash01(s + 50000) * 5 + 7;
    const double g = BackdropHash01(s + 50001) + t / period;
    const double cycle = std::floor(g);
    const auto m = static_cast<uint32_t>(static_cast<int64_t>(cycle));
    const float a = static_cast<float>((g - cycle) * period);
    if (a > 1.7f) continue;
    // Each cycle picks a vortex, an orbit at 0.3 to 0.8 of its radius and a start angle; the speed
    // per comet is fixed and turns with the vortex.
    const Vortex& v = kVortices[static_cast<uint32_t>(BackdropHash01(7 * m + 50000 + s) * 4) % 4];
    const float orbit = (BackdropHash01(11 * m + 50002 + s) * 0.5f + 0.3f) * v.radius;
    const float speed = (BackdropHash01(s + 50004) * 1.2f + 2.2f) * v.direction;
    const float start = BackdropHash01(5 * m + 50003 + s) * 2 * kPi;
    // Brightness rises and falls as a half sine over the 1.7 s pass.
    const float brightness = std::sin(a / 1.7f * kPi);
    // The tail is 26 dots spaced 0.018 s back along the orbit, drawn oldest first so the head is
    // on top. q shrinks and fades the older dots.
    for (int n = 25; n >= 0; --n) {
      const float an = a - 0.018f * static_cast<float>(n);
      if (an < 0) continue;
      const float phi = an * speed + start;
      const Vec2 uv{std::cos(phi) * orbit / kAspect + v.u, std::sin(phi) * orbit + v.v};
      const Vec2 pos = DisplaceParticle(f, ToDips(f, WarpBackdropPoint(uv, t)));
      const float q = 1 - static_cast<float>(n) / 26.0f;
      DrawParticle(r, pos, (0.55f * q + 0.35f) * f.size_scale, f.particle_color, brightness * f.alpha_scale * q * q);
    }
  }
}

bool DrawBackdrop(const BackdropScene& scene, double now, float strength) {
  // Never deleted, so no destructor releases its texture at exit.
  static auto* backdrop = new Backdrop;  // its texture may outlive the graphics; see the window
  return backdrop->Draw(scene, now, strength);
}
