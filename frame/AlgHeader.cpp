// The algorithm header block. The build generates the date, the compiler and the
// signature (a digest of the module's object code) into alg_header_gen.h.
#include <array>

#include "alg_header_gen.h"
#include "frame/LmImage.h"

namespace {

constexpr const char kTitle[] = "Corvantis Corporation Algorithm";
constexpr const char kText[] =
    "OS=OSE 4.3.1\n"
    "Compiler=" NAND_COMPILER "\n"
    "Builddate=" NAND_BUILDDATE "\n"
    "Encryption=1\n"
    "Signature=" NAND_SIGNATURE;
static_assert(sizeof kText - 1 <= ALG_HEADER_BYTES - 40, "header text does not fit");
static_assert(sizeof(NAND_SIGNATURE) - 1 == 44, "signature is 44 digits");

constexpr std::array<unsigned char, ALG_HEADER_BYTES> Build() {
    std::array<unsigned char, ALG_HEADER_BYTES> b{};
    for (std::size_t i = 0; kTitle[i] != '\0'; ++i) b[i] = static_cast<unsigned char>(kTitle[i]);
    for (std::size_t i = 0; kText[i] != '\0'; ++i) b[40 + i] = static_cast<unsigned char>(kText[i]);
    return b;
}

}  // namespace

extern const std::array<unsigned char, ALG_HEADER_BYTES> alg_header = Build();
