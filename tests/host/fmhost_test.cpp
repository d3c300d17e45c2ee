#include "container_fixtures.h"
#include "fmhost_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FmhostCase {
    const char* name;
    std::vector<std::string> arguments;  // after --plugin SAMPLE
    std::string input;
    int status;
    std::string out;
    std::string err;  // exactly, when not empty
};

void PrintTo(const FmhostCase& c, std::ostream* os) { *os << c.name; }
std::string caseName(const ::testing::TestParamInfo<FmhostCase>& param) { return param.param.name; }

FmhostRun runWithSample(const FmhostCase& c) {
    std::vector<std::string> arguments{"--plugin", SAMPLE_PLUGIN};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    return runProgram(FMHOST, arguments, c.input);
}

class Fmhost : public ::testing::TestWithParam<FmhostCase> {};

TEST_P(Fmhost, PrintsAndExitsExactly) {
    const FmhostCase& c = GetParam();
    FmhostRun run = runWithSample(c);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (!c.err.empty() || c.status == 0) {
        EXPECT_EQ(run.err, c.err);
    }
}

// The sample's Sample_Echo answers "COUNT:P0|P1|..." with each parameter as text.
INSTANTIATE_TEST_SUITE_P(
    Eval, Fmhost,
    ::testing::Values(
        FmhostCase{"CallWithTextsAndNumbers", {"eval", "Sample_Echo(\"a\"; 2.50; -3; .5)"}, "", 0,
                   "4:a|2.5|-3|0.5\n", ""},
        FmhostCase{"BareNameAnyCase", {"eval", "sample_ECHO", "Sample_Echo ( )"}, "", 0,
                   "0:\n0:\n", ""},
        FmhostCase{"EscapesInText", {"eval", "\"x\\\"y\\\\z\\\xC2\xB6\""}, "", 0,
                   "x\"y\\z\xC2\xB6\n", ""},
        FmhostCase{"PilcrowInAndOutOfText", {"eval", "\"a\xC2\xB6" "b\" & \xC2\xB6 & 1"}, "", 0,
                   "a\nb\n1\n", ""},
        FmhostCase{"NestingAndConcatenation",
                   {"eval", "(\"a\" & 1) & Sample_Echo((\"b\" & 2); Sample_Echo)"}, "", 0,
                   "a12:b2|0:\n", ""},
        FmhostCase{"UnsetVariableIsEmpty", {"eval", "$nothing & \"x\""}, "", 0, "x\n", ""},
        FmhostCase{"JsonEscaping",
                   {"--json", "eval", "\"q\\\"b\\\\n\xC2\xB6r\rt\tc\x01\x1F" "e\xC3\xA9\"", "\"\""},
                   "", 0, "\"q\\\"b\\\\n\\nr\\rt\\tc\\u0001\\u001Fe\xC3\xA9\"\n\"\"\n", ""}),
    caseName);

const char* const kScript =
    "# a comment, then a blank line\n"
    "\n"
    "Set Variable [ $x ; Value: \"hi\" & 1 ]\n"
    "Sample_Echo [ Results: $r ; Mode: \"short\" ; Flag: 0 ; Label: $x ; Index: \"2.50\" ]\n"
    "$r & \"!\"\n"
    "Sample_Echo [ ]\n"
    "Sample_Echo [ Label: \"2.50\" ; Flag: \"on\" ; Mode: \"Please Select\" ]\n"
    "sample_echo[index:\"x\"]\n";

INSTANTIATE_TEST_SUITE_P(
    Run, Fmhost,
    ::testing::Values(
        // List by the chosen value's ID, bool as 1/0, calcs as given (Number as
        // a number), defaults where not named, the result kept in $r.
        FmhostCase{"StatementsAndStepCalls", {"run", "-"}, kScript, 0,
                   "4:1|0|hi1|2.5\n4:1|0|hi1|2.5!\n4:2|1||\n4:0|1|2.50|\n4:2|1||0\n", ""},
        FmhostCase{"JsonRun", {"--json", "run", "-"}, "Sample_Echo(\"a\xC2\xB6\")\n", 0,
                   "\"1:a\\n\"\n", ""},
        FmhostCase{"Repl", {"repl"}, "Sample_Echo(1)\nNope\n$a\nSet Variable[$a;Value:2]\n$a\n", 2,
                   "1:1\n\n2\n", "2:1: unknown function Nope\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Errors, Fmhost,
    ::testing::Values(
        FmhostCase{"SyntaxErrorColumn", {"eval", "Sample_Echo(\"a\" ; )"}, "", 2, "",
                   "1:19: expected a value, found \")\"\n"},
        FmhostCase{"ColumnsCountCharacters", {"run", "-"}, "Sample_Echo\n\n\"\xC2\xB6\" & & 1\n",
                   2, "", "3:7: expected a value, found \"&\"\n"},
        FmhostCase{"UnterminatedText", {"eval", "1", "\"abc"}, "", 2, "",
                   "2:1: unterminated text\n"},
        FmhostCase{"UnknownEscape", {"eval", "\"a\\n\""}, "", 2, "",
                   "1:3: unknown escape in a text (use \\\" or \\\\)\n"},
        FmhostCase{"TrailingToken", {"eval", "1 2"}, "", 2, "",
                   "1:3: expected \"&\" or the end of the line, found the number 2\n"},
        FmhostCase{"UnknownFunctionRunsNothing", {"eval", "Sample_Echo", "Sample_Echo(Nope)"}, "",
                   2, "", "2:13: unknown function Nope\n"},
        FmhostCase{"UnknownStep", {"run", "-"}, "Sample_Echo(1)\n  Nope [ ]\n", 2, "",
                   "2:3: unknown script step Nope\n"},
        FmhostCase{"UnknownStepParameter", {"run", "-"}, "Sample_Echo [ \xC3\x9C" "ber (x): 1 ]\n", 2,
                   "", "1:15: the step Sample_Echo has no parameter \"\xC3\x9C" "ber (x)\"\n"},
        FmhostCase{"TargetNeedsVariable", {"run", "-"}, "Sample_Echo [ Results: 1 ]\n", 2, "",
                   "1:24: \"Results\" takes a $variable\n"},
        FmhostCase{"ListValueNotInList", {"run", "-"},
                   "Sample_Echo(1)\nSample_Echo [ Mode: \"Medium\" ]\n", 2, "1:1\n",
                   "2:21: \"Medium\" is not a value of \"Mode\" (\"Please Select\", \"Short\", "
                   "\"Long\")\n"},
        FmhostCase{"SetVariableNeedsValueLabel", {"run", "-"}, "Set Variable [ $a ; Val: 1 ]\n",
                   2, "", "1:21: expected \"Value:\"\n"},
        FmhostCase{"MissingScriptFile", {"run", "/nonexistent/script"}, "", 2, "",
                   "fmhost: cannot read /nonexistent/script\n"},
        FmhostCase{"NoCommand", {}, "", 2, "", ""},
        FmhostCase{"UnknownCommand", {"list"}, "", 2, "", ""},
        FmhostCase{"EvalWithoutExpression", {"eval"}, "", 2, "", ""},
        FmhostCase{"BadExtensionVersion", {"--ext-version", "6x2", "functions"}, "", 2, "", ""},
        FmhostCase{"PluginExceptionStopsTheRun", {"run", "-"},
                   "Sample_Echo(1)\n  Sample_Echo(\"raise\")\nSample_Echo(2)\n", 1, "1:1\n",
                   "2:3: the plug-in raised an exception: std::bad_alloc\n"},
        FmhostCase{"RefusedInit", {"--ext-version", "49", "eval", "1"}, "", 3, "",
                   "fmhost: the plug-in refused init at extension version 49 (answer -1)\n"}),
    caseName);

// Each level of nesting costs stack while parsing, evaluating and freeing,
// so a deep line is refused as a syntax error instead of crashing the runner.
TEST(FmhostSyntax, DeepNestingIsRefusedNotACrash) {
    std::string calls;
    for (int i = 0; i < 40000; ++i) calls += "Sample_Echo(";
    for (const std::string& line : {std::string(40000, '(') + "1", calls + "1"}) {
        FmhostRun run = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "run", "-"}, line + "\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("nests too deeply"), std::string::npos) << run.err.substr(0, 200);
    }
    std::string nested(255, '(');  // the whole line is the first level
    FmhostRun deepest = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "eval", nested + "7" + std::string(255, ')')});
    EXPECT_EQ(deepest.status, 0) << deepest.err;
    EXPECT_EQ(deepest.out, "7\n");
}

TEST(FmhostListing, FunctionsAndStepsAreTabSeparated) {
    FmhostRun functions = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "functions"});
    EXPECT_EQ(functions.status, 0);
    EXPECT_EQ(functions.out,
              "1\tSample_Echo\t0\t-1\tSample_Echo( values... )\tAnswers its parameters.\n"
              "2\tSample_Copy\t1\t1\tSample_Copy( container )\tAnswers a copy of the container.\n"
              "3\tSample_QueueScript\t3\t4\tSample_QueueScript( script ; file ; parameter { ; when } )\t"
              "Starts a script at the next Idle.\n");
    FmhostRun steps = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "steps"});
    EXPECT_EQ(steps.status, 0);
    EXPECT_EQ(steps.out.rfind("1\tSample_Echo\t<pluginstep><parameter type=\"target\"", 0), 0u)
        << steps.out;
    EXPECT_EQ(steps.out.back(), '\n');
}

TEST(FmhostLoading, MissingPluginExitsWithThree) {
    FmhostRun run = runProgram(FMHOST, {"--plugin", "/nonexistent/Nothing.fmx", "eval", "1"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("fmhost: cannot load the plug-in /nonexistent/Nothing.fmx: ", 0), 0u)
        << run.err;
}

TEST(FmhostLoading, ModuleWithoutRecordExitsWithThree) {
    FmhostRun run = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN_WITHOUT_RECORD, "functions"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("does not export gFMX_ExternCallPtr"), std::string::npos) << run.err;
}

// Without --plugin, fmhost loads Stratovane.fmx from its own folder, whatever
// the working directory.
TEST(FmhostLoading, DefaultPluginSitsBesideTheRunner) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("fmhost-default-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(FMHOST, folder / "fmhost");
    fs::copy_file(FMX_LIBRARY, folder / "libFMWrapper.so");
    FmhostRun missing = runProgram((folder / "fmhost").string(), {"eval", "1"});
    fs::copy_file(SAMPLE_PLUGIN, folder / "Stratovane.fmx");
    FmhostRun found = runProgram((folder / "fmhost").string(), {"eval", "Sample_Echo(7)"});
    fs::remove_all(folder);
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find((folder / "Stratovane.fmx").string()), std::string::npos)
        << missing.err;
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "1:7\n");
}

// Containers in fmhost: Insert File, Export Field Contents, printing, and
// plug-in functions that take and answer them.
class FmhostContainers : public ::testing::Test {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("fmhost-containers-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        write("chart.png", fixtures::kPng3x2);
        write("a.pdf", "%PDF-1.4");
        write("\xC3\x9C \"q\".pdf", "%PDF-1.7");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    std::string at(const std::string& name) const { return (folder / name).string(); }
    // FOLDER stands for the test's folder.
    std::string withFolder(std::string text) const {
        for (std::size_t found; (found = text.find("FOLDER")) != std::string::npos;)
            text.replace(found, 6, folder.string());
        return text;
    }
    FmhostRun run(const std::string& script, std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{"--plugin", SAMPLE_PLUGIN};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"run", "-"});
        return runProgram(FMHOST, arguments, withFolder(script));
    }
};

// 2.5 MiB: more than two of the pieces fmhost reads and writes files in.
TEST_F(FmhostContainers, InsertFileAndExportFieldContentsRoundTripByteForByte) {
    const std::string bytes = fixtures::randomBytes(2 * 1024 * 1024 + 512 * 1024 + 3);
    write("data.bin", bytes);
    FmhostRun result = run(
        "Insert File [ $c ; \"FOLDER/data.bin\" ]\n"
        "Export Field Contents [ $c ; \"FOLDER/out.bin\" ]\n"
        "insert file [ Compressed ; $z ; \"filelinux:FOLDER/data.bin\" ]\n"
        "Export Field Contents [ $z ; \"file:\" & \"FOLDER/\" & \"outz.bin\" ]\n"
        "$c\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "container \"data.bin\": \"FNAM\" 16, \"FILE\" 2621443\n");
    EXPECT_EQ(read("out.bin"), bytes);
    EXPECT_EQ(read("outz.bin"), bytes);
}

struct PrintCase {
    const char* name;
    std::string insert;  // what follows "Insert File [ "
    std::string plain;
    std::string json;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class FmhostContainerPrint : public FmhostContainers, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(FmhostContainerPrint, PlainAndJson) {
    std::string script = "Insert File [ " + GetParam().insert + " ]\n$c\n";
    FmhostRun plain = run(script);
    EXPECT_EQ(plain.status, 0) << plain.err;
    FmhostRun json = run(script, {"--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(plain.out, GetParam().plain + "\n");
    EXPECT_EQ(json.out, GetParam().json + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FmhostContainerPrint,
    ::testing::Values(
        PrintCase{"ImageWithPixelSize", "$c ; \"FOLDER/chart.png\"",
                  "container \"chart.png\": \"FNAM\" 18, \"PNGf\" 73, \"SIZE\" 4; 3 x 2",
                  "{\"container\":\"chart.png\",\"streams\":{\"FNAM\":18,\"PNGf\":73,\"SIZE\":4},"
                  "\"width\":3,\"height\":2}"},
        PrintCase{"Pdf", "$c ; \"FOLDER/a.pdf\"", "container \"a.pdf\": \"FNAM\" 10, \"PDF \" 8",
                  "{\"container\":\"a.pdf\",\"streams\":{\"FNAM\":10,\"PDF \":8}}"},
        PrintCase{"NameWithQuotesAndNonAscii", "$c ; \"FOLDER/\xC3\x9C \\\"q\\\".pdf\"",
                  "container \"\xC3\x9C \\\"q\\\".pdf\": \"FNAM\" 18, \"PDF \" 8",
                  "{\"container\":\"\xC3\x9C \\\"q\\\".pdf\",\"streams\":{\"FNAM\":18,\"PDF \":8}}"}),
    [](const ::testing::TestParamInfo<PrintCase>& param) { return std::string(param.param.name); });

TEST_F(FmhostContainers, ByReferenceHoldsOnlyThePathAndExportsNothing) {
    FmhostRun result = run("Insert File [ Reference ; $c ; \"FOLDER/a.pdf\" ]\n$c\n"
                           "Export Field Contents [ $c ; \"FOLDER/out.pdf\" ]\n");
    std::string reference = "file:" + at("a.pdf");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "container \"" + reference + "\": \"FNAM\" " +
                              std::to_string(2 * reference.size()) + "\n");
    EXPECT_EQ(result.err, "3:30: the container holds no file (no FILE, ZLIB or image stream)\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.pdf"));
}

TEST_F(FmhostContainers, PluginFunctionsAndStepsTakeAndAnswerContainers) {
    write("data.bin", fixtures::randomBytes(4321));
    FmhostRun result = run(
        "Insert File [ $c ; \"FOLDER/chart.png\" ]\n"
        "Sample_Echo ( $c ; $c & \"!\" )\n"
        "Set Variable [ $d ; Value: Sample_Copy ( $c ) ]\n"
        "$d\n"
        "Sample_Copy [ Results: $e ; Container: $d ]\n"
        "Export Field Contents [ $e ; \"FOLDER/copy.png\" ]\n"
        "Insert File [ $f ; \"FOLDER/data.bin\" ]\n"
        "Export Field Contents [ $f ; \"FOLDER/copy.bin\" ]\n"
        "Sample_Copy ( \"a text\" )\n");
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string line = "container \"chart.png\": \"FNAM\" 18, \"PNGf\" 73, \"SIZE\" 4; 3 x 2\n";
    EXPECT_EQ(result.out, "2:chart.png|chart.png!\n" + line + line + "container \"\" (no streams)\n");
    EXPECT_EQ(read("copy.png"), fixtures::kPng3x2);
    EXPECT_EQ(read("copy.bin"), read("data.bin"));
}

struct FileStepErrorCase {
    const char* name;
    std::string script;
    std::string out;
    std::string err;
};

void PrintTo(const FileStepErrorCase& c, std::ostream* os) { *os << c.name; }

class FmhostFileStepError : public FmhostContainers,
                            public ::testing::WithParamInterface<FileStepErrorCase> {};

TEST_P(FmhostFileStepError, StopsTheRunWithStatusTwo) {
    write("kept.txt", "precious");
    FmhostRun result = run(GetParam().script);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, withFolder(GetParam().err));
    EXPECT_EQ(read("kept.txt"), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FmhostFileStepError,
    ::testing::Values(
        // Every line is checked before any runs: a syntax error runs nothing.
        FileStepErrorCase{"UnknownStorageWord", "Sample_Echo(1)\nInsert File [ Sideways ; $c ; \"x\" ]\n", "",
                          "2:15: expected \"Reference\", \"Compressed\" or a $variable\n"},
        FileStepErrorCase{"TargetMustBeAVariable", "Export Field Contents [ \"x\" ; \"y\" ]\n", "",
                          "1:25: expected a $variable, found a text\n"},
        FileStepErrorCase{"UnknownFunctionInThePath", "Insert File [ $c ; Nope ( 1 ) ]\n", "",
                          "1:20: unknown function Nope\n"},
        FileStepErrorCase{"MissingFile", "Sample_Echo(1)\nInsert File [ $c ; \"FOLDER/missing.txt\" ]\nSample_Echo(2)\n",
                          "1:1\n", "2:20: cannot read FOLDER/missing.txt: No such file or directory\n"},
        FileStepErrorCase{"FolderIsNoFile", "Insert File [ $c ; \"FOLDER\" ]\n", "", "1:20: FOLDER is not a file\n"},
        FileStepErrorCase{"PathOfAnotherSystem", "Insert File [ $c ; \"filewin:/C:/x.txt\" ]\n", "",
                          "1:20: \"filewin:/C:/x.txt\" is no path on this system (error 3)\n"},
        FileStepErrorCase{"ExportOfAText", "Set Variable [ $t ; Value: \"a.txt\" ]\n"
                          "Export Field Contents [ $t ; \"FOLDER/kept.txt\" ]\n", "",
                          "2:1: $t holds no container\n"},
        FileStepErrorCase{"ExportIntoAMissingFolder", "Insert File [ $c ; \"FOLDER/a.pdf\" ]\n"
                          "Export Field Contents [ $c ; \"FOLDER/no/kept.txt\" ]\n", "",
                          "2:30: cannot write FOLDER/no/kept.txt: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<FileStepErrorCase>& param) { return std::string(param.param.name); });

// --documents-folder is where "file:" paths without a leading "/" lead, and
// what Get(DocumentsPath) answers; --temporary-folder holds the sessions' folders.
TEST_F(FmhostContainers, FolderOptionsSetTheHostsFolders) {
    std::filesystem::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "rel.txt") << "relative";
    FmhostRun result = run("Insert File [ $c ; \"file:rel.txt\" ]\nExport Field Contents [ $c ; \"filelinux:copy.txt\" ]\n",
                           {"--documents-folder", at("docs"), "--temporary-folder", at("temp")});
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream copy(folder / "docs" / "copy.txt");
    std::string text;
    std::getline(copy, text);
    EXPECT_EQ(text, "relative");
    FmhostRun bad = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "--documents-folder"});
    EXPECT_EQ(bad.status, 2);
}

// Idle and script starts: the sample queues a script, to be started at the
// next Idle message. fmhost sends Idle at least once after each statement,
// so a start always prints before the next statement's result; while a
// statement runs, a tick may print it before the statement's own result.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first two lines in either order, then the rest as they are.
void expectStartThenRest(const FmhostRun& run, const std::string& result, const std::string& start,
                         const std::vector<std::string>& rest) {
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2 + rest.size()) << run.out;
    if (lines[0] == start) std::swap(lines[0], lines[1]);
    EXPECT_EQ(lines[0], result) << run.out;
    EXPECT_EQ(lines[1], start) << run.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), rest) << run.out;
}

TEST(FmhostIdle, AScriptStartAtIdlePrintsOnceBeforeTheNextStatement) {
    const std::string script = "Sample_QueueScript ( \"Upload \\\"Done\\\"\" ; \"Invoices\" ; 17 )\nSample_Echo ( 1 )\n";
    expectStartThenRest(runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "run", "-"}, script), "queued",
                        "script \"Upload \\\"Done\\\"\" in \"Invoices\" (control 2) with \"17\" at Idle", {"1:1"});
    expectStartThenRest(runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "--json", "run", "-"}, script), "\"queued\"",
                        R"({"script":"Upload \"Done\"","file":"Invoices","control":2,"parameter":"17","message":"Idle"})",
                        {"\"1:1\""});
}

TEST(FmhostIdle, AStartWithoutParameterAndOneRefusedOffTheHostsThread) {
    expectStartThenRest(
        runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "eval", "Sample_QueueScript ( \"A\" ; \"\" ; \"\" )"}),
        "queued", "script \"A\" in \"\" (control 2) with nothing at Idle", {});
    expectStartThenRest(
        runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "--json", "eval",
                            "Sample_QueueScript ( \"B\" ; \"F\" ; 1 ; \"now\" )"}),
        "\"queued\"", R"({"script":"B","file":"F","control":2,"parameter":"1","message":null})", {});
    FmhostRun refused = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "eval", "Sample_QueueScript ( \"B\" ; \"\" ; 1 ; \"now\" )"});
    EXPECT_NE(refused.out.find("script \"B\" in \"\" (control 2) with \"1\" refused: not on the host's thread\n"),
              std::string::npos)
        << refused.out;
}

TEST(FmhostIdle, TheSessionsScriptStartsPrintAfterTheirOutput) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("fmhost-idle-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "one.fmh") << "Sample_QueueScript ( \"One\" ; \"\" ; 1 )\n";
    std::ofstream(folder / "two.fmh") << "Sample_Echo ( 2 )\n";
    FmhostRun run = runProgram(FMHOST, {"--plugin", SAMPLE_PLUGIN, "run", "--sessions", (folder / "one.fmh").string(),
                                        (folder / "two.fmh").string()});
    fs::remove_all(folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "== session 1: " + (folder / "one.fmh").string() + "\nqueued\n== session 2: " +
                           (folder / "two.fmh").string() + "\n1:2\n== script starts\n"
                           "script \"One\" in \"\" (control 2) with \"1\" at Idle\n");
}

}  // namespace
