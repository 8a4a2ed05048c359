// The tool's figures, measured by running it: check against find on one
// tree, and the memory the lint takes for large files.
#pragma once

namespace vinfo_bench {

// Runs the figures for the tool at TOOL and prints their table rows;
// returns 0, or 1 when one could not be measured.
int print_tool_figures(const char *tool);

}  // namespace vinfo_bench
