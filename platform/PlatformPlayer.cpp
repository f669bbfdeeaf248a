#include "platform/PlatformPlayer.h"

#include "platform/Mp3Player.h"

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
    return Mp3Player::Open(path, frameOffsets, error);
}

PlayerFactory SetPlayerFactory(PlayerFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}
