// What volinfo check was asked to do.
#pragma once

#include <string>

#include "common/policy/finding_policy.hpp"
#include "common/shared_options.hpp"

namespace volinfo_tool {

struct check_options : policy_options {
  bool colour = false;  // what colour_asked comes to
  bool cross_mounts = false;
  bool prometheus = false;  // --format=prometheus
  std::string output;       // --output=FILE, or empty for standard output
  unsigned jobs = 0;        // --jobs: the walk's workers; 0 for one per processor
  double timeout = 0;       // --timeout: seconds for the whole check; 0 for none
};

}  // namespace volinfo_tool
