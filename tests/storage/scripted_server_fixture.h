// The loaded plug-in signed in to the scripted HTTP server on 127.0.0.1 that
// stands in for S3 in the module tests: each test scripts the answers to the
// calls it makes after SetUp.
#pragma once

#include "plugin_harness.h"
#include "tests/s3/client/fault_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_test {

class ScriptedServerTest : public testing::Test {
protected:
    void SetUp() override {
        StoragePlugin::instance().restart();
        // Signing in lists the buckets to check the keys.
        m_server.script({{200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>"}});
        ASSERT_EQ(call("STVN_UseCredentials",
                       {text("S3"), text("AKIDTEST"), text("secret"), text("endpoint=" + m_server.endpoint())}),
                  "0")
            << StoragePlugin::instance().lastError();
    }

    static std::string call(const std::string& name, const std::vector<Value>& parameters) {
        return StoragePlugin::instance().call(name, parameters);
    }

    s3_client_test::FaultServer m_server;
};

}  // namespace storage_test
