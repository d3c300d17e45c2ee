#include "storage/transfer_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TransferSnapshot snapshot(TransferState state, int64_t done, int64_t total, double seconds) {
    TransferSnapshot taken;
    taken.state = state;
    taken.bytesDone = done;
    taken.bytesTotal = total;
    taken.secondsElapsed = seconds;
    return taken;
}

TEST(TransferStatus, ARunningTransferShowsItsProgressWithoutErrorFields) {
    EXPECT_EQ(transferStatusJson(snapshot(TransferState::kRunning, 5'242'880, 20'971'520, 2.5)),
              R"({"state":"running","bytesDone":5242880,"bytesTotal":20971520,"percent":25,)"
              R"("secondsElapsed":2.500,"bytesPerSecond":2097152})");
}

TEST(TransferStatus, AFailureAddsTheErrorRecord) {
    TransferSnapshot failed = snapshot(TransferState::kFailed, 0, 10, 0.25);
    failed.message = "The specified key \"a\" does not exist.";
    failed.code = "-400";
    failed.source = "BeginDownload";
    EXPECT_EQ(transferStatusJson(failed),
              R"({"state":"failed","bytesDone":0,"bytesTotal":10,"percent":0,"secondsElapsed":0.250,)"
              R"("bytesPerSecond":0,"message":"The specified key \"a\" does not exist.","code":"-400",)"
              R"("source":"BeginDownload"})");
    EXPECT_EQ(transferStatusText(TransferField::kSource, failed), "BeginDownload");
    failed.state = TransferState::kCancelled;
    EXPECT_EQ(transferStatusText(TransferField::kMessage, failed), "");
}

TEST(TransferStatus, AFolderAddsItsFilesAndEachFailedAndIgnoredKey) {
    TransferSnapshot folder = snapshot(TransferState::kFailed, 300, 400, 1);
    folder.message = "Not every file was transferred: 1 failed (see failed).";
    folder.code = "-400";
    folder.source = "DownloadFolder";
    FileCounts files;
    files.total = 4;
    files.done = 3;
    files.unchanged = 2;
    files.failed.push_back({"p/a/../../x", "The key holds a \".\" or \"..\" name.", "-4"});
    files.ignored.push_back({"p/empty/", "A folder marker."});
    folder.files = files;
    EXPECT_EQ(transferStatusJson(folder),
              R"({"state":"failed","bytesDone":300,"bytesTotal":400,"percent":75,"secondsElapsed":1.000,)"
              R"("bytesPerSecond":300,"filesDone":3,"filesTotal":4,"filesSkipped":2,)"
              R"("failed":[{"key":"p/a/../../x","message":"The key holds a \".\" or \"..\" name.","code":"-4"}],)"
              R"("ignored":[{"key":"p/empty/","reason":"A folder marker."}],)"
              R"("message":"Not every file was transferred: 1 failed (see failed).","code":"-400",)"
              R"("source":"DownloadFolder"})");
    EXPECT_EQ(transferStatusText(TransferField::kFailed, folder),
              R"([{"key":"p/a/../../x","message":"The key holds a \".\" or \"..\" name.","code":"-4"}])");
    EXPECT_EQ(transferStatusText(TransferField::kFilesSkipped, folder), "2");
    folder.files = FileCounts{};
    folder.state = TransferState::kRunning;
    EXPECT_EQ(transferStatusJson(folder),
              R"({"state":"running","bytesDone":300,"bytesTotal":400,"percent":75,"secondsElapsed":1.000,)"
              R"("bytesPerSecond":300,"filesDone":0,"filesTotal":0,"filesSkipped":0,"failed":[],"ignored":[]})");
    // A single object's transfer has no files to tell of.
    folder.files.reset();
    EXPECT_EQ(transferStatusText(TransferField::kFilesDone, folder), "");
    EXPECT_EQ(transferStatusText(TransferField::kIgnored, folder), "");
}

struct PercentCase {
    const char* name;
    TransferState state;
    int64_t done;
    int64_t total;
    const char* percent;
};

void PrintTo(const PercentCase& row, std::ostream* out) { *out << row.name; }

class Percents : public testing::TestWithParam<PercentCase> {};

TEST_P(Percents, AreWholeAndNeverPastTheTotal) {
    const PercentCase& row = GetParam();
    EXPECT_EQ(transferStatusText(TransferField::kPercent, snapshot(row.state, row.done, row.total, 1)), row.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Percents,
    testing::Values(PercentCase{"RoundedDown", TransferState::kRunning, 999, 1000, "99"},
                    PercentCase{"AllConfirmedBeforeTheEnd", TransferState::kRunning, 1000, 1000, "100"},
                    PercentCase{"TotalNotKnownYet", TransferState::kRunning, 0, -1, "0"},
                    PercentCase{"EmptyFileDone", TransferState::kDone, 0, 0, "100"},
                    PercentCase{"FiveTebibytesDoNotOverflow", TransferState::kRunning, 5'497'558'138'880 - 1,
                                5'497'558'138'880, "99"},
                    PercentCase{"CancelledKeepsItsShare", TransferState::kCancelled, 300, 1200, "25"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TransferStatus, AnUnknownTotalReadsAsZero) {
    EXPECT_EQ(transferStatusText(TransferField::kBytesTotal, snapshot(TransferState::kRunning, 0, -1, 0)), "0");
}

TEST(TransferStatus, PropertyNamesMatchWhateverTheirCase) {
    EXPECT_EQ(transferFieldNamed("BYTESDONE"), TransferField::kBytesDone);
    EXPECT_EQ(transferFieldNamed("secondselapsed"), TransferField::kSecondsElapsed);
    EXPECT_EQ(transferFieldNamed("State"), TransferField::kState);
    EXPECT_EQ(transferFieldNamed("FILESTOTAL"), TransferField::kFilesTotal);
    EXPECT_EQ(transferFieldNamed("failed"), TransferField::kFailed);
    EXPECT_FALSE(transferFieldNamed("progress"));
    EXPECT_FALSE(transferFieldNamed(""));
}

}  // namespace
