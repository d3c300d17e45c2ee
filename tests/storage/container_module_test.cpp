// Container functions against the scripted server: what reaches the wire
// for an upload (the file, its type, its key), the container a download
// answers, and the refusals, which send nothing.
#include "scripted_server_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace storage_test {
namespace {

using fmx::host::CallOutcome;
using fmx::host::Container;
using s3_client_test::ScriptedAnswer;

class ContainerFunctions : public ScriptedServerTest {
protected:
    CallOutcome getContainer(const std::vector<Value>& parameters) {
        return StoragePlugin::instance().outcome("STVN_GetContainer", parameters);
    }
};

TEST_F(ContainerFunctions, PutSendsTheFileWithItsTypeUnderTheKey) {
    m_server.script({{200, "", {{"ETag", "\"e\""}}}});
    const Container pdf = Container::ofFile("Q3 report.pdf", "%PDF-1.4 pages");
    ASSERT_EQ(call("STVN_PutContainer", {text("docs"), text("2024/"), pdf}), "0")
        << StoragePlugin::instance().lastError();
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/docs/2024/Q3%20report.pdf");
    EXPECT_EQ(requests[1].header("content-type"), "application/pdf");
    EXPECT_EQ(requests[1].body, "%PDF-1.4 pages");
}

TEST_F(ContainerFunctions, PutInflatesACompressedContainerAndTakesTheOptions) {
    m_server.script({{200, "", {{"ETag", "\"e\""}}}});
    const std::string text500(500, 'z');
    const Container zipped = Container::compressedFile("notes.txt", text500);
    ASSERT_TRUE(zipped.stream("ZLIB"));
    ASSERT_EQ(call("STVN_PutContainer",
                   {text("docs"), text("n.txt"), zipped, text("contenttype=text/markdown;meta-by=ann")}),
              "0")
        << StoragePlugin::instance().lastError();
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, text500);
    EXPECT_EQ(requests[1].header("content-type"), "text/markdown");
    EXPECT_EQ(requests[1].header("x-amz-meta-by"), "ann");
}

TEST_F(ContainerFunctions, GetAnswersAContainerNamedAfterTheKey) {
    const std::string body = "hello world";
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"ETag", "\"abc-2\""}, {"Content-Type", "text/plain"}};
    m_server.script({{200, "", {{"ETag", "\"abc-2\""}, {"Content-Length", "11"}}}, {200, body, headers}});
    const CallOutcome answer = getContainer({text("docs"), text("notes/today.txt")});
    EXPECT_EQ(answer.returned, 0);
    ASSERT_TRUE(answer.container) << answer.text;
    EXPECT_EQ(answer.container->fileName(), "today.txt");
    EXPECT_EQ(answer.container->stream("FILE"), body);
    EXPECT_EQ(m_server.requests()[1].method, "HEAD");
}

TEST_F(ContainerFunctions, GetTakesTheFileNameOfTheOptions) {
    m_server.script({{200, "", {{"ETag", "\"abc-2\""}}}, {200, "x", {{"ETag", "\"abc-2\""}}}});
    const CallOutcome answer = getContainer({text("docs"), text("k"), text("filename=Invoice 7.pdf")});
    ASSERT_TRUE(answer.container) << answer.text;
    EXPECT_EQ(answer.container->fileName(), "Invoice 7.pdf");
    EXPECT_TRUE(answer.container->stream("PDF "));
}

// No container can hold 4 GiB: refused after the HEAD, before any GET.
TEST_F(ContainerFunctions, GetRefusesAnObjectOf4GiBBeforeAnyTransfer) {
    m_server.script({{200, "", {{"Content-Length", "4294967296"}, {"ETag", "\"abc-2\""}}}});
    const CallOutcome answer = getContainer({text("docs"), text("huge.iso")});
    EXPECT_EQ(answer.text, "!!ERROR!!");
    EXPECT_FALSE(answer.container);
    EXPECT_EQ(StoragePlugin::instance().lastError(),
              (LastError{"The object is 4 GiB or larger; a container cannot hold it.", "-4",
                         "GetContainer"}));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "HEAD");
}

class BuildingTheContainer : public ContainerFunctions, public testing::WithParamInterface<const char*> {
protected:
    void TearDown() override { fmx::host::clearFailures(); }
};

// The host failing while it builds the answer: "!!ERROR!!" naming its call,
// nothing half built left as the result.
TEST_P(BuildingTheContainer, AHostFailureIsTheAnswerWithItsCause) {
    m_server.script({{200, "", {{"ETag", "\"abc-2\""}}}, {200, "bytes", {{"ETag", "\"abc-2\""}}}});
    fmx::host::failCall(GetParam(), fmx::kFailure);
    const CallOutcome answer = getContainer({text("docs"), text("a.txt")});
    EXPECT_EQ(answer.returned, 0);
    EXPECT_EQ(answer.text, "!!ERROR!!");
    EXPECT_FALSE(answer.container);
    EXPECT_EQ(StoragePlugin::instance().lastError(),
              (LastError{"The host could not complete " + std::string(GetParam()) + " (code 2).", "-1",
                         "STVN_GetContainer"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, BuildingTheContainer,
                         testing::Values("FM_BinaryData_Constructor4", "FM_BinaryData_AddAppend",
                                         "FM_BinaryData_AddFinish", "FM_Data_SetBinaryData"),
                         [](const auto& row) { return std::string(row.param).substr(3); });

struct Refusal {
    const char* name;
    const char* function;
    std::vector<Value> parameters;
    std::string message;  // empty: any message
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ContainerRefusal : public ContainerFunctions, public testing::WithParamInterface<Refusal> {};

TEST_P(ContainerRefusal, NamesTheCauseAndSendsNothing) {
    const Refusal& refusal = GetParam();
    EXPECT_EQ(call(refusal.function, refusal.parameters), "!!ERROR!!");
    const LastError error = StoragePlugin::instance().lastError();
    EXPECT_EQ(error.code, "-4");
    EXPECT_EQ(error.source, std::string(refusal.function).substr(5));
    if (!refusal.message.empty()) {
        EXPECT_EQ(error.message, refusal.message);
    }
    EXPECT_EQ(m_server.requests().size(), 1u);  // the sign-in's only
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerRefusal,
    testing::Values(
        Refusal{"TextInsteadOfAContainer", "STVN_PutContainer", {text("b"), text("k"), text("a.pdf")},
                "The container parameter holds no container (give a container field)."},
        Refusal{"EmptyContainer", "STVN_PutContainer", {text("b"), text("k"), Container()},
                "The container is empty."},
        Refusal{"ByReference", "STVN_PutContainer",
                {text("b"), text("k"), Container::byReference("/srv/files/a.pdf")},
                "The container stores a reference to a file, not the file itself: insert the "
                "file into the field to upload it."},
        Refusal{"ZeroBytes", "STVN_PutContainer", {text("b"), text("k"), Container::ofFile("e.txt", "")},
                "The container's file is empty (0 bytes): there is nothing to store."},
        Refusal{"OptionOfTheDownload", "STVN_PutContainer",
                {text("b"), text("k"), Container::ofFile("a.txt", "x"), text("filename=b.txt")},
                "The option \"filename\" cannot be used with a container upload."},
        Refusal{"UnknownOption", "STVN_PutContainer",
                {text("b"), text("k"), Container::ofFile("a.txt", "x"), text("colour=red")}, ""},
        Refusal{"KeyPastTheLimitWithTheName", "STVN_PutContainer",
                {text("b"), text(std::string(1020, 'k') + "/"), Container::ofFile("name.txt", "x")}, ""},
        Refusal{"OptionOfTheUpload", "STVN_GetContainer", {text("b"), text("k"), text("acl=private")},
                "The option \"acl\" cannot be used with a container download, which takes filename only."}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace storage_test
