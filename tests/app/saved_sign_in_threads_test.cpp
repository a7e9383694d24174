// A change of the saved sign-in on the keyring's worker: whether what the keyring holds is this
// copy's own is decided there, once the value is read, not when the change was asked for.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/lock_file.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/settings.h"
#include "core/temp_dir.h"
#include "support/worker_keyring.h"

namespace {

// A removal of this copy's saved sign-in waits behind the keyring's earlier calls (a keyring may
// ask the user first). The keyring holds a value sealed under a passcode this copy was never
// given: it is this copy's only while settings.json still notes this session's naming of the
// server's sign-in when the value is read, so another copy's sign-in, named while the removal
// waited, stays.
TEST(SavedSignInThreads, ASealedValueThisCopyCannotOpenIsJudgedWhenItIsRead) {
  const std::string server = "https://a.example";
  for (const bool named_meanwhile : {false, true}) {
    SCOPED_TRACE(named_meanwhile ? "another copy named its sign-in meanwhile" : "nothing since");
    TempDir dir;
    const std::string path = dir / "settings.json";
    Settings mine;
    const int64_t named_at = mine.ChangeRememberedAccount(server, "1");
    ASSERT_TRUE(mine.SaveTo(path));

    std::promise<void> reading;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    WorkerKeyring keyring([&reading, open](std::string& value) {
      reading.set_value();
      open.wait();
      value = applock::kSealPrefix + Base64Encode(std::string(48, 'x'));
      return Lookup::kFound;
    });
    InstallCredentialStore(&keyring);
    auto basis = std::make_shared<applock::SignInBasis>();
    basis->tokens.push_back("this-copys-token");
    std::thread::id asked_on;
    basis->unopened_is_own = [&asked_on, path, server, named_at] {
      asked_on = std::this_thread::get_id();
      return Settings::RememberedAccountChangedAt(path, server) == named_at;
    };
    std::optional<Replaced> result;
    applock::ChangeSavedSignIn(server, basis, std::nullopt,
                               [&result](Replaced replaced) { result = replaced; });
    reading.get_future().wait();
    if (named_meanwhile) {
      Settings other;
      other.LoadFrom(path);
      other.ChangeRememberedAccount(server, "1");
      ASSERT_TRUE(other.SaveTo(path));
    }
    gate.set_value();
    ASSERT_TRUE(WaitForCredentialStore(30));
    DispatchCredentialAnswers();
    InstallCredentialStore(nullptr);
    EXPECT_NE(asked_on, std::thread::id()) << "settings.json was not asked";
    EXPECT_NE(asked_on, std::this_thread::get_id()) << "decided away from the keyring's worker";
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, named_meanwhile ? Replaced::kLeft : Replaced::kDone);
  }
}

}  // namespace
