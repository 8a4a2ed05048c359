// check --format=prometheus: the text exposition format, which promtool
// accepts, which no directory name can break, and which a real node
// exporter on 127.0.0.1 serves from its textfile collector.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check/prometheus_metrics.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.h"

extern char **environ;

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";

// Names that would end a line, a label or a sample, or forge a metric.
const std::vector<std::string> hostile_names = {
    "new\nline", "quote\"d", "back\\slash", "brace}", "bad\xffutf8", "x\"} 1\nvolinfo_forged 1\n#"};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every float reads back as the value it was, as the node exporter's own
// node_textfile_mtime_seconds does: runs a second apart stay apart.
TEST(PrometheusMetrics, FloatsReadBackAsTheyWere) {
  for (const double value : {1799073080.123456, 1799073083.0, 0.000123456789012345, 2.5e-9}) {
    volinfo_tool::check_metrics metrics;
    metrics.finished_at = value;
    metrics.duration_seconds = value;
    const std::string text = volinfo_tool::prometheus_text(metrics);
    for (const char *name :
         {"volinfo_check_last_run_timestamp_seconds ", "volinfo_check_duration_seconds "}) {
      const std::size_t at = text.find(std::string("\n") + name);
      ASSERT_NE(at, std::string::npos) << name << "\n" << text;
      const std::string shown = text.substr(at + 1 + std::strlen(name),
                                            text.find('\n', at + 1) - at - 1 - std::strlen(name));
      EXPECT_EQ(std::strtod(shown.c_str(), nullptr), value) << name << shown;
    }
  }
}

TEST(PrometheusMetrics, NoDirectoryNameCanEndALineOrForgeAMetric) {
  temp_tree tree;
  for (const std::string &name : hostile_names) tree.make_volume("srv/" + name, codepages);
  tree.make_volume("srv/broken", codepages + "BOGUS:1\n");
  const program_result run = run_program({tool, "check", "--format=prometheus", tree.path("srv")});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  // Every line is a HELP or TYPE line of ours, or one sample: a name,
  // labels whose values hold only the format's escapes, and a number.
  static const std::regex sample(
      R"re(^volinfo_[a-z_]+(\{[a-z_]+="(\\[\\"n]|[^"\\\n])*"(,[a-z_]+="(\\[\\"n]|[^"\\\n])*")*\})? [0-9.e+-]+$)re");
  static const std::regex comment(R"re(^# (HELP|TYPE) volinfo_[a-z_]+ .+$)re");
  unsigned samples = 0;
  for (const std::string &line : lines_of(run.out)) {
    if (std::regex_match(line, comment)) continue;
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
    EXPECT_EQ(line.rfind("volinfo_forged", 0), std::string::npos) << line;
    ++samples;
  }
  const auto volumes = static_cast<unsigned>(hostile_names.size() + 1);
  // Four verdicts, three severities and two reasons for setting findings
  // aside per volume; the version; four verdict counts; the places, the
  // PATHs without a volume, the policy's sections not applied, the
  // duration and the time.
  EXPECT_EQ(samples, 9 * volumes + 1 + 4 + 5);
  EXPECT_NE(run.out.find("\nvolinfo_build_info{version=\"" + std::string(VOLINFO_VERSION_STRING) +
                         "\"} 1\n"),
            std::string::npos)
      << run.out;
  // The run's own gauges under one prefix.
  for (const char *gauge :
       {"volinfo_check_places_not_looked_at 0\n", "volinfo_check_paths_without_volume 0\n",
        "volinfo_check_policy_sections_not_applied 0\n"}) {
    EXPECT_NE(run.out.find(gauge), std::string::npos) << gauge;
  }
  EXPECT_NE(run.out.find("volinfo_check_volumes{verdict=\"problems\"} 1\n"), std::string::npos);
  EXPECT_NE(run.out.find("volinfo_volume_findings{root=\"" + tree.path("srv/broken") +
                         "/\",severity=\"warning\"} 1\n"),
            std::string::npos);
  if (access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "no promtool here";
  const std::string file = tree.write_file("metrics.prom", run.out);
  const program_result checked =
      run_program({"/bin/sh", "-c", "exec /usr/bin/promtool check metrics < \"$0\"", file});
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
}

TEST(PrometheusMetrics, ALongRootIsCutToItsCapAndTwoStayTwoSeries) {
  // Two volumes of 3,900-byte names of control bytes that part only in
  // their last byte: each escape of a control takes several bytes.
  temp_tree tree;
  std::string dir = "srv";
  while (tree.path(dir).size() < 3700) dir += "/" + std::string(200, '\x1b');
  const std::string first = tree.make_volume(dir + "/\x01", codepages);
  const std::string second = tree.make_volume(dir + "/\x02", codepages);
  const program_result run = run_program({tool, "check", "--format=prometheus", tree.path("srv")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Each volume's samples, by its label.
  std::map<std::string, std::size_t> bytes_of_root;
  for (const std::string &line : lines_of(run.out)) {
    const std::size_t start = line.find("{root=\"");
    if (start == std::string::npos) continue;
    std::size_t end = start + 7;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2u : 1u;
    bytes_of_root[line.substr(start + 7, end - start - 7)] += line.size() + 1;
  }
  ASSERT_EQ(bytes_of_root.size(), 2u) << run.out.substr(0, 2000);
  for (const auto &[label, bytes] : bytes_of_root) {
    EXPECT_LE(bytes, 2048u) << label;
    EXPECT_EQ(label.rfind(tree.root(), 0), 0u) << "a cut name begins as the whole: " << label;
  }
}

// The manual's cap on a root label, and what a cut one ends in: "..." and
// 16 hexadecimal digits.
constexpr std::size_t max_root_label = 160;
constexpr std::size_t root_hash_room = 19;

TEST(PrometheusMetrics, ARootLabelIsWholeUpToItsCapAndCutToItExactlyBeyond) {
  // Plain names, whose labels are the names themselves: one of exactly the
  // cap, one a byte longer.
  temp_tree tree;
  const std::string prefix = tree.path("srv/");
  const std::string at_cap =
      tree.make_volume("srv/" + std::string(max_root_label - prefix.size() - 1, 'a'), codepages);
  const std::string beyond =
      tree.make_volume("srv/" + std::string(max_root_label - prefix.size(), 'b'), codepages);
  ASSERT_EQ(at_cap.size(), max_root_label);
  const program_result run = run_program({tool, "check", "--format=prometheus", tree.path("srv")});
  EXPECT_NE(run.out.find("{root=\"" + at_cap + "\","), std::string::npos) << run.out;
  const std::size_t start = run.out.find("{root=\"" + beyond.substr(0, 40));
  ASSERT_NE(start, std::string::npos) << run.out;
  const std::string label = run.out.substr(start + 7, run.out.find('"', start + 7) - start - 7);
  EXPECT_EQ(label.size(), max_root_label) << label;
  EXPECT_EQ(label.substr(0, max_root_label - root_hash_room),
            beyond.substr(0, max_root_label - root_hash_room));
  EXPECT_EQ(label.compare(max_root_label - root_hash_room, 3, "..."), 0) << label;
}

TEST(PrometheusMetrics, OutputIsWrittenWholeThenRenamedReadableByTheExporter) {
  temp_tree tree;
  tree.make_volume("srv/share", codepages);
  const std::string dir = tree.make_dir("textfiles");
  const std::string file = dir + "/volinfo.prom";
  tree.write_file("textfiles/volinfo.prom", "old\n");
  const program_result run =
      run_program({tool, "check", "--format=prometheus", "--output=" + file, tree.path("srv")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"volinfo.prom"}) << "no new file left beside it";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_NE(contents(file).find("volinfo_check_volumes{verdict=\"ok\"} 1\n"), std::string::npos);
  // Where it cannot be written, the old file stays and the check says so.
  const program_result nowhere =
      run_program({tool, "check", "--format=prometheus", "--output=" + dir + "/missing/x.prom",
                   tree.path("srv")});
  EXPECT_EQ(nowhere.exit_status, 3);
  EXPECT_NE(nowhere.err.find("cannot write beside"), std::string::npos) << nowhere.err;
  EXPECT_EQ(nowhere.out, "") << "nothing checked, nothing written elsewhere";
}

// The names in DIR, sorted.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrometheusMetrics, AKilledCheckLeavesNothingBesideItsOutput) {
  // A check that waits for a locked volume is killed while it writes.
  temp_tree tree;
  const std::string locked = tree.make_volume("srv/locked", codepages);
  const std::string dir = tree.make_dir("textfiles");
  const std::string file = dir + "/volinfo.prom";
  tree.write_file("textfiles/volinfo.prom", "old\n");
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  for (int round = 0; round < 3; ++round) {
    const pid_t check = fork();
    if (check == 0) {
      execl(tool.c_str(), tool.c_str(), "check", "--format=prometheus", "--wait=30",
            ("--output=" + file).c_str(), tree.path("srv").c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(check, SIGKILL);
    waitpid(check, nullptr, 0);
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"volinfo.prom"});
  EXPECT_EQ(contents(file), "old\n");

  // What a killed run left where the file system has no unnamed files is
  // removed by the next run, unless a run still writes it.
  tree.write_file("textfiles/volinfo.prom.new.Ab12Cd", "volinfo_half");
  const std::string busy = tree.write_file("textfiles/volinfo.prom.new.Zz99Yy", "volinfo_ha");
  const int writing = open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(writing, LOCK_EX), 0);
  tree.write_file("textfiles/other.prom.new.Ab12Cd", "not ours");
  tree.write_file("textfiles/volinfo.prom.newAb12Cd9", "not a new file's name");
  // Nor is a FIFO of that name waited on, nor a link of that name followed.
  ASSERT_EQ(mkfifo(tree.path("textfiles/volinfo.prom.new.FiFo12").c_str(), 0600), 0);
  tree.make_symlink(tree.write_file("elsewhere", "ours"), "textfiles/volinfo.prom.new.Link12");
  const program_result run = run_program(
      {tool, "check", "--format=prometheus", "--wait=0", "--output=" + file, tree.path("srv")});
  EXPECT_EQ(run.exit_status, 3) << run.err;
  close(writing);
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"other.prom.new.Ab12Cd", "volinfo.prom",
                                      "volinfo.prom.new.FiFo12", "volinfo.prom.new.Link12",
                                      "volinfo.prom.new.Zz99Yy", "volinfo.prom.newAb12Cd9"}));

  // A new file that cannot be renamed into place (a directory is there) is
  // removed, and the run fails.
  const std::string blocked = tree.make_dir("blocked/volinfo.prom");
  const program_result refused = run_program(
      {tool, "check", "--format=prometheus", "--wait=0", "--output=" + blocked, tree.path("srv")});
  EXPECT_NE(refused.err.find("cannot write " + blocked), std::string::npos) << refused.err;
  EXPECT_EQ(names_in(tree.path("blocked")), std::vector<std::string>{"volinfo.prom"});
}

TEST(PrometheusMetrics, LabelsEscapeStrayBytesAndLongRootsEndInTheirNamesHash) {
  // A byte that is no part of UTF-8 is written as \xHH, its backslash
  // escaped as the format escapes one.
  EXPECT_EQ(volinfo_tool::label_value("/srv/a\xff\"b\n"), "/srv/a\\\\xff\\\"b\\\\n");
  // FNV-1a of the whole name, whatever the cut: 200 times "a".
  const std::string long_root(200, 'a');
  const std::string label = volinfo_tool::root_label(long_root);
  EXPECT_EQ(label, std::string(volinfo_tool::max_root_label - volinfo_tool::root_hash_room, 'a') +
                       "...96245ce14f7a5b0d");
  // A long root with stray bytes in it is cut too, and every stray byte
  // before the cut is escaped whole.
  const std::string stray = volinfo_tool::root_label("\xff" + long_root);
  EXPECT_EQ(stray.rfind("\\\\xffaaa", 0), 0u) << stray;
  EXPECT_EQ(stray.size(), volinfo_tool::max_root_label);
}

TEST(PrometheusMetrics, ManyLeftoversAreRemovedUnderALowDescriptorLimit) {
  // More than the process may hold open at once: each is let go in turn.
  temp_tree tree;
  tree.make_volume("srv/vol", codepages);
  const std::string dir = tree.make_dir("textfiles");
  for (int n = 0; n < 100; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06d", n);
    tree.write_file("textfiles/volinfo.prom.new." + std::string(suffix), "volinfo_half");
  }
  const program_result run =
      run_program({"/bin/sh", "-c",
                   "ulimit -n 48 && exec \"$0\" check --format=prometheus --output=\"$1\" \"$2\"",
                   tool, dir + "/volinfo.prom", tree.path("srv")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"volinfo.prom"});
}

TEST(PrometheusMetrics, AnOutputThatCannotBeWrittenWholeLeavesTheOldOneInPlace) {
  // Writes beyond 1 KiB fail (EFBIG, the signal ignored): the metrics of
  // twenty volumes are more than that.
  temp_tree tree;
  for (int n = 0; n < 20; ++n) tree.make_volume("srv/v" + std::to_string(n), codepages);
  const std::string dir = tree.make_dir("textfiles");
  const std::string file = tree.write_file("textfiles/volinfo.prom", "old\n");
  const program_result run = run_program(
      {"/bin/sh", "-c",
       "trap '' XFSZ; ulimit -f 2 && exec \"$0\" check --format=prometheus --output=\"$1\" \"$2\"",
       tool, file, tree.path("srv")});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_NE(run.err.find("cannot write " + file + ": File too large"), std::string::npos)
      << run.err;
  EXPECT_EQ(contents(file), "old\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"volinfo.prom"});
}

// A free TCP port on 127.0.0.1.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The body of GET PATH from 127.0.0.1:PORT, or empty when nothing answers.
std::string http_get(int port, const std::string &path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  const std::string request =
      "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (write(fd, request.data(), request.size()) < 0) {
    close(fd);
    return {};
  }
  std::string response;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    response.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

TEST(PrometheusMetrics, ARealNodeExporterServesThemFromItsTextfileCollector) {
  const char exporter[] = "/usr/bin/prometheus-node-exporter";
  if (access(exporter, X_OK) != 0) GTEST_SKIP() << "no prometheus-node-exporter here";
  temp_tree tree;
  tree.make_volume("srv/share", codepages);
  tree.make_volume("srv/broken", codepages + "BOGUS:1\n");
  tree.make_volume("srv/" + hostile_names.back(), codepages);
  const std::string dir = tree.make_dir("textfiles");
  ASSERT_EQ(run_program({tool, "check", "--format=prometheus", "--output=" + dir + "/volinfo.prom",
                         tree.path("srv")})
                .exit_status,
            1);
  const int port = free_port();
  const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
  const std::string textfiles = "--collector.textfile.directory=" + dir;
  const char *const argv[] = {
      exporter,          listen.c_str(), "--collector.disable-defaults", "--collector.textfile",
      textfiles.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(
      posix_spawn(&child, exporter, nullptr, nullptr, const_cast<char *const *>(argv), environ), 0);
  std::string scraped;
  for (int tries = 0; tries < 100 && scraped.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    scraped = http_get(port, "/metrics");
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  ASSERT_FALSE(scraped.empty()) << "the exporter never answered on port " << port;
  EXPECT_NE(scraped.find("volinfo_check_volumes{verdict=\"ok\"} 2\n"), std::string::npos)
      << scraped;
  EXPECT_NE(scraped.find("volinfo_check_volumes{verdict=\"problems\"} 1\n"), std::string::npos);
  EXPECT_NE(scraped.find("volinfo_volume_verdict{root=\"" + tree.path("srv/broken") +
                         "/\",verdict=\"problems\"} 1\n"),
            std::string::npos)
      << scraped;
  // The hostile name is one label value, and forged nothing.
  EXPECT_EQ(scraped.find("\nvolinfo_forged"), std::string::npos) << scraped;
  // The exporter read the file without complaint.
  EXPECT_NE(scraped.find("node_textfile_scrape_error 0"), std::string::npos) << scraped;
}

}  // namespace
}  // namespace vinfo_test
