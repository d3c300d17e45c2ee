// The host's plug-in API: value types and the FM_* operations a plug-in calls.
//
// These are our own declarations of the host's binary interface: plain C
// symbols of libFMWrapper.so, which a plug-in links against and which the
// host's loader binds to the host's own copy. The host owns every value; a
// plug-in receives pointers to them and creates its own through the
// *_Constructor* calls, freeing each with the matching *_Delete call (see
// handles.h for owning wrappers). Every operation takes, last, an ErrorBlock:
// the host sets its code, and the caller turns a code of kOutOfMemory or
// kFailure into an exception with ErrorBlock::check(). A reference parameter
// is a plain pointer at the binary level.
//
// Texts are UTF-16. Encodings of FM_Text_Assign / FM_Text_GetBytes are the
// host's numbers (kEncodingUTF8 is 1; there is no plain-ASCII code).
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace fmx {

struct QuadChar;
struct Text;
struct Locale;
struct FixPt;
struct Data;
struct DataVect;
struct ExprEnv;
struct BinaryData;

using errcode = int16_t;

// Error codes a host call can report. Any other value counts as success.
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kOutOfMemory = 1;
inline constexpr int32_t kFailure = 2;

inline constexpr int32_t kEncodingNative = 0;
inline constexpr int32_t kEncodingUTF8 = 1;
inline constexpr int32_t kEncodingDOS = 2;
inline constexpr int32_t kEncodingWindowsAnsi = 3;
inline constexpr int32_t kEncodingMacRoman = 4;
inline constexpr int32_t kEncodingLatin1 = 5;

inline constexpr int32_t kLocaleSystem = 1;

// Data types of FM_Data_SetAsText and FM_Data_GetNativeType.
inline constexpr int32_t kDataTypeInvalid = 0;
inline constexpr int32_t kDataTypeText = 1;
inline constexpr int32_t kDataTypeNumber = 2;
inline constexpr int32_t kDataTypeDate = 3;
inline constexpr int32_t kDataTypeTime = 4;
inline constexpr int32_t kDataTypeTimestamp = 5;
inline constexpr int32_t kDataTypeBinary = 6;
inline constexpr int32_t kDataTypeBoolean = 7;

// Get functions of FM_ExprEnv_EvaluateGetFunction.
inline constexpr int16_t kGetLastExternalErrorDetail = 1041;
inline constexpr int16_t kGetDocumentsPath = 1073;
inline constexpr int16_t kGetTemporaryPath = 1089;

// Path formats of FM_ExprEnv_EvaluateConvertFromFileMakerPath (interface 62 and later).
inline constexpr int32_t kPathFormatPosix = 1;

// The host's error results that make it keep the stored result as
// Get(LastExternalErrorDetail).
inline constexpr errcode kFirstDetailedErrorResult = 1552;
inline constexpr errcode kLastDetailedErrorResult = 1559;

// What a failed host call raises: std::bad_alloc for out of memory, else a
// plain std::exception; both name the host operation that failed in what(),
// and both are HostFailure too, so a catcher can tell them from its own.
struct HostFailure {
    virtual ~HostFailure() = default;
};

class HostOutOfMemory : public std::bad_alloc, public HostFailure {
public:
    explicit HostOutOfMemory(const char* operation)
        : m_what(std::string("the host ran out of memory in ") + operation) {}
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

class HostCallFailed : public std::exception, public HostFailure {
public:
    HostCallFailed(const char* operation, int32_t code)
        : m_what(std::string("the host could not complete ") + operation + " (code " +
                 std::to_string(code) + ")") {}
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

struct ErrorBlock {
    int32_t version = 1;
    int32_t code = kNoError;

    // Raises the exception that stands for the host's error code.
    void check(const char* operation) const {
        if (code == kOutOfMemory) throw HostOutOfMemory(operation);
        if (code == kFailure) throw HostCallFailed(operation, code);
    }
};
static_assert(sizeof(ErrorBlock) == 8);

// Signature of every external function and script step a plug-in registers.
using ExternalFunction = errcode (*)(int16_t functionId, const ExprEnv& env,
                                     const DataVect& parameters, Data& result);

}  // namespace fmx

extern "C" {

fmx::QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, fmx::ErrorBlock& err);
void FM_QuadChar_Delete(fmx::QuadChar* value, fmx::ErrorBlock& err);
// The four characters, the first in the high byte.
uint32_t FM_QuadChar_GetMacType(const fmx::QuadChar& value, fmx::ErrorBlock& err);
bool FM_QuadChar_operatorEQ(const fmx::QuadChar& value, const fmx::QuadChar& other,
                            fmx::ErrorBlock& err);

fmx::errcode FM_ExprEnv_RegisterExternalFunction(const fmx::QuadChar& pluginId, int16_t functionId,
                                                 const fmx::Text& name, const fmx::Text& prototype,
                                                 int16_t minArgs, int16_t maxArgs, uint32_t flags,
                                                 fmx::ExternalFunction function,
                                                 fmx::ErrorBlock& err);
fmx::errcode FM_ExprEnv_RegisterExternalFunctionEx(
    const fmx::QuadChar& pluginId, int16_t functionId, const fmx::Text& name,
    const fmx::Text& prototype, const fmx::Text& description, int16_t minArgs, int16_t maxArgs,
    uint32_t flags, fmx::ExternalFunction function, fmx::ErrorBlock& err);
fmx::errcode FM_ExprEnv_RegisterScriptStep(const fmx::QuadChar& pluginId, int16_t functionId,
                                           const fmx::Text& name, const fmx::Text& definition,
                                           const fmx::Text& description, uint32_t flags,
                                           fmx::ExternalFunction function, fmx::ErrorBlock& err);
fmx::errcode FM_ExprEnv_UnRegisterExternalFunction(const fmx::QuadChar& pluginId,
                                                   int16_t functionId, fmx::ErrorBlock& err);
fmx::errcode FM_ExprEnv_UnRegisterScriptStep(const fmx::QuadChar& pluginId, int16_t functionId,
                                             fmx::ErrorBlock& err);

// The session and file a call belongs to (0: none).
uint64_t FM_ExprEnv_SessionID(const fmx::ExprEnv& env, fmx::ErrorBlock& err);
uint64_t FM_ExprEnv_FileID(const fmx::ExprEnv& env, fmx::ErrorBlock& err);

fmx::Text* FM_Text_Constructor1(fmx::ErrorBlock& err);
void FM_Text_Delete(fmx::Text* text, fmx::ErrorBlock& err);
// Replaces the text with NUL-terminated bytes in the given encoding.
void FM_Text_Assign(fmx::Text& text, const char* bytes, int32_t encoding, fmx::ErrorBlock& err);
void FM_Text_AssignWithLength(fmx::Text& text, const char* bytes, uint32_t length,
                              int32_t encoding, fmx::ErrorBlock& err);
// Replaces the text with NUL-terminated UTF-16.
void FM_Text_AssignUnicode(fmx::Text& text, const char16_t* units, fmx::ErrorBlock& err);
// Length in UTF-16 units.
uint32_t FM_Text_GetSize(const fmx::Text& text, fmx::ErrorBlock& err);
// Copies count units from position into buffer, without a terminator.
void FM_Text_GetUnicode(const fmx::Text& text, char16_t* buffer, uint32_t position,
                        uint32_t count, fmx::ErrorBlock& err);
// Writes units [position, position+count) in the encoding into buffer, cut
// to whole characters and always NUL-terminated within bufferSize bytes.
void FM_Text_GetBytes(const fmx::Text& text, char* buffer, uint32_t bufferSize,
                      uint32_t position, uint32_t count, int32_t encoding, fmx::ErrorBlock& err);
// The same without the terminator; answers the bytes written.
uint32_t FM_Text_GetBytesEx(const fmx::Text& text, char* buffer, uint32_t bufferSize,
                            uint32_t position, uint32_t count, int32_t encoding,
                            fmx::ErrorBlock& err);
// target = source[position, position+count).
void FM_Text_SetText(fmx::Text& target, const fmx::Text& source, uint32_t position,
                     uint32_t count, fmx::ErrorBlock& err);
// target += source[position, position+count).
void FM_Text_AppendText(fmx::Text& target, const fmx::Text& source, uint32_t position,
                        uint32_t count, fmx::ErrorBlock& err);
// First position >= start of pattern, or UINT32_MAX when there is none.
uint32_t FM_Text_Find(const fmx::Text& text, const fmx::Text& pattern, uint32_t start,
                      fmx::ErrorBlock& err);
void FM_Text_DeleteText(fmx::Text& text, uint32_t position, uint32_t count, fmx::ErrorBlock& err);

fmx::Locale* FM_Locale_Constructor1(int32_t localeType, fmx::ErrorBlock& err);
void FM_Locale_Delete(fmx::Locale* locale, fmx::ErrorBlock& err);

uint32_t FM_DataVect_Size(const fmx::DataVect& parameters, fmx::ErrorBlock& err);
const fmx::Text& FM_DataVect_AtAsText(const fmx::DataVect& parameters, uint32_t index,
                                      fmx::ErrorBlock& err);
const fmx::FixPt& FM_DataVect_AtAsNumber(const fmx::DataVect& parameters, uint32_t index,
                                         fmx::ErrorBlock& err);
bool FM_DataVect_AtAsBoolean(const fmx::DataVect& parameters, uint32_t index,
                             fmx::ErrorBlock& err);
const fmx::Data& FM_DataVect_At(const fmx::DataVect& parameters, uint32_t index,
                                fmx::ErrorBlock& err);
const fmx::BinaryData& FM_DataVect_AtAsBinaryData(const fmx::DataVect& parameters, uint32_t index,
                                                  fmx::ErrorBlock& err);

// A value of the plug-in's own (a script parameter, say): empty until set.
// The facts of the host's interface name no call that makes one; these two
// are the names the host's library is expected to have, to be verified on a
// real server (the plug-in refers to them weakly: see plugin/completion_scripts.cpp).
fmx::Data* FM_Data_Constructor1(fmx::ErrorBlock& err);
void FM_Data_Delete(fmx::Data* data, fmx::ErrorBlock& err);

const fmx::Text& FM_Data_GetAsText(const fmx::Data& data, fmx::ErrorBlock& err);
const fmx::FixPt& FM_Data_GetAsNumber(const fmx::Data& data, fmx::ErrorBlock& err);
const fmx::Locale& FM_Data_GetLocale(const fmx::Data& data, fmx::ErrorBlock& err);
int32_t FM_Data_GetNativeType(const fmx::Data& data, fmx::ErrorBlock& err);
// Stores the text as the value, read as the data type.
fmx::errcode FM_Data_SetAsText(fmx::Data& data, const fmx::Text& text, const fmx::Locale& locale,
                               int32_t dataType, fmx::ErrorBlock& err);

// The container the value holds; an empty one when it holds none.
const fmx::BinaryData& FM_Data_GetBinaryData(const fmx::Data& data, fmx::ErrorBlock& err);
// Stores a copy of the container's streams as the value; with forceContainerType
// the value's data type becomes container, else it keeps its type.
void FM_Data_SetBinaryData(fmx::Data& data, const fmx::BinaryData& binary, bool forceContainerType,
                           fmx::ErrorBlock& err);

// Integer part of the number (toward zero), clamped to the 32-bit range.
int32_t FM_FixPt_AsLong(const fmx::FixPt& number, fmx::ErrorBlock& err);
double FM_FixPt_AsFloat(const fmx::FixPt& number, fmx::ErrorBlock& err);

// The value of a Get function (kGet...) as the host evaluates it.
fmx::errcode FM_ExprEnv_EvaluateGetFunction(const fmx::ExprEnv& env, int16_t which,
                                            fmx::Data& result, fmx::ErrorBlock& err);
// A FileMaker path ("file:...", "filelinux:/...") in a standard format
// (kPathFormatPosix); `out` is left as it was when the path has no such form.
fmx::errcode FM_ExprEnv_EvaluateConvertFromFileMakerPath(const fmx::ExprEnv& env,
                                                         const fmx::Text& fmPath, int32_t format,
                                                         fmx::Text& out, fmx::ErrorBlock& err);

// Containers. A BinaryData is a set of streams, at most one per four-character
// type: FILE (the file's bytes), ZLIB (the same, gzip-wrapped deflate), FNAM
// (the file name: use the FNAM calls), JPEG, PNGf, GIFf, BMPf, "PDF " (image
// and document data), SIZE (an image's width and height: use the SIZE calls),
// MAIN (names the main stream), and others. Every size is a u32. Indexes run
// from 0 to GetCount() - 1; an errcode other than 0 means the call was refused
// and changed nothing.
fmx::BinaryData* FM_BinaryData_Constructor1(fmx::ErrorBlock& err);
// FNAM and the streams the host's own "insert file" derives from the name's
// extension and the bytes.
fmx::BinaryData* FM_BinaryData_Constructor3(const fmx::Text& fileName, uint32_t size, void* bytes,
                                            fmx::ErrorBlock& err);
// The same, the bytes following through AddAppend/AddFinish with `context`.
fmx::BinaryData* FM_BinaryData_Constructor4(const fmx::Text& fileName, uint32_t* context,
                                            fmx::ErrorBlock& err);
void FM_BinaryData_Delete(fmx::BinaryData* binary, fmx::ErrorBlock& err);
int32_t FM_BinaryData_GetCount(const fmx::BinaryData& binary, fmx::ErrorBlock& err);
// The index of the stream of that type; negative when there is none.
int32_t FM_BinaryData_GetIndex(const fmx::BinaryData& binary, const fmx::QuadChar& type,
                               fmx::ErrorBlock& err);
uint32_t FM_BinaryData_GetTotalSize(const fmx::BinaryData& binary, fmx::ErrorBlock& err);
void FM_BinaryData_GetType(const fmx::BinaryData& binary, int32_t index, fmx::QuadChar& type,
                           fmx::ErrorBlock& err);
uint32_t FM_BinaryData_GetSize(const fmx::BinaryData& binary, int32_t index, fmx::ErrorBlock& err);
// Copies bytes [offset, offset+amount) of the stream into buffer; a range
// past the stream's end is refused.
fmx::errcode FM_BinaryData_GetData(const fmx::BinaryData& binary, int32_t index, uint32_t offset,
                                   uint32_t amount, void* buffer, fmx::ErrorBlock& err);
// Adds a stream, replacing one of the same type.
fmx::errcode FM_BinaryData_Add(fmx::BinaryData& binary, const fmx::QuadChar& type, uint32_t size,
                               void* bytes, fmx::ErrorBlock& err);
// Adds a stream piece by piece: it appears when finished.
fmx::errcode FM_BinaryData_AddBegin(fmx::BinaryData& binary, const fmx::QuadChar& type,
                                    uint32_t* context, fmx::ErrorBlock& err);
fmx::errcode FM_BinaryData_AddAppend(fmx::BinaryData& binary, uint32_t context, uint32_t size,
                                     void* bytes, fmx::ErrorBlock& err);
fmx::errcode FM_BinaryData_AddFinish(fmx::BinaryData& binary, uint32_t context,
                                     fmx::ErrorBlock& err);
bool FM_BinaryData_Remove(fmx::BinaryData& binary, const fmx::QuadChar& type, fmx::ErrorBlock& err);
void FM_BinaryData_RemoveAll(fmx::BinaryData& binary, fmx::ErrorBlock& err);
fmx::errcode FM_BinaryData_GetFNAMData(const fmx::BinaryData& binary, fmx::Text& fileName,
                                       fmx::ErrorBlock& err);
fmx::errcode FM_BinaryData_AddFNAMData(fmx::BinaryData& binary, const fmx::Text& fileName,
                                       fmx::ErrorBlock& err);
// An image's pixel size; 0 by 0 when the value has no SIZE.
void FM_BinaryData_GetSIZEData(const fmx::BinaryData& binary, int16_t& width, int16_t& height,
                               fmx::ErrorBlock& err);
void FM_BinaryData_AddSIZEData(fmx::BinaryData& binary, int16_t width, int16_t height,
                               fmx::ErrorBlock& err);

}  // extern "C"
