// The desktop's "enable animations" setting (GSettings org.gnome.desktop.interface
// enable-animations where that schema is installed, else on). The toolkit's animations, the
// backdrop's motion and every timed redraw they cause follow it.
#pragma once

namespace platform {

// Read once, on first use; any thread.
bool AnimationsEnabled();

// Tests force the setting: 0 off, 1 on, -1 back to the desktop's value.
void OverrideAnimations(int forced);

}  // namespace platform
