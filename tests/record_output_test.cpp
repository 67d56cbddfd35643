// Records: assembly of list-directed and formatted records, the console's
// line control on a pipe and on a pseudo-terminal, file units, and the
// failures that end a run.
#include "number_format.hpp"
#include "record_output.hpp"
#include "run_frame.hpp"
#include "test_support.hpp"
#include "unit_table.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using longwave::list_item;
using longwave::unit_table;
using longwave::testing::file_exists;
using longwave::testing::read_file;
using longwave::testing::read_some;
using longwave::testing::read_to_end;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// The string is first made as long as list_record_bound says, assemble_list_record fills it from
// the front and returns the bytes used, and the resize trims the rest. The bound may exceed the
// record's length but must never fall short of it, or the assembly would write past the string.
std::string list_record(std::initializer_list<list_item> items) {
    std::string out(longwave::list_record_bound(items), '\0');
    out.resize(longwave::assemble_list_record(items, out.data()));
    return out;
}

// Each value takes a field of exactly 14 bytes, so the room is 14 * values.size() with nothing
// added for a leading blank or a line end.
std::string formatted_record(std::initializer_list<float> values) {
    std::string out(14 * values.size(), '\0');
    out.resize(longwave::assemble_formatted_record(values, out.data()));
    return out;
}

// A record opens with one blank, and one more stands wherever a number meets a neighbour on either
// side. Blanks inside a text are kept as they are, so 0.336666673f followed by " % done" shows
// two: the separator and the text's own.
TEST(ListRecord, SeparatorsBetweenNumbersAndTexts) {
    EXPECT_EQ(list_record({0.336666673f, " % done"}), " 0.336666673  % done");
    EXPECT_EQ(list_record({0.00333333341f, " % done"}), " 3.33333341E-03  % done");
    EXPECT_EQ(list_record({99.6699982f, " % done"}), " 99.6699982  % done");
    EXPECT_EQ(list_record({"SLMAX=", 312.5f, " at time M = ", 1234}), " SLMAX= 312.500000  at time M =  1234");
    EXPECT_EQ(list_record({"DONE"}), " DONE");
    // The opening blank is added even when the text brings its own, so " DONE" comes out with two.
    EXPECT_EQ(list_record({" DONE"}), "  DONE");
    EXPECT_EQ(list_record({-0.5f}), " -0.500000000");
    // Zero and magnitudes such as 0.00225 take the exponent form, while 1.5 is written plainly;
    // both carry nine significant digits.
    EXPECT_EQ(list_record({0.0f, " % done  Slevels ", 1.5f, -0.00225f}),
              " 0.00000000E+00  % done  Slevels  1.50000000 -2.24999990E-03");
    EXPECT_EQ(list_record({"MO=", 10002, " DONE"}), " MO= 10002  DONE");
    // Numbers in a row share one separator; a final number drops its own.
    EXPECT_EQ(list_record({1, -2, 0, 2147483647, -2147483647 - 1}), " 1 -2 0 2147483647 -2147483648");
    // Two texts in a row are joined without a separator; the blank comes back only before the
    // number.
    EXPECT_EQ(list_record({"a", "b", 3}), " ab 3");
    EXPECT_EQ(list_record({std::numeric_limits<float>::infinity(), 1.0f}), " Inf 1.00000000");
}

TEST(FormattedRecord, FieldsWithoutSeparator) {
    // Here 0.5000E+01 is 10 characters behind 4 blanks, and -0.1235E+02 is 11 behind 3. The float
    // nearest to -12.345 is slightly larger in magnitude, so its fourth digit rounds up to 5.
    EXPECT_EQ(formatted_record({5.0f, -12.345f}), "    0.5000E+01   -0.1235E+02");
    // Negative zero loses its sign in this format.
    EXPECT_EQ(formatted_record({0.0f, 1.0e9f, -0.0f}), "    0.0000E+00    0.1000E+10    0.0000E+00");
    // NaN stands at the left of its field, unlike the numbers: 3 letters and 11 blanks, then the 4
    // blanks that lead the next field.
    EXPECT_EQ(formatted_record({std::numeric_limits<float>::quiet_NaN(), 1.0f}), "NaN               0.1000E+01");
}

// A console on the write end of a pipe; the test reads what arrived.
struct pipe_console {
    // fds[0] is the read end and fds[1] the write end; fds[1] becomes -1 once drain has closed it,
    // so that the destructor does not close the same number twice.
    int fds[2];
    pipe_console() { EXPECT_EQ(::pipe(fds), 0); }
    ~pipe_console() {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // The write end has to be closed before reading to the end: as long as this process holds it
    // open, the pipe never reports its end and the read would wait for more.
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        return read_to_end(fds[0]);
    }
};

// The first character of a console record is line control and is not printed, so the opening blank
// disappears: " DONE" arrives as "DONE". Without a terminal nothing takes its place.
TEST(Console, NotATerminalDropsTheFirstControlCharacter) {
    pipe_console pipe;
    {
        unit_table table(pipe.fds[1], false);
        table.write_console({1.0f, " % done"});
        table.write_console({"DONE"});
        table.finish();
    }
    EXPECT_EQ(pipe.drain(), "1.00000000  % done\r\nDONE\r\n");
}

TEST(Console, LineBreakStaysPendingUntilTheNextRecordOrTheEnd) {
    pipe_console pipe;
    unit_table table(pipe.fds[1], false);
    table.write_console({"A"});
    // Nothing beyond the record itself has been written yet.
    EXPECT_EQ(read_some(pipe.fds[0]), "A");
    // The text's own blank survives, because only the record's opening blank is dropped. The line
    // end owed to "A" goes out just before it.
    table.write_console({" B"});
    EXPECT_EQ(read_some(pipe.fds[0]), "\r\n B");
    // Without a further record it is finish that writes the line end still owed.
    table.finish();
    EXPECT_EQ(pipe.drain(), "\r\n");
}

TEST(Console, TerminalGetsACarriageReturnBeforeTheFirstLine) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    // A new pseudo-terminal usually turns LF into CR LF on output, so "\r\n" would reach the
    // master as "\r\r\n". Raw mode has to be set before the table writes its first byte.
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);  // no translation of CR or LF by the line discipline
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    {
        unit_table table(slave, true);
        table.write_console({3.33333341e-03f, " % done"});
        table.write_console({"DONE"});
        table.finish();
    }
    // With the slave side closed, the master reads what is left, then EIO.
    ::close(slave);
    const std::string seen = read_to_end(master);
    ::close(master);
    // The carriage return stands before the first record only; between the records and at the end
    // the bytes are the same as on a pipe.
    EXPECT_EQ(seen, "\r3.33333341E-03  % done\r\nDONE\r\n");
}

TEST(FileUnit, RecordsEndInCrLfAndAnOlderLongerFileIsCut) {
    temp_dir dir;
    const std::string path = dir.file("LEVEL.dat");
    // The older file is far longer than the 52 bytes written below, so an x left over from it
    // would show in the comparison.
    write_file(path, std::string(5000, 'x'));
    unit_table table(-1, false);
    table.open(15, path);
    table.write_formatted(15, {5.0f, -12.345f});
    table.write_list(15, {-0.5f});
    table.write_list(15, {"DONE"});
    table.close(15);
    EXPECT_EQ(read_file(path), "    0.5000E+01   -0.1235E+02\r\n -0.500000000\r\n DONE\r\n");
}

// Bytes put into the file by another writer while the unit is open (a
// program of an earlier run still finishing the same file): at close the
// file holds this run's records and nothing after them.
TEST(FileUnit, ClosingCutsWhatAnotherWriterLeftPastTheRecords) {
    temp_dir dir;
    const std::string path = dir.file("LEVEL.dat");
    unit_table table(-1, false);
    table.open(15, path);
    table.write_list(15, {"DONE"});
    write_file(path, std::string(5000, 'x'));
    table.close(15);
    EXPECT_EQ(read_file(path), " DONE\r\n");
}

TEST(FileUnit, OpeningEmptiesAnOlderFileSoAnAbandonedRunLeavesNoStaleTail) {
    temp_dir dir;
    const std::string path = dir.file("VELOCITY.dat");
    write_file(path, "records of an earlier run\r\n");
    unit_table table(-1, false);
    table.open(16, path);
    // The size is taken while the unit is still open and has no record, which shows that the
    // emptying happens at open and not at close.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    table.close(16);
}

TEST(FileUnit, ManyRecordsCrossTheBufferInBlocksUnchanged) {
    temp_dir dir;
    const std::string path = dir.file("f.dat");
    std::string expected;
    {
        unit_table table(-1, false);
        table.open(10, path);
        // Whole numbers below 100000 are exact in a float, so each record's text is settled by its
        // index alone. At about 13 bytes a record the file grows to some 1.3 MB.
        for (int i = 0; i < 100000; ++i) {
            table.write_list(10, {static_cast<float>(i)});
            expected += ' ';
            expected += longwave::format_list_real(static_cast<float>(i));
            expected += "\r\n";
        }
        table.close(10);
    }
    // This guards the test itself: were the buffer enlarged beyond the data, the records would no
    // longer cross its end and the comparison would prove nothing.
    EXPECT_GT(expected.size(), unit_table::buffer_size);
    EXPECT_EQ(read_file(path), expected);
}

// Records as long as their bound (texts only, or E14.4 fields) against the
// end of the buffer, with the free space there at every value around the
// record's length: the room made for a record has to hold its line end as
// well, or the record's last bytes land past the buffer. Each case leaves
// exactly its free space with text records of its own, then writes the
// record and a tail long enough to reach well into the next block.
TEST(FileUnit, RecordsAsLongAsTheirBoundMeetTheBufferEndAtEveryFreeSpace) {
    // One record to be tried: its expected bytes, and the call that writes the same record through
    // a table on unit 10.
    struct record {
        std::string what;
        std::string bytes;  // the record as the file holds it, line end included
        std::function<void(unit_table&)> write;
    };
    std::vector<record> records;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The length counts the opening blank but not the line end, so the text has length - 1
    // characters; length 1 is an empty text, a record of the blank alone. The lambda copies the
    // text because it runs after this iteration's string is gone.
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string text = letters.substr(0, length - 1);
        records.push_back({"texts only, " + std::to_string(length) + " bytes", " " + text + "\r\n",
                           [text](unit_table& t) { t.write_list(10, {std::string_view(text)}); }});
    }
    records.push_back({"three texts", " ab-cd" + letters + "\r\n",
                       [&letters](unit_table& t) { t.write_list(10, {"ab", "-cd", std::string_view(letters)}); }});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected bytes come from the formatter for a single field, joined without an opening
    // blank, so this test checks where the bytes land and leaves the digits to the tests above.
    const auto e14 = [](std::initializer_list<float> values) {
        std::string text;
        for (float v : values) text += longwave::format_e_field(v, 14, 4, 0);
        return text + "\r\n";
    };
    records.push_back({"one E14.4 field", e14({-12.345f}), [](unit_table& t) { t.write_formatted(10, {-12.345f}); }});
    records.push_back({"two E14.4 fields", e14({5.0f, nan}), [nan](unit_table& t) { t.write_formatted(10, {5.0f, nan}); }});
    records.push_back({"three E14.4 fields", e14({0.0f, 1.0e9f, -0.0f}),
                       [](unit_table& t) { t.write_formatted(10, {0.0f, 1.0e9f, -0.0f}); }});
    records.push_back({"five E14.4 fields", e14({1.0f, -2.0f, 3.5e-20f, 4.0e20f, -5.0f}),
                       [](unit_table& t) { t.write_formatted(10, {1.0f, -2.0f, 3.5e-20f, 4.0e20f, -5.0f}); }});

    const std::string filler(65536, '=');
    temp_dir dir;
    const std::string path = dir.file("f.dat");
    unit_table table(-1, false);
    for (const record& r : records) {
        const std::size_t length = r.bytes.size() - 2;
        // With a record of 14 bytes the free space runs from 13 to 17: the record does not fit,
        // fits without its line end, fits with the CR alone, fits exactly with CR and LF, and
        // leaves one byte over. The length is at least 1, so the unsigned start cannot wrap.
        for (std::size_t free = length - 1; free <= length + 3; ++free) {
            // Opening the same path again empties the file, so each case starts from nothing and
            // its expected text starts empty too.
            table.open(10, path);
            std::string expected;
            // Writes a text and notes what the file must hold for it: text_length + 3 bytes, for
            // the opening blank, the CR and the LF.
            const auto text_record = [&](std::size_t text_length) {
                const std::string_view text(filler.data(), text_length);
                table.write_list(10, {text});
                expected += ' ';
                expected += text;
                expected += "\r\n";
            };
            // Records of 65539 bytes, then one of the rest (at least 3).
            std::size_t rest = unit_table::buffer_size - free;
            while (rest > filler.size() + 6) {
                text_record(filler.size());
                rest -= filler.size() + 3;
            }
            text_record(rest - 3);
            r.write(table);
            expected += r.bytes;
            for (int k = 0; k < 4; ++k) text_record(3000);
            table.close(10);
            const std::string written = read_file(path);
            // The strings are compared by hand so that a failure reports the first differing byte
            // instead of printing both files whole, and the remaining cases still run.
            if (written != expected) {
                std::size_t at = 0;
                while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
                ADD_FAILURE() << r.what << " with " << free << " bytes free at the buffer's end: " << written.size()
                              << " bytes written, " << expected.size() << " expected, first difference at byte " << at;
            }
        }
    }
}

// A close is ignored both for a unit that was never opened and for one already closed. With no
// console record written, finish has no line end to send, so the pipe stays empty.
TEST(FileUnit, ClosingAnUnconnectedUnitChangesNothing) {
    pipe_console pipe;
    temp_dir dir;
    {
        unit_table table(pipe.fds[1], false);
        table.close(16);
        table.open(15, dir.file("a.dat"));
        table.close(15);
        table.close(15);
        table.finish();
    }
    EXPECT_EQ(pipe.drain(), "");
    // A file opened and closed without a record stays behind, empty; only a failed run removes
    // such files, as the failure tests below show.
    EXPECT_EQ(read_file(dir.file("a.dat")), "");
}

TEST(FileUnit, DevNullAndFifoTargetsAreWrittenWithoutCutting) {
    temp_dir dir;
    ASSERT_EQ(::symlink("/dev/null", dir.file("null.dat").c_str()), 0);
    {
        unit_table table(-1, false);
        table.open(15, dir.file("null.dat"));
        table.write_list(15, {1.0f});
        table.close(15);
    }
    const std::string fifo = dir.file("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be there first, since opening a FIFO for writing waits for one. O_NONBLOCK
    // lets this open return although no writer exists yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        unit_table table(-1, false);
        table.open(15, fifo);
        table.write_list(15, {2.0f});
        table.close(15);
    }
    const std::string arrived = read_some(reader);
    ::close(reader);
    EXPECT_EQ(arrived, " 2.00000000\r\n");
}

// Failures end the process with status 1 and one line naming what failed.
TEST(FailureDeathTest, OpenInAMissingDirectory) {
    temp_dir dir;
    const std::string path = dir.file("missing/LEVEL.dat");
    // EXPECT_EXIT runs the statement in a child process and matches the pattern against its
    // standard error, so the exit with status 1 does not end the test program.
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.open(15, path);
        },
        ::testing::ExitedWithCode(1),
        "unit 15, file \".*missing/LEVEL.dat\": cannot open: No such file or directory\n");
}

TEST(FailureDeathTest, AFailedRunTakesAwayTheEmptyFilesItMadeAndKeepsTheOthers) {
    // A file goes only if this run made it and it is still empty. One that existed before stays
    // even though open emptied it, and one with a record stays with that record, which the failing
    // run must still write out of its buffer.
    const struct {
        const char* name;
        bool older;        // left by an earlier run
        bool written;      // given a record before the failure
        bool kept;
        const char* content;
    } files[] = {
        {"made.dat", false, false, false, ""},
        {"made_written.dat", false, true, true, " 1.00000000\r\n"},
        {"older.dat", true, false, true, ""},  // emptied at open: no stale records
        {"older_written.dat", true, true, true, " 1.00000000\r\n"},
    };
    temp_dir dir;
    for (const auto& f : files)
        if (f.older) write_file(dir.file(f.name), "an earlier run");
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            std::int32_t unit = 11;
            for (const auto& f : files) {
                table.open(unit, dir.file(f.name));
                if (f.written) table.write_list(unit, {1.0f});
                ++unit;
            }
            table.open(10, dir.file("missing/f.dat"));
        },
        ::testing::ExitedWithCode(1), "unit 10, file .*: cannot open");
    // The parent looks at what the child left on disk, so the child has to work in this same
    // directory, as a plainly forked child does.
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // A fatal check, so that the content of a file that is wrongly missing is not read
        // afterwards.
        ASSERT_EQ(file_exists(dir.file(f.name)), f.kept) << (f.kept ? "removed" : "left behind");
        if (f.kept) {
            EXPECT_EQ(read_file(dir.file(f.name)), f.content);
        }
    }
}

TEST(FailureDeathTest, OpenOfADirectory) {
    temp_dir dir;
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.open(16, dir.path());
        },
        ::testing::ExitedWithCode(1), "unit 16, file \".*\": cannot open: Is a directory\n");
}

TEST(FailureDeathTest, WriteToAFullDeviceKeepsTheOtherUnitsRecords) {
    temp_dir dir;
    // /dev/full accepts the open and refuses each write with "No space left on device", so the
    // error can only show once the record is written out, not when the unit is opened.
    ASSERT_EQ(::symlink("/dev/full", dir.file("full.dat").c_str()), 0);
    const std::string other = dir.file("other.dat");
    write_file(other, std::string(100, 'o'));
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.open(15, other);
            table.write_list(15, {1.0f});
            table.open(10, dir.file("full.dat"));
            table.write_list(10, {2.0f});
            table.close(10);
        },
        ::testing::ExitedWithCode(1), "unit 10, file \".*full.dat\": write failed: No space left on device\n");
    // Unit 15 was never closed: its record gets here only because the failure on unit 10 writes
    // out the other units before the process ends. None of the hundred older bytes may remain.
    EXPECT_EQ(read_file(other), " 1.00000000\r\n");
}

TEST(FailureDeathTest, ConsoleWhoseReaderWentAway) {
    // With SIGPIPE ignored, writing to a pipe without a reader returns an error that the table can
    // report; otherwise the signal would kill the child and there would be no exit status 1.
    // Status 3 marks a pipe that could not be made.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN);
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(3);
            ::close(fds[0]);
            unit_table table(fds[1], false);
            table.write_console({"DONE"});
        },
        ::testing::ExitedWithCode(1), "standard output: write failed: Broken pipe\n");
}

TEST(FailureDeathTest, ConsoleOnAFullDevice) {
    // There is no call of finish here: the console record is written at once, so the full device
    // is noticed at the first one.
    EXPECT_EXIT(
        {
            const int fd = ::open("/dev/full", O_WRONLY);
            unit_table table(fd, false);
            table.write_console({"DONE"});
        },
        ::testing::ExitedWithCode(1), "standard output: write failed: No space left on device\n");
}

// Writing to an unconnected unit ends the run, whereas closing one is ignored. The message names
// no file because none was ever attached to the unit.
TEST(FailureDeathTest, WriteToAnUnconnectedUnit) {
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.write_list(15, {1.0f});
        },
        ::testing::ExitedWithCode(1), "unit 15: write on a unit that is not connected\n");
}

TEST(RunFrame, WaitsOnlyWhenInputAndErrorAreTerminals) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int null_fd = ::open("/dev/null", O_RDWR);
    EXPECT_TRUE(longwave::wait_for_enter_wanted(slave, slave));
    // Each refusal replaces just one of the two descriptors with /dev/null, so neither terminal
    // can be enough alone.
    EXPECT_FALSE(longwave::wait_for_enter_wanted(null_fd, slave));
    EXPECT_FALSE(longwave::wait_for_enter_wanted(slave, null_fd));
    ::close(null_fd);
    ::close(slave);
    ::close(master);
}

// wait_for_line in a child process of its own on the read end of a pipe
// that holds input and then its end, or on a descriptor that is not open:
// whether the wait came back within the deadline, and what it left unread.
struct wait_outcome {
    // Stays false if the child had to be killed at the deadline, died of a signal or left with
    // another status.
    bool returned = false;
    std::string unread;
};

wait_outcome wait_for_line_on(const std::string& input, bool closed_descriptor = false) {
    wait_outcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return outcome;
    }
    // Nobody reads yet, so the input has to fit in the pipe's own buffer or this write would
    // block. The write end is closed before the fork, so the child holds no copy of it and can
    // meet the end of input.
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "write";
    ::close(fds[1]);
    const pid_t pid = ::fork();
    // The child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
    // copied from the parent.
    if (pid == 0) {
        longwave::wait_for_line(closed_descriptor ? -1 : fds[0]);
        ::_exit(0);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + longwave::testing::read_deadline;
    // waitpid with WNOHANG gives 0 while the child still runs; the poll without descriptors is a 5
    // ms pause between looks. A child past the deadline is killed and reaped, so a wait that hangs
    // fails the test without stopping it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(fds[0]);
            return outcome;
        }
        ::poll(nullptr, 0, 5);
    }
    outcome.returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Parent and child share one pipe, and bytes once read cannot be put back. What remains here
    // is therefore exactly what the wait did not take, and reading ahead past the newline would
    // show as missing text.
    outcome.unread = read_to_end(fds[0]);
    ::close(fds[0]);
    return outcome;
}

TEST(RunFrame, WaitReadsOneLineAndStopsAtTheEndOfInput) {
    const struct {
        const char* input;
        const char* unread;
    } cases[] = {
        {"typed\nrest", "rest"},
        {"\n\n", "\n"},
        {"typed without a line end", ""},  // the end of input ends the wait
        {"", ""},
    };
    for (const auto& c : cases) {
        const wait_outcome w = wait_for_line_on(c.input);
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_TRUE(w.returned) << "the wait did not end within the deadline";
        EXPECT_EQ(w.unread, c.unread);
    }
    // Descriptor -1 makes the read fail at once; a loop that retried after errors would never come
    // back.
    EXPECT_TRUE(wait_for_line_on("", true).returned) << "a read error did not end the wait";
}

// feenableexcept is a glibc extension, so elsewhere this does nothing and the test then checks
// only the rounding and the results. Where it works, an invalid operation, a division by zero or
// an overflow raises SIGFPE until the traps are masked again.
void enable_traps() {
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

// A process may start in any rounding mode, with traps enabled; the run
// frame gives the programs round to nearest with every exception masked.
TEST(RunFrameDeathTest, NumericEnvironmentRoundsToNearestWithoutTraps) {
    const struct {
        const char* what;
        int mode;
    } modes[] = {{"upward", FE_UPWARD}, {"downward", FE_DOWNWARD}, {"toward zero", FE_TOWARDZERO}};
    // Each of the two functions must set up the whole environment when called alone.
    const struct {
        const char* what;
        void (*enter)();
    } entries[] = {{"set_numeric_environment", longwave::set_numeric_environment}, {"start_run", longwave::start_run}};
    for (const auto& m : modes) {
        for (const auto& e : entries) {
            SCOPED_TRACE(testing::Message() << e.what << " after rounding " << m.what);
            // Each of the six combinations runs in its own child, so the changed rounding and
            // traps never reach the test program and a SIGFPE counts as a failure. The volatile
            // operands keep the arithmetic from being worked out at compile time. Rounding
            // downward would give 0.333333313 for 1/3, rounding upward -0.333333313 for -1/3, and
            // toward zero misses both.
            EXPECT_EXIT(
                {
                    std::fesetround(m.mode);
                    enable_traps();
                    e.enter();
                    volatile double zero = 0.0;
                    volatile double big = 1e308;
                    volatile double one = 1.0;
                    // A trap left enabled ends the process here.
                    const double invalid = zero / zero;
                    const double pole = one / zero;
                    const double overflow = big * 10.0;
                    // The nearest floats to 1/3 and -1/3 lie above and below
                    // them: every directed mode misses one of the two, and
                    // only upward and nearest overflow to infinity.
                    const float third = static_cast<float>(one / 3.0);
                    const float minus_third = static_cast<float>(-one / 3.0);
                    const bool nearest = std::fegetround() == FE_TONEAREST && third == 0.333333343f &&
                                         minus_third == -0.333333343f && std::isinf(overflow);
                    const bool masked = std::isnan(invalid) && std::isinf(pole);
                    if (!nearest) std::fputs("not rounding to nearest\n", stderr);
                    if (!masked) std::fputs("masked operations gave other results\n", stderr);
                    std::_Exit(nearest && masked ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

}  // namespace
