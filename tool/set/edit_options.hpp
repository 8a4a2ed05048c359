// What volinfo set and unset were asked to do, beside the options every
// command shares.
#pragma once

#include "common/shared_options.hpp"

namespace volinfo_tool {

struct edit_options : shared_options {
  bool add = false;      // --add: keywords added to those in effect
  bool dry_run = false;  // --dry-run: the diff printed, nothing written
};

}  // namespace volinfo_tool
