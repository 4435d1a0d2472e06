#pragma once

#include <cstdint>

// Counts calls of the global operator new in this executable, so a benchmark can show how many
// heap allocations an operation makes per call.
namespace alloccount {

std::uint64_t calls();

}  // namespace alloccount
