#include "frame/FlashAlg.h"

#include "platform/LM_Phapi.h"

namespace {
const char kFlashAlgFile[] = "SW/SRC/include/FlashAlg";
const char kFlashAlg64File[] = "SW/SRC/include/FlashAlg64";
}  // namespace

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects)
    : VKAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_FLASHALG, AlgorithmTypes::PROG_API_TYPE_FLASHPROGAPI),
      m_DevSectors_p(sects) {}

void FlashAlg::NotSupported(int line, const char* file) {
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ExceptionThrow(33, static_cast<uint16_t>(line), file, nullptr);
    else
        theLM_Phapi.ExceptionThrow(33, static_cast<uint16_t>(line), file, nullptr);
}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    VKAlgorithm::ProgApiPtrSet(api);
    m_FlashProgAPI_p = static_cast<FlashProgAPI*>(api);
}

void FlashAlg::PowerUp() { NotSupported(__LINE__, kFlashAlgFile); }
void FlashAlg::PowerDown() { NotSupported(__LINE__, kFlashAlgFile); }
int FlashAlg::IDCheck() { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::BlankCheck() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
int FlashAlg::Erase() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
int FlashAlg::Program() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
int FlashAlg::Protect() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
int FlashAlg::Verify() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
DEVSECTORS* FlashAlg::GetDevSectors() { return m_DevSectors_p; }
int FlashAlg::GetNumSectors() { return static_cast<int>(m_DevParms_p->U32(20)); }
int FlashAlg::Read() { NotSupported(__LINE__, kFlashAlgFile); return 2; }
int FlashAlg::Function1(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::Function2(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::Function3(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::Op1(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::Op2(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::Op3(void*, int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::EraseBlock(int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::ProgramBlock(int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }
int FlashAlg::ProtectBlock(int) { NotSupported(__LINE__, kFlashAlgFile); return 0; }

FlashAlgWithDtor::~FlashAlgWithDtor() = default;

AlgImagePaging::~AlgImagePaging() = default;

bool AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    return query == AlgorithmTypes::ALG_SUPPORT_PAGED;
}

DEVSECTORGROUPS* Alg64::GetDevSectorGroups() { return m_DevSectorGroups_p; }
DEVPARMS_64* Alg64::GetDevParms64() { return m_DevParms64_p; }
Alg64::~Alg64() = default;

FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects) : FlashAlg(parms, pins, sects) {}
FlashAlg64::~FlashAlg64() = default;

int FlashAlg64::Program(ImagePageInfo&) { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::Verify(ImagePageInfo&) { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::VerifySecProt() { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::Read(ImagePageInfo&) { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::ReadSecProt() { NotSupported(__LINE__, kFlashAlg64File); return 2; }
void FlashAlg64::PowerUp() { NotSupported(__LINE__, kFlashAlg64File); }
void FlashAlg64::PowerDown() { NotSupported(__LINE__, kFlashAlg64File); }
int FlashAlg64::IDCheck() { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::BlankCheck() { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::Erase() { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::Protect() { NotSupported(__LINE__, kFlashAlg64File); return 2; }
int FlashAlg64::Function1(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::Function2(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::Function3(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::Op1(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::Op2(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::Op3(void*, int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::EraseBlock(int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::ProgramBlock(int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
int FlashAlg64::ProtectBlock(int) { NotSupported(__LINE__, kFlashAlg64File); return 0; }
