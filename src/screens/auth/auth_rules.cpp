/*
 * Helpers for the sign-in screens. They read the enabled provider names, make a display label,
 * find a data-sitekey value in a page and choose the step after an OAuth popup. They also decide
 * whether a server address would send passwords over plain HTTP to a host that is not loopback.
 */
#include "screens/auth/auth_rules.h"

#include <string_view>

#include "core/text.h"

namespace auth {

std::vector<std::string> EnabledProviders(const json::Value& answer) {
  std::vector<std::string> names;
  const json::Value& providers = answer.Get("providers");
  // A missing or non-array "providers" gives an empty list.
  if (providers.kind != json::Kind::Array) return names;
  for (size_t i = 0; i < providers.Size(); ++i) {
    const json::Value& provider = providers.At(i);
    if (provider.Get("enabled").AsBool(false)) names.push_back(provider.Get("name").AsString());
  }
  return names;
}

std::string ProviderLabel(std::string_view name) {
  std::string label(name);
  // Only an ASCII lowercase first letter is raised. For example, "github" becomes "Github", while
  // an empty name or a name starting with a digit stays as it is.
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = char(label[0] - 'a' + 'A');
  return label;
}

std::string SiteKeyInPage(std::string_view page) {
  // The first data-sitekey="..." with a non-empty value.
  constexpr std::string_view kAttribute = "data-sitekey=\"";
  for (size_t at = page.find(kAttribute); at != std::string_view::npos;
       at = page.find(kAttribute, at + 1)) {
    const size_t start = at + kAttribute.size();
    const size_t end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    if (end > start) return std::string(page.substr(start, end - start));
  }
  return {};
}

OAuthStep NextOAuthStep(const webview::OAuthResult& result) {
  // The checks run in a fixed order: cancelled overrides an error, an error overrides
  // link_required, and a session is used only when none of these apply.
  if (result.cancelled) return OAuthStep::Nothing;
  if (!result.error.empty()) return OAuthStep::ShowError;
  if (result.link_required) return OAuthStep::LinkAccount;
  if (!result.session.empty()) return OAuthStep::ValidateSession;
  return OAuthStep::Nothing;
}

namespace {

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four dotted numbers.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

bool SendsPasswordsInClear(std::string_view server_url) {
  const std::string url = ToLower(Trim(server_url));
  constexpr std::string_view kPlain = "http://";
  if (!url.starts_with(kPlain)) return false;
  std::string_view rest = std::string_view(url).substr(kPlain.size());
  // Cuts off the path, query and fragment.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host = rest;
  if (host.starts_with('[')) {
    // The brackets are kept so that "[::1]" matches. If there is no ']', find gives npos, npos + 1
    // wraps to 0, and the host becomes empty, so it counts as not loopback.
    host = host.substr(0, host.find(']') + 1);
  } else {
    // Strips the port, so "localhost:3000" becomes "localhost".
    host = host.substr(0, host.find(':'));
  }
  return !IsLoopbackHost(host);
}

}  // namespace auth
