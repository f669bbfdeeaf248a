/*
 * Defines the server stream interface's virtual destructor, defaulted and out of line.
 */
#include "platform/SoundServer.h"

SoundServer::~SoundServer() = default;
