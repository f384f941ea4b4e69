#pragma once
// An RSA key made by the openssl tool in a fresh temporary folder, with its
// numbers read from `openssl rsa -text`, and `openssl pkeyutl` runs on it.
// For tests and benchmarks; the folder is removed with the object.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "crypto/rsa.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel::crypto_test {

class openssl_key {
 public:
  // A fresh key of `bits` bits.
  explicit openssl_key(int bits)
      : openssl_key("openssl genrsa -out KEY " + std::to_string(bits) + " 2>/dev/null") {}
  // The key of a PEM file (copied into the folder).
  static openssl_key from_file(std::string const& pem) {
    return openssl_key("cp '" + pem + "' KEY");
  }
  openssl_key(openssl_key&& other) noexcept
      : dir_(std::move(other.dir_)), fields_(std::move(other.fields_)), ok_(other.ok_) {
    other.dir_.clear();
  }

 private:
  // Runs `make` (with KEY standing for the key file's path) to put the key
  // in place, then reads its numbers.
  explicit openssl_key(std::string make) {
    char dir_template[] = "/tmp/rsa_test_XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = dir_template;
    make.replace(make.find("KEY"), 3, path("key.pem"));
    std::string gen = make + " && openssl rsa -in " + path("key.pem") + " -text -noout > " +
                      path("key.txt") + " 2>/dev/null";
    if (std::system(gen.c_str()) != 0) return;
    std::ifstream in(path("key.txt"));
    std::string line, field;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line[0] != ' ') {
        size_t colon = line.find(':');
        field = line.substr(0, colon);
        size_t hex = line.find("(0x");
        if (hex != std::string::npos) {
          fields_[field] = line.substr(hex + 3, line.find(')', hex) - hex - 3);
          if (fields_[field].size() % 2) fields_[field] = "0" + fields_[field];
        }
        continue;
      }
      fields_[field] += line;
    }
    ok_ = !fields_["modulus"].empty() && !fields_["prime2"].empty();
  }

 public:
  ~openssl_key() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  str number(char const* name) { return from_hex(fields_[name].c_str()); }
  rsa_keypair keypair() {
    rsa_keypair k;
    rsa_set_private_key(k, number("privateExponent"), number("publicExponent"), number("modulus"),
                        number("prime1"), number("prime2"));
    return k;
  }
  std::string path(char const* name) const { return dir_ + "/" + name; }

  // Runs `openssl pkeyutl <options>` on the data; the output, or empty.
  str pkeyutl(std::string const& options, str const& data) {
    std::ofstream(path("in.bin"), std::ios::binary)
        .write(reinterpret_cast<char const*>(data.get_bytes()), data.length());
    std::string cmd = "openssl pkeyutl -inkey " + path("key.pem") + " " + options + " -in " +
                      path("in.bin") + " -out " + path("out.bin") + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return str();
    std::ifstream out(path("out.bin"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    return str(bytes.data(), static_cast<int>(bytes.size()));
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> fields_;
  bool ok_ = false;
};

}  // namespace vantrel::crypto_test
