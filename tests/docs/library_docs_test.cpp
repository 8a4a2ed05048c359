// The library's manual pages against what the libraries export and what
// the header promises.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_program.hpp"

namespace vinfo_test {
namespace {

// Reads the manual pages, the version scripts and the public header as plain text, reduces each to
// a set of names, and compares the sets, so order and repetition never matter. A file that cannot
// be opened reads as empty text, so it shows up as a failed expectation and not as a read error.
const std::string source_dir = VOLINFO_SOURCE_DIR;

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names a version script exports.
std::set<std::string> exports_of(const std::string &map) {
  std::set<std::string> names;
  const std::string text = file_text(source_dir + "/" + map);
  // Takes one name per line: indented, of lower-case letters and underscores, with the semicolon
  // right after it. "  ad_path;" gives ad_path, while "  global:" and "  *;" give nothing.
  const std::regex global_name(R"(^\s+([a-z_]+);)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, global_name)) names.insert(found[1]);
  }
  return names;
}

// The functions a page documents, from its .Nm lines.
std::set<std::string> names_on(const std::string &page) {
  std::set<std::string> names;
  std::istringstream lines(file_text(page));
  for (std::string line; std::getline(lines, line);) {
    // For ".Nm ad_path ," the separator is found at 11, so 7 characters from 4 give "ad_path".
    // With no separator the length is huge and substr stops at the line's end.
    if (line.rfind(".Nm ", 0) == 0) names.insert(line.substr(4, line.find_first_of(" ,", 4) - 4));
  }
  return names;
}

// Only pages listed here are opened, so a new page must be added before its functions count as
// documented. One page may name several functions.
const char *const pages[] = {"ad_path",           "add_charset",        "loadvolinfo",
                             "vol_load_charsets", "volinfo_free_texts", "volinfo_set_lock_wait",
                             "volinfo_set_log",   "volinfo_version"};

TEST(LibraryManual, EveryExportHasAPageAndEveryPageIsLintClean) {
  // The overview, which documents no function of its own, is linted and
  // named by every page.
  const std::string overview = source_dir + "/docs/man3/libvolinfo.3";
  // The path reaches the shell as $0 and is quoted there, so spaces cannot split it. Because of
  // exec, the status is mandoc's own.
  const program_result overview_lint =
      run_program({"/bin/sh", "-c", "exec mandoc -Tlint -Wwarning \"$0\"", overview});
  EXPECT_EQ(overview_lint.exit_status, 0) << overview_lint.out << overview_lint.err;
  std::set<std::string> documented;
  for (const char *page : pages) {
    const std::string path = source_dir + "/docs/man3/" + page + ".3";
    const std::set<std::string> names = names_on(path);
    EXPECT_EQ(names.count(page), 1u) << path << " does not name its function";
    const std::string text = file_text(path);
    EXPECT_NE(text.find("\n.Xr libvolinfo 3"), std::string::npos)
        << path << " does not name the overview";
    EXPECT_NE(text.find("\n.Sh EXAMPLES\n"), std::string::npos) << path << " has no example";
    documented.insert(names.begin(), names.end());
    const program_result lint =
        run_program({"/bin/sh", "-c", "exec mandoc -Tlint -Wwarning \"$0\"", path});
    EXPECT_EQ(lint.exit_status, 0) << path << ":\n" << lint.out << lint.err;
  }
  std::set<std::string> exported = exports_of("volinfo/volinfo.map");
  exported.merge(exports_of("interfaces/volinfo_defaults.map"));
  // Equality fails both ways: for an export without a page and for a documented name that neither
  // script exports.
  EXPECT_EQ(documented, exported);
}

// The errors the header lists for loadvolinfo are the page's, one for one.
TEST(LibraryManual, LoadvolinfosErrorsAreTheHeaders) {
  const std::string header = file_text(source_dir + "/volinfo/volinfo.h");
  const std::size_t begin = header.find("errno after -1:");
  const std::size_t end = header.find("Each failure past", begin);
  // This covers both markers: when the first is absent, begin is npos and the search from there
  // also gives npos.
  ASSERT_NE(end, std::string::npos);
  const std::string listed = header.substr(begin, end - begin);
  std::set<std::string> in_header;
  // Needs at least three capitals as a whole word, so ENOENT counts and "Each" does not.
  const std::regex error_name(R"(\bE[A-Z]{2,}\b)");
  for (std::sregex_iterator at(listed.begin(), listed.end(), error_name), done; at != done; ++at) {
    in_header.insert(at->str());
  }
  std::set<std::string> on_page;
  const std::string page = file_text(source_dir + "/docs/man3/loadvolinfo.3");
  const std::regex page_error(R"(\.It Bq Er (E[A-Z]+))");
  for (std::sregex_iterator at(page.begin(), page.end(), page_error), done; at != done; ++at) {
    on_page.insert((*at)[1]);
  }
  EXPECT_EQ(on_page, in_header);
}

}  // namespace
}  // namespace vinfo_test
