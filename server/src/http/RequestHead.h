#pragma once
// Checks the head of an HTTP/1.x request as it arrives, before the library
// parses it: the library lets through what a stricter reader refuses (a
// header line without a colon, a negative Content-Length, no Host), and two
// readers that disagree about where a request ends can be played against
// each other.
#include <cstddef>
#include <string_view>

namespace autopool {

struct RequestHead {
    enum class State {
        Incomplete, // more bytes needed
        Complete, // the head, and a small body with it, is all there
        Invalid, // answer 400 and close
    };
    State state = State::Incomplete;
    // Bytes of the head, its blank line included; 0 until it is complete.
    std::size_t headBytes = 0;
};

// Examines the bytes received so far for one request. A body declared by
// Content-Length that fits within capacity is waited for too, so that a slow
// sender holds no worker; larger and chunked bodies are read by the worker.
// Bytes that fill capacity without ending the head make it Invalid.
RequestHead examineRequestHead(std::string_view received, std::size_t capacity);

} // namespace autopool
