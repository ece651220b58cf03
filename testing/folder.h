// Scratch folders of the tests: a new empty folder that goes when the test is done, and the test
// fixture that works in one as its current folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "testing/text.h"

namespace permsim::testing {

namespace fs = std::filesystem;

// A new empty folder below the temporary folder, named after what (and unique to this process
// and object), removed with everything in it when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& what) {
    std::string tmpl = (fs::temp_directory_path() / ("permsim-" + what + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "cannot make a folder like " << tmpl;
    path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A test in a fresh scratch folder, made the current folder for the test and left after it.
class InScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>("test");
    back_ = fs::current_path();
    fs::current_path(folder_->path());
  }
  void TearDown() override {
    fs::current_path(back_);
    folder_.reset();
  }
  const fs::path& dir() const { return folder_->path(); }

  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string read(const std::string& name) { return slurp(name); }
  static bool exists(const std::string& name) { return fs::exists(name); }

 private:
  std::unique_ptr<ScratchFolder> folder_;
  fs::path back_;
};

}  // namespace permsim::testing
