// How the core reaches the toolkit's toasts without depending on the layer above it: the toolkit
// installs one function at start-up, and the core's error toasts go through it.
#pragma once

#include <string_view>

// kind: 0 info, 1 success, 2 warning, 3 error.
using ToastSink = void (*)(std::string_view text, int kind, float seconds);

// Installs the sink (null removes it). UI thread.
void SetToastSink(ToastSink sink);

// Shows a toast through the installed sink; does nothing while none is installed. UI thread.
void ShowToastThroughSink(std::string_view text, int kind, float seconds);
