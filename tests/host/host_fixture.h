// A fixture that leaves libFMWrapper's process-wide state as it found it: no
// registrations, no armed failures, call counts from zero.
#pragma once

#include "fmx/host.h"

#include <gtest/gtest.h>

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

private:
    static void reset() {
        fmx::host::clearRegistry();
        fmx::host::clearFailures();
        fmx::host::resetCallCounts();
    }
};
