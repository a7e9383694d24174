/*
 * Wraps a fontconfig configuration. System loads the user's configured fonts, FromFiles builds an
 * empty configuration holding only the listed files, and the destructor releases it. Both look-ups
 * start from a pattern for an upright, normal-width face at the weight and apply the
 * configuration's and default substitutions. FindFamily keeps fontconfig's best match only if it
 * carries the requested family name. FindFallback walks the sorted candidates for the first face
 * whose character set holds the code point and is not marked non-scalable. Results are returned as
 * path, face index and family.
 */
#include "platform/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include "core/text.h"

namespace {

// Let unique_ptr call the matching fontconfig destroy function, so each early return frees what
// was created.
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// A pattern asking for an upright, normal-width face near the weight.
PatternPtr StylePattern(int weight) {
  PatternPtr pattern(FcPatternCreate());
  // Converts the 100 to 900 OpenType weight to fontconfig's own weight scale.
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
  return pattern;
}

void Prepare(FcConfig* config, FcPattern* pattern) {
  // Configuration rules run first, then defaults fill unset fields; matching expects a pattern
  // prepared this way.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
}

bool HasFamily(const FcPattern* font, std::string_view family) {
  FcChar8* name = nullptr;
  // A face may list several family names; a match at any index counts, with ASCII case ignored.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (ToLower(reinterpret_cast<const char*>(name)) == ToLower(family)) return true;
  }
  return false;
}

std::optional<FontFile> FileOf(const FcPattern* font) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return std::nullopt;
  FontFile file;
  file.path = reinterpret_cast<const char*>(path);
  int index = 0;
  // The face index stays 0 when the pattern has none.
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
    file.family = reinterpret_cast<const char*>(family);
  }
  return file;
}

}  // namespace

std::unique_ptr<FontCatalog> FontCatalog::System() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return nullptr;
  return std::unique_ptr<FontCatalog>(new FontCatalog(config));
}

std::unique_ptr<FontCatalog> FontCatalog::FromFiles(const std::vector<std::string>& paths) {
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  for (const std::string& path : paths) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
  }
  return std::unique_ptr<FontCatalog>(new FontCatalog(config));
}

FontCatalog::~FontCatalog() { FcConfigDestroy(config_); }

std::optional<FontFile> FontCatalog::FindFamily(std::string_view family, int weight) const {
  PatternPtr pattern = StylePattern(weight);
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  Prepare(config_, pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  // FcFontMatch usually returns some font even for an unknown family, so the name check is what
  // rejects substitutes.
  if (!match || !HasFamily(match.get(), family)) return std::nullopt;
  std::optional<FontFile> file = FileOf(match.get());
  // The caller's spelling of the family is reported, not the one fontconfig stored.
  if (file) file->family = name;
  return file;
}

std::optional<FontFile> FontCatalog::FindFallback(uint32_t codepoint, int weight) {
  // Counted before any work, so failed look-ups count too.
  ++fallback_queries_;
  PatternPtr pattern = StylePattern(weight);
  std::unique_ptr<FcCharSet, CharSetDeleter> wanted(FcCharSetCreate());
  FcCharSetAddChar(wanted.get(), codepoint);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  Prepare(config_, pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> sorted(
      FcFontSort(config_, pattern.get(), FcTrue, nullptr, &result));
  if (!sorted) return std::nullopt;
  for (int i = 0; i < sorted->nfont; ++i) {
    const FcPattern* font = sorted->fonts[i];
    FcCharSet* charset = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    if (!FcCharSetHasChar(charset, codepoint)) continue;
    // A face with no FC_SCALABLE value is accepted; only one marked non-scalable is skipped.
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    return FileOf(font);
  }
  return std::nullopt;
}
