// The default charset registry, against the system's real iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/charset_registry.h"

namespace {

// Checks the registry against iconv itself, asked here for both directions as the registry does.
// The registry lives as long as the process and has no reset, so identifiers depend on what ran
// earlier; the tests compare them with each other and not with fixed numbers.
bool iconv_converts(const char *encoding) {
  for (const auto &[to, from] : {std::pair{"UTF-8", encoding}, std::pair{encoding, "UTF-8"}}) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
  }
  return true;
}

TEST(CharsetRegistry, AcceptsWhatIconvConvertsInAnyLetterCase) {
  for (const char *name : {"UTF8", "UTF-8", "ISO-8859-1", "iso-8859-15", "CP1252"}) {
    const std::int32_t id = add_charset(name);
    ASSERT_GE(id, 0) << name;
    EXPECT_EQ(add_charset(name), id) << name;
    std::string other_case = name;
    // Swaps the case of each letter and leaves digits and hyphens: "iso-8859-15" becomes
    // "ISO-8859-15".
    for (char &c : other_case) c = static_cast<char>(islower(c) ? toupper(c) : tolower(c));
    EXPECT_EQ(add_charset(other_case.c_str()), id) << other_case;
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(toupper(c));
    EXPECT_STREQ(charset_name(id), upper.c_str());
  }
}

TEST(CharsetRegistry, AcceptsTheClassicMacCodepagesThatIconvImplements) {
  const struct {
    const char *name;
    const char *encoding;  // what implements it in the GNU C library
  } mac[] = {
      {"MAC_ROMAN", "MACINTOSH"},       {"MAC_CENTRALEUROPE", "MAC-CENTRALEUROPE"},
      {"MAC_CYRILLIC", "MAC-CYRILLIC"}, {"MAC_ICELANDIC", "MAC-IS"},
      {"MAC_UKRAINIAN", "MAC-UK"},      {"MAC_GREEK", "MACGREEK"},
      {"MAC_TURKISH", "MACTURKISH"},    {"mac_roman", "MACINTOSH"},
  };
  for (const auto &m : mac) {
    // Some of these encodings depend on the system's iconv, so where one is absent the expected
    // answer is a refusal.
    const bool available = iconv_converts(m.encoding);
    EXPECT_EQ(add_charset(m.name) >= 0, available) << m.name;
  }
  // The five that every GNU C library provides.
  for (const char *name :
       {"MAC_ROMAN", "MAC_CENTRALEUROPE", "MAC_CYRILLIC", "MAC_ICELANDIC", "MAC_UKRAINIAN"}) {
    EXPECT_GE(add_charset(name), 0) << name;
  }
  EXPECT_STREQ(charset_name(add_charset("mac_roman")), "MAC_ROMAN");
}

TEST(CharsetRegistry, RefusesAbsentAndUnknownNamesWithoutRegisteringThem) {
  // Makes sure at least one identifier exists, so the scan below starts from a valid one.
  const std::int32_t before = add_charset("ASCII");
  ASSERT_GE(before, 0);
  for (const char *name :
       {"NO-SUCH-CHARSET", "MAC_NOWHERE", "", "UTF8\r", " UTF8", "UTF-8//TRANSLIT"}) {
    EXPECT_EQ(add_charset(name), -1) << name;
  }
  EXPECT_EQ(add_charset(nullptr), -1);
  // Nothing was registered in between: the next new name gets the next number.
  std::int32_t highest = before;
  while (charset_name(highest + 1) != nullptr) ++highest;
  // The name must be one that no other test here registers, since a known name would return its
  // old number. If the scan stops at 5, this gives 6, and 7 is still unused.
  EXPECT_EQ(add_charset("ISO-8859-7"), highest + 1);
  EXPECT_EQ(charset_name(-1), nullptr);
  EXPECT_EQ(charset_name(highest + 2), nullptr);
}

TEST(CharsetRegistry, ThreadsRegisteringAtOnceAgreeOnEveryIdentifier) {
  const std::vector<std::string> names = {"KOI8-R",     "koi8-r",     "ISO-8859-2", "CP1251",
                                          "MAC_ROMAN",  "iso-8859-2", "BOGUS-NAME", "CP1250",
                                          "ISO-8859-5", "cp1251"};
  constexpr int thread_count = 8;
  std::vector<std::map<std::string, std::int32_t>> seen(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Each thread steps through the ten names at its own stride: thread 0 takes 0, 1, 2,
        // thread 1 takes 0, 2, 4. All begin with KOI8-R, so they compete to register it first.
        const std::string &name = names[static_cast<std::size_t>(round * (t + 1)) % names.size()];
        const std::int32_t id = add_charset(name.c_str());
        // A thread writes only its own map, in a vector sized beforehand, so no lock is needed.
        // The first identifier is kept; a differing later one turns it into -2, which the registry
        // never returns and the checks after the join reject.
        auto [it, fresh] = seen[static_cast<std::size_t>(t)].emplace(name, id);
        if (!fresh && it->second != id) it->second = -2;  // changed between calls
        charset_name(id);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();

  std::map<std::string, std::int32_t> by_upper_name;
  for (const auto &thread_seen : seen) {
    for (const auto &[name, id] : thread_seen) {
      std::string upper = name;
      for (char &c : upper) c = static_cast<char>(toupper(c));
      if (upper == "BOGUS-NAME") {
        EXPECT_EQ(id, -1);
        continue;
      }
      ASSERT_GE(id, 0) << name;
      // Spellings such as "KOI8-R" and "koi8-r" share one key, so the first identifier stored must
      // match those seen by every other thread.
      auto [it, fresh] = by_upper_name.emplace(upper, id);
      EXPECT_EQ(it->second, id) << name;
      EXPECT_STREQ(charset_name(id), upper.c_str());
    }
  }
  // The reverse check: emplace refuses an identifier already present, which would mean two
  // different names share it.
  std::map<std::int32_t, std::string> by_id;
  for (const auto &[name, id] : by_upper_name) {
    EXPECT_TRUE(by_id.emplace(id, name).second) << name << " shares " << id;
  }
}

}  // namespace
