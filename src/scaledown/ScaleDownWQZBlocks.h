#pragma once

// The block grid of the block-average implementation, computed once per call before the pixel
// loops. Internal to ScaleDownWQZUnit; exposed so the boundaries can be checked on their own.

#include <cstdint>
#include <vector>

#include "scaledown/UnitBuild.h"

SCALEDOWN_UNIT_BEGIN
namespace wqz {

// How many source columns (rows) one result column (row) stands for: 1 / (DstCount / SrcCount),
// both divisions in extended precision, the quotient rounded to single precision. Never below 1
// while DstCount <= SrcCount.
float ScaleRatio(int DstCount, int SrcCount);

// DstCount block sizes: entry k is b(k + 1) - b(k) with b(k) = Trunc(k x Ratio), so the blocks
// tile the source from its start, each Trunc(Ratio) or Trunc(Ratio) + 1 wide. A boundary is
// never placed where the remaining blocks could not each keep one source line inside the
// source; below 2^24 source lines that limit never binds.
std::vector<std::int32_t> BlockTable(int DstCount, int SrcCount, float Ratio);

}  // namespace wqz
SCALEDOWN_UNIT_END
