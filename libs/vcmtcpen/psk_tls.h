// TLS 1.3 keyed by the session passphrase only: both sides derive the same
// external pre-shared key, and nothing else (no certificate) is used.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace vcmtcp {

using PskKey = std::array<uint8_t, 32>;

// PBKDF2-HMAC-SHA256 of the passphrase with the manager's fixed salt.
bool DerivePsk(std::string_view passphrase, PskKey* key);

// A context for one side (server: the presenter) holding a copy of the key;
// null on failure. FreePskContext wipes the key.
SSL_CTX* NewPskContext(bool server, const PskKey& key);
void FreePskContext(SSL_CTX* ctx);

} // namespace vcmtcp
