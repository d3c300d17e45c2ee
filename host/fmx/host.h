// The host side of the plug-in interface, for the fmhost runner and tests.
//
// PluginModule loads a plug-in module the way the host does (dlopen, the
// exported entry point and call record) and sends it messages. What the
// plug-in registers during init lands in the registry of libFMWrapper, readable
// through registeredFunctions() and registeredSteps(). Values passed to a
// function are built with Parameters; results are read back as UTF-8 or
// UTF-16; a parameter or result may also be a container (Container).
// failCall() makes a chosen FM_* operation report a chosen error code,
// so that a plug-in's reaction to host failures can be shown. Messages go
// through exactly the host's call record. Functions may be called from
// several threads at once, each call with the session it runs for, as the
// server does; the registry is written during init and shutdown only, and
// the call counts and the failure hook are process-wide and thread-safe.
#pragma once

#include "fmx/call_record.h"
#include "fmx/fmx.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fmx::host {

struct Registration {
    std::string pluginId;      // the four characters of the plug-in's QuadChar
    int16_t id = 0;
    std::u16string name;
    std::u16string prototype;
    std::u16string description;  // empty for the pre-description form
    std::u16string definition;   // script steps only
    int16_t minArgs = 0;
    int16_t maxArgs = 0;
    uint32_t flags = 0;
    bool withDescription = false;  // registered through the ...Ex form
    ExternalFunction function = nullptr;
};

// In ascending ID order. Unregistration removes an entry.
std::vector<Registration> registeredFunctions();
std::vector<Registration> registeredSteps();
void clearRegistry();

// How often each FM_* operation was called since the last reset, by name
// ("FM_ExprEnv_UnRegisterExternalFunction").
int64_t callCount(const std::string& operation);
void resetCallCounts();

// The next call of `operation` after `skip` successful ones reports `code`
// in its error block (and does nothing else). Stays armed until it fired.
void failCall(const std::string& operation, int32_t code, int skip = 0);
void clearFailures();

// Live host values still allocated (texts, locales, quad chars, values, containers): a leak check.
int64_t liveValueCount();

// What the stand-in's calls answer when they refuse (FileMaker's own error
// numbers; the host documents none per call, so a plug-in takes any answer
// other than 0 as a refusal).
inline constexpr errcode kErrorNone = 0;
inline constexpr errcode kErrorHostFailed = -1;    // an armed failure fired (failCall)
inline constexpr errcode kErrorUnavailable = 3;    // a path that has no form on this system
inline constexpr errcode kErrorUnknown = 4;        // a Get function or path format it does not know
inline constexpr errcode kErrorInvalid = 5;        // an unknown add context, bytes missing, no path
inline constexpr errcode kErrorDataMissing = 10;   // no such stream, no FNAM
inline constexpr errcode kErrorOutOfRange = 14;    // past a stream's end, or past 4 GiB - 1 bytes

// A container value as the host holds it. Copies share the same streams,
// which never change.
class Container {
public:
    struct Stream {
        std::string type;  // the four characters
        uint32_t size = 0;
    };

    Container();  // empty: no streams
    explicit Container(std::shared_ptr<const BinaryData> binary);

    // What the host's own "insert file" makes of a file of that name and content.
    static Container ofFile(const std::string& fileName, std::string_view bytes);
    // The same stored compressed: FNAM and a ZLIB stream.
    static Container compressedFile(const std::string& fileName, std::string_view bytes);
    // A file stored by reference: FNAM holds "file:" and the absolute path, and
    // there are no bytes.
    static Container byReference(const std::string& absolutePath);

    const BinaryData& binary() const { return *m_binary; }
    const std::shared_ptr<const BinaryData>& shared() const { return m_binary; }
    // FNAM's text (UTF-8); empty when there is none.
    std::string fileName() const;
    std::vector<Stream> streams() const;
    std::optional<std::string> stream(std::string_view type) const;
    // The SIZE stream's width and height, when there is one.
    std::optional<std::pair<int16_t, int16_t>> pixelSize() const;

    // The file the value holds: the FILE stream, else the ZLIB stream
    // inflated, else the main image or document stream (the one MAIN names,
    // else the first JPEG, PNGf, GIFf, BMPf, "PDF ", EPS  or META). Each
    // answers false with `error` set when there is none (an empty value, one
    // by reference) or the ZLIB stream is damaged.
    bool readFile(std::string& content, std::string& error) const;
    // Writes it to `path` in pieces, all or nothing: a failure leaves no file
    // and an existing one as it was.
    bool writeFile(const std::string& path, std::string& error) const;

private:
    std::shared_ptr<const BinaryData> m_binary;
};

// How Insert File stores a file: its bytes as the host derives them, the
// bytes compressed (ZLIB), or only a reference to the file.
enum class InsertMode { Embedded, Compressed, Reference };

// Reads a file into a container in pieces, as the host's "insert file" does;
// the container is named after the path's last part. Nothing, with `error`
// set, when the file cannot be read, is no regular file, or holds 4 GiB or more.
std::optional<Container> insertFile(const std::string& path, InsertMode mode, std::string& error);

// A parameter or a result: a text, a number or a container.
using Value = std::variant<std::u16string, double, Container>;

class Parameters {
public:
    Parameters();
    explicit Parameters(const std::vector<Value>& values);
    ~Parameters();
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;
    const DataVect& vect() const { return *m_vect; }

private:
    DataVect* m_vect;
};

// The calculation environment of a call in a session.
class Environment {
public:
    explicit Environment(uint64_t sessionId = 0);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    const ExprEnv& env() const { return *m_env; }

private:
    ExprEnv* m_env;
};

class Result {
public:
    Result();
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Data& data() { return *m_data; }
    bool hasText() const;     // false until a function stored a text
    // True when a function stored a container with the container type.
    bool hasContainer() const;
    Container container() const;
    std::u16string text() const;
    std::string utf8() const;
    int32_t localeType() const;  // the locale the text was stored with
    int32_t dataType() const;

private:
    Data* m_data;
};

std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);

// A parameter read the way the host reads it: a number as its shortest
// decimal text ("5", "2.5"), a text as the number it begins with (else 0), a
// container as its file name.
std::u16string asText(const Value& value);
double asNumber(const Value& value);

struct CallOutcome {
    int16_t returned = 0;  // what the function answered the host
    std::string text;      // the result text, UTF-8 (a container's: its file name)
    bool hasText = false;
    std::optional<Container> container;  // when the result is of the container type

    // The result as a value: the container, else the text.
    Value value() const;
};

// The session a call without one runs for: the one session of a desktop host.
inline constexpr uint64_t kDefaultSession = 0;

// Calls a registered function or script step as the host would: with an
// environment of the session, the parameters and a fresh result. An answer
// of 1552 to 1559 makes the result's text the session's
// Get(LastExternalErrorDetail); any other answer clears it.
CallOutcome callRegistered(const Registration& entry, const std::vector<Value>& parameters,
                           uint64_t sessionId = kDefaultSession);

// Get(LastExternalErrorDetail) of the session.
std::u16string lastExternalErrorDetail(uint64_t sessionId = kDefaultSession);

// The folders of Get(TemporaryPath), ROOT/S<session>/, and Get(DocumentsPath).
// By default both lie in a folder made for this process under $TMPDIR (or
// /tmp) and removed with everything in it when the process ends; folders set
// here are never removed. Each is made when first asked for. The paths answer
// with a trailing "/".
void setTemporaryRoot(const std::string& folder);
void setDocumentsFolder(const std::string& folder);
std::string temporaryFolder(uint64_t sessionId);
std::string documentsFolder();

// FileMaker's path rules on this host, as FM_ExprEnv_EvaluateConvertFromFileMakerPath
// applies them for a POSIX path (UTF-8 in and out): a prefix of file, image
// or movie, optionally ending in mac, win or linux, reads like "file:";
// "file:/abs" gives "/abs"; "file:rel" the documents folder's "rel"; a path
// without a prefix reads as a "file:" one (the host's own paths, such as
// Get(TemporaryPath), come without one); a Windows drive or network path
// ("/C:/...", "//server/...") and fmnet: have no POSIX form (kErrorUnavailable);
// an empty path or one holding a NUL is kErrorInvalid.
struct PathConversion {
    errcode code = kErrorNone;
    std::string path;  // when code is kErrorNone
};
PathConversion convertFromFileMakerPath(const std::string& fileMakerPath);
// Whether the text begins with one of the prefixes above.
bool hasFileMakerPrefix(const std::string& path);

// A script start the plug-in asked for through the record's cStartScript
// callback. The host starts FileMaker scripts on its own thread only: a call
// made while the host delivers a message to the plug-in, on the thread that
// delivers it, is taken (answer 0); any other call, from a thread of the
// plug-in's own, is refused (kErrorInvalid). Both are recorded.
struct ScriptStart {
    std::string file;    // UTF-8; empty when no file or an empty one was passed
    std::string script;  // UTF-8
    uint8_t control = 0;  // kScriptHalt, kScriptExit, kScriptResume or kScriptPause
    std::optional<std::string> parameter;  // its text; nullopt when none was passed
    // The message being delivered on the calling thread; nullopt: none (refused).
    std::optional<uint8_t> duringMessage;
};

// The script starts recorded since the last call, in the order they came,
// each handed over once. Thread-safe.
std::vector<ScriptStart> takeScriptStarts();

// One message of the entry point, as the record carries it.
struct Message {
    uint8_t whichCall = kMessageInit;
    uint8_t parm1 = 0;
    uint64_t parm2 = 0;
    uint64_t parm3 = 0;
    uint64_t result = 0;
    char unsafeCalls = 0;  // non-zero: sent from elsewhere than the host's main thread
};

class PluginModule {
public:
    // Answers null and sets `error` when the module or its symbols cannot be found.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string& error);
    ~PluginModule();  // dlclose
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Sends one message and answers the record after the call. The record
    // carries the host's start-script callback (see ScriptStart). Messages
    // are sent from one thread at a time.
    CallRecord send(const Message& message, int16_t extensionVersion);
    // The init answer (65 accepted); the application is server scripting,
    // the application's version text a fixed one of ours.
    uint64_t init(int16_t extensionVersion);
    void shutdown(int16_t extensionVersion);
    void sessionShutdown(uint64_t sessionId, int16_t extensionVersion);
    // The Idle message; offMainThread marks it as sent from elsewhere than
    // the host's main thread (the record's unsafeCalls).
    void idle(uint8_t level, uint64_t sessionId, int16_t extensionVersion, bool offMainThread = false);
    // The get-string message with a buffer of bufferSize units; answers the
    // units up to the first 0 unit, and whether the buffer was touched at all
    // (an untouched buffer answers the empty text).
    std::u16string getString(uint8_t id, uint32_t bufferSize, int16_t extensionVersion,
                             bool* touched = nullptr);
    // Whether the last getString() call saw units written past bufferSize.
    bool getStringOverran() const { return m_getStringOverran; }

    // Calls the registered function `id` as the host would; throws
    // std::out_of_range when no function has that ID.
    CallOutcome call(int16_t id, const std::vector<Value>& parameters,
                     uint64_t sessionId = kDefaultSession);

    // The value of the module's exported gFMX_ExternCallPtr.
    CallRecord* exportedRecord() const;
    // The record of the last message; it stays in place until the next one.
    const CallRecord& lastRecord() const { return m_record; }
    void* handle() const { return m_handle; }

private:
    PluginModule(void* handle, EntryPoint entry, CallRecord** recordPtr);
    void* m_handle;
    EntryPoint m_entry;
    CallRecord** m_recordPtr;
    CallRecord m_record;
    bool m_getStringOverran = false;
};

}  // namespace fmx::host
