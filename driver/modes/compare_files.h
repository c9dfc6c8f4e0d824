#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace pagemigrate {

enum class Compared { SAME, DIFFERENT, MADE_UNREADABLE, SOURCE_UNREADABLE, STOPPED };

/// Compares a source with what was made of it, byte for byte. The source is
/// read to its end whatever made holds, or without one: a source the
/// migration could not copy stands in place of any difference. Its reads
/// are counted as taken in, made's as read elsewhere; a read a stop broke
/// off is STOPPED, no fault of the file.
Compared compare_bytes(platform::InputFile& source, platform::InputFile* made, const platform::WorkControl& control);

/// The same for two files of this size, as they were when opened: only
/// that many bytes of each are read, and one that ends before is
/// DIFFERENT.
Compared compare_sized(platform::InputFile& source, platform::InputFile& made, std::uint64_t size,
                       const platform::WorkControl& control);

/// Whether made lacks the bits the migration gives a copy of what has the
/// bits source: the source's permission bits and given (the setgid bit a
/// folder gets in a setgid folder), nothing more. False where either cannot
/// be told.
bool permission_bits_differ(std::optional<std::uint32_t> source, std::optional<std::uint32_t> made,
                            std::uint32_t given = 0);

}  // namespace pagemigrate
