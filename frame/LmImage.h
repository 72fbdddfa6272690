// The two fixed blocks at the head of the module's image, and the module's entry as the
// loader finds it.
#pragma once

#include <array>
#include <cstddef>

constexpr std::size_t LM_CONFIGURATION_BYTES = 4164;
constexpr std::size_t ALG_HEADER_BYTES = 1052;

// The load-module configuration block the loader reads.
extern const std::array<unsigned char, LM_CONFIGURATION_BYTES> lm_configuration;
// The algorithm header block the host reads (never the module).
extern const std::array<unsigned char, ALG_HEADER_BYTES> alg_header;
