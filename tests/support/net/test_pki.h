// A throwaway certificate authority made at test time (EC P-256, valid for a day), for TLS tests
// that need a server certificate a client can be told to trust, or not.
#pragma once

#include <string>
#include <string_view>

#include "net/fixture_server.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace testnet {

class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's own certificate, to hand to a client as its only trusted root.
  const std::string& certificate_pem() const { return ca_pem_; }

  // A server certificate signed by this authority for the given subject alternative names, in
  // OpenSSL's notation ("DNS:localhost,IP:127.0.0.1").
  TlsIdentity Issue(std::string_view subject_alt_names) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string ca_pem_;
};

}  // namespace testnet
