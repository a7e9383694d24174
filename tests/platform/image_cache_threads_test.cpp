// The cache as the program runs it: downloads on the HTTP workers through the real API client
// against a loopback server, decoding on the cache's own thread, textures on this (the UI) thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/api.h"
#include "core/crypto.h"
#include "image_samples.h"
#include "net/fixture_server.h"
#include "platform/headless_backend.h"
#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "support/ui/hang_guard.h"

namespace {

using namespace samples;
using State = RemoteImage::State;

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class ImageDownloadTest : public ::testing::Test {
 protected:
  ImageDownloadTest()
      : server([this](const testnet::Request& request, testnet::Connection& connection) {
          Serve(request, connection);
        }) {
    renderer.Init(&backend);
    http.Init(4, [] {});
    api.SetBaseUrl(server.Url(""));
    cache.Attach(&api, &renderer, [this] { ++wakes; });
  }

  void Serve(const testnet::Request& request, testnet::Connection& connection) {
    const std::string path = request.Path();
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++hits[path];
    }
    if (path.starts_with("/drip/")) return Drip(connection);
    if (path == "/avatar.png") connection.Respond(200, png);
    else if (path == "/spinner.gif") connection.Respond(200, gif);
    else if (path == "/empty.png") connection.Respond(200, "");
    else if (path == "/page.html") connection.Respond(200, "<html></html>");
    else if (path == "/cut.gif") CutShort(connection, gif);
    else connection.Respond(404, "{\"success\":false}");
  }

  // A 200 whose body ends early: the first frame whole, the second one cut.
  static void CutShort(testnet::Connection& connection, const std::string& image) {
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(image.size()) +
                     "\r\n\r\n" + image.substr(0, image.size() - 8));
    connection.Close();
  }

  // A picture that never ends and never stalls: a byte every 20 ms until the client hangs up.
  static void Drip(testnet::Connection& connection) {
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    while (connection.Write(" ") && connection.Sleep(20)) {
    }
    connection.Close();
  }

  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return hits[path];
  }

  // Checks done every 2 ms until it holds; false when it never does.
  static bool Until(const std::function<bool()>& done) {
    const auto deadline = testwait::Deadline(testwait::kHangGuardSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // The loop as the window runs it: dispatch finished requests, then draw (which asks the cache),
  // until the entry has left Loading.
  const RemoteImage* Load(const std::string& url) {
    const RemoteImage* image = cache.Get(url);
    const auto deadline = testwait::Deadline(testwait::kHangGuardSeconds);
    while (image->state == State::Loading && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      http.DispatchCompleted();
      image = cache.Get(url);
    }
    return image;
  }

  const std::string png = AsText(Png(40, 20, Fill(40, 20, {0, 255, 0, 255})));
  const std::string gif =
      AsText(Gif(300, 150, {Solid(0, 0, 300, 150, kRed), Solid(0, 0, 10, 10, kBlue)}));
  std::mutex mutex;
  std::map<std::string, int> hits;
  std::atomic<int> wakes{0};
  // Taken down from the last up, whatever a failed check left out: the cache ends its transfers
  // while their client still runs, the client's shutdown ends what is left, and the server's
  // stop ends every answer it still drips.
  testnet::FixtureServer server;
  HeadlessRenderBackend backend;
  Renderer renderer;
  HttpClient http;
  Api api{http};
  ImageCache cache;
};

// Pictures dripping in forever: two transfers at most run at once, so the program's own request
// goes out at once beside them; a frame that no longer asks for a picture ends its transfer (or
// its wait), and a picture asked for again loads again.
TEST_F(ImageDownloadTest, PicturesTakeTwoWorkersAtMostAndOnlyWhileShown) {
  const std::vector<std::string> drips = {"/drip/a.png", "/drip/b.png", "/drip/c.png",
                                          "/drip/d.png", "/drip/e.png"};
  for (const std::string& url : drips) cache.Get(url);
  cache.EndFrame();
  const auto asked = [&] {
    int n = 0;
    for (const std::string& url : drips) n += Hits(url);
    return n;
  };
  ASSERT_TRUE(Until([&] { return asked() == 2; }));
  // Held back by the cache itself, whatever share of the workers the HTTP client gives pictures.
  EXPECT_EQ(http.Outstanding(), 2u) << "the cache sent more pictures than its limit";

  bool answered = false;
  api.Get("/avatar.png", {}, [&](const ApiResult&) { answered = true; });
  ASSERT_TRUE(Until([&] {
    http.DispatchCompleted();
    return answered;
  })) << "the request waits behind the pictures";
  EXPECT_EQ(asked(), 2) << "no third picture at once";

  // Only the last picture is drawn from now on: the two transfers end, and it takes its turn.
  for (int frame = 0; frame < 2; ++frame) {
    cache.Get(drips.back());
    cache.EndFrame();
  }
  EXPECT_EQ(cache.TransfersOut(), 1u);
  ASSERT_TRUE(Until([&] { return Hits(drips.back()) == 1; }));
  ASSERT_TRUE(Until([&] {
    http.DispatchCompleted();
    return http.Outstanding() == 1;
  })) << "the ended transfers free their workers";
  EXPECT_EQ(cache.Get(drips[0])->state, State::Loading) << "ended unseen, not failed";
  cache.EndFrame();
  ASSERT_TRUE(Until([&] { return Hits(drips[0]) == 2; })) << "shown again: loads again";
  EXPECT_EQ(Hits(drips[1]), 1);
  EXPECT_EQ(Hits(drips[2]), 0) << "ended while it waited its turn";
  cache.Clear();
  ASSERT_TRUE(Until([&] {
    http.DispatchCompleted();
    return http.Outstanding() == 0;
  }));
}

TEST_F(ImageDownloadTest, AnImageLoadsOnceDecodesInTheBackgroundAndWakesTheLoop) {
  const RemoteImage* image = cache.Get("/avatar.png");
  EXPECT_EQ(image->state, State::Loading);
  EXPECT_EQ(cache.Get("/avatar.png"), image);  // asked again while loading: no second download
  image = Load("/avatar.png");
  ASSERT_EQ(image->state, State::Ready);
  EXPECT_EQ(image->width, 40);
  // The decode thread hands the frames over first and wakes the loop after: the loop may have
  // taken them in before the wake.
  EXPECT_TRUE(Until([&] { return wakes.load() >= 1; })) << "the decode never woke the loop";
  EXPECT_EQ(Hits("/avatar.png"), 1);

  // A whole URL is used as it is; an animation keeps its frames.
  const RemoteImage* animation = Load(server.Url("/spinner.gif") + "?v=2");
  ASSERT_EQ(animation->state, State::Ready);
  EXPECT_EQ(animation->frames.size(), 2u);
  EXPECT_EQ(animation->width, 128);
  EXPECT_EQ(Hits("/spinner.gif"), 1);
}

TEST_F(ImageDownloadTest, DataUrlsDecodeInTheBackgroundToo) {
  const std::string url = "data:image/gif;base64," + Base64Encode(gif);
  const RemoteImage* image = Load(url);
  EXPECT_EQ(image->state, State::Ready);
  EXPECT_EQ(image->frames.size(), 2u);
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(ImageDownloadTest, FailedDownloadsStayFailedAndAreNeverFetchedAgain) {
  for (const char* path : {"/missing.png", "/empty.png", "/page.html", "/cut.gif"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Load(path)->state, State::Failed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.Get(path)->state, State::Failed);
    http.DispatchCompleted();
    EXPECT_EQ(Hits(path), 1);
  }
  // A refused connection is a failure too.
  EXPECT_EQ(Load("http://127.0.0.1:1/a.png")->state, State::Failed);
  EXPECT_EQ(backend.LiveTextures(), 0u);
}

TEST_F(ImageDownloadTest, ClearingDropsDecodesStillUnderWay) {
  std::vector<std::string> urls;
  const int woken_before = wakes.load();
  for (int i = 0; i < 20; ++i) {
    urls.push_back("data:image/gif;base64," + Base64Encode(gif) + std::string(i, '='));
    cache.Get(urls.back());
  }
  cache.Clear();
  // Every decode wakes the loop when it is done, also one dropped by the clear: wait for all 20.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(testwait::kHangGuardSeconds);
  while (wakes.load() - woken_before < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(wakes.load() - woken_before, 20) << "the decodes did not all finish";
  cache.Dispatch();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(backend.LiveTextures(), 0u);
  // Asked again, a URL loads afresh.
  EXPECT_EQ(Load(urls[3])->state, State::Ready);
}

}  // namespace
