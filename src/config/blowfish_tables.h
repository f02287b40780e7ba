// The constant initial tables of the block cipher (the fractional hexadecimal digits of
// pi): 18 P-array words, then the four S-boxes. Read-only for the whole process.
#pragma once

#include <cstdint>

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];
