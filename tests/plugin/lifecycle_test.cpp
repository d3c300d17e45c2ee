// Entry point and lifecycle: the version window, ignored messages, shutdown.
#include "tests/plugin/module_fixture.h"

#include <ostream>

using namespace fmx::host;

namespace {

constexpr int64_t kIdsInRange = 225 - 150 + 1;

struct WindowCase {
    int16_t version;
    uint64_t answer;
    friend void PrintTo(const WindowCase& c, std::ostream* os) {
        *os << "version " << c.version;
    }
};

class VersionWindow : public ModuleTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(VersionWindow, AcceptsExactly50To255) {
    EXPECT_EQ(init(GetParam().version), GetParam().answer);
    if (GetParam().answer == fmx::kInitAccepted) {
        EXPECT_FALSE(registeredFunctions().empty());
        EXPECT_EQ(answer(kLastErrorId), kInitialError);  // the engine exists
    } else {
        EXPECT_TRUE(registeredFunctions().empty());
        EXPECT_TRUE(registeredSteps().empty());
        EXPECT_EQ(liveValueCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionWindow,
                         ::testing::Values(WindowCase{49, ~uint64_t{0}}, WindowCase{50, 65},
                                           WindowCase{255, 65}, WindowCase{256, ~uint64_t{0}},
                                           WindowCase{-1, ~uint64_t{0}}),
                         [](const auto& testCase) {
                             return "v" + std::to_string(testCase.param.version < 0 ? 0 : testCase.param.version);
                         });

class IgnoredMessage : public ModuleTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(IgnoredMessage, ChangesNothingAndLeavesTheResultField) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    const auto registered = Ids(registeredFunctions());
    resetCallCounts();
    fmx::CallRecord after =
        module->send({GetParam(), 1, 7, 100, 0xABCDEF}, fmx::kCurrentExtensionVersion);
    // The record is packed: a misaligned field is copied out before EXPECT_EQ
    // binds a reference to it.
    EXPECT_EQ(uint64_t{after.result}, 0xABCDEFu);
    EXPECT_EQ(Ids(registeredFunctions()), registered);
    EXPECT_EQ(callCount("FM_ExprEnv_UnRegisterExternalFunction"), 0);
    EXPECT_EQ(module->exportedRecord(), &module->lastRecord());
}

INSTANTIATE_TEST_SUITE_P(Codes, IgnoredMessage, ::testing::Values(1, 2, 3, 5, 6, 9, 10, 255));

TEST_F(ModuleTest, EveryCallKeepsItsRecordInTheExportedGlobal) {
    EXPECT_EQ(module->exportedRecord(), nullptr);
    module->send({.whichCall = 3}, 62);
    EXPECT_EQ(module->exportedRecord(), &module->lastRecord());
}

struct ShutdownCase {
    int16_t version;
    int64_t stepUnregistrations;
    friend void PrintTo(const ShutdownCase& c, std::ostream* os) {
        *os << "version " << c.version;
    }
};

class Shutdown : public ModuleTest, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(Shutdown, UnregistersTheWholeIdRangeAndStepsFrom57) {
    ASSERT_EQ(init(GetParam().version), fmx::kInitAccepted);
    resetCallCounts();
    shutdown(GetParam().version);
    EXPECT_EQ(callCount("FM_ExprEnv_UnRegisterExternalFunction"), kIdsInRange);
    EXPECT_EQ(callCount("FM_ExprEnv_UnRegisterScriptStep"), GetParam().stepUnregistrations);
    EXPECT_TRUE(registeredFunctions().empty());
    EXPECT_TRUE(registeredSteps().empty());
    EXPECT_EQ(liveValueCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, Shutdown,
                         ::testing::Values(ShutdownCase{55, 0}, ShutdownCase{56, 0},
                                           ShutdownCase{57, kIdsInRange},
                                           ShutdownCase{62, kIdsInRange}),
                         [](const auto& testCase) { return "v" + std::to_string(testCase.param.version); });

TEST_F(ModuleTest, ShutdownBeforeInitOnlyUnregisters) {
    shutdown(62);
    EXPECT_EQ(callCount("FM_ExprEnv_UnRegisterExternalFunction"), kIdsInRange);
    EXPECT_EQ(callCount("FM_ExprEnv_UnRegisterScriptStep"), kIdsInRange);
    EXPECT_EQ(liveValueCount(), 0);
}

TEST_F(ModuleTest, ASecondRunAfterShutdownStartsWithAFreshEngine) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    EXPECT_EQ(answer(kVersionId, {u"x"}), "!!ERROR!!");
    shutdown();
    ASSERT_EQ(init(), fmx::kInitAccepted);
    EXPECT_EQ(lastError(), kInitialError);
}

}  // namespace
