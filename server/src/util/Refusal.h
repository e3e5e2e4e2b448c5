#pragma once
// The two kinds of refusal of a request, thrown wherever the refusal is found.
#include <string>

namespace autopool {

// A request we will not carry out. Status 200 is a refusal of the client's
// request that it shows to the user; 4xx marks a malformed request.
struct Refusal {
    int status;
    std::string message;
};

[[noreturn]] void refuse(std::string message);
[[noreturn]] void badRequest(std::string message);

} // namespace autopool
