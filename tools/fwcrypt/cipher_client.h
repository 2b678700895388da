// The cipher as fwcrypt uses it: the VeloraUtilities component's Encryption
// object, created through component services and called through its
// interface table, as the programmer does. One object serves a whole run.
#pragma once

#include "failure.h"

#include <memory>
#include <optional>
#include <string>

namespace fwcrypt {

class CipherClient {
  public:
    // Initialises component services and creates the object; throws Failure
    // when either cannot be done.
    explicit CipherClient(const std::string& key);
    ~CipherClient();
    CipherClient(const CipherClient&) = delete;
    CipherClient& operator=(const CipherClient&) = delete;

    // One line through encrypt (slot 7) or decrypt (slot 8). Nothing, with
    // WHY, when the call fails or the cipher refuses the line; the text the
    // component would show in a box is given as WHY instead.
    std::optional<std::string> Encrypt(const std::string& line, std::string& why);
    std::optional<std::string> Decrypt(const std::string& line, std::string& why);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace fwcrypt
