// The flash-algorithm family: operation tables the host calls, with a not-supported
// default (error 33) for everything an algorithm does not implement.
#pragma once

#include "frame/ImagePageInfo.h"
#include "frame/VKAlgorithm.h"

class FlashAlg : public VKAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects);

    void ProgApiPtrSet(ProgAPI* api) override;  // 1
    void PowerUp() override;                    // 7
    void PowerDown() override;                  // 8
    virtual int IDCheck();                      // 9
    virtual int BlankCheck();                   // 10
    virtual int Erase();                        // 11
    virtual int Program();                      // 12
    virtual int Protect();                      // 13
    virtual int Verify();                       // 14
    virtual DEVSECTORS* GetDevSectors();        // 15
    virtual int GetNumSectors();                // 16
    virtual int Read();                         // 17
    virtual int Function1(void* p, int n);      // 18
    virtual int Function2(void* p, int n);      // 19
    virtual int Function3(void* p, int n);      // 20
    virtual int Op1(void* p, int n);            // 21
    virtual int Op2(void* p, int n);            // 22
    virtual int Op3(void* p, int n);            // 23
    virtual int EraseBlock(int block);          // 24
    virtual int ProgramBlock(int block);        // 25
    virtual int ProtectBlock(int block);        // 26

protected:
    ~FlashAlg() = default;
    // Reports error 33 for a default of `file` at `line`.
    void NotSupported(int line, const char* file);

    FlashProgAPI* m_FlashProgAPI_p = nullptr;
    uint32_t m_Unused[6] = {};
    DEVSECTORS* m_DevSectors_p;
};

// Families 3 and 4 declare their destructor after FlashAlg's 26 operations.
class FlashAlgWithDtor : public FlashAlg {
public:
    using FlashAlg::FlashAlg;
    virtual ~FlashAlgWithDtor();  // 27
};

class AlgImagePaging {
public:
    virtual ~AlgImagePaging();                                  // 1
    virtual int Program(ImagePageInfo& info) = 0;               // 2
    virtual int Verify(ImagePageInfo& info) = 0;                // 3
    virtual int VerifySecProt() = 0;                            // 4
    virtual int Read(ImagePageInfo& info) = 0;                  // 5
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);  // 6
};

class Alg64 {
public:
    virtual DEVSECTORGROUPS* GetDevSectorGroups();  // 1
    virtual DEVPARMS_64* GetDevParms64();           // 2
    virtual ~Alg64();                               // 3

protected:
    DEVSECTORGROUPS* m_DevSectorGroups_p = nullptr;
    DEVPARMS_64* m_DevParms64_p = nullptr;
};

// The paging table comes first, then FlashAlg's (whose address the host receives), then
// Alg64's.
class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects);
    ~FlashAlg64() override;

    // Paging table.
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    virtual int ReadSecProt();  // 7

    // FlashAlg table: 7-11, 13 and 18-26 are this family's own defaults.
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;
    int Function1(void* p, int n) override;
    int Function2(void* p, int n) override;
    int Function3(void* p, int n) override;
    int Op1(void* p, int n) override;
    int Op2(void* p, int n) override;
    int Op3(void* p, int n) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;
    using FlashAlg::Program;
    using FlashAlg::Verify;
    using FlashAlg::Read;
};
