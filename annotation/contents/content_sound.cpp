/*
 * Forwards play and stop to one shared player, testing each callback first because calling an
 * empty std::function throws std::bad_function_call.
 */
#include "annotation/contents/content_sound.h"

namespace kv {

namespace {
ContentSoundPlayer& Player() {
    static ContentSoundPlayer player;
    return player;
}
}  // namespace

void SetContentSoundPlayer(ContentSoundPlayer player) {
    Player() = std::move(player);
}

bool PlayContentSound(CWave& wave) {
    return Player().play ? Player().play(wave) : false;
}

void StopContentSound() {
    if (Player().stop) {
        Player().stop();
    }
}

}  // namespace kv
