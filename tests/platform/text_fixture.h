// Text tests run the real FreeType and fontconfig on font files pinned by path (installed by
// scripts/install-deps), so results do not depend on the fonts of the machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/font_catalog.h"
#include "platform/headless_backend.h"
#include "platform/text_engine.h"

namespace testfonts {

inline const std::string kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline const std::string kInterMedium = "/usr/share/fonts/opentype/inter/Inter-Medium.otf";
inline const std::string kInterSemiBold = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
inline const std::string kInterBold = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
inline const std::string kJetBrainsMono =
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const std::string kMaterialIcons =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Everything the program's slots use, plus DejaVu Sans for fallback.
inline std::vector<std::string> All() {
  return {kInterRegular, kInterMedium,  kInterSemiBold,   kInterBold,
          kJetBrainsMono, kDejaVuSans, kDejaVuSansMono, kMaterialIcons};
}

inline std::unique_ptr<FontCatalog> Pinned(const std::vector<std::string>& files) {
  return FontCatalog::FromFiles(files);
}

}  // namespace testfonts

// A texture device that keeps the textures in memory and records every upload.
class RecordingTextures final : public TextureDevice {
 public:
  struct Upload {
    TextureId id;
    int x, y, w, h;
  };

  TextureId CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) override {
    return inner.CreateTexture(w, h, format, pixels);
  }
  bool UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                     int row_pitch) override {
    uploads.push_back({id, x, y, w, h});
    return inner.UpdateTexture(id, x, y, w, h, pixels, row_pitch);
  }
  void ReleaseTexture(TextureId id) override {
    released.push_back(id);
    inner.ReleaseTexture(id);
  }

  HeadlessRenderBackend inner;
  std::vector<Upload> uploads;
  std::vector<TextureId> released;
};

// An engine on every pinned font at scale 1, with its first (whole-atlas) upload already made.
class PinnedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(text.Init(&textures, testfonts::Pinned(testfonts::All())));
    text.FlushAtlas();
    textures.uploads.clear();
  }

  RecordingTextures textures;
  TextEngine text;
};
