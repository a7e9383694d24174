// Font look-up over fontconfig: a family by name and weight, and the font that covers a character
// another font lacks. The text engine asks it once per slot at start-up and once per (slot, code
// point) for fallback; nothing here is cached, so the counter below is the number of real queries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _FcConfig;

// One face inside a font file.
struct FontFile {
  std::string path;
  int index = 0;       // face index within the file (collections hold several)
  std::string family;  // the family name it was found under
};

class FontCatalog {
 public:
  // The fonts installed on the system (fontconfig's configuration of the user).
  static std::unique_ptr<FontCatalog> System();
  // Only the given font files, with no configuration rules: tests pin their fonts this way.
  // Files that fontconfig cannot read are left out.
  static std::unique_ptr<FontCatalog> FromFiles(const std::vector<std::string>& paths);

  ~FontCatalog();
  FontCatalog(const FontCatalog&) = delete;
  FontCatalog& operator=(const FontCatalog&) = delete;

  // The upright, normal-width face of the family nearest to the weight (100-900). The family must
  // exist under exactly that name (ASCII case ignored): a substitute fontconfig would offer for
  // it does not count.
  std::optional<FontFile> FindFamily(std::string_view family, int weight) const;

  // A scalable face that has a glyph for the code point, preferring the weight; none when no
  // installed font covers it.
  std::optional<FontFile> FindFallback(uint32_t codepoint, int weight);

  int fallback_queries() const { return fallback_queries_; }

 private:
  explicit FontCatalog(_FcConfig* config) : config_(config) {}

  _FcConfig* config_;
  int fallback_queries_ = 0;
};
