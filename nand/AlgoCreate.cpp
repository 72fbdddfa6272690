// Until the NAND engine is built, the factory has no device to build.
#include "frame/AlgoCreate.h"

VKAlgorithm* AlgoCreate() { return nullptr; }
