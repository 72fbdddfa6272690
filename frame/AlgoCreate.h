// The device factory: builds the module's one algorithm object before the host is known.
#pragma once

#include "frame/VKAlgorithm.h"

VKAlgorithm* AlgoCreate();
