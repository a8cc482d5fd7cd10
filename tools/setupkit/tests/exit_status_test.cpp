// The exit statuses are one table: the user's guide lists exactly its rows.
#include "setupkit/exit_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace setupkit {
namespace {

TEST(ExitStatuses, TheGuidesTableIsTheTable) {
    // Four steps up from this file (tests, setupkit, tools, root) reach the source tree, so the
    // test needs the sources where they were compiled.
    const std::filesystem::path guide =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
        "docs" / "setup.md";
    std::ifstream in(guide);
    ASSERT_TRUE(in) << guide;
    std::stringstream text;
    text << in.rdbuf();
    std::string expected = "| Exit status | Meaning |\n|---|---|\n";
    int code = 0;
    for (const ExitStatusInfo& e : kExitStatuses) {
        // The codes must run 0, 1, 2 and so on in row order, without gaps.
        EXPECT_EQ(e.code, code++);
        expected += "| " + std::to_string(e.code) + " | " + e.meaning + " |\n";
    }
    // Searched as one block, so spacing and row order count too.
    EXPECT_NE(text.str().find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace setupkit
