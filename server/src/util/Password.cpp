/*
 * Hashes and checks passwords and handles secrets through OpenSSL. hashPassword draws a 16-byte
 * salt, derives a 32-byte key with PBKDF2-HMAC-SHA256 over 100000 iterations and stores scheme,
 * iterations, salt and key as one '$'-separated string. verifyPassword parses that string and
 * derives again with the stored iterations, salt and key length, so hashes stored under other
 * parameters still verify. Hex goes out and comes in as lower case only, and every OpenSSL failure
 * throws runtime_error.
 */
#include "util/Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace autopool {

namespace {
constexpr int kIterations = 100000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;

std::string toHex(const unsigned char *p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first, so byte 0xa5 becomes "a5".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

bool fromHex(std::string_view hex, std::vector<unsigned char> &out)
{
    // An odd length cannot make whole bytes. Upper-case digits also fail, since only the
    // lower-case form that toHex writes is accepted.
    if (hex.size() % 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::vector<unsigned char> derive(
    std::string_view password, const std::vector<unsigned char> &salt, int iterations, std::size_t keyBytes)
{
    std::vector<unsigned char> key(keyBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
            static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(keyBytes),
            key.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}
} // namespace

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes available");
    return toHex(buf.data(), bytes);
}

std::string hashPassword(std::string_view password)
{
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes available");
    auto key = derive(password, salt, kIterations, kKeyBytes);
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
        toHex(key.data(), key.size());
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    // Split "scheme$iterations$salt$key".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = stored.find('$', start);
        // On the last piece pos is npos, and the huge count makes substr take the rest of the
        // string.
        parts.push_back(stored.substr(start, pos - start));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    for (char c : parts[1]) {
        // The check comes before each digit, so the largest accepted value is 100000009 and int
        // cannot overflow. An empty field stays 0 and fails below.
        if (c < '0' || c > '9' || iterations > 10'000'000)
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::vector<unsigned char> salt, expected;
    // A zero-length key is refused. The new key is derived at the stored key's length, so the
    // comparison covers equal sizes.
    if (iterations < 1 || !fromHex(parts[2], salt) || !fromHex(parts[3], expected) || expected.empty())
        return false;
    auto key = derive(password, salt, iterations, expected.size());
    return CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

std::string sha256Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, length);
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Unequal lengths return at once, so timing can reveal only the length and never the position
    // of a difference.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace autopool
