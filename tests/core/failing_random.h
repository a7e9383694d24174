// Makes the process's cryptographic random generator fail, for the scope of the object, so that
// tests can check that a failing generator is noticed. Single-threaded tests only.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // a legacy RAND_METHOD is the one way to make it fail
#include <openssl/rand.h>

class FailingGenerator {
 public:
  FailingGenerator() {
    method_.bytes = [](unsigned char*, int) { return 0; };
    method_.pseudorand = [](unsigned char*, int) { return 0; };
    method_.status = [] { return 0; };
    old_ = RAND_get_rand_method();
    RAND_set_rand_method(&method_);
  }
  ~FailingGenerator() { RAND_set_rand_method(old_); }
  FailingGenerator(const FailingGenerator&) = delete;
  FailingGenerator& operator=(const FailingGenerator&) = delete;

 private:
  RAND_METHOD method_{};
  const RAND_METHOD* old_ = nullptr;
};
