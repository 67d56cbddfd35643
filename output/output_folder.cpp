/*
 * Creates, replaces, renames and removes files relative to one folder descriptor, which the
 * constructor opens and the destructor closes. After opening, the stored path serves here just to
 * word messages. Names are checked before they reach a system call. open_file and remove_file
 * report failure by errno value, while the writing and renaming methods turn it into
 * output_failure; replace_file builds on write_file, rename_file and remove_file.
 */
#include "output_folder.hpp"

#include "unit_table.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace longwave {
namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

bool single_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

output_folder::output_folder(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw output_failure(path.string() + ": cannot open the folder: " + reason(errno));
}

output_folder::~output_folder() {
    if (fd_ >= 0) ::close(fd_);
}

std::string output_folder::shown(std::string_view name) const { return (path_ / std::string(name)).string(); }

int output_folder::open_file(std::string_view name, int flags, mode_t mode) const {
    if (!single_file_name(name)) {
        errno = EINVAL;
        return -1;
    }
    // The system call needs a terminated string, which a string_view does not promise; a NUL
    // inside the name was refused above, so nothing is cut short.
    const std::string n(name);
    for (;;) {
        const int fd = ::openat(fd_, n.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void output_folder::require_single(std::string_view name) const {
    if (!single_file_name(name))
        throw output_failure(shown(name) + ": not a file name inside the run's folder");
}

int output_folder::remove_file(std::string_view name) const {
    if (!single_file_name(name)) return EINVAL;
    const std::string n(name);
    // Flags of 0 unlink files but not folders, and a name already absent counts as success.
    if (::unlinkat(fd_, n.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

void output_folder::write_file(std::string_view name, std::string_view text) const {
    const int fd = open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) throw output_failure(shown(name) + ": cannot open: " + reason(errno));
    const int error = write_all(fd, text.data(), text.size());
    // The error was returned as a value, so the close that follows cannot overwrite the reason.
    if (error != 0) {
        ::close(fd);
        throw output_failure(shown(name) + ": write failed: " + reason(error));
    }
    // Some file systems report a failed write only at close. EINTR is let pass without a retry,
    // since Linux has already released the descriptor by then.
    if (::close(fd) != 0 && errno != EINTR) throw output_failure(shown(name) + ": close failed: " + reason(errno));
}

void output_folder::replace_file(std::string_view name, std::string_view text) const {
    const std::string partial = std::string(name) + ".partial";
    try {
        write_file(partial, text);
        // An empty name gets this far, as ".partial" is valid, and is refused here; the handler
        // then removes the partial file.
        rename_file(partial, name);
    } catch (...) {
        (void)remove_file(partial);
        throw;
    }
}

void output_folder::rename_file(std::string_view from, std::string_view to) const {
    require_single(from);
    require_single(to);
    if (::renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) != 0)
        throw output_failure(shown(to) + ": cannot replace: " + reason(errno));
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace longwave
