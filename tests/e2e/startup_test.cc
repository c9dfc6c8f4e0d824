/*
 * Runs the start-up, option, insert file and count tables as GoogleTest suites: a fixture without
 * state takes a Case as its parameter, and its one test body hands that to run_case.
 */
#include <gtest/gtest.h>

#include "tests/e2e/e2e_cases.h"

namespace {

using namespace pagemigrate::e2e;

class Startup : public ::testing::TestWithParam<Case> {};
TEST_P(Startup, Runs) { run_case(GetParam()); }
// ValuesIn copies the table before any test runs, so a table cannot depend on what a test sets up.
INSTANTIATE_TEST_SUITE_P(Cases, Startup, ::testing::ValuesIn(startup_cases()), case_name);

class Options : public ::testing::TestWithParam<Case> {};
TEST_P(Options, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(option_cases()), case_name);

class InsertFilePlacement : public ::testing::TestWithParam<Case> {};
TEST_P(InsertFilePlacement, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, InsertFilePlacement, ::testing::ValuesIn(insert_file_cases()), case_name);

class SkipRecordCount : public ::testing::TestWithParam<Case> {};
TEST_P(SkipRecordCount, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, SkipRecordCount, ::testing::ValuesIn(skip_record_count_cases()), case_name);

}  // namespace
