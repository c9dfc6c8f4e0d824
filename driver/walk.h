#pragma once

#include <cstdint>
#include <string>

namespace pagemigrate {

/// Mirrors source_dir into destination_dir: folders are created and walked,
/// pages converted, other files copied, each step announced on standard
/// output. Stops at the first failure, which is reported where it is met.
int walk_folder(const std::string& source_dir, const std::string& destination_dir,
                const std::string& insert_file, std::int32_t skip_record_count);

}  // namespace pagemigrate
