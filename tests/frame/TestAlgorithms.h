// Algorithms the frame's tests build in place of the device factory.
#pragma once

#include <new>

#include "frame/FlashAlg.h"
#include "platform/LM_Phapi.h"

// A bare member of the NAND family: nothing of its own beyond the frame's defaults.
class BareAlg : public FlashAlg64 {
public:
    static inline int s_live = 0;
    static inline int s_destroyed = 0;
    static inline uint8_t s_parms[DEVPARMS::kBytes] = {};

    BareAlg() : FlashAlg64(reinterpret_cast<DEVPARMS*>(s_parms), nullptr, nullptr) {
        m_AlgoType = AlgorithmTypes::ALGO_TYPE_STDNAND;
        ++s_live;
    }
    ~BareAlg() override {
        --s_live;
        ++s_destroyed;
    }
    void MarkInBuffer() { m_AlgoType |= ALGO_IN_LM_BUFFER; }
    void SetApiType(AlgorithmTypes::PROG_API_TYPE_E t) { m_ApiType = t; }
    ProgAPI* StoredApi() const { return m_ProgAPI_p; }

    static VKAlgorithm* InBuffer() {
        auto* a = new (LM_Phapi::AlignedBufGet(sizeof(BareAlg))) BareAlg();
        a->MarkInBuffer();
        return static_cast<FlashAlg*>(a);
    }
    static VKAlgorithm* OnHeap() { return static_cast<FlashAlg*>(new BareAlg()); }
    static VKAlgorithm* None() { return nullptr; }
};
