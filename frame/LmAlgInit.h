// The module's working process: hands the algorithm to the host at signal 3 and destroys
// it at signal 4.
#pragma once

#include "frame/VKAlgorithm.h"

constexpr unsigned LM_SIG_PROGAPI = 3;  // host -> module: ProgAPI*; module -> host: VKAlgorithm*
constexpr unsigned LM_SIG_DESTROY = 4;  // host -> module: destroy; module -> host: acknowledgement

// The two signals' layout: word 0 the number, word 1 the pointer. On the 64-bit build the
// pointer is held at full width, so the reply is larger than the target's 8 bytes.
struct LM_PTR_SIGNAL {
    unsigned sigNo;
    void* ptr;
};

void lm_alg_main();
[[noreturn]] void LmAlgInit();

// The factory LmAlgInit calls; AlgoCreate unless a test puts its own in place.
using LmAlgFactory = VKAlgorithm* (*)();
LmAlgFactory LmAlgFactorySet(LmAlgFactory f);
