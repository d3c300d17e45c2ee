// Background transfers through the loaded plug-in, against the scripted
// server on 127.0.0.1: the checks a begin makes before anything is sent
// (the same words and codes as the foreground functions), IDs that belong
// to no transfer of the session, and a completion script started at the
// host's Idle message, exactly once.
#include "scripted_server_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace storage_test {
namespace {

namespace fs = std::filesystem;

// Calls the plug-in's functions by name and compares the returned text and the last error with
// fixed expectations. Two tables drive the refusals: bad begins on a signed-in session, and
// unknown IDs after a restart. The completion tests queue a server reply where one is needed,
// begin a transfer, wait for its end and then deliver Idle messages, reading the script starts the
// host recorded. StoragePlugin::instance() is shared between tests, so those without the server
// fixture restart it first.
const char* const kHelloMd5 = "\"5eb63bbbe01eeed093cb22bb8f5acdc3\"";
// Rows that must fail for another reason need a path that passes the file checks, so this has to
// name an existing regular file.
const std::string kFile = "/etc/hostname";
// /proc takes no new file even from root: a check gone missing cannot write anywhere.
const std::string kDestination = "/proc/stv-background/x.bin";

// One refused begin. The parameters are bucket, key and path in that order, then the options if
// there are any. A row with a foreground function needs at least the first three, because the test
// copies exactly that many.
struct BeginCase {
    std::string label;
    std::string function;    // STVN_BeginUpload or STVN_BeginDownload
    std::vector<Value> parameters;
    LastError expected;
    // The foreground function, which must refuse the same three texts in
    // the same words and code; empty when the options are the cause.
    std::string foreground;
};

// GoogleTest finds this by argument-dependent lookup and prints the label when a row fails;
// without it the report would show the struct's raw bytes.
void PrintTo(const BeginCase& row, std::ostream* out) { *out << row.label; }

class BeginChecks : public ScriptedServerTest, public testing::WithParamInterface<BeginCase> {};

// The requests are counted after both the begin and the foreground call, so the count of 1 covers
// both refusals.
TEST_P(BeginChecks, RefuseBeforeAnythingIsSentOrBegun) {
    const BeginCase& row = GetParam();
    EXPECT_EQ(call(row.function, row.parameters), "!!ERROR!!");
    // Read before the next call, because a later refusal puts its own error in the same place.
    EXPECT_EQ(StoragePlugin::instance().lastError(), row.expected);
    EXPECT_EQ(call("STVN_ListTransfers", {}), "");
    if (!row.foreground.empty()) {
        const std::vector<Value> texts(row.parameters.begin(), row.parameters.begin() + 3);
        EXPECT_EQ(call(row.foreground, texts), "!!ERROR!!");
        const LastError foreground = StoragePlugin::instance().lastError();
        EXPECT_EQ(foreground.message, row.expected.message);
        EXPECT_EQ(foreground.code, row.expected.code);
    }
    EXPECT_EQ(m_server.requests().size(), 1u);  // the sign-in's listing only
}

const std::string kLongKey(1025, 'k');

// Each row breaks one rule and keeps the other parameters valid, so the expected message has one
// cause. The long values sit just past their limits: 256 bytes against 255 for the bucket, 1025
// against 1024 for the key. The last row also carries script=Done, so an allowed option does not
// save a list that holds a forbidden one.
INSTANTIATE_TEST_SUITE_P(
    Table, BeginChecks,
    testing::Values(
        BeginCase{"UploadBlankBucket", "STVN_BeginUpload", {text(""), text("k"), text(kFile)},
                  {"Bucket ID is blank or invalid.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadLongBucket", "STVN_BeginUpload", {text(std::string(256, 'b')), text("k"), text(kFile)},
                  {"The bucket name is longer than 255 bytes.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadBlankKey", "STVN_BeginUpload", {text("b"), text(""), text(kFile)},
                  {"Object ID is blank or invalid.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadLongKey", "STVN_BeginUpload", {text("b"), text(kLongKey), text(kFile)},
                  {"The object key is longer than S3 allows (1024 bytes of UTF-8).", "-4", "BeginUpload"},
                  "STVN_PostObject"},
        BeginCase{"UploadBlankPath", "STVN_BeginUpload", {text("b"), text("k"), text("")},
                  {"No file path specified.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadNoSuchFile", "STVN_BeginUpload", {text("b"), text("k"), text("/nonexistent/a.pdf")},
                  {"No file exists at this location.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadFolder", "STVN_BeginUpload", {text("b"), text("k"), text("/etc")},
                  {"The path names a folder, not a file.", "-4", "BeginUpload"}, "STVN_PostObject"},
        BeginCase{"UploadUnknownOption", "STVN_BeginUpload", {text("b"), text("k"), text(kFile), text("colour=red")},
                  {"Unknown option \"colour\".", "-4", "BeginUpload"}, ""},
        BeginCase{"UploadContainerOption", "STVN_BeginUpload",
                  {text("b"), text("k"), text(kFile), text("filename=a.pdf")},
                  {"The option \"filename\" cannot be used with an upload.", "-4", "BeginUpload"}, ""},
        BeginCase{"UploadFolderSetting", "STVN_BeginUpload",
                  {text("b"), text("k"), text(kFile), text("parallel=4")},
                  {"The option \"parallel\" cannot be used with an upload.", "-4", "BeginUpload"}, ""},
        BeginCase{"UploadScriptFileWithoutScript", "STVN_BeginUpload",
                  {text("b"), text("k"), text(kFile), text("file=Invoices")},
                  {"file names the file of a script: it needs script=NAME.", "-4", "BeginUpload"}, ""},
        BeginCase{"DownloadBlankBucket", "STVN_BeginDownload", {text(""), text("k"), text(kDestination)},
                  {"Bucket ID is blank or invalid.", "-4", "BeginDownload"}, "STVN_GetObject"},
        BeginCase{"DownloadLongKey", "STVN_BeginDownload", {text("b"), text(kLongKey), text(kDestination)},
                  {"The object key is longer than S3 allows (1024 bytes of UTF-8).", "-4", "BeginDownload"},
                  "STVN_GetObject"},
        BeginCase{"DownloadBlankPath", "STVN_BeginDownload", {text("b"), text("k"), text("")},
                  {"No file path specified.", "-4", "BeginDownload"}, "STVN_GetObject"},
        BeginCase{"DownloadUploadOption", "STVN_BeginDownload",
                  {text("b"), text("k"), text(kDestination), text("script=Done;contenttype=text/plain")},
                  {"The option \"contenttype\" cannot be used with a download, which takes script and file only.",
                   "-4", "BeginDownload"},
                  ""}),
    [](const auto& row) { return row.param.label; });

// Bucket, key and upload file are well formed, so the missing sign-in is the cause left. The
// download's destination cannot be created, yet the sign-in is what the error names: it is checked
// before the destination is tried.
TEST(BackgroundChecks, ABeginWithoutSignInIsRefused) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.restart();
    EXPECT_EQ(plugin.call("STVN_BeginUpload", {text("b"), text("k"), text(kFile)}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), (LastError{"System not authenticated.", "-400", "BeginUpload"}));
    EXPECT_EQ(plugin.call("STVN_BeginDownload", {text("b"), text("k"), text(kDestination)}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), (LastError{"System not authenticated.", "-400", "BeginDownload"}));
}

// One call with an ID that matches nothing. Only the source of the expected error varies by row;
// message and code stand in the test body.
struct UnknownIdCase {
    std::string label;
    std::string function;
    std::vector<Value> parameters;
    std::string source;
};

void PrintTo(const UnknownIdCase& row, std::ostream* out) { *out << row.label; }

class UnknownIds : public testing::TestWithParam<UnknownIdCase> {};

// Nothing signs in after the restart, so the code -4 also shows that an unknown ID is not answered
// with the -400 of a missing sign-in.
TEST_P(UnknownIds, AreRefusedAsNoTransferOfTheSession) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.restart();
    EXPECT_EQ(plugin.call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), (LastError{"This session has no transfer of that ID.", "-4", GetParam().source}));
}

// The rows differ in why the ID fails: not a number, zero, negative, empty, or a number never
// handed out. 18446744073709551616 is 2 to the power 64, one past the largest unsigned 64-bit
// value, and would wrap to 0 in careless arithmetic. The last row puts blanks around the ID and
// waits 0 seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, UnknownIds,
    testing::Values(UnknownIdCase{"StatusOfNoNumber", "STVN_TransferStatus", {text("abc")}, "TransferStatus"},
                    UnknownIdCase{"StatusOfZero", "STVN_TransferStatus", {text("0")}, "TransferStatus"},
                    UnknownIdCase{"StatusOfANegative", "STVN_TransferStatus", {number(-3)}, "TransferStatus"},
                    UnknownIdCase{"StatusPast64Bits", "STVN_TransferStatus", {text("18446744073709551616")},
                                  "TransferStatus"},
                    UnknownIdCase{"CancelOfAnIdNeverGiven", "STVN_CancelTransfer", {text("987654321")},
                                  "CancelTransfer"},
                    UnknownIdCase{"CancelOfNothing", "STVN_CancelTransfer", {text("")}, "CancelTransfer"},
                    UnknownIdCase{"WaitOfAnIdNeverGiven", "STVN_WaitTransfer", {text(" 987654321 "), number(0)},
                                  "WaitTransfer"}),
    [](const auto& row) { return row.param.label; });

// No transfer 1 exists after the restart, so these errors show the order of the checks: the
// seconds and the property name are judged before the ID is looked up. Otherwise the answer would
// be that the session has no such transfer.
TEST(BackgroundChecks, AWaitOrPropertyThatMeansNothingIsRefused) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.restart();
    EXPECT_EQ(plugin.call("STVN_WaitTransfer", {text("1"), text("soon")}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(),
              (LastError{"The seconds to wait must be a number from 0 on.", "-4", "WaitTransfer"}));
    EXPECT_EQ(plugin.call("STVN_WaitTransfer", {text("1"), number(-1)}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError().code, "-4");
    EXPECT_EQ(plugin.call("STVN_TransferStatus", {text("1"), text("progress")}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(),
              (LastError{"Unknown property \"progress\": use state, bytesDone, bytesTotal, percent, secondsElapsed, "
                         "bytesPerSecond, filesDone, filesTotal, filesSkipped, failed, ignored, message, code or source.",
                         "-4", "TransferStatus"}));
}

// Adds a download folder to the scripted server's fixture. GoogleTest builds a new fixture object
// for each test, so each starts with its own folder.
class CompletionScripts : public ScriptedServerTest {
protected:
    test_support::TempDir m_folder{"stv-completion"};
};

// The script starts at the host's next Idle message, from the thread that
// delivers it, with the transfer's ID, once; the plug-in never starts it
// from the transfer's own thread (the host would record that as refused).
TEST_F(CompletionScripts, StartOnceAtIdleWithTheTransferId) {
    // The reply is queued before the begin, because the transfer may ask for it from then on. Its
    // ETag is the quoted MD5 of the body.
    m_server.script({{200, "hello world", {{"ETag", kHelloMd5}}}});
    const fs::path destination = m_folder / "a.txt";
    const std::string id =
        call("STVN_BeginDownload", {text("b"), text("k"), text(destination.string()), text("script=Got It;file=Inv")});
    ASSERT_NE(id, "!!ERROR!!") << StoragePlugin::instance().lastError();
    // Once the transfer has ended its script is due, so the empty record below shows that only the
    // missing Idle message holds it back.
    EXPECT_EQ(call("STVN_WaitTransfer", {text(id), number(20)}), "done");
    EXPECT_EQ(test_support::readFile(destination), "hello world");
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());  // none before the Idle message
    StoragePlugin::instance().idle(true);                 // nor at one off the host's main thread
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());
    StoragePlugin::instance().idle();
    // Taking the starts also clears the record, so the check after the next Idle message sees new
    // starts only.
    const std::vector<fmx::host::ScriptStart> starts = fmx::host::takeScriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].script, "Got It");
    EXPECT_EQ(starts[0].file, "Inv");
    EXPECT_EQ(starts[0].control, fmx::kScriptResume);
    EXPECT_EQ(starts[0].parameter, id);
    EXPECT_EQ(starts[0].duringMessage, fmx::kMessageIdle);
    StoragePlugin::instance().idle();
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());
}

// A script is owed when the transfer ends, whether or not it succeeded. The message of the 403
// body becomes the transfer's own message, which can still be read by ID after the wait. Without a
// file option the start carries an empty file name.
TEST_F(CompletionScripts, AFailedTransferStartsItsScriptTooAndWithoutAFileNamesNone) {
    m_server.script({{403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}});
    const std::string id = call("STVN_BeginDownload",
                                {text("b"), text("k"), text((m_folder / "a.txt").string()), text("script=Report")});
    EXPECT_EQ(call("STVN_WaitTransfer", {text(id)}), "failed");
    EXPECT_EQ(call("STVN_TransferStatus", {text(id), text("message")}), "Access Denied");
    EXPECT_EQ(call("STVN_TransferStatus", {text(id), text("source")}), "BeginDownload");
    EXPECT_FALSE(fs::exists(m_folder / "a.txt"));
    StoragePlugin::instance().idle();
    const std::vector<fmx::host::ScriptStart> starts = fmx::host::takeScriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].script, "Report");
    EXPECT_EQ(starts[0].file, "");
    EXPECT_EQ(starts[0].parameter, id);
}

// A folder transfer is one transfer: one start when its last file ends.
TEST_F(CompletionScripts, AFolderTransferStartsItsScriptOnce) {
    // An empty folder makes a transfer of 0 files, which still ends as done and still owes its
    // script.
    fs::create_directories(m_folder / "empty");
    const std::string id = call("STVN_UploadFolder", {text("b"), text("p"), text((m_folder / "empty").string()),
                                                      text("script=Folder Sent")});
    EXPECT_EQ(call("STVN_WaitTransfer", {text(id), number(20)}), "done");
    EXPECT_EQ(call("STVN_TransferStatus", {text(id), text("filesTotal")}), "0");
    StoragePlugin::instance().idle();
    // Both Idle messages come before the record is read, so a second start would show as a size of
    // 2.
    StoragePlugin::instance().idle();
    const std::vector<fmx::host::ScriptStart> starts = fmx::host::takeScriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].script, "Folder Sent");
    EXPECT_EQ(starts[0].parameter, id);
}

// Another session's ID answers as one that does not exist, and a session
// that ends takes its transfers, and their scripts, with it.
TEST_F(CompletionScripts, TransfersBelongToTheirSession) {
    // Passed as the session of a call; this session never signs in and begins nothing itself.
    constexpr uint64_t kOther = 41;
    StoragePlugin& plugin = StoragePlugin::instance();
    m_server.script({{200, "hello world", {{"ETag", kHelloMd5}}}});
    const std::string id = call("STVN_BeginDownload",
                                {text("b"), text("k"), text((m_folder / "a.txt").string()), text("script=Done")});
    EXPECT_EQ(call("STVN_WaitTransfer", {text(id), number(20)}), "done");
    EXPECT_EQ(plugin.call("STVN_TransferStatus", {text(id)}, kOther), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(kOther), (LastError{"This session has no transfer of that ID.", "-4", "TransferStatus"}));
    EXPECT_EQ(plugin.call("STVN_CancelTransfer", {text(id)}, kOther), "!!ERROR!!");
    EXPECT_EQ(plugin.call("STVN_ListTransfers", {}, kOther), "");
    EXPECT_EQ(call("STVN_ListTransfers", {}), "");  // read by the wait
    // The transfer is done but no Idle message has come yet, so its script is still owed. Ending
    // the session here must drop it, and the Idle message that follows must start nothing.
    plugin.endSession(fmx::host::kDefaultSession);
    plugin.idle();
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());
    EXPECT_EQ(call("STVN_TransferStatus", {text(id)}), "!!ERROR!!");
}

}  // namespace
}  // namespace storage_test
