// A fresh engine signed in to the scripted server on 127.0.0.1 (see
// tests/s3/client/fault_server.h), for module tests that need a server
// whose every answer they choose and every request they can see. SetUp
// leaves the sign-in's listing as the server's one request so far.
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
        m_server.script({{200, "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>"}});
        ASSERT_EQ(call("STVN_UseCredentials",
                       {text("S3"), text("AKIDTEST"), text("secret"), text("endpoint=" + m_server.endpoint())}),
                  "0")
            << StoragePlugin::instance().lastError();
        ASSERT_EQ(m_server.requests().size(), 1u);
    }

    static std::string call(const std::string& name, const std::vector<Value>& parameters) {
        return StoragePlugin::instance().call(name, parameters);
    }

    s3_client_test::FaultServer m_server;
};

}  // namespace storage_test
