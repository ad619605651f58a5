/*
 * Checks that replace_file swaps a file's contents as a whole, through a temporary file renamed
 * over the old one. Each test gets its own directory, made in SetUp and removed in TearDown, and
 * reads the result back with slurp. The old contents must survive both a process killed halfway
 * and a failed call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/board_files.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class BoardFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/board-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/hibernate.txt";
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_, path_;
};

TEST_F(BoardFiles, ReplacesTheWholeFile) {
    std::string error;
    ASSERT_TRUE(replace_file(path_, "rtc 100\nmatch 200\n", &error)) << error;
    ASSERT_TRUE(replace_file(path_, "rtc 7\n", &error)) << error;
    EXPECT_EQ(slurp(path_), "rtc 7\n");
    struct stat st;
    EXPECT_NE(stat((path_ + ".new").c_str(), &st), 0) << "the temporary file is left behind";
}

TEST_F(BoardFiles, AProcessKilledBetweenWriteAndRenameLeavesTheOldFile) {
    std::string error;
    ASSERT_TRUE(replace_file(path_, "rtc 100\n", &error)) << error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string e;
        // The callback runs after the write and before the rename. SIGKILL cannot be caught, so no
        // cleanup runs, and the fork keeps the test itself alive.
        replace_file(path_, "rtc 200\n", &e, [] { raise(SIGKILL); });
        // Reached only if the signal never came; the WIFSIGNALED check below then fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(path_), "rtc 100\n");
    // The next save goes through over the leftover temporary file.
    ASSERT_TRUE(replace_file(path_, "rtc 300\n", &error)) << error;
    EXPECT_EQ(slurp(path_), "rtc 300\n");
}

TEST_F(BoardFiles, AFailedReplacementSaysWhyAndKeepsTheOldFile) {
    std::string error;
    ASSERT_TRUE(replace_file(path_, "rtc 100\n", &error)) << error;
    EXPECT_FALSE(replace_file(dir_ + "/missing/hibernate.txt", "x", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(slurp(path_), "rtc 100\n");
}

}  // namespace
