// For the module's own tool: a settings file opened, locked within a
// deadline, read as the loader reads it into a record, and its messages.
// Neither installed nor part of the ABI (see for_tool.hpp).
#pragma once

#include "busy_wait.hpp"      // waiting for a lock within a deadline
#include "file_lock.hpp"      // the read and write locks on a settings file
#include "limits.hpp"         // the loader's buffers and bounds
#include "messages.hpp"       // the loader's messages, in its words
#include "settings_file.hpp"  // the bounded, locked reader of a settings file
#include "settings_load.hpp"  // an open settings file read into a record
