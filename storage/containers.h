// Container fields as the engine sees them: a file name and bytes.
//
// The plug-in reads a container's file from the host, and builds one for the
// host, through these two interfaces; the engine calls them on the calling
// thread only (the host's values are not for other threads). A read or an
// append may throw on a failed host call; the plug-in's boundary answers it.
//
// putContainer() copies the file into a private temporary file in pieces
// (memory stays bounded whatever the size), then uploads it as a file is
// uploaded (one request, or multipart above the single-request size); a file
// of 0 bytes is refused, as there is nothing to store.
// getContainer() asks the object's size first (one HEAD) and refuses one of
// 4 GiB or more before any byte moves, since no container can hold it;
// downloads it with the integrity checks of a file download into a private
// temporary file, and only then hands it to the builder in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The largest file a container holds: every size of a container is 32 bits.
inline constexpr int64_t kLargestContainerFile = (int64_t{1} << 32) - 1;

class ContainerFile {
public:
    virtual ~ContainerFile() = default;
    // Why the value holds no file to upload (no container at all, an empty
    // one, one that stores a reference to a file); empty when it holds one.
    virtual std::string problem() const = 0;
    virtual std::string fileName() const = 0;
    // The next bytes of the file, at most `capacity`; 0 at its end; nothing
    // when the stored bytes cannot be read (readError() says why).
    virtual std::optional<size_t> read(char* buffer, size_t capacity) = 0;
    virtual std::string readError() const = 0;
};

class ContainerBuilder {
public:
    virtual ~ContainerBuilder() = default;
    virtual void begin(const std::string& fileName) = 0;
    virtual void append(const char* bytes, size_t size) = 0;
    virtual void finish() = 0;
};

// The name a downloaded container gets: the key's last segment (a key that
// ends in "/" gives the segment before it).
std::string containerNameOfKey(const std::string& key);
