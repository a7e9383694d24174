/*
 * Reports whether animations are on. A value forced through OverrideAnimations wins. Otherwise the
 * answer comes from the desktop's GSettings enable-animations key, which counts as on when the
 * schema or key is missing.
 */
#include "platform/animation_setting.h"

#include <gio/gio.h>

#include <atomic>

namespace platform {

namespace {

// -1 means not forced; 0 and 1 are a forced off and on.
std::atomic<int> g_forced{-1};

bool ReadDesktopSetting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return true;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return true;
  bool enabled = true;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    enabled = g_settings_get_boolean(settings, "enable-animations") != FALSE;
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return enabled;
}

}  // namespace

bool AnimationsEnabled() {
  const int forced = g_forced.load();
  if (forced >= 0) return forced != 0;
  // Static local, so the desktop is queried only on the first unforced call, and later desktop
  // changes are not seen.
  static const bool desktop = ReadDesktopSetting();
  return desktop;
}

void OverrideAnimations(int forced) { g_forced.store(forced < 0 ? -1 : (forced ? 1 : 0)); }

}  // namespace platform
