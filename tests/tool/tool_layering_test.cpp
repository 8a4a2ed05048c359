// The tool's sources keep to its rooms: a room per command (check, lint,
// root, set, show) with the parts only it uses, and common/ for what
// several share, its lint, edit and policy apart.  Headers are included by
// their path; a command reaches into common/ and never into another
// command's room; common/ reaches into no command; the lint and the editor
// keep apart; of the module only its public headers and its four headers
// for the tool (volinfo/tool_*.hpp) are included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const fs::path source_dir = VOLINFO_SOURCE_DIR;

// The room of a file or header below tool/: its folder ("" for main.cpp).
std::string room_of(const std::string &relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

TEST(ToolLayering, EachRoomIncludesOnlyWhatItMay) {
  const std::set<std::string> common = {"common"};
  // The rooms, and those each may include besides its own.
  const std::map<std::string, std::set<std::string>> may_include = {
      {"", {"common", "complete"}},
      {"common", {}},
      {"common/settings", common},
      {"common/policy", {"common", "common/settings"}},
      {"check", {"common", "common/settings", "common/policy"}},
      {"edit", {"common", "common/settings", "common/policy"}},
      {"get", common},
      {"lint", {"common", "common/settings", "common/policy"}},
      {"policy", {"common", "common/settings", "common/policy"}},
      {"complete", common},
      {"root", common},
      {"set", {"common", "common/settings"}},
      {"show", common},
  };
  const std::regex include_line(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
  const fs::path tool = source_dir / "tool";
  std::set<std::string> rooms_seen;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(tool)) {
    const std::string extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    const std::string file = fs::relative(entry.path(), tool).string();
    const std::string room = room_of(file);
    rooms_seen.insert(room);
    const auto allowed = may_include.find(room);
    ASSERT_NE(allowed, may_include.end()) << "a room the layering does not know: " << file;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line) || line.find('"') == std::string::npos)
        continue;
      const std::string name = match[1];
      const std::string where = file + ": " + name;
      EXPECT_EQ(name.find(".."), std::string::npos) << where;
      if (name.rfind("volinfo/", 0) == 0) {
        // Its public headers, and its interface for the tool, by purpose.
        static const std::regex tool_header(R"(volinfo/tool_[a-z_]+\.hpp)");
        EXPECT_TRUE(name == "volinfo/volinfo.h" || name == "volinfo/volinfo.hpp" ||
                    std::regex_match(name, tool_header))
            << where;
        continue;
      }
      // Every other header in quotes is the tool's, named by its path.
      ASSERT_TRUE(fs::exists(tool / name)) << where;
      const std::string target = room_of(name);
      EXPECT_TRUE(target == room || allowed->second.count(target) == 1) << where;
    }
  }
  for (const auto &[room, others] : may_include) {
    EXPECT_EQ(rooms_seen.count(room), 1u) << "no file in " << room;
  }
}

}  // namespace
}  // namespace vinfo_test
