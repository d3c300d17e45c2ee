// The FM_BinaryData_* operations, and containers as values and parameters.
#include "binary_data.h"
#include "call_hooks.h"
#include "values.h"

#include "fmx/host.h"

using fmx::host::kErrorHostFailed;
using fmx::host::kErrorInvalid;
using fmx::host::kErrorNone;
using fmx::host::detail::enterCall;
namespace detail = fmx::host::detail;

namespace {

// What a failed or out-of-range read answers: a container with no streams.
const fmx::BinaryData kEmptyBinary{};

const fmx::BinaryData& binaryOf(const fmx::Data& data) {
    return data.binary ? *data.binary : kEmptyBinary;
}

bool isIndex(const fmx::BinaryData& binary, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < binary.streams.size();
}

fmx::BinaryData* created(fmx::BinaryData* binary) {
    detail::valueCreated();
    return binary;
}

std::vector<fmx::BinaryData::Stream> oneStream(std::string type, const void* bytes, uint32_t size) {
    std::vector<fmx::BinaryData::Stream> streams;
    streams.push_back({std::move(type), std::string(static_cast<const char*>(bytes), size)});
    return streams;
}

}  // namespace

extern "C" {

fmx::BinaryData* FM_BinaryData_Constructor1(fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    return created(new fmx::BinaryData);
}

fmx::BinaryData* FM_BinaryData_Constructor3(const fmx::Text& fileName, uint32_t size, void* bytes,
                                            fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    // Refused before a byte is read when name and bytes cannot fit.
    uint64_t needed = uint64_t{size} + detail::nameStream(fileName.units).bytes.size();
    auto binary = std::make_unique<fmx::BinaryData>();
    if ((!bytes && size > 0) || needed > detail::kMaxContainerBytes ||
        detail::insertFile(*binary, fileName.units,
                           std::string(static_cast<const char*>(bytes), bytes ? size : 0)) != kErrorNone) {
        err.code = fmx::kFailure;
        return nullptr;
    }
    return created(binary.release());
}

fmx::BinaryData* FM_BinaryData_Constructor4(const fmx::Text& fileName, uint32_t* context,
                                            fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    auto binary = std::make_unique<fmx::BinaryData>();
    uint32_t started = 0;
    if (!context || detail::beginInsertFile(*binary, fileName.units, started) != kErrorNone) {
        err.code = fmx::kFailure;
        return nullptr;
    }
    *context = started;
    return created(binary.release());
}

void FM_BinaryData_Delete(fmx::BinaryData* binary, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !binary) return;
    detail::valueDeleted();
    delete binary;
}

int32_t FM_BinaryData_GetCount(const fmx::BinaryData& binary, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return static_cast<int32_t>(binary.streams.size());
}

int32_t FM_BinaryData_GetIndex(const fmx::BinaryData& binary, const fmx::QuadChar& type,
                               fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return -1;
    return detail::indexOf(binary, detail::typeOf(type));
}

uint32_t FM_BinaryData_GetTotalSize(const fmx::BinaryData& binary, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return static_cast<uint32_t>(detail::streamBytes(binary));  // the limit keeps it within 32 bits
}

void FM_BinaryData_GetType(const fmx::BinaryData& binary, int32_t index, fmx::QuadChar& type,
                           fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    if (!isIndex(binary, index)) {
        err.code = fmx::kFailure;
        return;
    }
    const std::string& chars = binary.streams[static_cast<std::size_t>(index)].type;
    std::copy(chars.begin(), chars.end(), type.chars);
}

uint32_t FM_BinaryData_GetSize(const fmx::BinaryData& binary, int32_t index, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    if (!isIndex(binary, index)) {
        err.code = fmx::kFailure;
        return 0;
    }
    return static_cast<uint32_t>(binary.streams[static_cast<std::size_t>(index)].bytes.size());
}

fmx::errcode FM_BinaryData_GetData(const fmx::BinaryData& binary, int32_t index, uint32_t offset,
                                   uint32_t amount, void* buffer, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    return detail::readPiece(binary, index, offset, amount, buffer);
}

fmx::errcode FM_BinaryData_Add(fmx::BinaryData& binary, const fmx::QuadChar& type, uint32_t size,
                               void* bytes, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    if (!bytes && size > 0) return kErrorInvalid;
    std::string typeChars = detail::typeOf(type);
    if (!detail::fits(binary, typeChars, size)) return fmx::host::kErrorOutOfRange;  // before reading
    return detail::putStreams(binary, oneStream(std::move(typeChars), bytes, size));
}

fmx::errcode FM_BinaryData_AddBegin(fmx::BinaryData& binary, const fmx::QuadChar& type,
                                    uint32_t* context, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    if (!context) return kErrorInvalid;
    fmx::BinaryData::PendingAdd add;
    add.type = detail::typeOf(type);
    *context = detail::beginAdd(binary, std::move(add));
    return kErrorNone;
}

fmx::errcode FM_BinaryData_AddAppend(fmx::BinaryData& binary, uint32_t context, uint32_t size,
                                     void* bytes, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    return detail::appendPiece(binary, context, bytes, size);
}

fmx::errcode FM_BinaryData_AddFinish(fmx::BinaryData& binary, uint32_t context,
                                     fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    return detail::finishAdd(binary, context);
}

bool FM_BinaryData_Remove(fmx::BinaryData& binary, const fmx::QuadChar& type, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return false;
    int32_t index = detail::indexOf(binary, detail::typeOf(type));
    if (index < 0) return false;
    binary.streams.erase(binary.streams.begin() + index);
    return true;
}

void FM_BinaryData_RemoveAll(fmx::BinaryData& binary, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    binary.streams.clear();
    binary.pending.clear();
}

fmx::errcode FM_BinaryData_GetFNAMData(const fmx::BinaryData& binary, fmx::Text& fileName,
                                       fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    std::optional<std::u16string> name = detail::fileNameOf(binary);
    if (!name) return fmx::host::kErrorDataMissing;
    fileName.units = std::move(*name);
    return kErrorNone;
}

fmx::errcode FM_BinaryData_AddFNAMData(fmx::BinaryData& binary, const fmx::Text& fileName,
                                       fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kErrorHostFailed;
    std::vector<fmx::BinaryData::Stream> streams;
    streams.push_back(detail::nameStream(fileName.units));
    return detail::putStreams(binary, std::move(streams));
}

void FM_BinaryData_GetSIZEData(const fmx::BinaryData& binary, int16_t& width, int16_t& height,
                               fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    auto size = detail::pixelSizeOf(binary).value_or(std::pair<int16_t, int16_t>{0, 0});
    width = size.first;
    height = size.second;
}

void FM_BinaryData_AddSIZEData(fmx::BinaryData& binary, int16_t width, int16_t height,
                               fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    std::vector<fmx::BinaryData::Stream> streams;
    streams.push_back(detail::sizeStream(width, height));
    if (detail::putStreams(binary, std::move(streams)) != kErrorNone) err.code = fmx::kFailure;
}

const fmx::BinaryData& FM_DataVect_AtAsBinaryData(const fmx::DataVect& parameters, uint32_t index,
                                                  fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyBinary;
    if (index >= parameters.items.size()) {
        err.code = fmx::kFailure;
        return kEmptyBinary;
    }
    return binaryOf(parameters.items[index]);
}

const fmx::BinaryData& FM_Data_GetBinaryData(const fmx::Data& data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyBinary;
    return binaryOf(data);
}

void FM_Data_SetBinaryData(fmx::Data& data, const fmx::BinaryData& binary, bool forceContainerType,
                           fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    auto copy = std::make_shared<fmx::BinaryData>();
    copy->streams = binary.streams;  // what is still being added is not part of the value
    int32_t keptType = data.dataType;
    data = detail::binaryData(std::move(copy));
    if (!forceContainerType) data.dataType = keptType;
}

}  // extern "C"
