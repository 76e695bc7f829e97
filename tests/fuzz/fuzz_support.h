// Shared bits of the fuzz harnesses: the input as text, cutting it into parts, and a check that
// stops the run (libFuzzer then keeps the input that broke it).
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pw::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first '\n' (moved out of `rest`), or all of it when there is none.
inline std::string_view TakeLine(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

// A file (or folder) name of this process's own for harnesses whose target reads a path;
// memory-backed when /dev/shm exists so that a run is not slowed down by the disk.
inline std::string ScratchPath(const char* name) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/pw-fuzz-" + name + "-" + std::to_string(getpid());
}

inline bool WriteWhole(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace pw::fuzz

#define PW_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::pw::fuzz::Fail(#cond, __FILE__, __LINE__))
