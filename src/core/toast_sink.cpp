/*
 * Keeps the one installed toast function and forwards each toast to it while set.
 */
#include "core/toast_sink.h"

namespace {
ToastSink g_sink = nullptr;
}  // namespace

void SetToastSink(ToastSink sink) { g_sink = sink; }

void ShowToastThroughSink(std::string_view text, int kind, float seconds) {
  if (g_sink) g_sink(text, kind, seconds);
}
