#pragma once

// Reading a sound file the way the user asks for one: with no path the file-open dialog asks;
// a file that cannot be opened returns false silently, one that opens but is no readable PCM WAV
// file shows message 6290.

#include <QString>

#include "annotation/document/wave.h"

class QWidget;

namespace kv {

// String 6290: the file is not a readable PCM WAV file.
constexpr int kIdsWaveUnreadable = 6290;
// String 6298: the file's sound cannot be played.
constexpr int kIdsWaveUnplayable = 6298;

bool LoadWaveFile(CWave& wave, const QString& path = {}, QWidget* owner = nullptr);

// Plays a sound file the user picked through the shared player. A file that cannot be opened
// returns false silently; one the sound layer cannot read (6290) or the player cannot play (6298)
// says so under the file's name.
bool PlayWaveFile(CWave& wave, const QString& path, CWaveListener* listener = nullptr);

// A message about a sound file: its name on the first line, the string below it.
QString SoundFileMessage(int stringId, const QString& path);

}  // namespace kv
