/*
 * Checks the table that maps the screens' icon code points onto Material icon glyphs. Every code
 * point the screens draw must reach a real glyph of the pinned icon font, and every table entry
 * must carry the name and code point that the Material list installed with the font gives it. A
 * few common icons are pinned to their meanings, code points outside the table either show the
 * missing glyph or pass through, and an icon slot without the Material font is left unremapped.
 */
#include "platform/icon_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "text_fixture.h"

namespace {

using namespace testfonts;

// Every icon code point the screens, tabs and toolkit draw.
constexpr uint32_t kScreenIcons[] = {
    0xE706, 0xE708, 0xE70D, 0xE70E, 0xE70F, 0xE710, 0xE711, 0xE712, 0xE713, 0xE715, 0xE716,
    0xE71B, 0xE71C, 0xE71D, 0xE721, 0xE724, 0xE72C, 0xE72E, 0xE733, 0xE734, 0xE73E, 0xE74D,
    0xE74E, 0xE74F, 0xE767, 0xE774, 0xE77B, 0xE785, 0xE787, 0xE7A7, 0xE7BA, 0xE7C3, 0xE7E8,
    0xE7EF, 0xE7F8, 0xE80F, 0xE81C, 0xE823, 0xE890, 0xE895, 0xE896, 0xE898, 0xE8A5, 0xE8A7,
    0xE8B7, 0xE8BB, 0xE8BD, 0xE8C8, 0xE8D7, 0xE8EC, 0xE8F2, 0xE8FA, 0xE921, 0xE928, 0xE943,
    0xE946, 0xE968, 0xE9D2, 0xE9D9, 0xEA18, 0xEA37, 0xEA39, 0xED1A, 0xF3B1,
};

TEST_F(PinnedTextTest, EveryIconTheScreensUseDrawsAMaterialGlyph) {
  ASSERT_EQ(text.SlotFont(kFontIcons).path, kMaterialIcons);
  // U+F8FF lies outside the table, so its zero glyph index is the baseline that the loop's nonzero
  // checks are measured against.
  const int missing = text.GetGlyph(kFontIcons, 20, 0xF8FF)->glyph_index;
  EXPECT_EQ(missing, 0);
  for (uint32_t cp : kScreenIcons) {
    const GlyphInfo* g = text.GetGlyph(kFontIcons, 20, cp);
    EXPECT_NE(g->glyph_index, 0) << std::hex << cp;
    // A positive width also rules out a glyph that exists but draws nothing.
    EXPECT_GT(g->width, 0) << std::hex << cp;
  }
}

TEST(IconMap, TableEntriesNameTheMaterialGlyphTheyPointTo) {
  // Material's own list of glyph names and code points, shipped with the font.
  std::ifstream in("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss");
  ASSERT_TRUE(in) << "fonts-material-design-icons-iconfont is not installed";
  // Lines of the form: "content_copy": e14d,
  std::map<std::string, uint32_t> material;
  for (std::string line; std::getline(in, line);) {
    // Each name sits between the first quote and the next quote-colon, and lines lacking either
    // mark are skipped. strtoul starts at the space after the colon, skips it and reads hex up to
    // the comma, so the example line gives content_copy and 0xE14D.
    const size_t open = line.find('"');
    const size_t close = line.find("\":", open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    material.emplace(name, static_cast<uint32_t>(std::strtoul(line.c_str() + close + 2, nullptr, 16)));
  }
  // A count this high shows that the file was parsed in the expected format.
  ASSERT_GT(material.size(), 1000u);

  std::set<uint32_t> covered;
  // Each entry gets three checks: its name is in the list, the list's code point for it equals the
  // entry's, and the lookup returns that code point. The screen icons must then all appear as some
  // entry's windows code point.
  for (const IconMapping& icon : IconTable()) {
    ASSERT_TRUE(material.count(icon.name)) << icon.name;
    EXPECT_EQ(material[icon.name], icon.material) << icon.name;
    EXPECT_EQ(MaterialIconFor(icon.windows), icon.material) << icon.name;
    covered.insert(icon.windows);
  }
  for (uint32_t cp : kScreenIcons) EXPECT_TRUE(covered.count(cp)) << std::hex << cp;
}

TEST(IconMap, MeaningsOfTheCommonIcons) {
  const std::pair<uint32_t, const char*> meanings[] = {
      {0xE8C8, "content_copy"}, {0xE74D, "delete"}, {0xE72C, "refresh"}, {0xE721, "search"},
      {0xE711, "close"},        {0xE710, "add"},    {0xE73E, "check"},   {0xE72E, "lock"},
      {0xE785, "lock_open"},    {0xE896, "download"}, {0xE898, "upload"}, {0xE890, "visibility"},
      {0xED1A, "visibility_off"},
  };
  for (auto [cp, name] : meanings) {
    const auto table = IconTable();
    const auto it = std::find_if(table.begin(), table.end(),
                                  [&](const IconMapping& m) { return m.windows == cp; });
    ASSERT_NE(it, table.end()) << std::hex << cp;
    EXPECT_STREQ(it->name, name) << std::hex << cp;
  }
}

TEST(IconMap, OtherPrivateUseCodePointsShowTheMissingGlyphAndTheRestPassThrough) {
  // U+E145 is itself a Material code point, yet as input it still yields 0. U+DFFF, the last
  // surrogate, and U+F900, just past U+F8FF, come back unchanged.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0xE700, 0}, {0xE145, 0}, {0xF8FF, 0},       // private use, not an icon of the table
      {'A', 'A'},  {0x2603, 0x2603}, {0xDFFF, 0xDFFF}, {0xF900, 0xF900},
  };
  for (auto [in, out] : cases) EXPECT_EQ(MaterialIconFor(in), out) << std::hex << in;
}

TEST(IconMap, AnIconSlotWithoutMaterialIconsIsNotRemapped) {
  // Inter has its own glyphs at U+E000-E164, where the Material code point of "add" (U+E145)
  // lies: remapping into a text font would draw an unrelated glyph.
  TextEngine text;
  ASSERT_TRUE(text.Init(nullptr, Pinned({kInterRegular})));
  EXPECT_EQ(text.GetGlyph(kFontIcons, 14, 0xE710)->glyph_index, 0);
}

}  // namespace
