#pragma once

namespace pagemigrate {

// What a function or a step that may fail answers. FAILED means its message
// is reported already (printed, or in the report its caller gave it), so
// callers only pass it up; INTERRUPTED means a stop was asked for, which the
// entry alone reports. Whether the run goes on is the executors' answer
// (driver/run/executor.h), never one of these.
inline constexpr int OK = 0;
inline constexpr int FAILED = -1;
inline constexpr int INTERRUPTED = -2;

}  // namespace pagemigrate
