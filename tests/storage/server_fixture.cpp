/*
 * Signs the shared plug-in in to the test server and gives tests a second path to that server
 * which bypasses it. Each bucket made by newBucket is noted in m_buckets, and TearDown works
 * through that list with a direct client. Seeding goes through a temporary file, because the
 * upload call takes a file descriptor.
 */
#include "server_fixture.h"

#include "tests/support/temp_dir.h"
#include "tests/support/pattern_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace storage_test {

namespace {

// libcurl does not end the data with a null, so the length is passed on. Returning anything but
// the full byte count would make it abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Every round lists from the start again, since the deletions have moved the remaining keys to the
// front. The limit of 100 rounds ends the loop even if some key cannot be deleted.
void emptyAndRemove(const s3::Client& client, const std::string& bucket) {
    for (int page = 0; page < 100; ++page) {
        const auto listing = client.listObjectsV2({bucket, {}, {}, {}, 1000});
        if (!listing.ok() || listing.value.objects.empty()) break;
        for (const s3::Object& object : listing.value.objects) client.deleteObject(bucket, object.key);
    }
    client.deleteBucket(bucket);
}

}  // namespace

// A status of 0 means that no complete answer came. HTTP errors such as 403 still count as a
// finished transfer and show up in `status`.
Fetched fetch(const std::string& url) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fetched;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // A key may hold "/../": the path must reach the server as it is.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    }
    curl_easy_cleanup(curl);
    return fetched;
}

void StorageServerTest::SetUp() {
    S3ServerTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    plugin().restart();
    ASSERT_EQ(authenticate(), "0") << plugin().lastError();
}

void StorageServerTest::TearDown() {
    // TearDown also runs after a skipped SetUp; with no buckets noted, no client is built.
    if (m_buckets.empty()) return;
    const s3::Client client = directClient();
    for (const std::string& bucket : m_buckets) emptyAndRemove(client, bucket);
}

// `extraOptions` is appended as it is, so the caller supplies the leading separator, as in
// ";cafile=...".
std::string StorageServerTest::authenticate(const std::string& extraOptions) {
    return plugin().call("STVN_UseCredentials",
                         {text("S3"), text(server().accessKey), text(server().secretKey),
                          text(server().credentialsOptions() + extraOptions)});
}

std::string StorageServerTest::newBucket() {
    const std::string bucket = test_support::uniqueBucketName("stv-engine");
    // ASSERT needs a void function, so a failed creation is reported and the test goes on with the
    // name.
    EXPECT_EQ(plugin().call("STVN_CreateBucket", {text(bucket)}), "0") << plugin().lastError();
    m_buckets.push_back(bucket);
    return bucket;
}

void StorageServerTest::putObject(const std::string& bucket, const std::string& key,
                                  const std::string& contents, const s3::UploadHeaders& headers) {
    const s3::Error error = tryPutObject(bucket, key, contents, headers);
    ASSERT_FALSE(error) << "seeding " << key << ": " << error.message;
}

s3::Error StorageServerTest::tryPutObject(const std::string& bucket, const std::string& key,
                                          const std::string& contents, const s3::UploadHeaders& headers) {
    const test_support::TempDir folder("stv-seed");
    const auto path = folder / "body";
    test_support::writeFile(path, contents);
    const int fd = open(path.c_str(), O_RDONLY);
    const s3::Error error =
        directClient().putObject(bucket, key, {fd, 0, static_cast<int64_t>(contents.size())}, headers);
    if (fd >= 0) close(fd);
    return error;
}

s3::Client StorageServerTest::directClient() const {
    s3::ClientConfig config;
    config.endpoint = server().endpoint;
    config.virtualAddressing = false;
    return s3::Client({server().accessKey, server().secretKey, ""}, config);
}

}  // namespace storage_test
