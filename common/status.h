#pragma once

namespace pagemigrate {

// Every step answers OK, FAILED or INTERRUPTED. FAILED means its message is
// already on standard output, so callers only pass it up; INTERRUPTED means
// the run was asked to stop, which the entry alone reports.
inline constexpr int OK = 0;
inline constexpr int FAILED = -1;
inline constexpr int INTERRUPTED = -2;

}  // namespace pagemigrate
