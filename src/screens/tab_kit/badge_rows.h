// Helpers that several dashboard tabs share. Badge rows: a list of names (subscription types,
// roles, keys) as badges that flow onto further rows when the width runs out.
#pragma once

#include <string>
#include <vector>

namespace tabkit {

// One badge per name, in the text colour on the hover-overlay fill, in rows 26 DIPs high; the
// width available when the list starts is taken once.
void DrawBadgeRows(const std::vector<std::string>& names);

}  // namespace tabkit
