/*
 * Runs a backup's encryption or decryption, and the rollback poll timers, on detached threads.
 * Each thread shares only a `shared_ptr`-held object with the UI thread. Every start calls
 * DetachedThreadStarting first, and DetachedThreadEnded when the thread cannot be made, so the
 * count of running threads stays balanced. Each thread ends by calling DetachedThreadEnded. A
 * worker publishes its result by setting an atomic flag, drops its reference and then calls the
 * wake callback.
 */
#include "tabs/backup/backup_jobs.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/backup_file.h"
#include "core/crypto.h"
#include "core/detached_threads.h"
#include "core/log.h"

namespace backup {

namespace {

// Thread starts still to be refused; set only by RefuseThreadsForTesting.
std::atomic<int> g_refusals{0};

// Throws as std::thread does when the system has no thread to give.
void RefuseIfAsked() {
  // The compare-exchange loop takes one refusal at a time, so starts racing on several threads
  // together refuse no more than the count set. At zero nothing is thrown.
  int left = g_refusals.load();
  while (left > 0 && !g_refusals.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "refused");
  }
}

void CryptoWorker(std::shared_ptr<CryptoJob> job, bool encrypt, Wake wake) {
  if (encrypt) {
    job->ok = EncryptBackup(job->input, job->passphrase, job->output);
  } else {
    job->ok = DecryptBackup(job->input, job->passphrase, job->output, job->error);
  }
  // The plaintext and the passphrase copy are wiped before `done` is set, so the UI thread never
  // sees them after the job is done.
  SecureRelease(job->input);
  SecureWipe(job->passphrase);
  // Set after `ok` and `output` are written; the atomic's sequentially consistent exchange makes
  // them visible to the UI thread that reads `done`.
  job->done.exchange(true);
  // The reference is dropped before waking the UI thread; the wake callback is cleared after it
  // runs.
  job.reset();
  if (wake) wake();
  wake = nullptr;
  ReleaseThreadCryptoState();
  DetachedThreadEnded();
}

void TimerThread(std::shared_ptr<std::atomic<bool>> flag, int ms, Wake wake) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  flag->exchange(true);
  flag.reset();
  if (wake) wake();
  wake = nullptr;
  DetachedThreadEnded();
}

}  // namespace

void RefuseThreadsForTesting(int count) { g_refusals.store(count); }

bool StartCryptoJob(const std::shared_ptr<CryptoJob>& job, bool encrypt, Wake wake) {
  DetachedThreadStarting();
  try {
    RefuseIfAsked();
    std::thread(CryptoWorker, job, encrypt, std::move(wake)).detach();
  } catch (const std::system_error& e) {
    DetachedThreadEnded();
    Log("Backup: could not start the %s thread: %s", encrypt ? "encryption" : "decryption",
        e.what());
    return false;
  }
  return true;
}

bool PollTimer::Schedule(int ms, Wake wake) {
  // A fresh flag for each schedule. `flag_` is replaced only once the thread exists; on a refusal
  // it is cleared, so Pending is false.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  DetachedThreadStarting();
  try {
    RefuseIfAsked();
    std::thread(TimerThread, flag, ms, std::move(wake)).detach();
  } catch (const std::system_error& e) {
    DetachedThreadEnded();
    Log("Backup: could not start a poll timer: %s", e.what());
    flag_.reset();
    return false;
  }
  flag_ = std::move(flag);
  return true;
}

bool PollTimer::Fired() {
  // Consumes the flag: true on one call only, after which Pending is false.
  if (!flag_ || !flag_->load()) return false;
  flag_.reset();
  return true;
}

}  // namespace backup
