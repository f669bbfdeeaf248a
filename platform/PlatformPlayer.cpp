/*
 * Picks the player for an opened source: an installed factory takes every call; otherwise the
 * source's kind chooses the WAV or MP3 player, and the MP3 player reads the descriptor when there
 * is one and the path otherwise.
 */
#include "platform/PlatformPlayer.h"

#include "platform/Mp3Player.h"
#include "platform/WavPlayer.h"

#include <utility>

namespace {

PlayerFactory& Factory()
{
    // A function-local static is built on its first call, so the factory exists whenever it is
    // used.
    static PlayerFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<PlatformPlayer> CreatePlatformPlayer(const std::string& path, const PlaybackSource& source,
                                                     std::string* error)
{
    if (Factory())
        return Factory()(path, source, error);
    switch (source.m_nKind) {
    case PlayerKind::kPcm: return WavPlayer::Open(source, error);
    case PlayerKind::kMpeg:
        // Only a descriptor of 0 or more is read; below that, the path is opened instead.
        if (source.m_nDescriptor >= 0)
            return Mp3Player::OpenDescriptor(source.m_nDescriptor, source.m_FrameOffsets, error);
        return Mp3Player::Open(path, source.m_FrameOffsets, error);
    case PlayerKind::kNone: break;
    }
    if (error)
        *error = "no player for this format";
    return nullptr;
}

PlayerFactory SetPlayerFactory(PlayerFactory factory)
{
    // Returns the old factory so that a caller can install it again.
    return std::exchange(Factory(), std::move(factory));
}
