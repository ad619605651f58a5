// GoogleTest main for tests that link the firmware: every selected case runs
// in a child process forked before any firmware code has run, so the
// firmware's statics start from their initial values in each case, as after
// a processor reset. Listing and a filter that selects one case run in place.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool matches_any(const std::string &name, const std::string &patterns) {
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(':', start);
        const std::string p = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// GoogleTest's filter: positive patterns, then optionally '-' and negative ones.
bool selected(const std::string &name, const std::string &filter) {
    const size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    if (positive.empty()) positive = "*";
    return matches_any(name, positive) && !matches_any(name, negative);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string filter = GTEST_FLAG_GET(filter);
    std::vector<std::string> cases;
    const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); i++) {
        const ::testing::TestSuite &suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); j++) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            const bool disabled = name.find("DISABLED_") != std::string::npos;
            if (selected(name, filter) && (!disabled || GTEST_FLAG_GET(also_run_disabled_tests))) cases.push_back(name);
        }
    }
    if (GTEST_FLAG_GET(list_tests) || cases.size() <= 1) return RUN_ALL_TESTS();

    std::vector<std::string> failed;
    for (const std::string &name : cases) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            GTEST_FLAG_SET(filter, name);
            _exit(RUN_ALL_TESTS());
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed.push_back(name);
    }
    std::printf("\n%zu cases, each in a process of its own; %zu failed\n", cases.size(), failed.size());
    for (const std::string &name : failed) std::printf("  FAILED %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
