// The default charset registry: codepage names checked against iconv.
#include "charset_registry.h"

#include <iconv.h>
#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The classic Mac codepages as administrators name them, each with the
// iconv names that implement it: the GNU C library's first, then GNU
// libiconv's.
struct mac_codepage {
  const char *name;
  const char *encodings[2];
};

constexpr mac_codepage mac_codepages[] = {
    {"MAC_ROMAN", {"MACINTOSH", "MACROMAN"}},
    {"MAC_CENTRALEUROPE", {"MAC-CENTRALEUROPE", "MACCENTRALEUROPE"}},
    {"MAC_CYRILLIC", {"MAC-CYRILLIC", "MACCYRILLIC"}},
    {"MAC_ICELANDIC", {"MAC-IS", "MACICELAND"}},
    {"MAC_UKRAINIAN", {"MAC-UK", "MACUKRAINE"}},
    {"MAC_GREEK", {"MACGREEK", nullptr}},
    {"MAC_TURKISH", {"MACTURKISH", nullptr}},
    {"MAC_CROATIAN", {"MACCROATIAN", nullptr}},
    {"MAC_ROMANIAN", {"MACROMANIA", nullptr}},
    {"MAC_HEBREW", {"MACHEBREW", nullptr}},
    {"MAC_ARABIC", {"MACARABIC", nullptr}},
    {"MAC_THAI", {"MACTHAI", nullptr}},
};

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

std::string upper_case(std::string_view name) {
  std::string upper(name);
  for (char &c : upper) c = ascii_upper(c);
  return upper;
}

// A conversion in both directions between an encoding and UTF-8, closed
// with the registry.
class conversion_pair {
 public:
  explicit conversion_pair(const char *encoding)
      : to_utf8_(iconv_open("UTF-8", encoding)), from_utf8_(iconv_open(encoding, "UTF-8")) {}
  ~conversion_pair() {
    if (opened(to_utf8_)) iconv_close(to_utf8_);
    if (opened(from_utf8_)) iconv_close(from_utf8_);
  }
  conversion_pair(const conversion_pair &) = delete;
  conversion_pair &operator=(const conversion_pair &) = delete;

  bool usable() const { return opened(to_utf8_) && opened(from_utf8_); }

 private:
  static bool opened(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t to_utf8_;
  iconv_t from_utf8_;
};

struct charset {
  std::string name;  // canonical: upper case
  std::unique_ptr<conversion_pair> conversions;
};

// A charset name is made of ASCII letters, digits and . _ : + -.  The GNU
// C library's iconv would otherwise take "" for the locale's charset, drop
// stray spaces and carriage returns, and read "//" as conversion options,
// so that one encoding could be registered under many spellings.
bool plausible_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && std::strchr("._:+-", c) == nullptr) return false;
  }
  return true;
}

// The iconv conversions for NAME, or nullptr when iconv has none.
std::unique_ptr<conversion_pair> open_conversions(const std::string &name) {
  for (const mac_codepage &mac : mac_codepages) {
    if (!same_name(name, mac.name)) continue;
    for (const char *encoding : mac.encodings) {
      if (encoding == nullptr) break;
      auto conversions = std::make_unique<conversion_pair>(encoding);
      if (conversions->usable()) return conversions;
    }
    return nullptr;
  }
  auto conversions = std::make_unique<conversion_pair>(name.c_str());
  if (conversions->usable()) return conversions;
  return nullptr;
}

// Holds the registry's lock for as long as it lives.
class held {
 public:
  explicit held(pthread_mutex_t &lock) : lock_(lock) { pthread_mutex_lock(&lock_); }
  ~held() { pthread_mutex_unlock(&lock_); }
  held(const held &) = delete;
  held &operator=(const held &) = delete;

 private:
  pthread_mutex_t &lock_;
};

class registry {
 public:
  std::int32_t add(const char *name) {
    if (name == nullptr || !plausible_name(name)) return -1;
    const held hold(lock_);
    for (std::size_t id = 0; id < charsets_.size(); ++id) {
      if (same_name(charsets_[id]->name, name)) return static_cast<std::int32_t>(id);
    }
    if (charsets_.size() >= INT32_MAX) return -1;
    auto conversions = open_conversions(name);
    if (conversions == nullptr) return -1;
    charsets_.push_back(
        std::make_unique<charset>(charset{upper_case(name), std::move(conversions)}));
    return static_cast<std::int32_t>(charsets_.size() - 1);
  }

  const char *name(std::int32_t id) {
    const held hold(lock_);
    if (id < 0 || static_cast<std::size_t>(id) >= charsets_.size()) return nullptr;
    return charsets_[static_cast<std::size_t>(id)]->name.c_str();
  }

 private:
  // Also held across a fork (see the_registry), so that no child starts
  // with it held by a thread it does not have, nor with an iconv_open
  // half done.
  friend registry &the_registry();
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  // Entries are never moved, so the names handed out stay valid.
  std::vector<std::unique_ptr<charset>> charsets_;
};

// Never destroyed: threads of the host may still register while the
// process exits, and the system closes the conversions with the process.
registry &the_registry() {
  static registry *const instance = [] {
    auto *made = new registry;
    pthread_atfork([] { pthread_mutex_lock(&the_registry().lock_); },
                   [] { pthread_mutex_unlock(&the_registry().lock_); },
                   [] { pthread_mutex_unlock(&the_registry().lock_); });
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" std::int32_t add_charset(const char *name) {
  try {
    return the_registry().add(name);
  } catch (...) {  // out of memory: refuse the name, as the interface allows
    return -1;
  }
}

extern "C" const char *charset_name(std::int32_t id) {
  return the_registry().name(id);
}
