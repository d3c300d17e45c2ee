// The checks a folder transfer makes before anything is sent or begun,
// through the loaded plug-in against the scripted server on 127.0.0.1.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_test {
namespace {

const std::string kFolder = "/etc";
// /proc takes no new folder even from root: a check gone missing cannot write anywhere.
const std::string kDestination = "/proc/stv-folder-download";

struct FolderCase {
    std::string label;
    std::string function;  // STVN_UploadFolder or STVN_DownloadFolder
    std::vector<Value> parameters;
    LastError expected;
};

void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.label; }

class FolderBeginChecks : public ScriptedServerTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderBeginChecks, RefuseBeforeAnythingIsSentOrBegun) {
    EXPECT_EQ(call(GetParam().function, GetParam().parameters), "!!ERROR!!");
    EXPECT_EQ(StoragePlugin::instance().lastError(), GetParam().expected);
    EXPECT_EQ(call("STVN_ListTransfers", {}), "");
    EXPECT_EQ(m_server.requests().size(), 1u);  // the sign-in's listing only
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderBeginChecks,
    testing::Values(
        FolderCase{"UploadBlankBucket", "STVN_UploadFolder", {text(""), text("p"), text(kFolder)},
                   {"Bucket ID is blank or invalid.", "-4", "UploadFolder"}},
        FolderCase{"UploadPrefixPastTheKeyLimit", "STVN_UploadFolder",
                   {text("b"), text(std::string(1024, 'p')), text(kFolder)},
                   {"The object key is longer than S3 allows (1024 bytes of UTF-8).", "-4", "UploadFolder"}},
        FolderCase{"UploadBlankFolder", "STVN_UploadFolder", {text("b"), text("p"), text("")},
                   {"No folder path specified.", "-4", "UploadFolder"}},
        FolderCase{"UploadNoSuchFolder", "STVN_UploadFolder", {text("b"), text("p"), text("/nonexistent/exports")},
                   {"No folder exists at this location.", "-4", "UploadFolder"}},
        FolderCase{"UploadAFile", "STVN_UploadFolder", {text("b"), text("p"), text("/etc/hostname")},
                   {"The path names a file, not a folder.", "-4", "UploadFolder"}},
        FolderCase{"UploadAnotherPlatformsPath", "STVN_UploadFolder",
                   {text("b"), text("p"), text("filewin:/C:/exports")},
                   {"The path is one of FileMaker on Windows (filewin:); on this server give a filelinux: or "
                    "file: path, or a plain path.",
                    "-4", "UploadFolder"}},
        FolderCase{"UploadNoFilesAtOnce", "STVN_UploadFolder", {text("b"), text("p"), text(kFolder), text("parallel=0")},
                   {"parallel takes a whole number of files from 1 to 64.", "-4", "UploadFolder"}},
        FolderCase{"UploadContainerOption", "STVN_UploadFolder",
                   {text("b"), text("p"), text(kFolder), text("filename=a.pdf")},
                   {"The option \"filename\" cannot be used with a folder upload.", "-4", "UploadFolder"}},
        FolderCase{"DownloadBlankBucket", "STVN_DownloadFolder", {text(""), text("p"), text(kDestination)},
                   {"Bucket ID is blank or invalid.", "-4", "DownloadFolder"}},
        FolderCase{"DownloadBlankFolder", "STVN_DownloadFolder", {text("b"), text("p"), text("")},
                   {"No folder path specified.", "-4", "DownloadFolder"}},
        FolderCase{"DownloadIntoAFile", "STVN_DownloadFolder", {text("b"), text("p"), text("/etc/hostname")},
                   {"The path names a file, not a folder.", "-4", "DownloadFolder"}},
        FolderCase{"DownloadUploadOption", "STVN_DownloadFolder",
                   {text("b"), text("p"), text(kDestination), text("parallel=4;meta-a=1")},
                   {"The option \"meta-a\" cannot be used with a folder download, which takes script, file, "
                    "parallel and skipexisting only.",
                    "-4", "DownloadFolder"}},
        FolderCase{"DownloadSkipExistingAsAWord", "STVN_DownloadFolder",
                   {text("b"), text("p"), text(kDestination), text("skipexisting=yes")},
                   {"skipexisting takes 1 or 0.", "-4", "DownloadFolder"}}),
    [](const auto& row) { return row.param.label; });

TEST(FolderChecks, AFolderTransferWithoutSignInIsRefused) {
    StoragePlugin& plugin = StoragePlugin::instance();
    plugin.restart();
    EXPECT_EQ(plugin.call("STVN_UploadFolder", {text("b"), text("p"), text(kFolder)}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), (LastError{"System not authenticated.", "-400", "UploadFolder"}));
    EXPECT_EQ(plugin.call("STVN_DownloadFolder", {text("b"), text("p"), text(kDestination)}), "!!ERROR!!");
    EXPECT_EQ(plugin.lastError(), (LastError{"System not authenticated.", "-400", "DownloadFolder"}));
}

}  // namespace
}  // namespace storage_test
