// A change of the saved sign-in on the keyring's worker: whether what the keyring holds is this
// copy's own is decided there, once the item is read, not when the change was asked for.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/lock_file.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "support/worker_keyring.h"

namespace {

// A removal of this copy's saved sign-in waits behind the keyring's earlier calls (a keyring may
// ask the user first). The keyring holds a value sealed under a passcode this copy was never
// given: it is this copy's only while the item is still of the sign-in this copy saved, so
// another copy's sign-in, saved while the removal waited, stays.
TEST(SavedSignInThreads, ASealedValueThisCopyCannotOpenIsJudgedWhenItIsRead) {
  const std::string server = "https://a.example";
  for (const bool saved_meanwhile : {false, true}) {
    SCOPED_TRACE(saved_meanwhile ? "another copy saved its sign-in meanwhile" : "nothing since");
    const std::string ours = NewSignInId();
    std::string held = ours;
    std::promise<void> reading;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    WorkerKeyring keyring([&reading, open, &held](SavedItem& saved) {
      reading.set_value();
      open.wait();
      saved.value = applock::kSealPrefix + Base64Encode(std::string(48, 'x'));
      saved.id = held;
      return Lookup::kFound;
    });
    InstallCredentialStore(&keyring);
    auto basis = std::make_shared<applock::SignInBasis>();
    basis->tokens.push_back("this-copys-token");
    basis->ids.push_back(ours);
    std::optional<Replaced> result;
    applock::ChangeSavedSignIn(server, basis, std::nullopt,
                               [&result](Replaced replaced, const std::string&) {
                                 result = replaced;
                               });
    reading.get_future().wait();
    if (saved_meanwhile) held = NewSignInId();
    gate.set_value();
    ASSERT_TRUE(WaitForCredentialStore(30));
    DispatchCredentialAnswers();
    InstallCredentialStore(nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, saved_meanwhile ? Replaced::kLeft : Replaced::kDone);
  }
}

}  // namespace
