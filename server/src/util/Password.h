#pragma once
#include <string>
#include <string_view>

namespace autopool {

// PBKDF2-HMAC-SHA256 with a random salt, stored as
// "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);
// Random bytes from the system's CSPRNG as lower-case hex.
std::string randomHex(std::size_t bytes);
// SHA-256 of text as lower-case hex: how random secrets (session tokens,
// tracker keys) are kept, so that a copy of the database opens nothing.
std::string sha256Hex(std::string_view text);
// Compares two secrets in a time that does not tell where they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace autopool
