/*
 * Reads a regular file whole into memory under a byte limit. read_bounded_file opens the path
 * first and then judges the open descriptor, so the file checked is the file read.
 * read_regular_file wraps it and turns a refusal into words.
 */
#include "regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace longwave {

file_read read_bounded_file(const std::filesystem::path& path, std::size_t limit, bool follow_link) {
    file_read r;
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        r.refusal = file_refusal::system;
        r.error = errno;
        return r;
    }
    // Common exit for refusals while fd is open. The error is passed as an argument, so errno is
    // saved before close can change it.
    const auto refuse = [&](file_refusal why, int error) {
        ::close(fd);
        r.refusal = why;
        r.error = error;
        r.text.clear();
        return r;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(file_refusal::system, errno);
    if (S_ISDIR(st.st_mode)) return refuse(file_refusal::folder, 0);
    if (!S_ISREG(st.st_mode)) return refuse(file_refusal::not_regular, 0);
    // An early refusal from the reported size; that size can be out of date, so the loop below
    // still counts the bytes itself.
    if (static_cast<std::uint64_t>(st.st_size) > limit) return refuse(file_refusal::too_long, 0);
    std::string& text = r.text;
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    // One byte more than the limit tells a file that grew past it.
    const std::size_t room = limit < SIZE_MAX / 2 ? limit + 1 : SIZE_MAX / 2;
    for (;;) {
        // Keeps at least 4096 bytes free until text reaches room. With a limit of 10000 and a file
        // of 100 bytes the buffer grows to 4096, then to 8192, where read returns 0 and the loop
        // ends.
        if (text.size() - have < 4096) text.resize(std::min(room, std::max<std::size_t>(2 * text.size(), 4096)));
        // True only once text has grown to room; without this test a read of 0 bytes would look
        // like the end of the file.
        if (have == text.size()) break;
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(file_refusal::system, errno);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have > limit) {
        r.refusal = file_refusal::too_long;
        text.clear();
        return r;
    }
    text.resize(have);
    return r;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit, std::string* why,
                                             bool follow_link) {
    file_read r = read_bounded_file(path, limit, follow_link);
    std::string reason;
    switch (r.refusal) {
        case file_refusal::none: return std::move(r.text);
        case file_refusal::system: reason = std::strerror(r.error); break;
        case file_refusal::folder: reason = "is a folder, not a file"; break;
        case file_refusal::not_regular: reason = "not a regular file"; break;
        case file_refusal::too_long: reason = "longer than " + std::to_string(limit) + " bytes"; break;
    }
    // why is left untouched on success, so a caller must look at the returned optional first.
    if (why != nullptr) *why = reason;
    return std::nullopt;
}

}  // namespace longwave
