// The headless driver waiting for results that other threads deliver (HTTP completions in the
// screens' tests): it draws only when woken or asked, as the window does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/button.h"
#include "ui/toast.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// A result that another thread hands over through a flag, as the HTTP client's completion queue
// does, drawn by the screen once the pre-frame has taken it.
struct Delivery {
  std::atomic<bool> arrived{false};
  bool delivered = false;

  void Attach(UiDriver& ui) {
    ui.SetPreFrame([this] { delivered = delivered || arrived.load(); });
    ui.Show([this] {
      if (delivered) ui::Button("Applications", ui::ButtonVariant::Ghost, 0, 0, true);
    });
  }
};

TEST(UiDriverWait, DrawsWhenAnotherThreadWakesIt) {
  UiDriver ui;
  Delivery delivery;
  delivery.Attach(ui);
  std::thread worker([&, wake = ui.WakeCallback()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    delivery.arrived = true;
    wake();
  });
  EXPECT_TRUE(ui.WaitForText("Applications", 5));
  worker.join();
  EXPECT_FALSE(ui.WaitUntil([] { return false; }, 0.05)) << "gives up after its time";
}

TEST(UiDriverWait, AChangeThatNobodyWakesForIsNotSeen) {
  UiDriver ui;
  Delivery delivery;
  delivery.Attach(ui);
  const int frames = ui.FramesDrawn();
  delivery.arrived = true;  // no wake: the window would not draw either
  EXPECT_FALSE(ui.WaitForText("Applications", 0.2));
  EXPECT_EQ(ui.FramesDrawn(), frames) << "a settled screen draws nothing while it waits";
  ui.WakeCallback()();
  EXPECT_TRUE(ui.WaitForText("Applications", 5));
}

TEST(UiDriverWait, TheClockFollowsTheRealTimeWaited) {
  UiDriver ui;
  ui.Show([] {});
  ui::ShowToast("Saved", 1, 4.0);
  ui.Frame();
  const double start = ui.Now();
  // The toast's animation asks for frames all along; a second of real time must not age it by
  // more than about that.
  EXPECT_FALSE(ui.WaitUntil([] { return false; }, 1.0));
  EXPECT_TRUE(ui.HasToast("Saved")) << "a 4-second toast outlives a 1-second wait";
  EXPECT_GE(ui.Now() - start, 0.9);
  EXPECT_LT(ui.Now() - start, 3.0);
}

// After a failure of the running test a wait whose condition never holds gives up at once, and one
// whose condition holds still sees it. Exits with 0 when both are so.
void WaitAfterAFailure() {
  UiDriver ui;
  ui.Show([] {});
  ADD_FAILURE() << "the failure the later waits follow";
  const double start = ui.Now();
  const bool gave_up = !ui.WaitUntil([] { return false; });
  const bool waited_out = ui.Now() - start > testwait::kHangGuardSeconds / 2;
  const bool seen = ui.WaitUntil([] { return true; });
  _exit(gave_up && !waited_out && seen ? 0 : 1);
}

// A table whose every row fails says so within the test's time limit, however many rows it has:
// only its first failed wait waits out the guard.
TEST(UiDriverWait, ATestThatHasFailedDoesNotWaitOutItsLaterGuards) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitAfterAFailure(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
