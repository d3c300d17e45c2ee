// What the tests against the scripted fault server share: a fixture that
// owns the server and makes clients of it, and a download target writing
// into a file created up front.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "s3/client.h"
#include "s3/transfer.h"
#include "tests/s3/client/fault_server.h"

namespace s3_client_test {

class FaultTest : public ::testing::Test {
protected:
    s3::Client client(long requestTimeoutMs = 3000) const {
        s3::ClientConfig config;
        config.endpoint = m_server.endpoint();
        config.virtualAddressing = false;
        config.requestTimeoutMs = requestTimeoutMs;
        return s3::Client({"AKIDTEST", "secret-never-shown", ""}, config);
    }

    FaultServer m_server;
};

class FileTarget : public s3::DownloadTarget {
public:
    explicit FileTarget(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600)) {}
    ~FileTarget() override { ::close(m_fd); }
    bool open(const s3::ObjectInfo&) override {
        ++opens;
        return true;
    }
    int fd() const override { return m_fd; }

    int opens = 0;

private:
    int m_fd;
};

}  // namespace s3_client_test
