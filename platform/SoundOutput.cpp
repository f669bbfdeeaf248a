/*
 * Defines the output interface's virtual destructor, defaulted and out of line.
 */
#include "platform/SoundOutput.h"

SoundOutput::~SoundOutput() = default;
