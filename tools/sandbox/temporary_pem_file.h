#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvane::fake {

// A PEM text written to a fresh file, in a fresh directory of its own in the temporary directory;
// both are deleted with the object, so a test never leaves certificates behind.
class TemporaryPemFile {
 public:
  static std::expected<TemporaryPemFile, std::string> write(std::string pem,
                                                            std::string_view nameStem);

  TemporaryPemFile(TemporaryPemFile&& other) noexcept;
  TemporaryPemFile& operator=(TemporaryPemFile&& other) noexcept;
  TemporaryPemFile(const TemporaryPemFile&) = delete;
  TemporaryPemFile& operator=(const TemporaryPemFile&) = delete;
  ~TemporaryPemFile();

  const std::string& path() const { return path_; }
  const std::string& pem() const { return pem_; }

 private:
  TemporaryPemFile(std::string path, std::string pem);
  void remove() noexcept;

  std::string path_;
  std::string pem_;
};

}  // namespace quorvane::fake
