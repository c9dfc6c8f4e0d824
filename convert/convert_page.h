#pragma once

#include <cstdint>
#include <string>

namespace pagemigrate {

/// Writes the migrated copy of one page: its first marked block replaced by
/// the insert file's lines, skip_record_count line-break tags after each body
/// line below the block, every line ending CR LF. Prints one message for the
/// page and answers OK or FAILED; or INTERRUPTED, printing nothing, when a
/// stop was asked for before the page was whole, which removes it.
int convert_page(const std::string& input_page, const std::string& output_page,
                 const std::string& insert_file, std::int32_t skip_record_count);

}  // namespace pagemigrate
