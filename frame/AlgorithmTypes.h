// Enums shared between the module and the host: their values are part of the interface.
#pragma once

namespace AlgorithmTypes {

enum ALGO_TYPE_E {
    ALGO_TYPE_VKALGORITHM = 1,
    ALGO_TYPE_FLASHALG = 2,
    ALGO_TYPE_3 = 3,
    ALGO_TYPE_4 = 4,
    ALGO_TYPE_STDNAND = 5,
    ALGO_TYPE_6 = 6,
    ALGO_TYPE_8 = 8,
    ALGO_TYPE_9 = 9,
};

enum PROG_API_TYPE_E {
    PROG_API_TYPE_PROGAPI = 1,
    PROG_API_TYPE_FLASHPROGAPI = 2,
};

// The operation a failure report names.
enum DEV_OP_E {
    DEV_OP_IDCHECK = 0,
    DEV_OP_BLANKCHECK = 1,
    DEV_OP_ERASE = 2,
    DEV_OP_PROGRAM = 3,
    DEV_OP_VERIFY = 5,
    READ = 6,
    DEV_OP_BBM_ANALYSIS = 7,
    DEV_OP_NONE = 23,
};

enum ALG_SUPPORT_QUERY_E {
    ALG_SUPPORT_PAGED = 0,
    ALG_SUPPORT_TURBO_LANE = 2,
};

// Written unchanged into the oscillator frequency register; no value is named here.
enum OSC_FREQ_E : unsigned { OSC_FREQ_NONE = 0 };

}  // namespace AlgorithmTypes

// Results of the host-called operations.
enum ALG_RESULT_E {
    ALG_RESULT_OK = 0,
    ALG_RESULT_ABORTED = 1,
    ALG_RESULT_TIMEOUT = 2,
    ALG_RESULT_BLANKCHECK_FAIL = 3,
    ALG_RESULT_PROGRAM_FAIL = 6,
    ALG_RESULT_ERASE_FAIL = 10,
    ALG_RESULT_VERIFY_FAIL = 11,
    ALG_RESULT_RESET_FAIL = 12,
};
