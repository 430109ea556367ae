// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace dso::sim {

// A pseudo-terminal as a serial line: whoever writes the master is the instrument, whoever
// opens slave_path() is the computer. The slave is set raw at once, so no byte is changed
// (CR to LF, echo, line editing) even before the reading side configures it, and this object
// keeps its own slave descriptor open so the line's settings and queue outlive the reader's
// opens and closes. The master is non-blocking. Both descriptors are close-on-exec.
class pty_pair {
public:
    // Throws std::system_error when no pseudo-terminal can be made.
    pty_pair();
    ~pty_pair();
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slave_path() const { return path_; }

    // Closing the master hangs the line up for the reader. Closing our slave descriptor
    // leaves the line to the reader alone. Both are idempotent.
    void close_master();
    void close_slave();

    // Bytes written to the master that no reader has taken yet (0 when unknown).
    std::size_t unread() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

} // namespace dso::sim
