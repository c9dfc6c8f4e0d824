// The tool as it runs where the system makes no unnamed files: every file is
// written under a temporary name and moved into place, so that the tables
// can be run against that way too.

#include "driver/cli/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  pagemigrate::platform::refuse_unnamed_files(true);
  return pagemigrate::run_command_line(argc, argv);
}
