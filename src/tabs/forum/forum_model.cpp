/*
 * Computes values for the Forum and Portal tabs without drawing anything. The section table's
 * group field is what ViewableSections and the frame filter on. The path and URL builders encode
 * the owner and application segments. The remaining helpers normalise or parse user input: colours
 * accept three or six hex digits, staff are ordered by role rank then name, and new badges are
 * validated before being appended.
 */
#include "tabs/forum/forum_model.h"

#include <algorithm>

#include "core/text.h"
#include "screens/dashboard/dashboard_screen.h"

namespace forum {

// Entry i is the section with SectionId i. Group 0 holds Banner, Roles and Badges; group 1 holds
// Settings, OAuth and Discord.
const std::array<Section, kSectionCount> kSections = {{
    {"Banner", "can_view_banner", "can_edit_banner", 0},
    {"Roles", "can_view_forum_roles", "can_edit_forum_roles", 0},
    {"Settings", "can_view_portal", "can_edit_portal", 1},
    {"Badges", "can_view_badges", "can_edit_badges", 0},
    {"OAuth", "can_view_oauth", "can_edit_oauth", 1},
    {"Discord", "can_view_discord_roles", "can_edit_discord_roles", 1},
}};

// Parallel arrays: kRoleLabels[i] labels kRoleKeys[i].
const std::array<const char*, 3> kRoleKeys = {"admin", "moderator", "member"};
const std::array<const char*, 3> kRoleLabels = {"Admin", "Moderator", "Member"};

std::vector<int> ViewableSections(bool portal,
                                  const std::function<bool(const Section&)>& can_view) {
  std::vector<int> out;
  for (int i = 0; i < kSectionCount; ++i) {
    const Section& s = kSections[static_cast<size_t>(i)];
    if (s.group == (portal ? 1 : 0) && can_view(s)) out.push_back(i);
  }
  return out;
}

std::string AdminAppPath(std::string_view owner_user_id, std::string_view app_id,
                         std::string_view suffix) {
  // Example: owner "u1", app "a1" and suffix "/badges" give
  // "/api/admin/applications/u1/a1/badges".
  return "/api/admin/applications/" + UrlEncode(owner_user_id) + "/" + UrlEncode(app_id) +
         std::string(suffix);
}

std::string AdminAppPath(const DashboardScreen& dashboard, std::string_view suffix) {
  return AdminAppPath(dashboard.OwnerUserId(), dashboard.app_id, suffix);
}

std::string ForumUrl(std::string_view base_url, std::string_view owner_user_id,
                     std::string_view app_name) {
  // The last segment is the application's name, not its id.
  return std::string(base_url) + "/customers/" + UrlEncode(owner_user_id) + "/" +
         UrlEncode(app_name);
}

json::Value BannerBody(std::string_view title, std::string_view subtitle,
                       std::string_view image_url) {
  // All three members are always sent after trimming, so a blank field sends an empty string.
  json::Value body = json::Value::Object();
  body.Set("title", Trim(title));
  body.Set("subtitle", Trim(subtitle));
  body.Set("image_url", Trim(image_url));
  return body;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower ranks sort first. Any other role, empty included, ranks with members.
int RoleRank(std::string_view role) {
  if (role == "admin") return 0;
  if (role == "moderator") return 1;
  return 2;
}

}  // namespace

bool ParseColor(std::string_view text, int* rgb) {
  // Only one leading '#' is dropped, so "##abc" fails on length.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::string digits;
  if (text.size() == 3) {
    // Three digits are each doubled: "f80" becomes "ff8800".
    for (char c : text) digits.append(2, c);
  } else {
    digits.assign(text);
  }
  if (digits.size() != 6) return false;
  int value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    // Digits accumulate most significant first, so "ff8800" gives 0xFF8800. rgb is written only
    // after every digit has proved valid.
    value = value * 16 + d;
  }
  *rgb = value;
  return true;
}

Color ParseColorOr(std::string_view text, Color fallback) {
  int rgb = 0;
  if (!ParseColor(text, &rgb)) return fallback;
  // Each channel's byte is scaled to 0..1: 0xFF8800 gives red 1.0, green 136/255 ≈ 0.53 and blue
  // 0, with alpha always 1.
  return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
               static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
               static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

std::string RoleLabel(std::string_view role) {
  for (size_t i = 0; i < kRoleKeys.size(); ++i) {
    if (role == kRoleKeys[i]) return kRoleLabels[i];
  }
  return role.empty() ? "Member" : std::string(role);
}

std::vector<size_t> SortRoleUsers(const json::Value& users) {
  struct Key {
    int rank;
    std::string name;
  };
  std::vector<Key> keys;
  std::vector<size_t> order;
  for (size_t i = 0; i < users.Size(); ++i) {
    const json::Value& user = users.At(i);
    // Rank and lower-cased name are computed once per user, and then positions are sorted rather
    // than the users themselves.
    keys.push_back({RoleRank(user.Get("role").ToString()), ToLower(user.Get("username").ToString())});
    order.push_back(i);
  }
  // stable_sort keeps users with equal rank and name in their input order.
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
    if (keys[a].rank != keys[b].rank) return keys[a].rank < keys[b].rank;
    return keys[a].name < keys[b].name;
  });
  return order;
}

// ---- Badges ----

const std::vector<std::string> kBadgeTypeIds = {"manual", "achievement"};
// Parallel to kBadgeTypeIds.
const std::vector<std::string> kBadgeTypeLabels = {"Manual", "Achievement"};

std::string BadgeIdFromInput(std::string_view text) {
  std::string id = ToLower(Trim(text));
  for (char& c : id) {
    // Only spaces and tabs become "_": " Top Poster " gives "top_poster".
    if (c == ' ' || c == '\t') c = '_';
  }
  return id;
}

std::string AddBadge(json::Value& badges, const BadgeForm& form) {
  const std::string id = BadgeIdFromInput(form.id);
  const std::string name = Trim(form.name);
  // Checked after normalising, so an id made only of blanks counts as missing.
  if (id.empty() || name.empty()) return "Badge ID and Name are required";
  for (size_t i = 0; i < badges.Size(); ++i) {
    // Duplicates are found by comparing the normalised id with each stored id as text.
    if (badges.At(i).Get("id").ToString() == id) return "Badge ID already exists";
  }
  int rgb = 0;
  const std::string icon = Trim(form.icon);
  json::Value badge = json::Value::Object();
  badge.Set("id", id);
  badge.Set("name", name);
  badge.Set("description", Trim(form.description));
  badge.Set("icon", icon.empty() ? "fa-star" : icon);
  // A colour that parses is stored as typed, so "f80" stays without '#' and unexpanded; anything
  // else gets the default.
  badge.Set("color", ParseColor(form.color, &rgb) ? form.color : "#f59e0b");
  badge.Set("type", form.type);
  badge.Set("enabled", true);
  // The list is replaced only after validation has passed, so a rejected form leaves a non-array
  // value as it was.
  if (badges.kind != json::Kind::Array) badges = json::Value::FromStringList({});
  badges.Push(std::move(badge));
  // An empty string means the badge was added.
  return {};
}

bool BadgeEnabled(const json::Value& badge) {
  const json::Value& enabled = badge.Get("enabled");
  // Only a Bool "enabled" can switch a badge off.
  return enabled.kind == json::Kind::Bool ? enabled.boolean : true;
}

std::string BadgeDetail(const json::Value& badge) {
  const std::string description = badge.Get("description").ToString();
  const json::Value& criteria = badge.Get("criteria");
  std::string out = description.empty() ? "No description" : description;
  out += "  \xC2\xB7  ";
  // A criteria object shows as "type: value"; any other value, a missing one included, shows as a
  // manual award.
  if (criteria.kind == json::Kind::Object) {
    out += criteria.Get("type").ToString() + ": " + criteria.Get("value").ToString();
  } else {
    out += "Manual award";
  }
  out += "  \xC2\xB7  " + badge.Get("id").ToString();
  return out;
}

std::string RecalculatedText(const json::Value& reply) {
  return "Done: " + reply.Get("badges_awarded").ToString() + " badges awarded to " +
         reply.Get("users_updated").ToString() + " users";
}

}  // namespace forum
