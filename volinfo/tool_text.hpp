// For the module's own tool: text from outside made visible as the
// loader's messages make it, and UTF-8 read as it reads it.  Neither
// installed nor part of the ABI (see for_tool.hpp).
#pragma once

#include "visible_text.hpp"  // the escaping of text from outside
