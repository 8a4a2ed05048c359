// A C++17 program that uses the installed volinfo through its C++ face.
#include <cstdio>
#include <string>

#include <volinfo/volinfo.hpp>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  const vinfo::volume_settings volume(argv[1], vinfo::charsets::register_them);
  if (!volume || !volume.charsets_registered()) return 1;
  std::printf("root %s\n", std::string(*volume.root_path()).c_str());
  std::printf("backend %s\n", std::string(volume.cnid_backend().value_or("(none)")).c_str());
  return 0;
}
