// The tool's sources keep to its layers: of the module they include its
// public headers and volinfo/internal.hpp alone, and neither lint/ nor
// edit/ includes the other's headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const fs::path source_dir = VOLINFO_SOURCE_DIR;

TEST(ToolLayering, TheToolIncludesTheModuleByItsInterfaceAndLintAndEditKeepApart) {
  const std::regex include_line(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
  unsigned files = 0;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source_dir / "tool")) {
    const std::string extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    ++files;
    const std::string layer = entry.path().parent_path().filename();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      const std::string name = match[1];
      const std::string where = entry.path().string() + ": " + name;
      // A bare name that the module's directory holds is one of its
      // private headers.
      if (name.find('/') == std::string::npos) {
        EXPECT_FALSE(fs::exists(source_dir / "volinfo" / name)) << where;
      } else if (name.rfind("volinfo/", 0) == 0) {
        EXPECT_TRUE(name == "volinfo/internal.hpp" || name == "volinfo/volinfo.h" ||
                    name == "volinfo/volinfo.hpp")
            << where;
      }
      EXPECT_EQ(name.find(".."), std::string::npos) << where;
      const char *other = layer == "lint" ? "tool/edit" : layer == "edit" ? "tool/lint" : nullptr;
      if (other != nullptr) {
        EXPECT_FALSE(fs::exists(source_dir / other / name)) << where;
      }
    }
  }
  EXPECT_GT(files, 30u);
}

}  // namespace
}  // namespace vinfo_test
