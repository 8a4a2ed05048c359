// What the module exports for its own tool, the volinfo command, and no
// one else: the parts of its inside that the volinfo/tool_*.hpp headers
// gather, each for one purpose.
// The tool calls them in the shared library it ships beside rather than
// keep copies, so that an update of the library reaches it.  The linker
// puts them under the version node VOLINFO_PRIVATE, which is no part of
// the library's ABI and may change in any release: the tool needs the
// library of its own build, and its package says so.
#pragma once

#define VOLINFO_FOR_TOOL __attribute__((visibility("default")))
