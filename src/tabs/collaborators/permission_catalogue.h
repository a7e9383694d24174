// The vocabulary of collaborator permissions: the grouped catalogue with its labels, the bit of
// each key in the permission hash, the hash both ways, and the translation between the coarse
// legacy manage_* keys and the granular ones.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

struct PermissionBit {
  std::string key;
  int bit = 0;  // 0 to 83
};

struct PermissionEntry {
  std::string key;
  std::string label;
};

struct PermissionGroup {
  std::string title;
  std::vector<PermissionEntry> entries;
};

using PermissionMap = std::map<std::string, bool>;

// The 77 keys that travel in a hash: the numbered grouped keys and the three token options.
const std::vector<PermissionBit>& PermissionBitCatalogue();
// The 11 groups the editor shows, in order.
const std::vector<PermissionGroup>& PermissionGroupCatalogue();

// The catalogue label of key, else the key itself.
std::string PermissionLabel(const std::string& key);

// Upper-case hexadecimal of the granted bits without leading zeros; "0" when none.
std::string EncodePermissionHash(const PermissionMap& set);
// Sets every bit-catalogue key of set from the hash; false, leaving set untouched, on a text that
// is empty after trimming, holds anything but hexadecimal digits or has more than 127 of them.
bool ApplyPermissionHash(std::string text, PermissionMap& set);

// Sets a legacy manage_* key to true when any granular key it stands for is true; never writes
// false or removes a key. The service expects the legacy keys written this way.
void AddLegacyManageFlags(json::Value& permissions);
// Expands the legacy keys into the granular ones; the same rules the dashboard applies.
void NormalisePermissions(json::Value& permissions);
// The legacy keys NormalisePermissions expands.
const std::vector<std::string_view>& CoarsePermissionKeys();
