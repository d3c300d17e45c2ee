// A fixture for storage tests against the configured S3 server.
//
// SetUp gives a fresh engine authenticated against the server (the test is
// skipped when no server is configured). newBucket() creates a bucket of the
// test's own through STVN_CreateBucket; every bucket it made is emptied and
// removed at TearDown, through our S3 layer directly, so cleaning up does
// not depend on the engine's state. putObject seeds objects the same way,
// apart from the plug-in, so a listing or copy test does not rest on the
// plug-in's own upload (and can store headers no plug-in upload sends yet). fetch() GETs a URL with libcurl.
#pragma once

#include "plugin_harness.h"
#include "s3/client.h"
#include "tests/support/s3_test_server.h"

#include <string>
#include <vector>

namespace storage_test {

struct Fetched {
    long status = 0;
    std::string body;
};

Fetched fetch(const std::string& url);

class StorageServerTest : public test_support::S3ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    StoragePlugin& plugin() { return StoragePlugin::instance(); }
    // STVN_UseCredentials with the server's keys and endpoint, then `extraOptions`.
    std::string authenticate(const std::string& extraOptions = "");
    std::string newBucket();
    void putObject(const std::string& bucket, const std::string& key, const std::string& contents,
                   const s3::UploadHeaders& headers = {});
    // The same, answering what the service said instead of failing the test.
    s3::Error tryPutObject(const std::string& bucket, const std::string& key, const std::string& contents,
                           const s3::UploadHeaders& headers);
    bool isRgw() const { return server().flavor == test_support::S3Flavor::Rgw; }
    // A client of the server's own, apart from the plug-in's state.
    s3::Client directClient() const;

private:
    std::vector<std::string> m_buckets;
};

}  // namespace storage_test
