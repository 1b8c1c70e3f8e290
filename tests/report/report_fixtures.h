// Small results tables written into a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "test_support.h"

namespace travon::report::testing {

// A fixture with a scratch folder of its own; paths as strings, as the writers take them.
class ScratchFolder : public ::testing::Test {
 protected:
  std::string path(const std::string& file) const { return folder_.path(file).string(); }
  std::string write(const std::string& file, const std::string& text) const {
    return folder_.write(file, text).string();
  }
  const test_support::ScratchFolder& folder() const { return folder_; }

 private:
  test_support::ScratchFolder folder_;
};

// Width and height from the header of a PNG file; {0, 0} when the file is not a PNG.
inline std::pair<int, int> pngSize(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!in || !std::equal(signature, signature + 8, header)) return {0, 0};
  const auto word = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  return {word(16), word(20)};
}

using test_support::readText;

}  // namespace travon::report::testing
