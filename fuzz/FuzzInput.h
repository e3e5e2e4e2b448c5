#pragma once
// Shared by the harnesses: the input as text, and a check that stops the run
// with a report even in a build without assertions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string FuzzText(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
