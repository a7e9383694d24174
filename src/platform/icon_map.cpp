/*
 * Maps icon code points through one constant table of Windows-to-Material pairs, kept sorted by
 * the Windows code point so that MaterialIconFor can binary-search it. A compile-time check
 * rejects a table that is out of order. IconTable exposes the same array.
 */
#include "platform/icon_map.h"

#include <algorithm>
#include <iterator>

namespace {

// The strict order check below means each Windows code point appears only once. A Material code
// point may still serve more than one entry.
constexpr IconMapping kIcons[] = {
    {0xE706, 0xE518, "light_mode"},
    {0xE708, 0xE51C, "dark_mode"},
    {0xE70D, 0xE5CF, "expand_more"},
    {0xE70E, 0xE5CE, "expand_less"},
    {0xE70F, 0xE3C9, "edit"},
    {0xE710, 0xE145, "add"},
    {0xE711, 0xE5CD, "close"},
    {0xE712, 0xE5D3, "more_horiz"},
    {0xE713, 0xE8B8, "settings"},
    {0xE715, 0xE158, "mail"},
    {0xE716, 0xE7FB, "people"},
    {0xE71B, 0xE157, "link"},
    {0xE71C, 0xEF4F, "filter_alt"},
    {0xE71D, 0xE5C3, "apps"},
    {0xE721, 0xE8B6, "search"},
    {0xE724, 0xE163, "send"},
    {0xE72C, 0xE5D5, "refresh"},
    {0xE72E, 0xE897, "lock"},
    {0xE733, 0xE14B, "block"},
    {0xE734, 0xE83A, "star_border"},
    {0xE73E, 0xE5CA, "check"},
    {0xE74D, 0xE872, "delete"},
    {0xE74E, 0xE161, "save"},
    {0xE74F, 0xE04F, "volume_off"},
    {0xE767, 0xE050, "volume_up"},
    {0xE774, 0xE80B, "public"},
    {0xE77B, 0xE7FD, "person"},
    {0xE785, 0xE898, "lock_open"},
    {0xE787, 0xE935, "calendar_today"},
    {0xE7A7, 0xE166, "undo"},
    {0xE7BA, 0xE002, "warning"},
    {0xE7C3, 0xE24D, "insert_drive_file"},
    {0xE7E8, 0xE8AC, "power_settings_new"},
    {0xE7EF, 0xEF3D, "admin_panel_settings"},
    {0xE7F8, 0xE31E, "laptop"},
    {0xE80F, 0xE88A, "home"},
    {0xE81C, 0xE889, "history"},
    {0xE823, 0xE8B5, "schedule"},
    {0xE890, 0xE8F4, "visibility"},
    {0xE895, 0xE627, "sync"},
    {0xE896, 0xF090, "download"},
    {0xE898, 0xF09B, "upload"},
    {0xE8A5, 0xE873, "description"},
    {0xE8A7, 0xE89E, "open_in_new"},
    {0xE8B7, 0xE2C7, "folder"},
    {0xE8BB, 0xE5CD, "close"},
    {0xE8BD, 0xE0C9, "message"},
    {0xE8C8, 0xE14D, "content_copy"},
    {0xE8D7, 0xE0DA, "vpn_key"},
    {0xE8EC, 0xF05B, "sell"},
    {0xE8F2, 0xE0BF, "forum"},
    {0xE8FA, 0xE7FE, "person_add"},
    {0xE921, 0xE15B, "remove"},
    {0xE928, 0xE90D, "fingerprint"},
    {0xE943, 0xE86F, "code"},
    {0xE946, 0xE88E, "info"},
    {0xE968, 0xEB2F, "lan"},
    {0xE9D2, 0xE770, "area_chart"},
    {0xE9D9, 0xEF3E, "analytics"},
    {0xEA18, 0xE9E0, "shield"},
    {0xEA37, 0xE896, "list"},
    {0xEA39, 0xE000, "error"},
    {0xED1A, 0xE8F5, "visibility_off"},
    {0xF3B1, 0xE9BA, "logout"},
};

constexpr bool SortedByWindowsCodepoint() {
  for (size_t i = 1; i < std::size(kIcons); ++i) {
    // Using >= rather than > also rejects two entries with the same Windows code point, since
    // lower_bound would only ever reach one of them.
    if (kIcons[i - 1].windows >= kIcons[i].windows) return false;
  }
  return true;
}
static_assert(SortedByWindowsCodepoint(), "the icon table is searched by binary search");

// This is the Private Use Area of the Basic Multilingual Plane, U+E000 to U+F8FF inclusive.
bool IsPrivateUse(uint32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

}  // namespace

std::span<const IconMapping> IconTable() { return kIcons; }

uint32_t MaterialIconFor(uint32_t codepoint) {
  if (!IsPrivateUse(codepoint)) return codepoint;
  // lower_bound finds the first entry whose Windows code point is not below codepoint. For
  // example, 0xE8C8 lands on its own entry and gives 0xE14D.
  const auto* it = std::lower_bound(
      std::begin(kIcons), std::end(kIcons), codepoint,
      [](const IconMapping& m, uint32_t cp) { return m.windows < cp; });
  // A private-use code point that is missing from the table, such as 0xE709, lands on the next
  // entry (0xE70D) and fails the equality check, so 0 is returned.
  if (it == std::end(kIcons) || it->windows != codepoint) return 0;
  return it->material;
}
