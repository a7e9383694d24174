/*
 * Turns image URLs into textures. Get creates an entry on the first request. It then either
 * downloads the image through the Api, with at most max_transfers_ transfers running, or decodes
 * the base64 payload of a data URL. Decoding runs inline or on one background thread, whose
 * results Dispatch installs, and a generation number discards decodes queued before Clear.
 * EndFrame ends every load that no frame asked for and keeps its URL in unshown_, so a later Get
 * restarts it.
 */
#include "platform/image_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/api.h"
#include "platform/event_queue.h"
#include "platform/image.h"
#include "platform/renderer.h"

namespace {

// The largest side kept for still images and for animations, and the most frames decoded from one
// animation.
constexpr int kStillMaxDim = 256;
constexpr int kAnimationMaxDim = 128;
constexpr int kMaxFrames = 120;

bool IsDataUrl(std::string_view url) { return url.size() >= 5 && url.substr(0, 5) == "data:"; }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // Both the standard + and / and the URL-safe - and _ are accepted. Anything else, including =
  // padding and whitespace, gives -1 and is skipped by the decoder.
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

// One background thread that decodes queued bytes in order and hands the frames back.
class ImageCache::DecodeThread {
 public:
  explicit DecodeThread(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~DecodeThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Setting stop_ under the lock and then notifying ends Run at its next wait, even while jobs
      // are still queued. Those jobs are dropped, and join waits for any decode already running.
      stop_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  void Queue(std::string url, uint64_t generation, std::vector<uint8_t> bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back({std::move(url), generation, std::move(bytes)});
    }
    ready_.notify_one();
  }

  // Swaps the decodes finished so far into out; costs one atomic load when there are none.
  bool Take(std::vector<DecodedImage>& out) {
    // This acquire load pairs with the release store in Run, so a true result here also sees the
    // results pushed before that store.
    if (!has_finished_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    out.swap(finished_);
    has_finished_.store(false, std::memory_order_relaxed);
    return true;
  }

 private:
  struct Job {
    std::string url;
    uint64_t generation;
    std::vector<uint8_t> bytes;
  };

  void Run() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      ImageFrames frames = DecodeForCache(job.bytes.data(), job.bytes.size());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back({std::move(job.url), job.generation, std::move(frames)});
        has_finished_.store(true, std::memory_order_release);
      }
      if (wake_) wake_();
    }
  }

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<DecodedImage> finished_;
  std::atomic<bool> has_finished_{false};
  bool stop_ = false;
  std::thread thread_{[this] { Run(); }};  // last: starts once the members above exist
};

ImageCache& GetImageCache() {
  static ImageCache cache;
  return cache;
}

ImageCache::ImageCache() : wake_(platform::Wake) {}

ImageCache::~ImageCache() = default;

void ImageCache::Attach(Api* api, Renderer* renderer, std::function<void()> wake,
                        bool decode_in_background, int max_transfers) {
  api_ = api;
  max_transfers_ = std::max(1, max_transfers);
  renderer_ = renderer;
  wake_ = wake ? std::move(wake) : std::function<void()>(platform::Wake);
  background_ = decode_in_background;
  // Destroying the thread joins it and drops its queued and finished decodes. The next background
  // decode starts a new thread with the new wake function.
  thread_.reset();
}

RemoteImage* ImageCache::Get(const std::string& url) {
  Dispatch();
  // Dispatch runs first, so decodes finished since the last call are installed before the entry is
  // returned.
  if (auto it = entries_.find(url); it != entries_.end()) {
    if (auto load = loads_.find(url); load != loads_.end()) {
      load->second.wanted_in = frame_;
    } else if (unshown_.erase(url) > 0) {
      StartDownload(url);  // shown again
    }
    return &it->second;
  }
  RemoteImage* entry = &entries_[url];
  if (!IsDataUrl(url)) {
    StartDownload(url);
    return entry;
  }
  const size_t comma = url.find(',');
  // Only base64 data URLs are decoded: the part before the comma must contain ";base64", otherwise
  // the entry fails at once.
  if (comma == std::string::npos ||
      std::string_view(url).substr(0, comma).find(";base64") == std::string_view::npos) {
    entry->state = RemoteImage::State::Failed;
    return entry;
  }
  Decode(url, DataUrlBase64Decode(std::string_view(url).substr(comma + 1)));
  return entry;
}

void ImageCache::Clear() {
  loads_.clear();  // their slots end the transfers
  waiting_.clear();
  unshown_.clear();
  running_ = 0;
  entries_.clear();
  // Background decodes already queued carry the old generation, so Dispatch discards them.
  ++generation_;
}

void ImageCache::EndFrame() {
  bool ended = false;
  for (auto it = loads_.begin(); it != loads_.end();) {
    // A load that a Get asked for in this frame survives. Any other load is ended, and if it had
    // started it gives its transfer slot back.
    if (it->second.wanted_in == frame_) {
      ++it;
      continue;
    }
    if (it->second.started) --running_;
    unshown_.insert(it->first);
    it = loads_.erase(it);  // the slot ends the transfer
    ended = true;
  }
  ++frame_;
  if (!ended) return;
  // Ended URLs may still sit in waiting_. Removing them keeps the queue to live loads, and
  // StartWaiting then fills the freed slots.
  std::erase_if(waiting_, [this](const std::string& url) { return !loads_.contains(url); });
  StartWaiting();
}

void ImageCache::Dispatch() {
  if (!thread_ || !thread_->Take(finished_)) return;
  for (DecodedImage& f : finished_) {
    if (f.generation == generation_) Install(f.url, std::move(f.frames));
  }
  finished_.clear();
}

void ImageCache::StartDownload(const std::string& url) {
  if (!api_) {
    entries_[url].state = RemoteImage::State::Failed;
    return;
  }
  // A repeated request for the same URL only refreshes wanted_in, so the URL is queued in waiting_
  // once.
  const auto [load, added] = loads_.try_emplace(url);
  load->second.wanted_in = frame_;
  if (!added) return;
  waiting_.push_back(url);
  StartWaiting();
}

void ImageCache::StartWaiting() {
  while (running_ < max_transfers_ && !waiting_.empty()) {
    const std::string url = std::move(waiting_.front());
    waiting_.pop_front();
    const auto load = loads_.find(url);
    if (load == loads_.end() || load->second.started) continue;
    load->second.started = true;
    ++running_;
    // No owner: the cache outlives every screen. The slot ends the transfer once no frame shows
    // the picture, and Clear ends them all.
    api_->Download(
        url, [this, url](const HttpResponse& response) { OnDownloaded(url, response); }, {},
        30000, kDefaultMaxResponseBytes, &load->second.transfer, kPictureTotalMs,
        WorkerShare::kOwnWorker);
  }
}

void ImageCache::OnDownloaded(const std::string& url, const HttpResponse& response) {
  if (const auto load = loads_.find(url); load != loads_.end()) {
    // When EndFrame or Clear has already removed the load, running_ was adjusted there, so it is
    // decremented here only while the load still exists.
    loads_.erase(load);
    --running_;
  }
  if (auto it = entries_.find(url); it != entries_.end()) {
    // A body cut short keeps its 2xx status, and the start of a picture may still decode.
    if (response.status >= 200 && response.status <= 299 && response.error.empty() &&
        !response.body.empty()) {
      Decode(url, std::vector<uint8_t>(response.body.begin(), response.body.end()));
    } else {
      it->second.state = RemoteImage::State::Failed;  // looks the same as loading
    }
  }
  StartWaiting();
}

void ImageCache::Decode(const std::string& url, std::vector<uint8_t> bytes) {
  if (!background_) {
    DecodeIntoEntry(url, bytes.data(), bytes.size());
    return;
  }
  if (!thread_) thread_ = std::make_unique<DecodeThread>(wake_);
  thread_->Queue(url, generation_, std::move(bytes));
}

void ImageCache::DecodeIntoEntry(const std::string& url, const uint8_t* data, size_t size) {
  // Creates the entry when it is missing, because Install ignores a URL that has none.
  entries_[url];
  Install(url, DecodeForCache(data, size));
  if (wake_) wake_();
}

void ImageCache::Install(const std::string& url, ImageFrames decoded) {
  auto it = entries_.find(url);
  if (it == entries_.end()) return;
  RemoteImage& entry = it->second;
  entry.frames.clear();
  entry.delays_ms.clear();
  entry.total_ms = 0;
  // Without a renderer no frame is made and the entry fails. A texture that cannot be made stops
  // the loop, and the frames made before it are kept.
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
}

ImageFrames DecodeForCache(const uint8_t* data, size_t size) {
  // Animations are kept smaller than still images. A file with a second frame that fails to
  // decode is a still image after all.
  if (IsAnimatedImage(data, size)) {
    ImageFrames animation = DecodeImageFrames(data, size, kAnimationMaxDim, kMaxFrames);
    if (animation.frames.size() >= 2) return animation;
  }
  return DecodeImageFrames(data, size, kStillMaxDim, kMaxFrames);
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
    // Each full byte is emitted as soon as 8 bits are pending. Two characters give 12 bits: one
    // byte plus 4 leftover bits that are never output. Four characters give 24 bits and three
    // bytes.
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
  // A non-square picture shows its centred square: 200 x 100 gives uv {0.25, 0, 0.5, 1}.
  if (h < w) shown.uv = {(1 - h / w) / 2, 0, h / w, 1};
  if (w < h) shown.uv = {0, (1 - w / h) / 2, 1, w / h};

  size_t index = 0;
  if (image.frames.size() >= 2 && image.total_ms >= 1) {
    // Example with delays 100, 200 and 100 (total 400) at now = 1.45 s: t is 1450 mod 400 = 250.
    // Frame 0 ends at 100 and frame 1 at 300, so frame 1 is shown and next_change is 0.05 s.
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
