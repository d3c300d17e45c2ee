// What the container calls do to a BinaryData, without the bookkeeping of
// the FM_* operations, so that the host side builds and reads containers
// the same way.
//
// Layout of the streams the host writes itself: FNAM holds the file name as
// UTF-16 little-endian units, no terminator; SIZE holds width then height,
// each a 16-bit signed big-endian number. A value stored by reference holds
// only FNAM, whose name is the reference "file:/absolute/path".
#pragma once

#include "values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fmx::host::detail {

// Every stream, and the whole value, stays below 4 GiB.
inline constexpr uint64_t kMaxContainerBytes = UINT32_MAX;

inline constexpr std::string_view kFileStream = "FILE";
inline constexpr std::string_view kCompressedStream = "ZLIB";
inline constexpr std::string_view kNameStream = "FNAM";
inline constexpr std::string_view kSizeStream = "SIZE";
inline constexpr std::string_view kMainStream = "MAIN";

std::string typeOf(const QuadChar& type);

// Null when there is no stream of that type; indexOf() answers -1 then.
const BinaryData::Stream* findStream(const BinaryData& binary, std::string_view type);
int32_t indexOf(const BinaryData& binary, std::string_view type);

// Bytes of the finished streams; heldBytes() adds those being added.
uint64_t streamBytes(const BinaryData& binary);
uint64_t heldBytes(const BinaryData& binary);

// Whether a stream of that type and size can replace its like (if any)
// within kMaxContainerBytes: checked before bytes are read.
bool fits(const BinaryData& binary, std::string_view type, uint64_t size);

// Adds the streams, each replacing one of its type; refuses all of them
// (kErrorOutOfRange) when the value would pass kMaxContainerBytes.
errcode putStreams(BinaryData& binary, std::vector<BinaryData::Stream> streams);

// Piecewise adding. A context names one add in the whole process.
uint32_t beginAdd(BinaryData& binary, BinaryData::PendingAdd add);
errcode appendPiece(BinaryData& binary, uint32_t context, const void* bytes, uint32_t size);
errcode finishAdd(BinaryData& binary, uint32_t context);

errcode readPiece(const BinaryData& binary, int32_t index, uint32_t offset, uint32_t amount,
                  void* out);

BinaryData::Stream nameStream(const std::u16string& fileName);
// Nothing when there is no FNAM.
std::optional<std::u16string> fileNameOf(const BinaryData& binary);
BinaryData::Stream sizeStream(int16_t width, int16_t height);
// Width and height; nothing when there is no SIZE of 4 bytes.
std::optional<std::pair<int16_t, int16_t>> pixelSizeOf(const BinaryData& binary);

// The value the host's "insert file" makes: FNAM, then the stream the
// extension (any case) calls for: JPEG for .jpg/.jpeg, PNGf, GIFf, BMPf,
// each with SIZE from the image's header, "PDF " for .pdf (no SIZE: a PDF
// has no pixel size); FILE for every other name, and for an image whose
// header gives no size.
errcode insertFile(BinaryData& binary, const std::u16string& fileName, std::string bytes);
// Constructor4's start: FNAM now, the other streams when the add finishes.
errcode beginInsertFile(BinaryData& binary, const std::u16string& fileName, uint32_t& context);

}  // namespace fmx::host::detail
