// The process-wide cache of images named by URL: avatars and application icons sent by the
// service, and data: URLs. Each URL is fetched and decoded once, when it is first asked for; its
// frames stay GPU textures for the program's lifetime. Entries are never removed or retried, so
// a URL that failed is never fetched again.
//
// UI thread only. Downloads run on the HTTP workers; their completions (and so all decoding and
// texture creation) run on the UI thread when the HTTP client dispatches them. The program attaches
// its API client and renderer at start-up; the toolkit's remote-image widget (ui::DrawRemoteImage)
// draws entries through PickFrame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/texture.h"

class Api;
class Renderer;

struct RemoteImage {
  enum class State { Loading, Ready, Failed };

  State state = State::Loading;
  std::vector<Texture> frames;  // one texture per frame
  std::vector<int> delays_ms;   // display time of each frame
  int total_ms = 0;             // sum of delays_ms
  int width = 0, height = 0;    // frame size in pixels
  double first_shown = -1.0;    // UI time at which it was first drawn Ready; -1 until then
};

class ImageCache {
 public:
  // Downloads go through the API client (plain GET, no session token; a URL without "://" is a
  // path below the server's base URL) and textures are made by the renderer. on_ready runs after
  // an entry became Ready or Failed from decoding (default: wake the loop for a frame).
  void Attach(Api* api, Renderer* renderer, std::function<void()> on_ready = {});

  // The URL's entry, never null, valid for the program's lifetime. The first request of a URL
  // starts loading it: a data: URL decodes at once, any other URL is downloaded (Failed at once
  // when no API client is attached).
  RemoteImage* Get(const std::string& url);

  // Decodes the bytes into the URL's entry and makes it Ready (at least one texture) or Failed.
  // Animations keep at most 128 pixels on their larger side and 120 frames, still images 256.
  void DecodeIntoEntry(const std::string& url, const uint8_t* data, size_t size);

  size_t Size() const { return entries_.size(); }
  // Drops every entry and releases its textures, while the renderer that made them still exists.
  void Clear() { entries_.clear(); }

 private:
  void StartDownload(const std::string& url);

  Api* api_ = nullptr;
  Renderer* renderer_ = nullptr;
  std::function<void()> on_ready_;
  std::map<std::string, RemoteImage, std::less<>> entries_;
};

// The program's cache, created on first use.
ImageCache& GetImageCache();

// The bytes of the base64 text after a data URL's comma. Both alphabets are accepted ("+" or "-"
// for 62, "/" or "_" for 63); every other character (padding, white space) is skipped and bits
// left over at the end are dropped. Never fails: bad input only gives bytes the decoder rejects.
std::vector<uint8_t> DataUrlBase64Decode(std::string_view text);

// What a remote image shows at a moment: the texture of the current frame, the centre square of
// it in texture coordinates, and how many seconds remain until the next frame (-1 for a still).
struct RemoteImageFrame {
  TextureId texture = kWhiteTexture;
  Rect uv = {0, 0, 1, 1};
  double next_change = -1.0;
};
RemoteImageFrame PickFrame(const RemoteImage& image, double now);
