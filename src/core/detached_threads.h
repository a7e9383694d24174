// Detached worker threads that the exit still waits for. Nothing joins them, but a worker still
// inside OpenSSL, or touching the program's statics, when they are torn down crashes the exit: the
// process waits at its exit until every counted thread has ended.
//
//   UI thread: DetachedThreadStarting() -> std::thread(...).detach()   (or Ended when refused)
//   worker:    ... work ... -> ReleaseThreadCryptoState() -> DetachedThreadEnded()  (last step)
#pragma once

// Counts a thread about to start; the first call also arranges the wait at the exit.
void DetachedThreadStarting();
// The counted thread's very last step, or the caller's when the thread could not be started.
void DetachedThreadEnded();
