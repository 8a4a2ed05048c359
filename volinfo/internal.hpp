// The module's interface for its own tool, the volinfo command: everything
// of the module's inside that the tool may use, and nothing else.  It is
// neither installed nor part of the library's ABI: the tool is built from
// the same tree and calls what it needs of this in the shared library,
// exported for it alone under VOLINFO_PRIVATE (for_tool.hpp).  Include it
// by its path, "volinfo/internal.hpp"; the module's other headers are its
// own.
#pragma once

#include "busy_wait.hpp"       // waiting for a lock within a deadline
#include "descriptor.hpp"      // an owned file descriptor
#include "keyword_tables.hpp"  // one row per key with its rules; option keywords
#include "limits.hpp"          // the loader's buffers and bounds
#include "messages.hpp"        // the loader's messages, in its words
#include "settings_file.hpp"   // the bounded, locked reader of a settings file
#include "settings_load.hpp"   // an open settings file read into a record
#include "settings_walk.hpp"   // the one walk over a settings file; which line sets a key
#include "visible_text.hpp"    // the escaping of text from outside
#include "volume_root.hpp"     // a volume's root from a path, links followed or refused
