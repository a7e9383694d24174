#include "core/credential_store.h"

#include <libsecret/secret.h>

#include <atomic>

#include "core/log.h"

namespace {

constexpr char kTargetPrefix[] = "VelmoraDesktop:";
constexpr char kUserName[] = "session";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.Desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes the error; the first one of the run is logged, since it usually means that no keyring
// runs, and later calls would only say the same.
void ReportFailure(GError* error) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    Log("Keyring unavailable (%s): the sign-in is not saved and lasts until the program closes",
        error->message);
  }
  g_error_free(error);
}

CredentialStore* g_installed = nullptr;

}  // namespace

Lookup SecretServiceStore::Read(std::string_view target, std::string& value) {
  const std::string t(target);
  GError* error = nullptr;
  SecretValue* secret =
      secret_password_lookup_binary_sync(Schema(), nullptr, &error, "target", t.c_str(), nullptr);
  if (error) {
    ReportFailure(error);
    return Lookup::kUnreachable;
  }
  if (!secret) return Lookup::kAbsent;
  gsize size = 0;
  const gchar* bytes = secret_value_get(secret, &size);
  value.assign(bytes, size);
  secret_value_unref(secret);
  return Lookup::kFound;
}

// Items are matched on both attributes, so writing the same target and user replaces the item.
bool SecretServiceStore::Write(std::string_view target, std::string_view user,
                               std::string_view value) {
  const std::string t(target);
  const std::string u(user);
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()),
                                         "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, t.c_str(), secret, nullptr, &error, "target", t.c_str(),
      "user", u.c_str(), nullptr);
  secret_value_unref(secret);
  if (error) {
    ReportFailure(error);
    return false;
  }
  return stored;
}

bool SecretServiceStore::Delete(std::string_view target) {
  const std::string t(target);
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "target", t.c_str(), nullptr);
  if (!error) return true;
  ReportFailure(error);
  return false;
}

Lookup MemoryCredentialStore::Read(std::string_view target, std::string& value) {
  if (unreachable) return Lookup::kUnreachable;
  const auto it = entries.find(target);
  if (it == entries.end()) return Lookup::kAbsent;
  value = it->second.value;
  return Lookup::kFound;
}

bool MemoryCredentialStore::Write(std::string_view target, std::string_view user,
                                  std::string_view value) {
  if (fail || unreachable) return false;
  entries.insert_or_assign(std::string(target), Entry{std::string(user), std::string(value)});
  return true;
}

bool MemoryCredentialStore::Delete(std::string_view target) {
  if (unreachable) return false;
  if (fail_deletes != 0) {
    if (fail_deletes > 0) --fail_deletes;
    return false;
  }
  const auto it = entries.find(target);
  if (it != entries.end()) entries.erase(it);
  return true;
}

CredentialStore& GetCredentialStore() {
  static SecretServiceStore keyring;
  return g_installed ? *g_installed : keyring;
}

void InstallCredentialStore(CredentialStore* store) { g_installed = store; }

std::string CredentialTarget(std::string_view key) {
  return std::string(kTargetPrefix) + std::string(key);
}

bool SaveCredential(std::string_view key, std::string_view value) {
  return GetCredentialStore().Write(CredentialTarget(key), kUserName, value);
}

bool LoadCredential(std::string_view key, std::string& out) {
  std::string value;
  if (GetCredentialStore().Read(CredentialTarget(key), value) != Lookup::kFound || value.empty()) {
    return false;
  }
  out = std::move(value);
  return true;
}

bool DeleteCredential(std::string_view key) {
  return GetCredentialStore().Delete(CredentialTarget(key));
}
