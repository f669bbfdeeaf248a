#include "platform/PlatformPlayer.h"

#include "engine/ControllerRegistry.h"
#include "engine/StringConv.h"
#include "platform/Mp3Player.h"
#include "platform/WavPlayer.h"

#include <utility>

namespace {

PlayerFactory& Factory()
{
    static PlayerFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<PlatformPlayer> CreatePlatformPlayer(const std::string& path,
                                                     const std::vector<uint32_t>& frameOffsets,
                                                     std::string* error)
{
    if (Factory())
        return Factory()(path, frameOffsets, error);
    // libmpg123 opens a PCM WAV but finds no MPEG data in it.
    if (ControllerRegistry::DetectType(Utf8ToWString(path)) == FT_WAV)
        return WavPlayer::Open(path, error);
    return Mp3Player::Open(path, frameOffsets, error);
}

PlayerFactory SetPlayerFactory(PlayerFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}
