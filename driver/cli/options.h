#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "driver/status/status_line.h"

namespace pagemigrate {

inline constexpr unsigned MAX_JOBS = 1024;

enum class Request { MIGRATE, HELP, VERSION };

struct CommandLine {
  Request request = Request::MIGRATE;
  unsigned jobs = 0;           // 0 when not given
  bool check = false;          // read and report, write nothing
  bool verify = false;         // compare the destination with what the migration makes
  bool update = false;         // bring an existing destination to what the migration makes
  bool delete_extras = false;  // an update removes what the migration does not make
  bool summary = false;        // a closing line after a migration
  bool sync = false;           // every file flushed to the disk before it gets its name
  ProgressWhen progress = ProgressWhen::AUTO;
  // What follows the options: SOURCE DESTINATION INSERT [COUNT], unchecked.
  std::vector<std::string> arguments;
};

/// Reads the options at the front of the command line, up to the first
/// argument that is none or up to "--". Help or version among them wins over
/// every other option, a refused one too, and over the arguments. A refused
/// option is reported with the usage line and answered as nothing; so is a
/// long option word where the count or later arguments stand, since the
/// count would read it as 0.
std::optional<CommandLine> read_command_line(int argc, const char* const* argv, Log& log);

}  // namespace pagemigrate
