// The record of the text calls of a frame, for the headless driver: every TextEngine::DrawText
// and TextEngine::DrawCodepoints call the toolkit and the screens make is noted (text, place,
// slot, size, colour, layer) and then performed as usual.
#pragma once

#include <vector>

#include "ui_driver.h"

namespace uitest {

void SetTextRecording(bool on);
void ClearTextRecord();
const std::vector<DrawnText>& TextRecord();

}  // namespace uitest
