// The account pages' rules that need no drawing: the password form's checks, the texts of the
// password change and the clean-up, days of membership, the external providers still to link and
// the words the account deletion asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// The first failing check of the password form as its error text; empty when it may be sent.
std::string CheckPasswordForm(std::string_view current, std::string_view new_password,
                              std::string_view confirm);

// The success text of a password change: the server's message (else "Password updated."), and
// the sessions it signed out when there were any.
std::string PasswordChangedText(std::string_view server_message, int64_t sessions_revoked);

// The success text of the database clean-up for the count it removed.
std::string CleanupText(int64_t deleted_count);

// Whole days from created_at (any form the service sends) to now; 0 when the time is unreadable.
int64_t DaysAsMember(const json::Value& created_at, int64_t now_seconds);

// "Last login": the date with its time, or "Never" when the record holds none.
std::string LastLoginText(const json::Value& last_login);

struct ExternalProvider {
  std::string name;
  std::string display_name;
};
// The enabled providers of a providers answer's data, in the service's order.
std::vector<ExternalProvider> EnabledProviders(const json::Value& data);
// The providers no link of the status data names yet.
std::vector<ExternalProvider> ProvidersToLink(const std::vector<ExternalProvider>& providers,
                                              const json::Value& status);

// What the account deletion asks the user to type and sends.
std::string DeleteAccountWord(std::string_view username);
