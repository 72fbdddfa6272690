#include "bbm/schemes/multipartition/BBMgr_QmpCopy.h"

const char kQmpMsgSkt[] = "Not enough blocks in partition %d on SKT %d \n";
const char kQmpMsgDut[] = "Not enough blocks in partition %d on DUT%d \n";

BBMgr_QmpCopy::BBMgr_QmpCopy(const QMP_COPY_DESC& desc, BBMGR_CTOR_PARAMS)
    : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS), m_desc_p(&desc) {
    m_part_msg_p = desc.part_msg;
    m_file_p = desc.file;
    m_dtor_text_p = desc.dtor_text;
}

void BBMgr_QmpCopy::Initialize() {
    const QMP_COPY_DESC& d = *m_desc_p;
    BadBlockMgr::Initialize();
    ReadPartitions(d.file, d.labels);
    CheckPartitionModel(d.file);
    ReadMoreSettings();
    FlagGaps(d.last_tail, d.commit);
    AllocMaps(d.file);
    if (m_bbmark_p != nullptr) return;  // made once, kept for the object's life
    switch (d.marks) {
        case QMP_COPY_DESC::MARKS_BY_SPARE: MakeMarkList(d.file); break;
        case QMP_COPY_DESC::MARKS_64: MakeMarkList(d.file, 64); break;
        case QMP_COPY_DESC::MARKS_BY_MAIN: {
            const unsigned long main = static_cast<unsigned long>(m_main_words) * m_dev_word_size;
            MakeMarkList(d.file, main == 512 ? 16 : main == 2048 ? 64 : main == 4096 ? 224 : 0);
            break;
        }
        case QMP_COPY_DESC::MARKS_FIXED_9: {
            const unsigned words[] = {0, 5};
            MakeFixedList(9, words, words, 2);
            break;
        }
        case QMP_COPY_DESC::MARKS_FIXED_55: {
            const unsigned words8[] = {0, 52, 53};
            const unsigned words16[] = {0, 26, 27};
            MakeFixedList(55, words8, words16, 3);
            break;
        }
    }
}

void BBMgr_QmpCopy::MakeFixedList(unsigned entries, const unsigned* words8, const unsigned* words16,
                                  unsigned count) {
    auto* list = static_cast<unsigned short*>(m_api_p->MemAlloc(2 * entries));
    if (list == nullptr) return;  // no special mark then
    for (unsigned k = 0; k < entries; ++k) list[k] = BBMARK_TEST_SKIP;
    m_bbmark_p = list;
    unsigned short code = 0;
    const unsigned* words = nullptr;
    switch (m_dev_word_size) {
        case 1: code = BBMARK_TEST_HIGH_GOOD; words = words8; break;
        case 2: code = BBMARK_TEST_WORD_GOOD; words = words16; break;
        default: Fail(553, __LINE__, m_desc_p->file, "device data width specified niether 16 nor 8!?"); return;
    }
    for (unsigned i = 0; i < count; ++i) list[words[i]] = code;
    list[words[count - 1] + 1] = BBMARK_TEST_END;
}

bool BBMgr_QmpCopy::HasSpecialBBmark() {
    switch (m_desc_p->special) {
        case QMP_COPY_DESC::SPECIAL_ALWAYS: return true;
        case QMP_COPY_DESC::SPECIAL_LARGE_PAGE: return m_main_words > 512;
        case QMP_COPY_DESC::SPECIAL_NEVER: break;
    }
    return false;
}

unsigned short* BBMgr_QmpCopy::GetSpecialBBmark() {
    return m_desc_p->special == QMP_COPY_DESC::SPECIAL_NEVER ? nullptr : m_bbmark_p;
}
