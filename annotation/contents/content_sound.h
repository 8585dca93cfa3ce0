#pragma once

// Where the comment pane's sounds are played: the program's one wave player. The pane holds the
// sound; the player only plays and stops it. Until the player is installed nothing plays.

#include <functional>

namespace kv {

class CWave;

struct ContentSoundPlayer {
    // Plays the sound without a listener; false when it could not start.
    std::function<bool(CWave&)> play;
    std::function<void()> stop;
};

// Installs the player (an empty one plays nothing).
void SetContentSoundPlayer(ContentSoundPlayer player);
bool PlayContentSound(CWave& wave);
void StopContentSound();

}  // namespace kv
