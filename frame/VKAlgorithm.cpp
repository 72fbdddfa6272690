/*
 * Keeps the state that every device algorithm starts from and decides how one is ended. The
 * constructor stores the device records and the type; ProgApiPtrSet then supplies the host
 * interface, through which Initialize, PowerUp and PowerDown all work. Initialize copies four host
 * addresses into the host words. AlgorithmDestruct reads the type word to choose the cast, the
 * destructor and the way the memory is given back.
 */
#include "frame/VKAlgorithm.h"

#include <cstring>
#include <new>

#include "frame/FlashAlg.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

VKAlgorithm::VKAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : VKAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_VKALGORITHM, AlgorithmTypes::PROG_API_TYPE_PROGAPI) {}

// m_ProgAPI_p is deliberately not initialised: the host hands its interface over before
// it calls anything else.
VKAlgorithm::VKAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
                         AlgorithmTypes::PROG_API_TYPE_E apiType)
    : m_DevParms_p(parms), m_DevPins_p(pins), m_AlgoType(static_cast<uint32_t>(type)), m_ApiType(apiType) {
    std::memset(m_HostWords, 0, sizeof m_HostWords);
    dbgprintf("VKAlgorithm Constructed\n");
}

void VKAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_ProgAPI_p = api;
    // The downcast relies on m_ApiType: only an algorithm built with the flash API type may be
    // given to LM_Phapi as a FlashProgAPI.
    if (APITypeGet() == AlgorithmTypes::PROG_API_TYPE_FLASHPROGAPI)
        LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void VKAlgorithm::Initialize() {
    // With a null interface the host words keep the zeros from the constructor.
    if (m_ProgAPI_p == nullptr) return;
    auto* api = static_cast<FlashProgAPI*>(m_ProgAPI_p);
    uint32_t aux = api->AuxAddrGet();
    uint32_t gang = api->GangSktBaseAddrGet();
    uint32_t aux2 = api->Aux2AddrGet();
    uint32_t aux3 = api->Aux3AddrGet();
    m_HostWords[0] = m_HostWords[2] = m_HostWords[4] = aux;
    m_HostWords[1] = m_HostWords[3] = m_HostWords[5] = gang;
    m_HostWords[6] = aux2;
    m_HostWords[7] = aux3;
    dbgprintf("VKAlgorithm Initialized\n");
}

DEVPARMS* VKAlgorithm::GetDevParms() { return m_DevParms_p; }
DEVPINS* VKAlgorithm::GetDevPins() { return m_DevPins_p; }
AlgorithmTypes::ALGO_TYPE_E VKAlgorithm::AlgoTypeGet() {
    // The mask drops ALGO_IN_LM_BUFFER, so an object in the LIFO buffer reports the same family as
    // one on the heap: 0x80000003 gives 3.
    return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_AlgoType & 0xFFFFu);
}
AlgorithmTypes::PROG_API_TYPE_E VKAlgorithm::APITypeGet() { return m_ApiType; }

void VKAlgorithm::PowerUp() {
    // ProgApiPtrSet must have run by now, since the pointer is used as it stands.
    auto* api = static_cast<FlashProgAPI*>(m_ProgAPI_p);
    api->Supply1Set(m_DevParms_p->U16(DEVPARMS::kSupply1), 1);
    api->Supply2Set(m_DevParms_p->U16(DEVPARMS::kSupply2), 1);
    api->Supply3Set(m_DevParms_p->U16(DEVPARMS::kSupply3), 1);
}

void VKAlgorithm::PowerDown() {
    auto* api = static_cast<FlashProgAPI*>(m_ProgAPI_p);
    api->Supply1Set(0, 1);
    api->Supply2Set(0, 1);
    api->Supply3Set(0, 1);
}

void VKAlgorithm::AlgorithmDestruct(VKAlgorithm* alg) {
    if (alg == nullptr) return;
    switch (alg->AlgoTypeGet()) {
        case AlgorithmTypes::ALGO_TYPE_3:
        case AlgorithmTypes::ALGO_TYPE_4:
            // The base destructor is protected and not virtual, so the object has to be cast down
            // to its family's class before it is deleted.
            delete static_cast<FlashAlgWithDtor*>(static_cast<FlashAlg*>(alg));
            break;
        case AlgorithmTypes::ALGO_TYPE_STDNAND:
        case AlgorithmTypes::ALGO_TYPE_8:
        case AlgorithmTypes::ALGO_TYPE_9: {
            auto* full = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            AlgImagePaging* paging = full;
            if ((alg->m_AlgoType & ALGO_IN_LM_BUFFER) != 0) {
                dbgprintf("VKAlg Destruct: manual delete from LM_Phapi buffer\n");
                paging->~AlgImagePaging();
                // The paging base may lie at another address than the whole object, so the
                // destructor runs through paging but the buffer goes back by full.
                LM_Phapi::AlignedBufFree(full);
            } else {
                delete paging;
            }
            break;
        }
        case AlgorithmTypes::ALGO_TYPE_6:
            delete static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
            break;
        default:
            break;  // a family this frame does not know stays alive
    }
}
