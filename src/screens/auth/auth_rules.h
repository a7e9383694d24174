// The sign-in screen's decisions that need no window: which external providers to offer, how
// a provider is labelled, which captcha site key a server's sign-in page names, what a finished
// OAuth popup leads to, and which server addresses would carry a password unencrypted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "screens/webview/oauth_popup.h"

namespace auth {

// The names of the enabled providers of a "/api/oauth/admin/providers" answer, in its order.
std::vector<std::string> EnabledProviders(const json::Value& answer);

// The button label of a provider: its name with a capital initial.
std::string ProviderLabel(std::string_view name);

// The value of the page's first data-sitekey="..." attribute; empty when there is none.
std::string SiteKeyInPage(std::string_view page);

// What a finished OAuth popup leads to. A closed popup outranks everything, a reported error
// outranks a link request, and a link request outranks a session.
enum class OAuthStep { Nothing, ShowError, LinkAccount, ValidateSession };
OAuthStep NextOAuthStep(const webview::OAuthResult& result);

// True for a plain http:// address whose host is not this machine: a password sent there
// crosses the network unencrypted.
bool SendsPasswordsInClear(std::string_view server_url);

}  // namespace auth
