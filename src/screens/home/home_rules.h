// What the home screen works out from an application record without drawing anything: the
// signed-in user's rights on it, whether it matches the search, its four keys with the request
// that regenerates each, and the paths that name it.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

// Rights on one application, from its record as the list sends it.
struct AppRights {
  bool full_owner = false;  // sees and regenerates every key, changes the image, deletes
  bool see_keys = false;
  bool regenerate_keys = false;
  bool collaborator = false;  // the role shown: "Collaborator", else "Owner"
};
AppRights RightsOf(const json::Value& app);

// An empty search matches everything; otherwise the name or the identifier must contain it,
// ignoring ASCII case.
bool MatchesAppSearch(const json::Value& app, std::string_view search);

// One key of an application card.
struct AppKeyField {
  const char* label;        // field label on the card
  const char* field;        // member of the application record
  const char* reveal_suffix;  // after the identifier in the reveal map
  const char* regen_path;   // after "/api/applications/<id>/"
  const char* regen_label;  // name of the key in the dialog and the toast
};
inline constexpr AppKeyField kAppKeyFields[4] = {
    {"API Key", "api_key", "/api", "regenerate-key", "Admin key"},
    {"Portal Key", "portal_key", "/portal", "portal-key/regenerate", "Portal key"},
    {"Encryption Key", "encryption_key", "/enc", "regenerate-encryption-key", "Encryption key"},
    {"Secret Key", "secret_key", "/secret", "regenerate-secret-key", "Secret key"},
};

// The identifier as the service's paths hold it: a number prints without a fraction.
std::string AppIdOf(const json::Value& app);
// "/api/applications/<id>" with the identifier encoded as one path segment.
std::string ApplicationPath(std::string_view app_id);
// The regeneration request of one key: ApplicationPath + "/" + its suffix.
std::string RegeneratePath(std::string_view app_id, std::string_view regen_path);
