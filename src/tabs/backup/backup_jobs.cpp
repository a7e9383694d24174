#include "tabs/backup/backup_jobs.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/backup_file.h"
#include "core/crypto.h"
#include "core/log.h"

namespace backup {

namespace {

void CryptoWorker(std::shared_ptr<CryptoJob> job, bool encrypt, Wake wake) {
  if (encrypt) {
    job->ok = EncryptBackup(job->input, job->passphrase, job->output);
  } else {
    job->ok = DecryptBackup(job->input, job->passphrase, job->output, job->error);
  }
  SecureWipe(job->input);
  SecureWipe(job->passphrase);
  job->done.exchange(true);
  job.reset();
  if (wake) wake();
}

void TimerThread(std::shared_ptr<std::atomic<bool>> flag, int ms, Wake wake) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  flag->exchange(true);
  flag.reset();
  if (wake) wake();
}

}  // namespace

bool StartCryptoJob(const std::shared_ptr<CryptoJob>& job, bool encrypt, Wake wake) {
  try {
    std::thread(CryptoWorker, job, encrypt, std::move(wake)).detach();
  } catch (const std::system_error& e) {
    Log("Backup: could not start the %s thread: %s", encrypt ? "encryption" : "decryption",
        e.what());
    return false;
  }
  return true;
}

bool PollTimer::Schedule(int ms, Wake wake) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread(TimerThread, flag, ms, std::move(wake)).detach();
  } catch (const std::system_error& e) {
    Log("Backup: could not start a poll timer: %s", e.what());
    flag_.reset();
    return false;
  }
  flag_ = std::move(flag);
  return true;
}

bool PollTimer::Fired() {
  if (!flag_ || !flag_->load()) return false;
  flag_.reset();
  return true;
}

}  // namespace backup
