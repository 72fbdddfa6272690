#include <array>

#include "frame/LmImage.h"

namespace {

constexpr const char* kLines[] = {
    "OSE_LM_IDENTITY=7A3E9B5D",
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000",
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000",
    "OSE_LM_POOL_SIZE=0x8000",
    "OSE_LM_SUPERVISOR_MODE=YES",
    "OSE_LM_MAIN_NAME=7A3E9B5D",
    "OSE_LM_MAIN_STACK_SIZE=0x1000",
    "OSE_LM_MAIN_PRIORITY=20",
};

constexpr void PutBe32(std::array<unsigned char, LM_CONFIGURATION_BYTES>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

constexpr std::array<unsigned char, LM_CONFIGURATION_BYTES> Build() {
    std::array<unsigned char, LM_CONFIGURATION_BYTES> b{};
    std::size_t used = 0;
    for (const char* line : kLines) {
        for (const char* c = line; *c != '\0'; ++c) b[68 + used++] = static_cast<unsigned char>(*c);
        b[68 + used++] = '\n';
    }
    PutBe32(b, 0, 0x2BAD4ADA);
    PutBe32(b, 4, 0x1000);
    PutBe32(b, 8, static_cast<unsigned>(used));
    // Word 5 holds the block's own address on the target, filled by relocation; a 64-bit
    // address does not fit, and nothing here reads it, so it stays 0.
    const char title[] = "OSE load module";
    for (std::size_t i = 0; title[i] != '\0'; ++i) b[36 + i] = static_cast<unsigned char>(title[i]);
    return b;
}

}  // namespace

extern const std::array<unsigned char, LM_CONFIGURATION_BYTES> lm_configuration = Build();
static_assert(Build()[11] == 14 && Build()[10] == 1, "the text area holds 270 bytes");
