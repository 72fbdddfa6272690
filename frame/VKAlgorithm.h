// The abstract device algorithm the host programs devices through. The order of the
// virtual operations is the host's table; do not reorder.
#pragma once

#include <cstdint>

#include "frame/AlgorithmTypes.h"
#include "frame/DevRecords.h"
#include "frame/ProgAPI.h"

// Set in the algorithm-type word of an object placed in the platform's LIFO buffer.
constexpr uint32_t ALGO_IN_LM_BUFFER = 0x80000000u;

class VKAlgorithm {
public:
    VKAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    VKAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
                AlgorithmTypes::PROG_API_TYPE_E apiType);

    virtual void ProgApiPtrSet(ProgAPI* api);           // 1
    virtual void Initialize();                          // 2
    virtual DEVPARMS* GetDevParms();                    // 3
    virtual DEVPINS* GetDevPins();                      // 4
    virtual AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet();  // 5
    virtual AlgorithmTypes::PROG_API_TYPE_E APITypeGet();  // 6
    virtual void PowerUp();                             // 7
    virtual void PowerDown();                           // 8

    // Called by the frame at signal 4.
    static void AlgorithmDestruct(VKAlgorithm* alg);

    uint32_t HostWordGet(int n) const { return m_HostWords[n - 1]; }  // n = 1..8

protected:
    // Objects are destroyed through AlgorithmDestruct only, which knows their family.
    ~VKAlgorithm() = default;

    ProgAPI* m_ProgAPI_p;  // left as memory held it until ProgApiPtrSet
    DEVPARMS* m_DevParms_p;
    DEVPINS* m_DevPins_p;
    uint32_t m_AlgoType;  // ALGO_TYPE_E in the low 16 bits, ALGO_IN_LM_BUFFER in bit 31
    AlgorithmTypes::PROG_API_TYPE_E m_ApiType;
    // AuxAddr, GangSktBase, AuxAddr, GangSktBase, AuxAddr, GangSktBase, Aux2, Aux3; words 7
    // and 8 are the FPGA status pair (expected value, mask) the engine writes before polling.
    uint32_t m_HostWords[8];
};
