// ModuleTest: a freshly loaded Stratovane.fmx for each test.
//
// The module is loaded through libFMWrapper the way the host loads it; the
// registry, the call counts and any armed failure are cleared around each
// test. A test that initialised the module and did not stop it is stopped on
// the way out, so no engine or logger outlives its test.
#pragma once

#include "fmx/host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr int16_t kVersionId = 150;
inline constexpr int16_t kLastErrorId = 153;
inline constexpr int16_t kPropertyId = 203;
inline constexpr int16_t kLogSetId = 211;
inline constexpr int16_t kLogClearId = 212;
inline constexpr int16_t kDebugId = 213;

inline constexpr const char* kInitialError = "MESSAGE: Success\nCODE: 0\nSOURCE: Initialization";
inline constexpr const char* kVersionError =
    "MESSAGE: Invalid parameter specified\nCODE: -4\nSOURCE: STVN_Version";

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint64_t init(int16_t extensionVersion = fmx::kCurrentExtensionVersion);
    void shutdown(int16_t extensionVersion = fmx::kCurrentExtensionVersion);
    // The function's answer; fails the test unless it returned 0 with a text.
    std::string answer(int16_t id, const std::vector<fmx::host::Value>& parameters = {});
    std::string lastError(const std::vector<fmx::host::Value>& parameters = {}) {
        return answer(kLastErrorId, parameters);
    }

    std::unique_ptr<fmx::host::PluginModule> module;

private:
    bool m_running = false;
    int16_t m_version = fmx::kCurrentExtensionVersion;
};

// The registered IDs, in registry order.
std::vector<int16_t> Ids(const std::vector<fmx::host::Registration>& registrations);
