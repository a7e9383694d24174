/*
 * Works out, from one application record as the home list sends it, the signed-in user's rights on
 * it, whether it matches a search, and the request paths that name it.
 */
#include "screens/home/home_rules.h"

#include "core/text.h"

AppRights RightsOf(const json::Value& app) {
  AppRights rights;
  rights.collaborator = app.Get("is_collaborator").AsBool(false);
  // A collaborator is never full owner, whatever "is_owner" says; a record without "is_owner"
  // counts as owned. So {"is_collaborator":true} gives no keys unless its "permissions" grant
  // them.
  rights.full_owner = !rights.collaborator && app.Get("is_owner").AsBool(true);
  const json::Value& granted = app.Get("permissions");
  rights.see_keys = rights.full_owner || granted.Get("can_view_secret_keys").AsBool(false);
  rights.regenerate_keys =
      rights.full_owner || granted.Get("can_regenerate_secret_keys").AsBool(false);
  return rights;
}

bool MatchesAppSearch(const json::Value& app, std::string_view search) {
  if (search.empty()) return true;
  return ContainsNoCase(app.Get("name").AsString(), search) ||
         ContainsNoCase(AppIdOf(app), search);
}

std::string AppIdOf(const json::Value& app) { return app.Get("id").ToString(); }

std::string ApplicationPath(std::string_view app_id) {
  // The identifier is encoded as one path segment, so a character such as "/" in it cannot add a
  // segment.
  return "/api/applications/" + UrlEncode(app_id);
}

std::string RegeneratePath(std::string_view app_id, std::string_view regen_path) {
  return ApplicationPath(app_id) + "/" + std::string(regen_path);
}
