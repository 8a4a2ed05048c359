// For the module's own tool: a volume's root found from a path, links
// followed or refused, as the loader finds it, and the descriptors it is
// worked through.  Neither installed nor part of the ABI (see for_tool.hpp).
#pragma once

#include "descriptor.hpp"     // an owned file descriptor
#include "limits.hpp"         // the loader's buffers and bounds
#include "settings_open.hpp"  // the settings file opened from a root, a marker link judged
#include "volume_root.hpp"    // a volume's root from a path, links followed or refused
