#pragma once
// STAND-IN until the disc-image issue lands (branch media-formats): a drive
// that accepts no image file.
#include "disc/DiscDrive.h"

class DiscImage final : public DiscDrive {};
