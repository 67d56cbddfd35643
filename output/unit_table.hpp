// The connections of one run: numbered file units with their output buffers,
// and the console with its pending line break. The free functions of
// record_output.hpp work on one process-wide table; tests build their own
// around a pipe or a pseudo-terminal.
#pragma once

#include "record_output.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace longwave {

// Assembles a list-directed record (leading blank included, no line end)
// into out, which must hold list_record_bound(items) characters.
std::size_t list_record_bound(std::initializer_list<list_item> items);
std::size_t assemble_list_record(std::initializer_list<list_item> items, char* out);

// Assembles a record of E14.4 fields into out (14 characters per value).
std::size_t assemble_formatted_record(std::initializer_list<float> values, char* out);

// A failed write of a table that reports failures to its caller: one line
// naming the file, the operation and the reason.
struct output_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class unit_table {
public:
    // A program's table ends the process at the first failure, with one line
    // on standard error; a table of the tool's runs throws output_failure,
    // so that one failed run does not end the others. Either way the other
    // files keep every record collected so far, and a file the run created
    // and never wrote to is taken away.
    enum class failure_mode { exit_process, throw_error };

    // Bytes collected per unit before they go to the file in one block.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    unit_table(int console_fd, bool console_is_terminal, failure_mode mode = failure_mode::exit_process);
    unit_table(const unit_table&) = delete;
    unit_table& operator=(const unit_table&) = delete;
    ~unit_table();

    void open(std::int32_t unit, std::string_view file_name);
    // Opens name inside the folder held by folder_fd, never through a
    // symbolic link; messages show it as shown_name.
    void open_in(std::int32_t unit, int folder_fd, std::string_view name, std::string_view shown_name);
    // What a failed console write names: "standard output" unless the
    // console is a file of the run's own.
    void name_console(std::string name) { console_name_ = std::move(name); }
    void close(std::int32_t unit);
    void write_list(std::int32_t unit, std::initializer_list<list_item> items);
    void write_formatted(std::int32_t unit, std::initializer_list<float> values);
    // A record of text as it is (a header line), with the line end.
    void write_text(std::int32_t unit, std::string_view text);
    void write_console(std::initializer_list<list_item> items);

    // Writes out what every unit has collected, so that a process killed
    // later leaves each file with every record up to here; the unit `last`
    // goes after all the others, so that its file never runs ahead of them.
    void flush_all(std::int32_t last);

    // Closes every connected unit and completes the last console line.
    void finish();

    // A run that failed elsewhere: each file keeps the records collected so
    // far, a file this run created and never wrote to is taken away, and
    // every unit is closed.
    void abandon_run() noexcept;

private:
    struct connection {
        std::int32_t unit;
        std::string file_name;        // as messages show it
        int folder_fd;                // what name is relative to
        std::string name;
        int fd;
        bool regular_file;
        bool created;                 // by this run, as a new regular file
        std::uint64_t bytes_written;  // since open, buffered bytes included
        std::size_t used;             // bytes waiting in buffer
        std::unique_ptr<char[]> buffer;
    };

    connection* find(std::int32_t unit);
    connection& connected(std::int32_t unit, std::string_view operation);
    // Makes room for a record of at most bound bytes plus its line end.
    char* reserve(connection& c, std::size_t bound);
    void commit_record(connection& c, std::size_t length);
    void flush(connection& c);
    void write_console_bytes(const char* data, std::size_t size);
    std::string unit_prefix(const connection& c) const;
    [[noreturn]] void fail_unit(const connection& c, std::string_view operation, int error);
    [[noreturn]] void fail_console(int error);
    void keep_what_was_written();
    [[noreturn]] void abandon(const std::string& message);

    std::vector<connection> units_;
    int console_fd_;
    std::string console_name_ = "standard output";
    bool console_is_terminal_;
    failure_mode mode_;
    bool first_console_record_ = true;
    bool line_break_pending_ = false;
    bool failing_ = false;
};

// The table of this process, connected to standard output.
unit_table& process_units();

// Writes all of data to fd, retrying after interruptions and short writes.
// Returns 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size);

}  // namespace longwave
