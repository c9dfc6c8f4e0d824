/*
 * Hands the command line to run_migration and exits with its result.
 */
#include "driver/startup.h"

int main(int argc, char** argv) { return pagemigrate::run_migration(argc, argv); }
