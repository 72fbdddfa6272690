// What every scheme source file holds besides its behaviour: the construct function, the
// four answers of its query function and the registration at load. A scheme file ends
// with one BB_SCHEME_FILE line; a file that registers another file's class under its own
// id and name holds only that line.
#pragma once

#include <cstdint>
#include <new>

#include "bbm/BadBlockMgr.h"
#include "os/lm_init.h"
#include "platform/LM_Phapi.h"

namespace bbm {

// Pops the newest block of the last-in-first-out buffer unless told to keep it, so that a
// constructor that raises an error leaves the buffer as it found it.
class LifoBlockGuard {
public:
    LifoBlockGuard() = default;
    LifoBlockGuard(const LifoBlockGuard&) = delete;
    LifoBlockGuard& operator=(const LifoBlockGuard&) = delete;
    ~LifoBlockGuard() {
        if (!m_kept) LM_Phapi::AlignedBufFree(nullptr);
    }
    void Keep() { m_kept = true; }

private:
    bool m_kept = false;
};

// The body of every scheme's static Construct: the object in the buffer, built from the
// record's 13 fields in order and mark offset 0; null when the buffer gave no memory.
template <class T>
BadBlockMgr* ConstructScheme(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    if (p == nullptr) return nullptr;
    void* mem = BadBlockMgr::AllocObj(sizeof(T));
    if (mem == nullptr) return nullptr;
    LifoBlockGuard guard;
    T* obj = ::new (mem) T(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words,
                           p->spare_words, p->api_p, static_cast<uint8_t>(p->data_width), p->die_avail_start,
                           p->die_data_start, p->die_avail_end, p->die_data_end, p->dev_data_max, 0);
    guard.Keep();
    return obj;
}

// The answers of a query function; the id travels in the pointer's bits and the construct
// function as a pointer, as the registry's callers read them back (QueryId, QueryConstruct).
inline bool AnswerSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out, const char* name, unsigned long id,
                              const char* file, BadBlockMgr::BB_CONSTRUCT_FN ctor) {
    if (out == nullptr) return false;
    switch (q) {
        case BadBlockMgr::BB_QUERY_NAME: *out = const_cast<char*>(name); return true;
        case BadBlockMgr::BB_QUERY_ID: *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); return true;
        case BadBlockMgr::BB_QUERY_FILENAME: *out = const_cast<char*>(file); return true;
        case BadBlockMgr::BB_QUERY_CONSTRUCT: *out = reinterpret_cast<void*>(ctor); return true;
    }
    return false;
}

inline unsigned long QueryId(void* v) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(v)); }
inline BadBlockMgr::BB_CONSTRUCT_FN QueryConstruct(void* v) {
    return reinterpret_cast<BadBlockMgr::BB_CONSTRUCT_FN>(v);
}

}  // namespace bbm

// FILE_NAME is the source file's name without extension: it is the file-name answer (after
// the target's "..\") and the registration key, whose order is the registry's order.
#define BB_SCHEME_FILE(FILE_NAME, DISPLAY_NAME, ID, CONSTRUCT_FN)                                           \
    namespace {                                                                                         \
    const char* const _BBSchemeName = DISPLAY_NAME;                                                     \
    const unsigned long _BBUniqueID = ID;                                                               \
    const char* const _BBFileName = "..\\" FILE_NAME;                                                   \
    const BadBlockMgr::BB_CONSTRUCT_FN _fpBBSchemeCtr = CONSTRUCT_FN;                                   \
    int _BBDummy = 0;                                                                                   \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {                                 \
        return bbm::AnswerSchemeQuery(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr); \
    }                                                                                                   \
    void RegisterBBScheme() { _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme); }                     \
    os::LmStaticInit _BBRegistration(os::LM_STAGE_REGISTER, FILE_NAME, RegisterBBScheme);               \
    }                                                                                                   \
    static_assert(true, "")
