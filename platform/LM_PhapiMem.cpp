// The last-in-first-out buffer and the heap-block records.
#include <cstdio>
#include <cstring>

#include "os/lm_init.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "LM_Phapi";

// Sized for the target; the 64-bit build keeps the size while its objects fit (they are
// measured by the tests that build the whole algorithm).
constexpr std::size_t kPsHeapBuffBytes = 0x3800;
// AlignedBufGet refuses a fourteenth live block with error 31, even when bytes are left.
constexpr unsigned kMaxBlocks = 13;

alignas(16) unsigned char PsHeapBuff[kPsHeapBuffBytes];
// Slot n is the start of block n and the end of block n - 1, so the slot at index pPSCurPtrNum is
// the first free byte. The extra slot takes the end of the thirteenth block.
unsigned char* pPsElements[kMaxBlocks + 1];
unsigned pPSCurPtrNum = 0;

struct MALLOC_RECORD {
    void* p;
    int line;
    char file[101];
};
struct MALLOC_INFO {
    uint16_t count;
    MALLOC_RECORD** records;
};
MALLOC_INFO* gMallocInfo = nullptr;

void MallocInfoInit() {
    gMallocInfo = static_cast<MALLOC_INFO*>(os::heap_alloc(sizeof(MALLOC_INFO)));
    gMallocInfo->count = 0;
    gMallocInfo->records = nullptr;
}

void MallocInfoFini() {
    if (gMallocInfo == nullptr) return;
    for (uint16_t i = 0; i < gMallocInfo->count; ++i) os::heap_free(gMallocInfo->records[i]);
    os::heap_free(gMallocInfo->records);
    os::heap_free(gMallocInfo);
    gMallocInfo = nullptr;
}

// Built by the first static initialiser of a load, after the platform instance.
os::LmStaticInit gMemInit(os::LM_STAGE_PLATFORM, "LM_PhapiMem", MallocInfoInit, MallocInfoFini);

}  // namespace

// Blocks lie back to back in multiples of four bytes: a request for 5 takes 8, one for 0 takes 4.
// Both failures report error 31; the null return matters when that report comes back.
void* LM_Phapi::AlignedBufGet(unsigned size) {
    if (pPSCurPtrNum == 0) {
        auto addr = reinterpret_cast<uintptr_t>(PsHeapBuff);
        pPsElements[0] = PsHeapBuff + ((4 - (addr & 3)) & 3);
    }
    if (pPSCurPtrNum >= kMaxBlocks) {
        theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    if (size == 0) size = 1;
    unsigned char* start = pPsElements[pPSCurPtrNum];
    std::size_t used = static_cast<std::size_t>(start - PsHeapBuff);
    std::size_t rounded = (static_cast<std::size_t>(size) + 3u) & ~std::size_t(3);
    // start never lies past the end of the buffer, so the subtraction cannot wrap; a request that
    // fills the rest exactly is accepted.
    if (rounded > kPsHeapBuffBytes - used) {
        char text[64];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", static_cast<int>(size));
        theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, text);
        return nullptr;
    }
    ++pPSCurPtrNum;
    pPsElements[pPSCurPtrNum] = start + rounded;
    return start;
}

// The pointer is ignored and the newest block is released, so callers must free in the reverse
// order of their gets. With nothing live the call does nothing.
void LM_Phapi::AlignedBufFree(void*) {
    if (pPSCurPtrNum > 0) --pPSCurPtrNum;
}

unsigned LM_Phapi::AlignedBufLiveCount() { return pPSCurPtrNum; }

void LM_Phapi::AlignedBufReset() { pPSCurPtrNum = 0; }

void AddMallocInfo(void* p, int line, const char* file) {
    if (gMallocInfo == nullptr) return;
    auto* r = static_cast<MALLOC_RECORD*>(os::heap_alloc(sizeof(MALLOC_RECORD)));
    r->p = p;
    r->line = line;
    std::strncpy(r->file, file != nullptr ? file : "", 100);
    r->file[100] = '\0';
    // The list grows by one slot per record; the old pointers are copied over before the old array
    // is freed.
    auto** grown = static_cast<MALLOC_RECORD**>(os::heap_alloc(sizeof(MALLOC_RECORD*) * (gMallocInfo->count + 1u)));
    for (uint16_t i = 0; i < gMallocInfo->count; ++i) grown[i] = gMallocInfo->records[i];
    grown[gMallocInfo->count] = r;
    os::heap_free(gMallocInfo->records);
    gMallocInfo->records = grown;
    ++gMallocInfo->count;
}

void RemoveMallocInfo(void* p) {
    if (gMallocInfo == nullptr) return;
    for (uint16_t i = 0; i < gMallocInfo->count; ++i) {
        // The first record with this pointer goes and the later ones move down in order. A second
        // record of the same pointer stays, and an unknown pointer changes nothing.
        if (gMallocInfo->records[i]->p != p) continue;
        os::heap_free(gMallocInfo->records[i]);
        for (uint16_t k = i; k + 1 < gMallocInfo->count; ++k) gMallocInfo->records[k] = gMallocInfo->records[k + 1];
        --gMallocInfo->count;
        return;
    }
}

void DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    if (gMallocInfo == nullptr) return;
    for (uint16_t i = 0; i < gMallocInfo->count; ++i) {
        const MALLOC_RECORD* r = gMallocInfo->records[i];
        dbgprintf("MALLOC: p=0x%X, %s line %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(r->p)), r->file,
                  r->line);
    }
}

int MallocInfoCount() { return gMallocInfo == nullptr ? 0 : gMallocInfo->count; }
