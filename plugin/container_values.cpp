#include "plugin/container_values.h"

#include "plugin/parameters.h"
#include "plugin/text_utf.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

// How much compressed data is read from the host at a time.
constexpr size_t kCompressedPiece = 256 * 1024;
// gzip-wrapped or plain zlib, as the host writes its ZLIB streams.
constexpr int kInflateWindowBits = 15 + 32;

struct DocumentType {
    const char (&code)[5];
    const char* extension;  // for a container without a file name
};

// The streams that may hold the file when there is no FILE or ZLIB stream.
constexpr std::array<DocumentType, 7> kDocumentTypes = {{{"JPEG", ".jpg"},
                                                         {"PNGf", ".png"},
                                                         {"GIFf", ".gif"},
                                                         {"BMPf", ".bmp"},
                                                         {"PDF ", ".pdf"},
                                                         {"EPS ", ".eps"},
                                                         {"META", ".emf"}}};

int32_t IndexOf(const fmx::BinaryData& binary, const char (&code)[5]) {
    fmx::QuadCharUniquePtr type(code);
    fmx::ErrorBlock err;
    const int32_t index = FM_BinaryData_GetIndex(binary, *type, err);
    err.check("FM_BinaryData_GetIndex");
    return index;
}

uint32_t SizeOf(const fmx::BinaryData& binary, int32_t index) {
    fmx::ErrorBlock err;
    const uint32_t size = FM_BinaryData_GetSize(binary, index, err);
    err.check("FM_BinaryData_GetSize");
    return size;
}

void GetData(const fmx::BinaryData& binary, int32_t index, uint32_t offset, uint32_t amount,
             void* out) {
    fmx::ErrorBlock err;
    const fmx::errcode answer = FM_BinaryData_GetData(binary, index, offset, amount, out, err);
    err.check("FM_BinaryData_GetData");
    if (answer != 0) throw fmx::HostCallFailed("FM_BinaryData_GetData", answer);
}

std::string FileNameOf(const fmx::BinaryData& binary) {
    fmx::TextUniquePtr name;
    fmx::ErrorBlock err;
    const fmx::errcode answer = FM_BinaryData_GetFNAMData(binary, *name, err);
    err.check("FM_BinaryData_GetFNAMData");
    if (answer != 0) return {};
    return ToUtf8(TextUnits(*name));
}

bool IsContainer(const fmx::DataVect& parameters, uint32_t index) {
    fmx::ErrorBlock err;
    const fmx::Data& value = FM_DataVect_At(parameters, index, err);
    err.check("FM_DataVect_At");
    const int32_t type = FM_Data_GetNativeType(value, err);
    err.check("FM_Data_GetNativeType");
    return type == fmx::kDataTypeBinary;
}

}  // namespace

HostContainerFile::HostContainerFile(const fmx::DataVect& parameters, uint32_t index) {
    if (!IsContainer(parameters, index)) {
        m_problem = "The container parameter holds no container (give a container field).";
        return;
    }
    fmx::ErrorBlock err;
    m_binary = &FM_DataVect_AtAsBinaryData(parameters, index, err);
    err.check("FM_DataVect_AtAsBinaryData");
    findFile();
}

HostContainerFile::~HostContainerFile() {
    if (m_inflater) inflateEnd(m_inflater.get());
}

// FILE, else ZLIB, else the stream MAIN names, else the first document stream.
void HostContainerFile::findFile() {
    const fmx::BinaryData& binary = *m_binary;
    const std::string name = FileNameOf(binary);
    std::string fallbackName = "container.bin";
    if ((m_stream = IndexOf(binary, "FILE")) < 0 && (m_stream = IndexOf(binary, "ZLIB")) >= 0) {
        m_compressed = true;
    }
    if (m_stream < 0) {
        const int32_t main = IndexOf(binary, "MAIN");
        if (main >= 0 && SizeOf(binary, main) == 4) {
            char code[5] = {};
            GetData(binary, main, 0, 4, code);
            m_stream = IndexOf(binary, code);
        }
    }
    for (const DocumentType& type : kDocumentTypes) {
        if (m_stream >= 0) break;
        if ((m_stream = IndexOf(binary, type.code)) >= 0) {
            fallbackName = std::string("container") + type.extension;
        }
    }
    if (m_stream < 0) {
        m_problem = name.empty() ? "The container is empty."
                                 : "The container stores a reference to a file, not the file "
                                   "itself: insert the file into the field to upload it.";
        return;
    }
    m_size = SizeOf(binary, m_stream);
    m_fileName = name.empty() ? fallbackName : name;
}

std::optional<size_t> HostContainerFile::read(char* buffer, size_t capacity) {
    return m_compressed ? readInflated(buffer, capacity) : readStored(buffer, capacity);
}

std::optional<size_t> HostContainerFile::readStored(char* buffer, size_t capacity) {
    const uint32_t amount = static_cast<uint32_t>(std::min<size_t>(capacity, m_size - m_offset));
    if (amount == 0) return 0;
    GetData(*m_binary, m_stream, m_offset, amount, buffer);
    m_offset += amount;
    return amount;
}

// Inflates into the caller's buffer, reading compressed pieces as it needs them.
std::optional<size_t> HostContainerFile::readInflated(char* buffer, size_t capacity) {
    if (!m_inflater) {
        m_inflater = std::make_unique<z_stream>();
        if (inflateInit2(m_inflater.get(), kInflateWindowBits) != Z_OK) throw std::bad_alloc();
    }
    z_stream& zs = *m_inflater;
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = static_cast<uInt>(std::min<size_t>(capacity, UINT32_MAX));
    while (zs.avail_out > 0 && !m_inflateEnded) {
        if (zs.avail_in == 0) {
            const uint32_t amount = std::min<uint32_t>(kCompressedPiece, m_size - m_offset);
            if (amount == 0) {
                m_readError = "The container's compressed (ZLIB) stream ends before its file does.";
                return std::nullopt;
            }
            m_compressedPiece.resize(amount);
            GetData(*m_binary, m_stream, m_offset, amount, m_compressedPiece.data());
            m_offset += amount;
            zs.next_in = reinterpret_cast<Bytef*>(m_compressedPiece.data());
            zs.avail_in = amount;
        }
        const int status = inflate(&zs, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            m_inflateEnded = true;
        } else if (status != Z_OK) {
            m_readError = std::string("The container's compressed (ZLIB) stream is damaged: ") +
                          (zs.msg ? zs.msg : "it cannot be inflated") + ".";
            return std::nullopt;
        }
    }
    return static_cast<size_t>(reinterpret_cast<char*>(zs.next_out) - buffer);
}

void HostContainerBuilder::begin(const std::string& fileName) {
    fmx::TextUniquePtr name;
    fmx::ErrorBlock err;
    FM_Text_AssignUnicode(*name, ToUtf16(fileName).c_str(), err);
    err.check("FM_Text_AssignUnicode");
    fmx::BinaryData* made = FM_BinaryData_Constructor4(*name, &m_context, err);
    err.check("FM_BinaryData_Constructor4");
    m_binary.emplace(made);
}

void HostContainerBuilder::append(const char* bytes, size_t size) {
    fmx::ErrorBlock err;
    const fmx::errcode answer = FM_BinaryData_AddAppend(**m_binary, m_context, static_cast<uint32_t>(size),
                                                        const_cast<char*>(bytes), err);
    err.check("FM_BinaryData_AddAppend");
    if (answer != 0) throw fmx::HostCallFailed("FM_BinaryData_AddAppend", answer);
}

void HostContainerBuilder::finish() {
    fmx::ErrorBlock err;
    const fmx::errcode answer = FM_BinaryData_AddFinish(**m_binary, m_context, err);
    err.check("FM_BinaryData_AddFinish");
    if (answer != 0) throw fmx::HostCallFailed("FM_BinaryData_AddFinish", answer);
    FM_Data_SetBinaryData(m_result, **m_binary, true, err);
    err.check("FM_Data_SetBinaryData");
    m_binary.reset();  // the result holds its own copy
}
