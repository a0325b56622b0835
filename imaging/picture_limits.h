// Sanity limits shared by the decoders: pictures larger than this are refused
// before any pixel memory is allocated, so a damaged header cannot ask for gigabytes.
#pragma once

namespace imaging {

inline constexpr int kMaxPictureSide = 4096;

} // namespace imaging
