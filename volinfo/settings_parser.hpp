// Turning one line of a volume's settings file into record fields.
#pragma once

#include <cstdint>

#include "keyword_tables.hpp"
#include "volinfo.h"

namespace vinfo {

// Parses LINE, one line as read into the line buffer (its line feed, if
// any, included), into *VI.  The line is split at its first colon into key
// and value, and the colon, a final line feed and option-list spaces are
// overwritten with terminators.  Returns 1 for a line without a colon, 0
// for a line that was stored or skipped for its empty value, and -1 for a
// line that was reported on standard error (unknown key, unknown version,
// failed copy).
int parseline(char *line, volinfo *vi) noexcept;

// Adds to *FLAGS the bit of every keyword in TEXT that is followed by a
// space; the text after the last space is not looked up.  Spaces become
// terminators.  Always returns 0.
int parse_options(char *text, std::uint32_t *flags, const flag_row *table) noexcept;

}  // namespace vinfo
