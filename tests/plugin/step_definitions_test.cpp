#include "plugin/step_definitions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

struct ExactCase {
    const char* name;
    int16_t id;
    std::string xml;
};

void PrintTo(const ExactCase& row, std::ostream* out) { *out << row.name; }

class ExactStep : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactStep, IsTheDefinitionToTheLetter) { EXPECT_EQ(StepDefinition(GetParam().id), GetParam().xml); }

INSTANTIATE_TEST_SUITE_P(
    Steps, ExactStep,
    ::testing::Values(
        ExactCase{"Version", 150,
                  R"(<pluginstep><parameter type="target" label="Results" showinline="true"/>)"
                  R"(<parameter type="list" showinline="true" label="Version Type" default="0" ID="0">)"
                  R"(<value ID="0">Please Select</value><value ID="1">Short</value>)"
                  R"(<value ID="2">Long</value></parameter></pluginstep>)"},
        ExactCase{"BucketProperty", 203,
                  R"(<pluginstep><parameter type="target" label="Results" showinline="true"/>)"
                  R"(<parameter type="calc" showinline="true" label="Property Name" datatype="Text" ID="0"/>)"
                  R"(<parameter type="calc" showinline="true" label="Index" datatype="Number" ID="1"/>)"
                  R"(</pluginstep>)"},
        ExactCase{"PostObject", 207,
                  R"(<pluginstep><parameter type="target" label="Results" showinline="true"/>)"
                  R"(<parameter type="calc" showinline="true" label="Folder ID" datatype="Text" ID="0"/>)"
                  R"(<parameter type="calc" showinline="true" label="Object ID" datatype="Text" ID="1"/>)"
                  R"(<parameter type="calc" showinline="true" label="File Path" datatype="Text" ID="2"/>)"
                  R"(<parameter type="bool" showinline="true" label="Delete After Post" default="false" ID="3"/>)"
                  R"(</pluginstep>)"}),
    [](const auto& row) { return std::string(row.param.name); });

// One parameter after the target: its kind, label, and data type / default.
struct Expected {
    std::string type;
    std::string label;
    std::string detail;  // calc: datatype; list: default
};

struct StepCase {
    const char* name;
    int16_t id;
    std::vector<Expected> parameters;
    friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

class OtherSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(OtherSteps, AreWellFormedWithTheirParametersInOrder) {
    const std::string xml = StepDefinition(GetParam().id);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    EXPECT_EQ(xml.find_first_of("\n\r\t"), std::string::npos);
    EXPECT_EQ(xml.find("> "), std::string::npos);
    EXPECT_EQ(xml.find(" <"), std::string::npos);
    const pugi::xml_node step = doc.child("pluginstep");
    ASSERT_TRUE(step);
    auto node = step.children("parameter").begin();
    ASSERT_NE(node, step.children("parameter").end());
    EXPECT_STREQ(node->attribute("type").value(), "target");
    EXPECT_STREQ(node->attribute("label").value(), "Results");
    int id = 0;
    for (const Expected& expected : GetParam().parameters) {
        ++node;
        ASSERT_NE(node, step.children("parameter").end()) << "missing " << expected.label;
        EXPECT_EQ(node->attribute("type").value(), expected.type);
        EXPECT_EQ(node->attribute("label").value(), expected.label);
        EXPECT_STREQ(node->attribute("showinline").value(), "true");
        EXPECT_EQ(node->attribute("ID").as_int(-1), id++);
        const char* detail = expected.type == "calc" ? "datatype" : "default";
        EXPECT_EQ(node->attribute(detail).value(), expected.detail) << expected.label;
    }
    EXPECT_EQ(++node, step.children("parameter").end());
}

const Expected kFolder{"calc", "Folder ID", "Text"};
const Expected kObject{"calc", "Object ID", "Text"};

INSTANTIATE_TEST_SUITE_P(
    Steps, OtherSteps,
    ::testing::Values(
        StepCase{"LastError", 153, {{"list", "Error Type", "0"}}},
        StepCase{"UseCredentials", 200,
                 {{"calc", "Service", "Text"}, {"calc", "Username", "Text"}, {"calc", "Password", "Text"},
                  {"calc", "Optional Parameters", "Text"}}},
        StepCase{"ListAllBuckets", 201, {}},
        StepCase{"GetBucket", 202,
                 {kFolder, {"calc", "Prefix", "Text"}, {"calc", "Delimiter", "Text"}, {"calc", "Max Keys", "Text"}}},
        StepCase{"CreateBucket", 204, {kFolder}},
        StepCase{"DeleteBucket", 205, {kFolder}},
        StepCase{"GetObject", 206, {kFolder, kObject, {"calc", "File Path", "Text"}}},
        StepCase{"CopyObject", 208,
                 {{"calc", "Source Folder ID", "Text"}, {"calc", "Source Object ID", "Text"},
                  {"calc", "Destination Folder ID", "Text"}, {"calc", "Destination Object ID", "Text"}}},
        StepCase{"DeleteObject", 209, {kFolder, kObject}},
        StepCase{"GetPresignedURL", 210, {kFolder, kObject, {"calc", "Expires In Minutes (Optional)", "Number"}}},
        StepCase{"LogSet", 211, {{"calc", "Switch", "Text"}, {"calc", "Path", "Text"}}},
        StepCase{"LogClear", 212, {}}, StepCase{"Debug", 213, {}},
        StepCase{"PutContainer", 214,
                 {kFolder, kObject, {"calc", "Container", "Container"}, {"calc", "Options", "Text"}}},
        StepCase{"GetContainer", 215, {kFolder, kObject, {"calc", "Options", "Text"}}},
        StepCase{"HeadObject", 216, {kFolder, kObject, {"calc", "Property", "Text"}}},
        StepCase{"GetPresignedLink", 217,
                 {kFolder, kObject, {"calc", "Method", "Text"},
                  {"calc", "Expires In Minutes (Optional)", "Number"}, {"calc", "Options", "Text"}}},
        StepCase{"BeginUpload", 218, {kFolder, kObject, {"calc", "File Path", "Text"}, {"calc", "Options", "Text"}}},
        StepCase{"BeginDownload", 219,
                 {kFolder, kObject, {"calc", "File Path", "Text"}, {"calc", "Options", "Text"}}},
        StepCase{"TransferStatus", 220, {{"calc", "Transfer ID", "Text"}, {"calc", "Property", "Text"}}},
        StepCase{"CancelTransfer", 221, {{"calc", "Transfer ID", "Text"}}},
        StepCase{"WaitTransfer", 222, {{"calc", "Transfer ID", "Text"}, {"calc", "Seconds", "Number"}}},
        StepCase{"ListTransfers", 223, {}},
        StepCase{"UploadFolder", 224,
                 {kFolder, {"calc", "Prefix", "Text"}, {"calc", "Folder Path", "Text"}, {"calc", "Options", "Text"}}},
        StepCase{"DownloadFolder", 225,
                 {kFolder, {"calc", "Prefix", "Text"}, {"calc", "Folder Path", "Text"}, {"calc", "Options", "Text"}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StepDefinition, ErrorTypeListHasTheValuesOfTheVersionList) {
    EXPECT_NE(StepDefinition(153).find(
                  R"(<value ID="0">Please Select</value><value ID="1">Text</value>)"
                  R"(<value ID="2">Number</value></parameter></pluginstep>)"),
              std::string::npos);
}

TEST(StepDefinition, IdsWithoutAStepAreEmpty) {
    for (int16_t id : {0, 149, 151, 152, 154, 155, 199, 226, 230, -150}) {
        EXPECT_EQ(StepDefinition(id), "") << id;
    }
}

}  // namespace
