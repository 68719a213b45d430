#pragma once

#include <memory>
#include <string>
#include <vector>

namespace morv::test {

struct IssuedCert {
  std::string cert_pem;
  std::string key_pem;
};

// A certificate authority made afresh for one test run: an EC P-256 key and a
// self-signed root, valid from an hour ago for a day.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The root certificate, PEM.
  const std::string& pem() const { return pem_; }
  // A server certificate for `dns_names` (and the address 127.0.0.1) signed
  // by this authority. Throws std::runtime_error when OpenSSL fails.
  IssuedCert issue(const std::vector<std::string>& dns_names) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pem_;
};

}  // namespace morv::test
