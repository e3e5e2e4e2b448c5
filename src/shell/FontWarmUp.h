#pragma once

#include <thread>

// Reads the system's font configuration on a second thread while the
// application object starts. Before the first text is laid out, fontconfig
// parses every file of that configuration, which the first window would
// otherwise wait for.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    // Call before anything lays out text. Were the font database to start
    // reading the configuration while this thread still does, both would
    // read it whole (correct, but the time is lost twice).
    void wait();

private:
    std::thread m_thread;
};
