// The updater's faces: the "Update available" dialog the App draws over every screen, and the
// "Updates" card of the settings page.
#pragma once

class Updater;

// Every frame after the screen, while the app is not locked; draws nothing unless the updater
// shows its dialog.
void DrawUpdateDialog(Updater& updater);

// The settings page's card: automatic checks on or off, check now or install, and the outcome.
void DrawUpdateSettingsCard(Updater& updater);
