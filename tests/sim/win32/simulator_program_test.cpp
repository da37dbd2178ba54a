// The standalone simulator on Windows cannot serve other programs (no pseudo-terminals): it
// says so and where to find the simulator that works, and ends at once.
#include <gtest/gtest.h>

#include <string>

#include "support/win32/child_process.h"

namespace qv2 {
namespace {

TEST(SimulatorProgram, SaysWhatToUseInsteadAndEnds) {
    const std::string path = QV2_SIMULATOR_PATH;
    const testing::ChildRun run =
        testing::runChild(L"\"" + std::wstring(path.begin(), path.end()) + L"\"", 10000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.output.find("--port sim"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Built-in controller simulator"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace qv2
