/*
 * Passes the arguments on and returns the run's status unchanged.
 */
#include "driver/cli/startup.h"

int main(int argc, char** argv) { return pagemigrate::run_command_line(argc, argv); }
