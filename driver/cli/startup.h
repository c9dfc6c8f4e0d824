#pragma once

namespace pagemigrate {

/// The whole run: checks the arguments and the destination folder, then walks
/// the source tree. Answers the exit status, 0 or -1; an interrupted run ends
/// the process here instead.
int run_command_line(int argc, const char* const* argv);

}  // namespace pagemigrate
