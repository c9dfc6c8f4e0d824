#pragma once

namespace pagemigrate {

// Every step answers OK or FAILED; FAILED means its message is already on
// standard output, so callers only pass it up.
inline constexpr int OK = 0;
inline constexpr int FAILED = -1;

}  // namespace pagemigrate
