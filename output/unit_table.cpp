#include "unit_table.hpp"

#include "number_format.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Benchmark builds measure the share of each part of the output: 0 leaves
// file records out entirely, 1 formats them but writes nothing, 2 (every
// other build) does the whole work.
#ifndef LONGWAVE_OUTPUT_STAGE
#define LONGWAVE_OUTPUT_STAGE 2
#endif

namespace longwave {
namespace {

// The field of formatted records: E14.4.
constexpr int field_width = 14;
constexpr int field_digits = 4;

// The longest integer: "-9223372036854775808".
constexpr std::size_t max_integer_text = 20;
// A REAL or INTEGER item takes at most this many characters with its blanks.
constexpr std::size_t max_number_item = (max_number_text > max_integer_text ? max_number_text : max_integer_text) + 2;

const char* program_name() {
#ifdef __GLIBC__
    return program_invocation_short_name;
#else
    return "longwave";
#endif
}

std::size_t integer_text(std::int64_t value, char* out) {
    char digits[max_integer_text];
    std::size_t n = 0;
    // Work on the magnitude as unsigned so that the most negative value is exact.
    std::uint64_t magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    std::size_t len = 0;
    if (value < 0) out[len++] = '-';
    while (n > 0) out[len++] = digits[--n];
    return len;
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::size_t list_record_bound(std::initializer_list<list_item> items) {
    std::size_t bound = 1;
    for (const list_item& item : items)
        bound += item.type() == list_item::kind::text ? item.text().size() : max_number_item;
    return bound;
}

std::size_t assemble_list_record(std::initializer_list<list_item> items, char* out) {
    std::size_t len = 0;
    out[len++] = ' ';
    bool after_text = false;
    bool ends_in_separator = false;
    for (const list_item& item : items) {
        if (item.type() == list_item::kind::text) {
            std::memcpy(out + len, item.text().data(), item.text().size());
            len += item.text().size();
            after_text = true;
            ends_in_separator = false;
            continue;
        }
        if (after_text) out[len++] = ' ';
        len += item.type() == list_item::kind::real ? format_list_real(item.real(), out + len)
                                                    : integer_text(item.integer(), out + len);
        out[len++] = ' ';
        after_text = false;
        ends_in_separator = true;
    }
    if (ends_in_separator) --len;
    return len;
}

std::size_t assemble_formatted_record(std::initializer_list<float> values, char* out) {
    std::size_t len = 0;
    for (float v : values) len += format_e_field(v, field_width, field_digits, 0, out + len);
    return len;
}

unit_table::unit_table(int console_fd, bool console_is_terminal, failure_mode mode)
    : console_fd_(console_fd), console_is_terminal_(console_is_terminal), mode_(mode) {}

unit_table::~unit_table() {
    // Normal runs close their units; this only releases descriptors of a
    // table that a test dropped without closing.
    for (connection& c : units_) ::close(c.fd);
}

unit_table::connection* unit_table::find(std::int32_t unit) {
    for (connection& c : units_)
        if (c.unit == unit) return &c;
    return nullptr;
}

unit_table::connection& unit_table::connected(std::int32_t unit, std::string_view operation) {
    connection* c = find(unit);
    if (c == nullptr) {
        abandon("unit " + std::to_string(unit) + ": " + std::string(operation) +
                " on a unit that is not connected");
    }
    return *c;
}

void unit_table::open(std::int32_t unit, std::string_view file_name) {
    open_in(unit, AT_FDCWD, file_name, file_name);
}

void unit_table::open_in(std::int32_t unit, int folder_fd, std::string_view name, std::string_view shown_name) {
    if (find(unit) != nullptr) close(unit);
    connection c{unit, std::string(shown_name), folder_fd, std::string(name), -1, false, false, 0, 0, nullptr};
    // The programs' files are theirs to name in the current folder; a file
    // in a folder held open is never reached through a link, nor waited on
    // (a FIFO without a reader is refused at once).
    const int flags = O_WRONLY | O_CLOEXEC | (folder_fd == AT_FDCWD ? 0 : O_NOFOLLOW | O_NONBLOCK);
    // Knowing whether this run made the file lets a failed run take away
    // the empty files it made, instead of leaving them behind.
    c.fd = ::openat(folder_fd, c.name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (c.fd >= 0) {
        c.created = true;
    } else if (errno == EEXIST) {
        c.fd = ::openat(folder_fd, c.name.c_str(), flags);
    }
    if (c.fd < 0) fail_unit(c, "cannot open", errno);
    struct stat st {};
    if (::fstat(c.fd, &st) != 0) {
        const int error = errno;
        ::close(c.fd);
        if (c.created) ::unlinkat(c.folder_fd, c.name.c_str(), 0);
        fail_unit(c, "cannot open", error);
    }
    c.regular_file = S_ISREG(st.st_mode);
    // A file left by an earlier run is emptied now rather than cut at close,
    // so that a run which ends early never leaves this run's records followed
    // by a stale tail of the earlier one.
    if (c.regular_file && st.st_size > 0 && ::ftruncate(c.fd, 0) != 0) {
        const int error = errno;
        ::close(c.fd);
        fail_unit(c, "cannot empty", error);
    }
    c.buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    units_.push_back(std::move(c));
}

void unit_table::flush(connection& c) {
    if (c.used == 0) return;
    if constexpr (LONGWAVE_OUTPUT_STAGE < 2) {
        c.used = 0;
        return;
    }
    const int error = write_all(c.fd, c.buffer.get(), c.used);
    c.used = 0;
    if (error != 0) fail_unit(c, "write failed", error);
}

char* unit_table::reserve(connection& c, std::size_t bound) {
    const std::size_t need = bound + 2;
    if (buffer_size - c.used < need) flush(c);
    if (need > buffer_size) {
        abandon(unit_prefix(c) + "record longer than the output buffer");
    }
    return c.buffer.get() + c.used;
}

void unit_table::commit_record(connection& c, std::size_t length) {
    char* end = c.buffer.get() + c.used + length;
    end[0] = '\r';
    end[1] = '\n';
    c.used += length + 2;
    c.bytes_written += length + 2;
}

void unit_table::write_list(std::int32_t unit, std::initializer_list<list_item> items) {
    connection& c = connected(unit, "write");
    if constexpr (LONGWAVE_OUTPUT_STAGE == 0) return;
    char* out = reserve(c, list_record_bound(items));
    commit_record(c, assemble_list_record(items, out));
}

void unit_table::write_text(std::int32_t unit, std::string_view text) {
    connection& c = connected(unit, "write");
    if constexpr (LONGWAVE_OUTPUT_STAGE == 0) return;
    char* out = reserve(c, text.size());
    std::memcpy(out, text.data(), text.size());
    commit_record(c, text.size());
}

void unit_table::write_formatted(std::int32_t unit, std::initializer_list<float> values) {
    connection& c = connected(unit, "write");
    if constexpr (LONGWAVE_OUTPUT_STAGE == 0) return;
    char* out = reserve(c, static_cast<std::size_t>(field_width) * values.size());
    commit_record(c, assemble_formatted_record(values, out));
}

void unit_table::write_console(std::initializer_list<list_item> items) {
    // The record's leading blank is the line-control character: it becomes
    // the pending line break, or on the first record a carriage return on a
    // terminal and nothing otherwise.
    std::string line(list_record_bound(items) + 1, '\0');
    const std::size_t len = assemble_list_record(items, line.data() + 1);
    std::size_t start;
    if (line_break_pending_) {
        line[0] = '\r';
        line[1] = '\n';
        start = 0;
    } else if (first_console_record_ && console_is_terminal_) {
        line[1] = '\r';
        start = 1;
    } else {
        start = 2;
    }
    first_console_record_ = false;
    line_break_pending_ = false;
    const std::size_t end = len + 1;
    if (end > start) {
        const int error = write_all(console_fd_, line.data() + start, end - start);
        if (error != 0) fail_console(error);
    }
    line_break_pending_ = true;
}

void unit_table::write_console_bytes(const char* data, std::size_t size) {
    const int error = write_all(console_fd_, data, size);
    if (error != 0) fail_console(error);
}

void unit_table::close(std::int32_t unit) {
    connection* found = find(unit);
    if (found == nullptr) return;
    connection& c = *found;
    flush(c);
    if (c.regular_file) {
        struct stat st {};
        if (::fstat(c.fd, &st) != 0) fail_unit(c, "cannot cut", errno);
        if (static_cast<std::uint64_t>(st.st_size) > c.bytes_written &&
            ::ftruncate(c.fd, static_cast<off_t>(c.bytes_written)) != 0)
            fail_unit(c, "cannot cut", errno);
    }
    const int fd = c.fd;
    c.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) fail_unit(c, "close failed", errno);
    units_.erase(units_.begin() + (found - units_.data()));
}

void unit_table::flush_all(std::int32_t last) {
    for (connection& c : units_)
        if (c.fd >= 0 && c.unit != last) flush(c);
    if (connection* c = find(last); c != nullptr && c->fd >= 0) flush(*c);
}

void unit_table::finish() {
    while (!units_.empty()) close(units_.front().unit);
    if (line_break_pending_) {
        line_break_pending_ = false;
        write_console_bytes("\r\n", 2);
    }
}

std::string unit_table::unit_prefix(const connection& c) const {
    // A program names the unit and the file; the tool's runs know files only.
    if (mode_ == failure_mode::throw_error) return c.file_name + ": ";
    return "unit " + std::to_string(c.unit) + ", file \"" + c.file_name + "\": ";
}

void unit_table::fail_unit(const connection& c, std::string_view operation, int error) {
    abandon(unit_prefix(c) + std::string(operation) + ": " + std::strerror(error));
}

void unit_table::fail_console(int error) {
    abandon(console_name_ + ": write failed: " + std::strerror(error));
}

void unit_table::keep_what_was_written() {
    // Keep what the other units have collected: every file then holds the
    // records of this run up to the failure, and nothing older.
    if (!failing_) {
        failing_ = true;
        for (connection& c : units_) {
            if (c.fd >= 0 && c.used > 0) write_all(c.fd, c.buffer.get(), c.used);
            c.used = 0;
            if (c.created && c.bytes_written == 0) ::unlinkat(c.folder_fd, c.name.c_str(), 0);
        }
    }
}

void unit_table::abandon_run() noexcept {
    keep_what_was_written();
    for (connection& c : units_)
        if (c.fd >= 0) ::close(c.fd);
    units_.clear();
    failing_ = false;
}

void unit_table::abandon(const std::string& message) {
    keep_what_was_written();
    if (mode_ == failure_mode::throw_error) {
        abandon_run();
        throw output_failure(message);
    }
    std::fprintf(stderr, "%s: %s\n", program_name(), message.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

unit_table& process_units() {
    static unit_table table(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
    return table;
}

}  // namespace longwave
