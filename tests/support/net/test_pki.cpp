/*
 * Makes a self-signed EC authority in the constructor and signs server certificates with its key
 * in Issue. NewCertificate fills the fields both share: a random serial, validity from an hour
 * back to a day ahead, the public key and a common name. Each caller then sets the issuer, adds
 * extensions and signs. Failed key generation, extensions or signing abort the process.
 */
#include "net/test_pki.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace testnet {
namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) std::abort();
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both given so that "hash" and "keyid:always" can read the subject's and
  // the issuer's keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) std::abort();
  X509_EXTENSION_free(ext);
}

X509* NewCertificate(EVP_PKEY* key, const char* common_name) {
  X509* cert = X509_new();
  // Version value 2 is X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial a positive integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Back-dated an hour so a small clock difference does not make it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string ToPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string ToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestAuthority::TestAuthority() : key_(NewKey()), cert_(NewCertificate(key_, "Test Authority")) {
  // Issuer set to its own subject: a self-signed root.
  X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
  AddExtension(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert_, cert_, NID_subject_key_identifier, "hash");
  if (X509_sign(cert_, key_, EVP_sha256()) <= 0) std::abort();
  ca_pem_ = ToPem(cert_);
}

TestAuthority::~TestAuthority() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

TlsIdentity TestAuthority::Issue(std::string_view subject_alt_names) const {
  EVP_PKEY* key = NewKey();
  X509* cert = NewCertificate(key, "Test Server");
  X509_set_issuer_name(cert, X509_get_subject_name(cert_));
  const std::string san(subject_alt_names);
  AddExtension(cert, cert_, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, cert_, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, cert_, NID_ext_key_usage, "serverAuth");
  AddExtension(cert, cert_, NID_subject_alt_name, san.c_str());
  AddExtension(cert, cert_, NID_authority_key_identifier, "keyid:always");
  // Signed with the authority's key; the key returned in the identity is the server's new one.
  if (X509_sign(cert, key_, EVP_sha256()) <= 0) std::abort();
  TlsIdentity identity{ToPem(cert), ToPem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

}  // namespace testnet
