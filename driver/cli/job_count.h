#pragma once

namespace pagemigrate {

/// The job count when none is given: the processors this process may run
/// on, up to where more jobs stop making a run faster.
unsigned default_job_count();

}  // namespace pagemigrate
