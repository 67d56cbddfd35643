// The folder a run writes into, held by its descriptor. Every file is opened
// relative to it, by one name (no '/', not "." or "..") and never through a
// symbolic link: whatever a name holds (a gauge's name, a link planted in the
// folder, a folder renamed while the run goes on), no file outside the
// folder is ever opened, emptied or removed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace longwave {

// A name that opens one entry of a folder: not empty, not "." or "..", no
// '/' and no NUL.
bool single_file_name(std::string_view name);

class output_folder {
public:
    // Opens the folder, which must exist; throws output_failure naming it.
    explicit output_folder(const std::filesystem::path& path);
    output_folder(const output_folder&) = delete;
    output_folder& operator=(const output_folder&) = delete;
    ~output_folder();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }
    // The name as messages show it: the folder's path and the name.
    std::string shown(std::string_view name) const;

    // Opens name inside the folder (O_NOFOLLOW and O_CLOEXEC added to
    // flags): the descriptor, or -1 with errno set (EINVAL for a name that
    // is not a single file name).
    int open_file(std::string_view name, int flags, mode_t mode = 0666) const;
    // Throws output_failure naming the file when name is not a single file
    // name, so that a writer refuses it before it writes anything.
    void require_single(std::string_view name) const;
    // Takes away name unless it is a folder (a link is taken away, never
    // followed): 0 when it is not there afterwards, else the errno.
    int remove_file(std::string_view name) const;
    // Writes text into name whole, created or emptied; throws output_failure
    // naming the file and the reason.
    void write_file(std::string_view name, std::string_view text) const;
    // Replaces name whole or not at all: the text goes into name.partial,
    // which is renamed over it, so that a reader never meets half a file.
    void replace_file(std::string_view name, std::string_view text) const;
    // Renames from over to inside the folder; throws output_failure.
    void rename_file(std::string_view from, std::string_view to) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A path by which a library that opens files by name reaches exactly the
// file behind the descriptor fd, with no name looked up again.
std::string descriptor_path(int fd);

}  // namespace longwave
