// The key-derivation layer on its own.
#include "util/Password.h"

#include <gtest/gtest.h>

using autopool::hashPassword;
using autopool::verifyPassword;

// Two hashes of the same password differ because each takes a new salt, yet verification still
// accepts the original and rejects a one-character change and an empty password.
TEST(ServerPassword, VerifiesOnlyTheOriginalPassword)
{
    std::string hash = hashPassword("门卫口令 1");
    EXPECT_TRUE(verifyPassword("门卫口令 1", hash));
    EXPECT_FALSE(verifyPassword("门卫口令 2", hash));
    EXPECT_FALSE(verifyPassword("", hash));
    EXPECT_NE(hashPassword("门卫口令 1"), hash) << "fresh salt each time";
}

TEST(ServerPassword, MalformedStoredHashesNeverMatch)
{
    std::string good = hashPassword("secret");
    std::string tampered = good;
    // Flipping the last character between '0' and '1' always changes it, whatever it was.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    // Stored values include empty, plain text, malformed $-separated fields, another scheme's
    // prefix, a changed last character and a truncated hash. None may verify, even against the
    // right password.
    for (const std::string &stored : {std::string(), std::string("secret"),
             std::string("pbkdf2-sha256$0$00$00"), std::string("pbkdf2-sha256$10$zz$00"),
             std::string("md5$1$00$00"), tampered, good.substr(0, good.size() - 1)})
        EXPECT_FALSE(verifyPassword("secret", stored)) << stored;
}
