// The process-wide cache of images named by URL: avatars and application icons sent by the
// service, and data: URLs. Each URL is fetched and decoded once, when it is first asked for; its
// frames stay GPU textures for the program's lifetime. Entries are never removed or retried, so
// a URL that failed is never fetched again.
//
// A picture's address is set by whoever owns the record (another account, for a collaborator's
// application), so its server may be as slow as it likes: pictures never delay the program's own
// requests. Each transfer runs on an HTTP worker of its own, outside the pool that serves the
// screens' reads and the user's changes; at most a few run at once (the rest wait in the cache),
// each has a limit on its whole length, and a transfer whose picture no frame asked for is ended
// at the end of that frame; the picture loads again when it is shown again.
//
// Downloads run on those workers and decoding on one background thread of the cache, so that a
// large picture never stalls a frame; everything else, the textures included, happens on the UI
// thread: the completion of a download queues the bytes, the decode thread wakes the loop, and the
// next Get (or Dispatch) turns the decoded frames into textures. The program attaches its API
// client and renderer at start-up; the toolkit's remote-image widget (ui::DrawRemoteImage) draws
// entries through PickFrame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/texture.h"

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
  ImageCache();
  // Stops the decode thread after the decode in progress.
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // Downloads go through the API client (plain GET, no session token; a URL without "://" is a
  // path below the server's base URL), at most `max_transfers` at once, and textures are made by
  // the renderer. wake runs, on any thread, whenever an entry has news for the next frame
  // (default: platform::Wake). Without background decoding, bytes are decoded where they arrive
  // (tests of drawing use this). Clear the cache before its API client's HTTP client goes.
  void Attach(Api* api, Renderer* renderer, std::function<void()> wake = {},
              bool decode_in_background = true, int max_transfers = kPictureTransfers);

  // Pictures being fetched at once, each on a worker of its own.
  static constexpr int kPictureTransfers = 2;
  // The longest a picture's transfer may run, from its first byte sent to its last received.
  static constexpr int kPictureTotalMs = 30000;

  // The URL's entry, never null, valid for the program's lifetime. Takes in finished decodes
  // first. The first request of a URL starts loading it: a data: URL is decoded from its text,
  // any other URL is downloaded (Failed at once when no API client is attached).
  RemoteImage* Get(const std::string& url);

  // Makes the textures of the decodes finished in the background; Get does this too.
  void Dispatch();

  // Once a frame, after it was drawn: the transfers (and waiting ones) of pictures the frame did
  // not ask for are ended. Such an entry stays Loading, and Get starts it again.
  void EndFrame();
  // Pictures being fetched or waiting their turn (tests).
  size_t TransfersOut() const { return loads_.size(); }

  // Decodes the bytes here and now into the URL's entry and makes it Ready (at least one
  // texture) or Failed. Animations keep at most 128 pixels on their larger side and 120 frames,
  // still images 256.
  void DecodeIntoEntry(const std::string& url, const uint8_t* data, size_t size);

  size_t Size() const { return entries_.size(); }
  // Drops every entry and releases its textures, while the renderer that made them still exists.
  // Decodes still running are dropped when they finish.
  void Clear();

 private:
  class DecodeThread;
  struct DecodedImage {
    std::string url;
    uint64_t generation = 0;
    ImageFrames frames;
  };

  // The download of a picture whose bytes are not here yet; started in the order asked, once
  // fewer than max_transfers_ run.
  struct Load {
    RequestSlot transfer;
    uint64_t wanted_in = 0;  // the last frame that asked for it
    bool started = false;
  };

  void StartDownload(const std::string& url);
  void StartWaiting();
  void OnDownloaded(const std::string& url, const HttpResponse& response);
  void Decode(const std::string& url, std::vector<uint8_t> bytes);
  void Install(const std::string& url, ImageFrames decoded);

  Api* api_ = nullptr;
  Renderer* renderer_ = nullptr;
  std::function<void()> wake_;
  bool background_ = true;
  uint64_t generation_ = 0;  // counts Clear calls; work started before one is dropped
  std::unique_ptr<DecodeThread> thread_;
  std::vector<DecodedImage> finished_;  // reused by Dispatch
  std::map<std::string, RemoteImage, std::less<>> entries_;
  int max_transfers_ = kPictureTransfers;
  int running_ = 0;        // loads_ started and not yet answered
  uint64_t frame_ = 0;     // counts EndFrame calls
  std::map<std::string, Load, std::less<>> loads_;
  std::deque<std::string> waiting_;             // of loads_, not started yet, in order asked
  std::set<std::string, std::less<>> unshown_;  // Loading, their transfer ended unseen
};

// The program's cache, created on first use.
ImageCache& GetImageCache();

// The frames the cache keeps of encoded bytes (any thread): animations at most 128 pixels on
// their larger side, still images 256, at most 120 frames.
ImageFrames DecodeForCache(const uint8_t* data, size_t size);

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
