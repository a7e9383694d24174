// The headless driver waiting for results that other threads deliver (HTTP completions in the
// screens' tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/button.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

TEST(UiDriver, WaitsForResultsFromOtherThreads) {
  UiDriver ui;
  std::atomic<bool> arrived{false};
  bool delivered = false;
  ui.SetPreFrame([&] { delivered = delivered || arrived.load(); });
  ui.SetScreen([&] {
    if (delivered) ui::Button("Applications", ui::ButtonVariant::Ghost, 0, 0, true);
  });
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    arrived = true;
  });
  EXPECT_TRUE(ui.WaitForText("Applications", 5));
  worker.join();
  EXPECT_FALSE(ui.WaitUntil([] { return false; }, 0.05)) << "gives up after its time";
}

}  // namespace
