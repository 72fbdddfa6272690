#include "frame/LmAlgInit.h"

#include "frame/AlgoCreate.h"
#include "os/ose.h"

namespace {
LmAlgFactory gFactory = AlgoCreate;

// Ends the algorithm object when an error unwinds the process before the host has been
// given it: nobody else knows the object, so nobody else could end it.
class UnhandedAlgorithm {
public:
    explicit UnhandedAlgorithm(VKAlgorithm* alg) : m_alg_p(alg) {}
    ~UnhandedAlgorithm() { VKAlgorithm::AlgorithmDestruct(m_alg_p); }
    UnhandedAlgorithm(const UnhandedAlgorithm&) = delete;
    UnhandedAlgorithm& operator=(const UnhandedAlgorithm&) = delete;
    void Handed() { m_alg_p = nullptr; }

private:
    VKAlgorithm* m_alg_p;
};
}  // namespace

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
        UnhandedAlgorithm unhanded(alg);
        alg->ProgApiPtrSet(static_cast<ProgAPI*>(reinterpret_cast<LM_PTR_SIGNAL*>(in)->ptr));
        unhanded.Handed();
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
