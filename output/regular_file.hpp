// Reading a file whole when it may be anything: a user's scenario or
// profile, a sweep's definition, a file of a run folder that a sweep reads
// back. Only a regular file is read (a FIFO, a device such as /dev/zero or
// a folder is refused as soon as it is opened, so that no read waits for a
// writer or runs on without end), and no more bytes than a bound, also when
// the file grows while it is read. Each reader words its own refusals.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace longwave {

enum class file_refusal {
    none,
    system,       // open, fstat or read failed: error holds the errno
    folder,
    not_regular,  // a FIFO, a device, a socket
    too_long,     // more bytes than the bound
};

struct file_read {
    file_refusal refusal = file_refusal::none;
    int error = 0;
    std::string text;  // the whole file when refusal is none
};

// With follow_link false a symbolic link is refused, not followed (the
// files of the tool's own folders).
file_read read_bounded_file(const std::filesystem::path& path, std::size_t limit, bool follow_link = true);

// The same as text: on failure nullopt, and in why the reason ("is a
// folder, not a file", "not a regular file", "longer than LIMIT bytes" or
// the system's).
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                             std::string* why = nullptr, bool follow_link = true);

}  // namespace longwave
