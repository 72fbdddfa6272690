// The scheme registry: filled by the schemes' start-up steps at every load, read afterwards.
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeRegistration.h"
#include "os/lm_init.h"
#include "os/ose.h"
#include "platform/LM_Phapi.h"

namespace {

const char kFile[] = "BadBlockMgr";

// Emptied before the schemes' registrations, so that every load builds the list afresh.
os::LmStaticInit gRegistryInit(os::LM_STAGE_FRAMEWORK, "BadBlockMgr", BadBlockMgr::ResetBBSchemes);

bool QueryIdOf(BadBlockMgr::BB_QUERY_FN query, unsigned long* id) {
    void* v = nullptr;
    if (query == nullptr || !query(BadBlockMgr::BB_QUERY_ID, &v)) return false;
    *id = bbm::QueryId(v);
    return true;
}

}  // namespace

BadBlockMgr::BB_QUERY_FN BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kMaxSchemes];
int BadBlockMgr::iNumBBQEntries = 0;

void BadBlockMgr::ResetBBSchemes() {
    for (BB_QUERY_FN& q : BBQ_Ptrs) q = nullptr;
    iNumBBQEntries = 0;
}

int BadBlockMgr::AddBBScheme(BB_QUERY_FN query) {
    if (iNumBBQEntries >= kMaxSchemes) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = query;
    return iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    constexpr std::size_t kBuf = 2048;
    constexpr std::size_t kFlushAt = 1024;
    std::string text = "Registered Bad Blocking schemes are:\n";
    text.reserve(kBuf);
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BB_QUERY_FN q = BBQ_Ptrs[i];
        if (q == nullptr) {
            ExcErrorMsg(32, __LINE__, kFile, "assert failed: fpQuery!=NULL");
            continue;
        }
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* ctor = nullptr;
        char line[256];
        if (q(BB_QUERY_NAME, &name) && q(BB_QUERY_ID, &id) && q(BB_QUERY_FILENAME, &file) &&
            q(BB_QUERY_CONSTRUCT, &ctor))
            std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          name != nullptr ? static_cast<const char*>(name) : "(null)",
                          static_cast<unsigned>(bbm::QueryId(id)),
                          file != nullptr ? static_cast<const char*>(file) : "(null)");
        else
            std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
        text += line;
        if (text.size() >= kFlushAt) {
            dbgprintf("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) dbgprintf("%s", text.c_str());
    return iNumBBQEntries;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BB_QUERY_FN* out) {
    if (out == nullptr) return false;
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        unsigned long v = 0;
        if (QueryIdOf(BBQ_Ptrs[i], &v) && static_cast<uint32_t>(v) == static_cast<uint32_t>(id)) {
            *out = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BB_QUERY_FN query, const char** out) {
    if (out == nullptr) return false;
    *out = nullptr;
    void* v = nullptr;
    if (query == nullptr || !query(BB_QUERY_NAME, &v) || v == nullptr) return false;
    *out = static_cast<const char*>(v);
    return true;
}

bool BadBlockMgr::BBSchemeContruct(BB_QUERY_FN query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    void* v = nullptr;
    if (out == nullptr || query == nullptr || !query(BB_QUERY_CONSTRUCT, &v) || v == nullptr) return false;
    *out = bbm::QueryConstruct(v)(params);
    return true;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, char* label) {
    char lbl[100];
    std::snprintf(lbl, sizeof lbl, "%s", m_spec_func_BB_type);
    if (label != nullptr) std::snprintf(lbl, sizeof lbl, "%s", label);
    FlashProgAPI* api = params != nullptr ? params->api_p : nullptr;
    if (api == nullptr) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: params->api_p != NULL");
        return nullptr;
    }
    unsigned long want = 0;
    if (!api->SFValueGet(lbl, &want)) {
        std::string text = std::string("Missing parameter: ") + lbl;
        api->ExceptionThrow(553, __LINE__, kFile, text.c_str());
        return nullptr;
    }
    BB_QUERY_FN found = nullptr;
    for (int i = 0; i < iNumBBQEntries && found == nullptr; ++i) {
        unsigned long v = 0;
        if (QueryIdOf(BBQ_Ptrs[i], &v) && v == want) found = BBQ_Ptrs[i];
    }
    if (found == nullptr) {
        std::string what = std::string("Unsupported ") + lbl;
        char text[160];
        std::snprintf(text, sizeof text, "%s ID=0x%2lX", what.c_str(), want);
        api->ExceptionThrow(553, __LINE__, kFile, text);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(found, &name)) {
        api->ExceptionThrow(553, __LINE__, kFile, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    std::string line = std::string("Bad blocking scheme = ") + name;
    api->Post2EvtLog(line.c_str());
    void* ctor = nullptr;
    if (!found(BB_QUERY_CONSTRUCT, &ctor) || ctor == nullptr) {
        api->ExceptionThrow(553, __LINE__, kFile, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return bbm::QueryConstruct(ctor)(params);
}
