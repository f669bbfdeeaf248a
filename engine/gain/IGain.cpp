#include "engine/gain/IGain.h"

IGain::~IGain() = default;
