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

} // namespace autopool
