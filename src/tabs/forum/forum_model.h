// What the Forum and Portal tabs compute without drawing: their section table, the admin paths of
// the forum's resources, the banner body, badge colours, forum role labels and the staff order,
// and the badge ids typed into the create form.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/geometry.h"

class DashboardScreen;

namespace forum {

struct Section {
  const char* label;
  const char* view_permission;
  const char* edit_permission;
  int group;  // 0 Forum, 1 Portal
};

enum SectionId : int { kBanner = 0, kRoles = 1, kPortalSettings = 2, kBadges = 3, kOAuth = 4,
                       kDiscord = 5 };
inline constexpr int kSectionCount = 6;
extern const std::array<Section, kSectionCount> kSections;

// The sections of one group that pass the test, in table order.
std::vector<int> ViewableSections(bool portal, const std::function<bool(const Section&)>& can_view);

// "/api/admin/applications/<owner>/<app>" + suffix; owner and application are path segments, the
// suffix goes as given (callers encode what they put in it).
std::string AdminAppPath(std::string_view owner_user_id, std::string_view app_id,
                         std::string_view suffix);
std::string AdminAppPath(const DashboardScreen& dashboard, std::string_view suffix);
// The public forum page of the application.
std::string ForumUrl(std::string_view base_url, std::string_view owner_user_id,
                     std::string_view app_name);

json::Value BannerBody(std::string_view title, std::string_view subtitle,
                       std::string_view image_url);

// "#rrggbb", "rrggbb", "#rgb" or "rgb" as 0xRRGGBB; false (rgb untouched) for anything else.
bool ParseColor(std::string_view text, int* rgb);
Color ParseColorOr(std::string_view text, Color fallback);

extern const std::array<const char*, 3> kRoleKeys;
extern const std::array<const char*, 3> kRoleLabels;
// The label of a role key; an unknown key as it is, the empty key "Member".
std::string RoleLabel(std::string_view role);
// Positions into users in display order: admins, moderators, everyone else; names without case;
// equal names in the service's order.
std::vector<size_t> SortRoleUsers(const json::Value& users);

// ---- Badges ----

struct BadgeForm {
  std::string id;
  std::string name;
  std::string description;
  std::string icon = "fa-star";
  std::string color = "#f59e0b";
  std::string type = "manual";
};

extern const std::vector<std::string> kBadgeTypeIds;
extern const std::vector<std::string> kBadgeTypeLabels;

// The id typed into the create form as stored: trimmed, lower case, blanks as "_".
std::string BadgeIdFromInput(std::string_view text);
// Appends the form's badge to the list (made an Array first); the warning to show instead when
// the id or name is missing or the id is taken, with the list unchanged.
std::string AddBadge(json::Value& badges, const BadgeForm& form);
// A definition's "enabled": a missing or non-bool value counts as on.
bool BadgeEnabled(const json::Value& badge);
// The detail line of a definition: description, criteria, id.
std::string BadgeDetail(const json::Value& badge);
// The toast after a recalculation: "Done: 7 badges awarded to 3 users".
std::string RecalculatedText(const json::Value& reply);

}  // namespace forum
