// Renders the program's two pictures: the backdrop photo (backdrop.jpg, 1672 x 941, ring-shaped
// clusters of light around the four vortex centres the backdrop's effects turn) and the
// application icon (icon.png, 256 x 256). Run once; the outputs are kept in the repository.
//
//   c++ -O2 -std=c++20 -I/usr/include/stb make_resources.cpp -o make_resources && ./make_resources ..
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_PERLIN_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_perlin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Vortex {
  float u, v, radius;
};
constexpr Vortex kVortices[4] = {{0.025f, 0.105f, 0.30f}, {0.905f, 0.150f, 0.28f}, {0.060f, 0.800f, 0.30f},
                                 {0.975f, 0.885f, 0.25f}};

uint32_t Hash(uint32_t n) {
  n = (n ^ 61u) ^ (n >> 16);
  n *= 9u;
  n ^= n >> 4;
  n *= 0x27D4EB2Du;
  n ^= n >> 15;
  return n;
}

float Rand(uint32_t n) { return static_cast<float>(Hash(n) & 0xFFFFFF) / 16777216.0f; }

float Fbm(float x, float y, float z) { return stb_perlin_fbm_noise3(x, y, z, 2.0f, 0.5f, 5); }

struct Rgb {
  float r = 0, g = 0, b = 0;
};

void Add(Rgb& c, Rgb add, float k) {
  c.r += add.r * k;
  c.g += add.g * k;
  c.b += add.b * k;
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

void MakeBackdrop(const std::string& path) {
  const int w = 1672, h = 941;
  const float aspect = 1.777f;
  std::vector<Rgb> img(static_cast<size_t>(w) * h);
  // A deep night-blue field with slow nebula clouds.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float n = Fbm(u * 3.2f * aspect, v * 3.2f, 0.7f) * 0.5f + 0.5f;
      const float m = Fbm(u * 7.0f * aspect + 11, v * 7.0f, 2.1f) * 0.5f + 0.5f;
      Rgb c{0.020f + 0.010f * v, 0.026f + 0.012f * v, 0.060f + 0.030f * (1 - v)};
      Add(c, {0.10f, 0.12f, 0.30f}, std::pow(n, 3.0f) * 0.9f);
      Add(c, {0.20f, 0.10f, 0.30f}, std::pow(m, 4.0f) * 0.5f);
      img[static_cast<size_t>(y) * w + x] = c;
    }
  }
  // Rings of light around each vortex: glowing bands broken by noise, with bright knots on them.
  const Rgb palette[3] = {{0.55f, 0.80f, 1.0f}, {0.75f, 0.60f, 1.0f}, {0.95f, 0.95f, 1.0f}};
  for (int k = 0; k < 4; ++k) {
    const Vortex& vx = kVortices[k];
    const float radii[3] = {0.32f * vx.radius, 0.55f * vx.radius, 0.80f * vx.radius};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const float du = ((x + 0.5f) / w - vx.u) * aspect, dv = (y + 0.5f) / h - vx.v;
        const float r = std::sqrt(du * du + dv * dv);
        if (r > vx.radius * 2.0f) continue;
        const float angle = std::atan2(dv, du);
        Rgb& c = img[static_cast<size_t>(y) * w + x];
        for (int ring = 0; ring < 3; ++ring) {
          const float wobble = Fbm(std::cos(angle) * 2 + k * 5, std::sin(angle) * 2, ring * 3.0f) * 0.012f;
          const float d = (r - radii[ring] - wobble) / (0.006f + 0.004f * ring);
          const float band = std::exp(-d * d);
          const float broken = std::clamp(Fbm(std::cos(angle) * 3.0f + k * 7.0f, std::sin(angle) * 3.0f, ring * 1.7f + r * 20.0f) * 1.4f + 0.55f, 0.0f, 1.0f);
          Add(c, palette[(ring + k) % 3], band * broken * 0.85f);
          Add(c, palette[(ring + k) % 3], std::exp(-d * d / 30.0f) * broken * 0.12f);
        }
        Add(c, {0.25f, 0.30f, 0.60f}, std::exp(-r * r / (vx.radius * vx.radius * 0.08f)) * 0.25f);
      }
    }
    // Knots: small bright stars strung along the rings.
    for (int i = 0; i < 700; ++i) {
      const uint32_t seed = static_cast<uint32_t>(k * 100003 + i * 7);
      const float ring_r = radii[Hash(seed) % 3] + (Rand(seed + 1) - 0.5f) * 0.01f;
      const float a = Rand(seed + 2) * 2 * kPi;
      const float cu = vx.u + std::cos(a) * ring_r / aspect, cv = vx.v + std::sin(a) * ring_r;
      const float size = 1.2f + Rand(seed + 3) * 2.2f;
      const int px = static_cast<int>(cu * w), py = static_cast<int>(cv * h);
      for (int y = py - 8; y <= py + 8; ++y) {
        for (int x = px - 8; x <= px + 8; ++x) {
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const float dd = static_cast<float>((x - px) * (x - px) + (y - py) * (y - py));
          Add(img[static_cast<size_t>(y) * w + x], palette[Hash(seed + 4) % 3], std::exp(-dd / (size * size)) * 0.9f);
        }
      }
    }
  }
  // Faint scattered stars over the whole field.
  for (int i = 0; i < 1400; ++i) {
    const int x = static_cast<int>(Rand(i * 3 + 900001) * w), y = static_cast<int>(Rand(i * 3 + 900002) * h);
    Add(img[static_cast<size_t>(y) * w + x], {0.8f, 0.85f, 1.0f}, 0.2f + Rand(i * 3 + 900003) * 0.5f);
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < img.size(); ++i) {
    // A soft shoulder keeps the brightest knots from clipping flat.
    auto tone = [](float v) { return 1.0f - std::exp(-v * 1.6f); };
    rgb[i * 3] = ToByte(tone(img[i].r));
    rgb[i * 3 + 1] = ToByte(tone(img[i].g));
    rgb[i * 3 + 2] = ToByte(tone(img[i].b));
  }
  stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 90);
}

// Signed distance from p to the segment a-b.
float Segment(float px, float py, float ax, float ay, float bx, float by) {
  const float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
  const float t = std::clamp((pax * bax + pay * bay) / (bax * bax + bay * bay), 0.0f, 1.0f);
  const float dx = pax - bax * t, dy = pay - bay * t;
  return std::sqrt(dx * dx + dy * dy);
}

void MakeIcon(const std::string& path) {
  const int s = 256;
  std::vector<uint8_t> rgba(static_cast<size_t>(s) * s * 4);
  for (int y = 0; y < s; ++y) {
    for (int x = 0; x < s; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Rounded square, violet at the top left to blue at the bottom right.
      const float half = 116, radius = 52, cx = 128, cy = 128;
      const float qx = std::fabs(px - cx) - half + radius, qy = std::fabs(py - cy) - half + radius;
      const float box = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f)) +
                        std::min(std::max(qx, qy), 0.0f) - radius;
      const float cover = std::clamp(0.5f - box, 0.0f, 1.0f);
      const float t = (px + py) / (2.0f * s);
      float r = 0.45f + (0.16f - 0.45f) * t, g = 0.30f + (0.45f - 0.30f) * t, b = 0.95f + (1.0f - 0.95f) * t;
      // A white "V" of two strokes with a ring at its foot: the keyhole of a lock.
      const float v = std::min(Segment(px, py, 78, 74, 128, 184), Segment(px, py, 178, 74, 128, 184)) - 15;
      const float ring = std::fabs(std::sqrt((px - 128) * (px - 128) + (py - 184) * (py - 184)) - 4) - 0;
      const float mark = std::clamp(0.5f - std::min(v, ring), 0.0f, 1.0f);
      r += (1 - r) * mark;
      g += (1 - g) * mark;
      b += (1 - b) * mark;
      uint8_t* o = &rgba[(static_cast<size_t>(y) * s + x) * 4];
      o[0] = ToByte(r);
      o[1] = ToByte(g);
      o[2] = ToByte(b);
      o[3] = ToByte(cover);
    }
  }
  stbi_write_png(path.c_str(), s, s, 4, rgba.data(), s * 4);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  MakeBackdrop(folder + "/backdrop.jpg");
  MakeIcon(folder + "/icon.png");
  return 0;
}
