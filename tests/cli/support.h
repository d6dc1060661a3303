// The real binary on real data files: a scratch data directory filled
// through the store, and runs of `tarven --data-dir DIR ...` with their
// output and exit status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli_test {

struct Result {
  int status;
  std::string out, err;
};

class Register : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // tarven --data-dir dir() args..., `in` on standard input.
  Result run(const std::vector<std::string>& args, const std::string& in = "") const;
  // The same on another data directory.
  Result run_in(const std::string& dir, const std::vector<std::string>& args,
                const std::string& in = "") const;
  // `program` args... with no --data-dir, the environment changed by `env`
  // ("NAME=value" sets, "NAME" unsets). Every run has XDG_CONFIG_HOME set to
  // scratch()/config, so only a settings file a test puts there is read.
  Result run_program(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& in = "") const;

  // A new empty directory under the scratch one.
  std::string make_dir(const std::string& name) const;
  // A new directory under the scratch one with a tmpfs of `size` mounted on
  // it and dir()'s five data files copied in; "" where the test may not
  // mount. The caller unmounts it.
  std::string mounted_copy(const std::string& name, const std::string& size) const;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  const std::string& scratch() const { return scratch_; }

  // Opens (creating) the five files of dir() with every buffer blank; the
  // records are then added with store::add() on the buffers; close() before
  // running the binary.
  void open_files() const;
  void close() const;
  // The sample register: every kind of record, accents, a 13-line memo, a
  // contact with no staff member.
  void sample() const;

 private:
  std::string scratch_, dir_;
};

std::string read(const std::string& path);
void write(const std::string& path, const std::string& bytes);
// Today's day number, as the binary reads the clock.
int today();

}  // namespace cli_test
