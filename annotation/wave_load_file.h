#pragma once

// Reading a sound file the way the user asks for one: with no path the file-open dialog asks;
// a file that cannot be opened returns false silently, one that opens but is no readable PCM WAV
// file shows message 6290.

#include <QString>

#include "annotation/wave.h"

class QWidget;

namespace kv {

// String 6290: the file is not a readable PCM WAV file.
constexpr int kIdsWaveUnreadable = 6290;

bool LoadWaveFile(CWave& wave, const QString& path = {}, QWidget* owner = nullptr);

}  // namespace kv
