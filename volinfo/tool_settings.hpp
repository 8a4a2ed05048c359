// For the module's own tool: a settings file's rows and its one walk.  One
// row per key with its rules and its option keywords, the walk over a
// file's lines as the loader parses them, and which line sets each key.
// Neither installed nor part of the ABI (see for_tool.hpp).
#pragma once

#include "keyword_tables.hpp"  // one row per key with its rules; option keywords
#include "limits.hpp"          // the loader's buffers and bounds
#include "settings_walk.hpp"   // the one walk over a settings file; which line sets a key
