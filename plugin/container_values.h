// Container fields, read from and built for the host, for the engine's
// container operations (storage/containers.h).
//
// HostContainerFile reads the file a container parameter holds: its FILE
// stream, else its ZLIB stream inflated, else its main image or document
// stream, in pieces through FM_BinaryData_GetData. A value that is no
// container, an empty one, and one that stores only a reference to a file
// name their problem instead. HostContainerBuilder builds the answer the
// way the host's own "insert file" does (FM_BinaryData_Constructor4 and
// AddAppend/AddFinish, so the host derives the streams from the name) and
// stores it as the result. Both make host calls and are for the calling
// thread of one call.
#pragma once

#include "fmx/handles.h"
#include "storage/containers.h"

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HostContainerFile : public ContainerFile {
public:
    HostContainerFile(const fmx::DataVect& parameters, uint32_t index);
    ~HostContainerFile() override;
    HostContainerFile(const HostContainerFile&) = delete;
    HostContainerFile& operator=(const HostContainerFile&) = delete;

    std::string problem() const override { return m_problem; }
    std::string fileName() const override { return m_fileName; }
    std::optional<size_t> read(char* buffer, size_t capacity) override;
    std::string readError() const override { return m_readError; }

private:
    void findFile();
    std::optional<size_t> readStored(char* buffer, size_t capacity);
    std::optional<size_t> readInflated(char* buffer, size_t capacity);

    const fmx::BinaryData* m_binary = nullptr;
    std::string m_problem;
    std::string m_fileName;
    int32_t m_stream = -1;   // the index of the stream that holds the file
    bool m_compressed = false;
    uint32_t m_size = 0;     // of that stream
    uint32_t m_offset = 0;   // read so far
    std::unique_ptr<z_stream> m_inflater;
    std::vector<char> m_compressedPiece;
    bool m_inflateEnded = false;
    std::string m_readError;
};

class HostContainerBuilder : public ContainerBuilder {
public:
    explicit HostContainerBuilder(fmx::Data& result) : m_result(result) {}

    void begin(const std::string& fileName) override;
    void append(const char* bytes, size_t size) override;
    void finish() override;

private:
    fmx::Data& m_result;
    std::optional<fmx::BinaryDataUniquePtr> m_binary;
    uint32_t m_context = 0;
};
