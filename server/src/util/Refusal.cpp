/*
 * Both helpers throw a Refusal with the given message: refuse uses status 200 and badRequest 400.
 */
#include "util/Refusal.h"

#include <utility>

namespace autopool {

void refuse(std::string message)
{
    throw Refusal {200, std::move(message)};
}
void badRequest(std::string message)
{
    throw Refusal {400, std::move(message)};
}

} // namespace autopool
