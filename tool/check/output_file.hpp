// --output=FILE: standard output written to FILE as a reader that may come
// at any moment needs it (the node exporter's textfile collector): into a
// new file in FILE's directory, which is renamed over FILE only once it is
// whole, so that FILE is always either the old output or the new one.  The
// new file has no name until then where the file system allows
// (O_TMPFILE), so that a run killed meanwhile leaves nothing; where it has
// a name, the next run removes it once no run holds its lock.
#pragma once

#include <string>

namespace volinfo_tool {

class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;

  // Sends standard output to a new file beside FILE, of MODE.  False after
  // a message when it cannot be made.
  bool begin(const std::string &file, unsigned mode);

  // Flushes standard output to disk and renames the new file over FILE.
  // False after a message when that fails; the new file is then removed.
  bool commit();

 private:
  // Links the unnamed file on standard output into FILE's directory under
  // a new name of its own; false with errno set.
  bool name_unnamed();

  std::string file_;
  std::string new_name_;
  bool unnamed_ = false;  // the new file has no name yet
  int saved_stdout_ = -1;
};

}  // namespace volinfo_tool
