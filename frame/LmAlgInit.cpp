#include "frame/LmAlgInit.h"

#include "frame/AlgoCreate.h"
#include "os/ose.h"

namespace {
LmAlgFactory gFactory = AlgoCreate;
}

LmAlgFactory LmAlgFactorySet(LmAlgFactory f) {
    LmAlgFactory old = gFactory;
    gFactory = f != nullptr ? f : AlgoCreate;
    return old;
}

void lm_alg_main() { LmAlgInit(); }

void LmAlgInit() {
    VKAlgorithm* alg = gFactory();
    if (alg != nullptr) {
        // Only signal 3 first: a signal 4 that comes early waits until the host has the object.
        static const os::SIGSELECT sel3[] = {1, LM_SIG_PROGAPI};
        os::SIGNAL* in = os::receive(sel3);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        alg->ProgApiPtrSet(static_cast<ProgAPI*>(reinterpret_cast<LM_PTR_SIGNAL*>(in)->ptr));
        os::SIGNAL* out = os::alloc(sizeof(LM_PTR_SIGNAL), LM_SIG_PROGAPI);
        reinterpret_cast<LM_PTR_SIGNAL*>(out)->ptr = alg;
        os::send(&out, os::sender(&in));
        dbgprintf("LmAlgInit():  Sent ptr to VKAlgorithm.\n");
        os::free_buf(&in);
    } else {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    }
    static const os::SIGSELECT any[] = {0};
    for (;;) {
        os::SIGNAL* in = os::receive(any);
        if (in->sigNo == LM_SIG_DESTROY) {
            if (alg != nullptr) {
                VKAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            os::SIGNAL* ack = os::alloc(sizeof(unsigned), LM_SIG_DESTROY);
            os::send(&ack, os::sender(&in));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        os::free_buf(&in);
    }
}
