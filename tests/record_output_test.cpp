// Records: assembly of list-directed and formatted records, the console's
// line control on a pipe and on a pseudo-terminal, file units, and the
// failures that end a run.
#include "number_format.hpp"
#include "record_output.hpp"
#include "run_frame.hpp"
#include "test_support.hpp"
#include "unit_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using longwave::list_item;
using longwave::unit_table;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

std::string list_record(std::initializer_list<list_item> items) {
    std::string out(longwave::list_record_bound(items), '\0');
    out.resize(longwave::assemble_list_record(items, out.data()));
    return out;
}

std::string formatted_record(std::initializer_list<float> values) {
    std::string out(14 * values.size(), '\0');
    out.resize(longwave::assemble_formatted_record(values, out.data()));
    return out;
}

TEST(ListRecord, SeparatorsBetweenNumbersAndTexts) {
    EXPECT_EQ(list_record({0.336666673f, " % done"}), " 0.336666673  % done");
    EXPECT_EQ(list_record({0.00333333341f, " % done"}), " 3.33333341E-03  % done");
    EXPECT_EQ(list_record({99.6699982f, " % done"}), " 99.6699982  % done");
    EXPECT_EQ(list_record({"SLMAX=", 312.5f, " at time M = ", 1234}), " SLMAX= 312.500000  at time M =  1234");
    EXPECT_EQ(list_record({"DONE"}), " DONE");
    EXPECT_EQ(list_record({" DONE"}), "  DONE");
    EXPECT_EQ(list_record({-0.5f}), " -0.500000000");
    EXPECT_EQ(list_record({0.0f, " % done  Slevels ", 1.5f, -0.00225f}),
              " 0.00000000E+00  % done  Slevels  1.50000000 -2.24999990E-03");
    EXPECT_EQ(list_record({"MO=", 10002, " DONE"}), " MO= 10002  DONE");
    // Numbers in a row share one separator; a final number drops its own.
    EXPECT_EQ(list_record({1, -2, 0, 2147483647, -2147483647 - 1}), " 1 -2 0 2147483647 -2147483648");
    EXPECT_EQ(list_record({"a", "b", 3}), " ab 3");
    EXPECT_EQ(list_record({std::numeric_limits<float>::infinity(), 1.0f}), " Inf 1.00000000");
}

TEST(FormattedRecord, FieldsWithoutSeparator) {
    EXPECT_EQ(formatted_record({5.0f, -12.345f}), "    0.5000E+01   -0.1235E+02");
    EXPECT_EQ(formatted_record({0.0f, 1.0e9f, -0.0f}), "    0.0000E+00    0.1000E+10    0.0000E+00");
    EXPECT_EQ(formatted_record({std::numeric_limits<float>::quiet_NaN(), 1.0f}), "NaN               0.1000E+01");
}

// A console on the write end of a pipe; the test reads what arrived.
struct pipe_console {
    int fds[2];
    pipe_console() { EXPECT_EQ(::pipe(fds), 0); }
    ~pipe_console() {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
};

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
    char probe[8];
    // Nothing beyond the record itself has been written yet.
    EXPECT_EQ(::read(pipe.fds[0], probe, sizeof probe), 1);
    EXPECT_EQ(probe[0], 'A');
    table.write_console({" B"});
    EXPECT_EQ(::read(pipe.fds[0], probe, sizeof probe), 4);
    EXPECT_EQ(std::string(probe, 4), "\r\n B");
    table.finish();
    EXPECT_EQ(pipe.drain(), "\r\n");
}

TEST(Console, TerminalGetsACarriageReturnBeforeTheFirstLine) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);  // no translation of CR or LF by the line discipline
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    {
        unit_table table(slave, true);
        table.write_console({3.33333341e-03f, " % done"});
        table.write_console({"DONE"});
        table.finish();
    }
    std::string seen;
    char buf[256];
    while (seen.size() < 30) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(slave);
    ::close(master);
    EXPECT_EQ(seen, "\r3.33333341E-03  % done\r\nDONE\r\n");
}

TEST(FileUnit, RecordsEndInCrLfAndAnOlderLongerFileIsCut) {
    temp_dir dir;
    const std::string path = dir.file("LEVEL.dat");
    write_file(path, std::string(5000, 'x'));
    unit_table table(-1, false);
    table.open(15, path);
    table.write_formatted(15, {5.0f, -12.345f});
    table.write_list(15, {-0.5f});
    table.write_list(15, {"DONE"});
    table.close(15);
    EXPECT_EQ(read_file(path), "    0.5000E+01   -0.1235E+02\r\n -0.500000000\r\n DONE\r\n");
}

TEST(FileUnit, OpeningEmptiesAnOlderFileSoAnAbandonedRunLeavesNoStaleTail) {
    temp_dir dir;
    const std::string path = dir.file("VELOCITY.dat");
    write_file(path, "records of an earlier run\r\n");
    unit_table table(-1, false);
    table.open(16, path);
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
        for (int i = 0; i < 100000; ++i) {
            table.write_list(10, {static_cast<float>(i)});
            expected += ' ';
            expected += longwave::format_list_real(static_cast<float>(i));
            expected += "\r\n";
        }
        table.close(10);
    }
    EXPECT_GT(expected.size(), unit_table::buffer_size);
    EXPECT_EQ(read_file(path), expected);
}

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
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        unit_table table(-1, false);
        table.open(15, fifo);
        table.write_list(15, {2.0f});
        table.close(15);
    }
    char buf[64];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), " 2.00000000\r\n");
}

// Failures end the process with status 1 and one line naming what failed.
TEST(FailureDeathTest, OpenInAMissingDirectory) {
    temp_dir dir;
    const std::string path = dir.file("missing/LEVEL.dat");
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.open(15, path);
        },
        ::testing::ExitedWithCode(1),
        "unit 15, file \".*missing/LEVEL.dat\": cannot open: No such file or directory\n");
}

TEST(FailureDeathTest, AFailedRunTakesAwayTheEmptyFilesItMadeAndKeepsTheOthers) {
    temp_dir dir;
    const std::string made = dir.file("made.dat");
    const std::string older = dir.file("older.dat");
    write_file(older, "an earlier run");
    EXPECT_EXIT(
        {
            unit_table table(-1, false);
            table.open(15, made);
            table.open(16, older);
            table.open(10, dir.file("missing/f.dat"));
        },
        ::testing::ExitedWithCode(1), "unit 10, file .*: cannot open");
    EXPECT_NE(::access(made.c_str(), F_OK), 0);
    EXPECT_EQ(read_file(older), "");  // emptied at open: no stale records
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
    EXPECT_EQ(read_file(other), " 1.00000000\r\n");
}

TEST(FailureDeathTest, ConsoleWhoseReaderWentAway) {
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
    EXPECT_EXIT(
        {
            const int fd = ::open("/dev/full", O_WRONLY);
            unit_table table(fd, false);
            table.write_console({"DONE"});
        },
        ::testing::ExitedWithCode(1), "standard output: write failed: No space left on device\n");
}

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
    EXPECT_FALSE(longwave::wait_for_enter_wanted(null_fd, slave));
    EXPECT_FALSE(longwave::wait_for_enter_wanted(slave, null_fd));
    ::close(null_fd);
    ::close(slave);
    ::close(master);
}

TEST(RunFrame, WaitReadsOneLineAndStopsAtTheEndOfInput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "typed\nrest", 10), 10);
    ::close(fds[1]);
    longwave::wait_for_line(fds[0]);
    char rest[8];
    EXPECT_EQ(::read(fds[0], rest, sizeof rest), 4);
    longwave::wait_for_line(fds[0]);  // at its end: returns at once
    ::close(fds[0]);
}

TEST(RunFrame, NumericEnvironmentRoundsToNearestWithoutTraps) {
    longwave::set_numeric_environment();
    volatile double zero = 0.0;
    volatile double big = 1e308;
    EXPECT_TRUE(std::isnan(zero / zero));
    EXPECT_TRUE(std::isinf(big * 10.0));
    volatile double third = 1.0 / 3.0;
    EXPECT_EQ(static_cast<float>(third), 0.333333343f);
}

}  // namespace
