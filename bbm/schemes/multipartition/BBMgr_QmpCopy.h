// The 16-partition body of BBMgr_QualcommMPF as other targets carry it: the same settings,
// gap flags, maps and skip, differing only in the points a descriptor gives (the labels'
// family, the gap walk's tail and commits, the special-mark list and whether it is handed
// out, the partition message, the source file and the destructor's name).
#pragma once

#include "bbm/BBMgr_QualcommMPF.h"

struct QMP_COPY_DESC {
    enum MARKS_E {
        MARKS_BY_SPARE,  // one code per spare byte, shaped by the mark settings (the base's)
        MARKS_64,        // 64 codes, shaped by the mark settings
        MARKS_BY_MAIN,   // 16, 64 or 224 codes for 512, 2048 or 4096 main bytes, shaped likewise
        MARKS_FIXED_9,   // {b, 0, 0, 0, 0, b, 15}, b by bus width; the settings are not read
        MARKS_FIXED_55,  // code b on words 0, 52, 53 (x8) or 0, 26, 27 (x16); not read either
    };
    enum SPECIAL_E { SPECIAL_ALWAYS, SPECIAL_LARGE_PAGE, SPECIAL_NEVER };

    const char* file;       // named in the errors
    const char* dtor_text;  // printed when the scheme ends
    const char* part_msg;   // a partition without enough good blocks: index, socket number
    const char* labels;     // "QMP" or "IMP"
    bool last_tail;         // a used partition 16 flags off the blocks after its data
    bool commit;            // the host's list is committed after each partition
    MARKS_E marks;
    SPECIAL_E special;
};

extern const char kQmpMsgSkt[];  // "Not enough blocks in partition %d on SKT %d \n"
extern const char kQmpMsgDut[];  // "Not enough blocks in partition %d on DUT%d \n"

class BBMgr_QmpCopy : public BBMgr_QualcommMPF {
public:
    BBMgr_QmpCopy(const QMP_COPY_DESC& desc, BBMGR_CTOR_PARAMS);

    void Initialize() override;
    bool HasSpecialBBmark() override;
    unsigned short* GetSpecialBBmark() override;

protected:
    // Between the partition settings and the gap flags: settings a copy adds.
    virtual void ReadMoreSettings() {}

    const QMP_COPY_DESC* m_desc_p;

private:
    void MakeFixedList(unsigned entries, const unsigned* words8, const unsigned* words16, unsigned count);
};
