#pragma once

// The generated models the tests run on, and small helpers to reach the program's coroutines.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>

#include "integration/fakes/run_sync.hpp"
#include "support/runtime.hpp"
#include "test_model.hpp"

namespace tressival::testing {
namespace fs = std::filesystem;

inline const char* variant_name(tools::TestModelVariant v) {
  switch (v) {
    case tools::TestModelVariant::Random: return "random";
    case tools::TestModelVariant::Repeat: return "repeat";
    case tools::TestModelVariant::Eog: return "eog";
    case tools::TestModelVariant::Script: return "script";
    case tools::TestModelVariant::Penalty: return "penalty";
    case tools::TestModelVariant::Truncated: return "truncated";
    case tools::TestModelVariant::Sparse: return "sparse";
    case tools::TestModelVariant::Bench: return "bench";
  }
  return "?";
}

// Made at build time; made here when missing (a test program run on its own).
inline fs::path test_model(tools::TestModelVariant v) {
  const fs::path p = fs::path(TRESSIVAL_TEST_MODELS_DIR) / (std::string(variant_name(v)) + ".gguf");
  if (!fs::exists(p)) {
    fs::create_directories(p.parent_path());
    auto r = tools::write_test_model(p, v);
    if (!r) throw std::runtime_error(r.error());
  }
  return p;
}

// The model padded past discovery's floor with a hole, so it costs no disk.
inline fs::path padded_test_model(tools::TestModelVariant v) {
  const fs::path p = fs::path(TRESSIVAL_TEST_MODELS_DIR) / (std::string(variant_name(v)) + "-padded.gguf");
  if (!fs::exists(p)) {
    const fs::path tmp = p.string() + ".tmp" + std::to_string(::getpid());
    fs::copy_file(test_model(v), tmp, fs::copy_options::overwrite_existing);
    fs::resize_file(tmp, tools::kSparseBytes);
    fs::rename(tmp, p);
  }
  return p;
}

// A file past the floor that is no model at all.
inline fs::path padded_garbage() {
  const fs::path p = fs::path(TRESSIVAL_TEST_MODELS_DIR) / "garbage-padded.gguf";
  if (!fs::exists(p)) {
    const fs::path tmp = p.string() + ".tmp" + std::to_string(::getpid());
    std::ofstream(tmp) << "this is not a model";
    fs::resize_file(tmp, tools::kSparseBytes);
    fs::rename(tmp, p);
  }
  return p;
}

class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    static int n = 0;
    m_path = fs::temp_directory_path() / ("tv-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

using fakes::run_sync;

}  // namespace tressival::testing
