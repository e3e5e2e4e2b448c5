#pragma once

// A page that may hold changes not yet sent. Before the main window closes,
// each page that exists is asked; one answering false keeps it open.
class ClosingGuard {
public:
    // May ask the user; false: stay open (for now).
    virtual bool canClose() = 0;

protected:
    ~ClosingGuard() = default;
};
