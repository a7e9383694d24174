#include "platform/image_cache.h"

#include <cmath>

#include "core/api.h"
#include "platform/event_queue.h"
#include "platform/image.h"
#include "platform/renderer.h"

namespace {

constexpr int kStillMaxDim = 256;
constexpr int kAnimationMaxDim = 128;
constexpr int kMaxFrames = 120;

bool IsDataUrl(std::string_view url) { return url.size() >= 5 && url.substr(0, 5) == "data:"; }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

ImageCache& GetImageCache() {
  static ImageCache cache;
  return cache;
}

void ImageCache::Attach(Api* api, Renderer* renderer, std::function<void()> on_ready) {
  api_ = api;
  renderer_ = renderer;
  on_ready_ = on_ready ? std::move(on_ready) : std::function<void()>(platform::Wake);
}

RemoteImage* ImageCache::Get(const std::string& url) {
  if (auto it = entries_.find(url); it != entries_.end()) return &it->second;
  RemoteImage* entry = &entries_[url];
  if (!IsDataUrl(url)) {
    StartDownload(url);
    return entry;
  }
  const size_t comma = url.find(',');
  if (comma == std::string::npos ||
      std::string_view(url).substr(0, comma).find(";base64") == std::string_view::npos) {
    entry->state = RemoteImage::State::Failed;
    return entry;
  }
  const std::vector<uint8_t> bytes = DataUrlBase64Decode(std::string_view(url).substr(comma + 1));
  DecodeIntoEntry(url, bytes.data(), bytes.size());
  return entry;
}

void ImageCache::StartDownload(const std::string& url) {
  if (!api_) {
    entries_[url].state = RemoteImage::State::Failed;
    return;
  }
  // No owner: the completion always runs, since the cache outlives every screen.
  api_->Download(url, [this, url](const HttpResponse& response) {
    if (response.status >= 200 && response.status <= 299 && !response.body.empty()) {
      DecodeIntoEntry(url, reinterpret_cast<const uint8_t*>(response.body.data()),
                      response.body.size());
    } else {
      entries_[url].state = RemoteImage::State::Failed;  // looks the same as loading
    }
  });
}

void ImageCache::DecodeIntoEntry(const std::string& url, const uint8_t* data, size_t size) {
  RemoteImage& entry = entries_[url];
  entry.frames.clear();
  entry.delays_ms.clear();
  entry.total_ms = 0;
  // Animations are kept smaller than still images. A file with a second frame that fails to
  // decode is a still image after all.
  const bool animated = IsAnimatedImage(data, size);
  ImageFrames decoded =
      DecodeImageFrames(data, size, animated ? kAnimationMaxDim : kStillMaxDim, kMaxFrames);
  if (animated && decoded.frames.size() < 2) {
    decoded = DecodeImageFrames(data, size, kStillMaxDim, kMaxFrames);
  }
  for (size_t i = 0; i < decoded.frames.size() && renderer_; ++i) {
    Texture texture =
        renderer_->CreateTexture(decoded.frames[i].data(), decoded.width, decoded.height);
    if (!texture) break;
    entry.frames.push_back(std::move(texture));
    entry.delays_ms.push_back(decoded.delays_ms[i]);
    entry.total_ms += decoded.delays_ms[i];
  }
  if (entry.frames.empty()) {
    entry.state = RemoteImage::State::Failed;
  } else {
    entry.width = decoded.width;
    entry.height = decoded.height;
    entry.state = RemoteImage::State::Ready;
  }
  if (on_ready_) on_ready_();
}

std::vector<uint8_t> DataUrlBase64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

RemoteImageFrame PickFrame(const RemoteImage& image, double now) {
  RemoteImageFrame shown;
  if (image.frames.empty()) return shown;
  const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  if (h < w) shown.uv = {(1 - h / w) / 2, 0, h / w, 1};
  if (w < h) shown.uv = {0, (1 - w / h) / 2, 1, w / h};

  size_t index = 0;
  if (image.frames.size() >= 2 && image.total_ms >= 1) {
    const auto t = static_cast<int64_t>(std::fmod(now * 1000.0, image.total_ms));
    // t is below the sum of the delays, so some frame always ends after it.
    int64_t start = 0;
    for (size_t i = 0; i < image.frames.size(); ++i) {
      if (start + image.delays_ms[i] > t) {
        index = i;
        break;
      }
      start += image.delays_ms[i];
    }
    shown.next_change = static_cast<double>(start + image.delays_ms[index] - t) / 1000.0;
  }
  shown.texture = image.frames[index].id();
  return shown;
}
