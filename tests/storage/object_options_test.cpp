/*
 * Pins how one text of semicolon-separated key=value items turns into an ObjectOptions, down to
 * the exact wording of its errors. Literals go through parseObjectOptions, and the outcome is read
 * from the filled fields and `keys`, or from `error` when the text is refused. Two tables carry
 * the accepted value forms and the refusals, so a new parsing rule mostly needs a new row. Parsed
 * results then feed uploadHeadersFor, which settles the content type from a file name, and
 * firstKeyNotIn, which holds the keys against a caller's list. The tests share no state and can
 * run in any order.
 */
#include "storage/object_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Metadata = std::vector<std::pair<std::string, std::string>>;

TEST(ObjectOptions, EveryKeyIsReadWhateverItsCaseAndTheBlanksAroundIt) {
    // The adjacent literals join into one text, so each ends in its own semicolon; without it two
    // items would fuse. After C++ unescaping, the disposition reaches the parser in outer quotes
    // with a backslash before each inner quote, and comes out without either. The last semicolon
    // of the text opens no further item.
    const ObjectOptions parsed = parseObjectOptions(
        "ContentType=application/pdf; DISPOSITION = \"attachment; filename=\\\"a b.pdf\\\"\" ;"
        "cacheControl=max-age=3600;meta-Author=Ann O'Neil;meta-case-id=A-17;storageclass=standard_ia;"
        "SSE=AWS:KMS;kmskeyid=arn:aws:kms:eu-west-1:1:key/k;acl=Public-Read;filename=Über Plan.pdf;");
    // A refused text ends the test here and prints its reason, instead of a run of mismatched
    // fields below.
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    const s3::UploadHeaders& headers = parsed.headers;
    EXPECT_EQ(headers.contentType, "application/pdf");
    EXPECT_EQ(headers.contentDisposition, "attachment; filename=\"a b.pdf\"");
    EXPECT_EQ(headers.cacheControl, "max-age=3600");  // a value is all after the first "="
    // The meta- prefix is dropped and the name is lowercased, while the value keeps its letters;
    // the pairs stay in the order given.
    EXPECT_EQ(headers.metadata, (Metadata{{"author", "Ann O'Neil"}, {"case-id", "A-17"}}));
    // Values from a fixed vocabulary match in any case and are stored in the spelling S3 uses:
    // standard_ia becomes STANDARD_IA, AWS:KMS becomes aws:kms, Public-Read becomes public-read.
    EXPECT_EQ(headers.storageClass, "STANDARD_IA");
    EXPECT_EQ(headers.serverSideEncryption, "aws:kms");
    EXPECT_EQ(headers.kmsKeyId, "arn:aws:kms:eu-west-1:1:key/k");
    EXPECT_EQ(headers.acl, "public-read");
    // The file name is kept beside the headers, not in them, so its Ü passes; the same letter in a
    // disposition is refused in the table further down.
    EXPECT_EQ(parsed.fileName, "Über Plan.pdf");
    // Keys are recorded lowercased, in the order given and with meta- still on them. firstKeyNotIn
    // depends on this form when it compares them with a list.
    EXPECT_EQ(parsed.keys, (std::vector<std::string>{"contenttype", "disposition", "cachecontrol", "meta-author",
                                                     "meta-case-id", "storageclass", "sse", "kmskeyid", "acl",
                                                     "filename"}));
}

TEST(ObjectOptions, AScriptAndItsFileAreNamesOfTheHostInAnyLetters) {
    // The quotes keep the semicolon inside the script name; unquoted, " notify" would be read as
    // an item of its own.
    const ObjectOptions parsed = parseObjectOptions("Script=\"Upload done; notify\";FILE=Rechnungen Ü");
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.script, "Upload done; notify");
    EXPECT_EQ(parsed.scriptFile, "Rechnungen Ü");
    EXPECT_EQ(parsed.keys, (std::vector<std::string>{"script", "file"}));
    // No header of the upload comes from them.
    EXPECT_EQ(uploadHeadersFor(parsed, "a.pdf").contentType, "application/pdf");
    EXPECT_TRUE(uploadHeadersFor(parsed, "a.pdf").metadata.empty());
}

TEST(ObjectOptions, NoTextIsNoOptions) {
    // A default OptionalText, an empty one and one of nothing but blanks and semicolons all give
    // valid options. Empty items are skipped, yet they still count towards the item number in an
    // error, as the NoEquals row shows.
    for (const OptionalText& text : {OptionalText{}, OptionalText{""}, OptionalText{" ; ;"}}) {
        const ObjectOptions parsed = parseObjectOptions(text);
        EXPECT_TRUE(parsed.valid()) << parsed.error;
        EXPECT_TRUE(parsed.keys.empty());
        EXPECT_EQ(uploadHeadersFor(parsed, "a.png").contentType, "image/png");
    }
}

// `name` becomes the suffix of the generated test, so it must be unique in its table and made of
// letters, digits or underscores.
struct ValueCase {
    const char* name;
    const char* text;
    const char* contentType;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const ValueCase& row, std::ostream* out) { *out << row.name; }

class ValueForms : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueForms, GiveTheValue) {
    // contenttype can carry all the rows because it takes free text: even x or a=b=c is accepted
    // as a type.
    const ObjectOptions parsed = parseObjectOptions(GetParam().text);
    ASSERT_TRUE(parsed.valid()) << parsed.error;
    EXPECT_EQ(parsed.headers.contentType, GetParam().contentType);
}

// Quotes have meaning only where they open the value, so a"b passes as it stands. Inside them a
// backslash escapes just a quote or another backslash: the nine characters "a\"b\\c" give the five
// a"b\c, while a backslash before n is kept along with the n. Blanks are trimmed outside the
// quotes and kept between words.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueForms,
    testing::Values(ValueCase{"Plain", "contenttype=text/plain", "text/plain"},
                    ValueCase{"BlanksAroundDropped", "  contenttype =  text/plain  ", "text/plain"},
                    ValueCase{"InnerBlanksKept", "contenttype= a  b ", "a  b"},
                    ValueCase{"QuotedHoldsSemicolon", "contenttype=\"text/plain; charset=utf-8\"",
                              "text/plain; charset=utf-8"},
                    ValueCase{"QuotedWithBlanksOutside", "contenttype= \"a;b\" ;acl=private", "a;b"},
                    ValueCase{"EscapedQuoteAndBackslash", "contenttype=\"a\\\"b\\\\c\"", "a\"b\\c"},
                    ValueCase{"OtherBackslashKept", "contenttype=\"a\\nb\"", "a\\nb"},
                    ValueCase{"QuoteInsideAPlainValue", "contenttype=a\"b", "a\"b"},
                    ValueCase{"EqualsInValue", "contenttype=a=b=c", "a=b=c"},
                    ValueCase{"TrailingSemicolons", "contenttype=x;;;", "x"}),
    [](const auto& row) { return std::string(row.param.name); });

// `text` is a std::string because one row holds a NUL byte, at which a C string would end. That
// row passes its length, 24: 12 for "sse=aws:kms;", 9 for "kmskeyid=" and 3 for a, NUL and b.
struct RefusalCase {
    const char* name;
    std::string text;
    std::string error;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

// Long keys are cut at 40 bytes for the message, but never inside a character: 39 k's and a
// two-byte é make 41 bytes, and a cut at 40 would split the é, so just the 39 k's are shown.
class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheItemAndWhy) {
    // The whole message is compared, so rewording an error in the parser means changing its row
    // here too.
    EXPECT_EQ(parseObjectOptions(GetParam().text).error, GetParam().error);
}

// Item numbers start at 1 and count empty items: in "acl=private;;public" the item without "=" is
// number 3. Keys are compared after lowercasing, which makes acl and ACL a repeat even when their
// values agree. A key error shows the lowercase key, whereas an unknown value is quoted as
// written. Some rows test pairs of options: kmskeyid needs sse=aws:kms and file needs script.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        RefusalCase{"UnknownKey", "contenttype=a;colour=red", "Unknown option \"colour\"."},
        RefusalCase{"KeyWithBlankInside", "content type=a", "Unknown option \"content type\"."},
        RefusalCase{"UnquotedSemicolonInValue", "contenttype=text/plain; charset=utf-8",
                    "Unknown option \"charset\"."},
        RefusalCase{"LongKeyIsCut", std::string(60, 'k') + "=v",
                    "Unknown option \"" + std::string(40, 'k') + "...\"."},
        RefusalCase{"LongKeyIsCutOnACharacter", std::string(39, 'k') + "é=v",
                    "Unknown option \"" + std::string(39, 'k') + "...\"."},
        RefusalCase{"NoEquals", "acl=private;;public", "Option item 3 has no \"=\": write key=value."},
        RefusalCase{"NoKey", " =x", "Option item 1 has no key before its \"=\"."},
        RefusalCase{"RepeatedKey", "acl=private;ACL=private", "The option \"acl\" is given twice."},
        RefusalCase{"RepeatedMetadataName", "meta-a=1;Meta-A=2", "The option \"meta-a\" is given twice."},
        RefusalCase{"EmptyValue", "disposition=", "The option \"disposition\" has no value."},
        RefusalCase{"BlankValue", "meta-a=  ", "The option \"meta-a\" has no value."},
        RefusalCase{"EmptyQuotedValue", "cachecontrol=\"\"", "The option \"cachecontrol\" has no value."},
        RefusalCase{"QuoteLeftOpen", "disposition=\"attachment; acl=private",
                    "The value of \"disposition\" opens a quote that it does not close."},
        RefusalCase{"TextAfterTheClosingQuote", "disposition=\"a\"b",
                    "The value of \"disposition\" goes on after its closing quote."},
        RefusalCase{"LineBreakInType", "contenttype=text/plain\r\nx-amz-acl: public-read",
                    "The value of \"contenttype\" holds a line break or other control character."},
        RefusalCase{"LineBreakInQuotedValue", "cachecontrol=\"a\nb\"",
                    "The value of \"cachecontrol\" holds a line break or other control character."},
        RefusalCase{"TabInMetadata", "meta-a=x\ty",
                    "The value of \"meta-a\" holds a line break or other control character."},
        RefusalCase{"NulInKmsKey", std::string("sse=aws:kms;kmskeyid=a\0b", 24),
                    "The value of \"kmskeyid\" holds a line break or other control character."},
        RefusalCase{"ControlInFileName", "filename=a\x01.pdf",
                    "The value of \"filename\" holds a line break or other control character."},
        RefusalCase{"NonAsciiMetadata", "meta-author=Zoë",
                    "The value of \"meta-author\" holds a letter outside ASCII, which S3 headers cannot carry."},
        RefusalCase{"NonAsciiDisposition", "disposition=\"attachment; filename=Über.pdf\"",
                    "The value of \"disposition\" holds a letter outside ASCII, which S3 headers cannot carry."},
        RefusalCase{"MetadataNameNotAToken", "meta-my(name)=x",
                    "The metadata name in \"meta-my(name)\" may hold only letters, digits and !#$%&'*+-.^_`|~."},
        RefusalCase{"MetadataNameEmpty", "meta-=x",
                    "The metadata name in \"meta-\" may hold only letters, digits and !#$%&'*+-.^_`|~."},
        RefusalCase{"MetadataNameNonAscii", "meta-auteur-é=x",
                    "The metadata name in \"meta-auteur-é\" may hold only letters, digits and !#$%&'*+-.^_`|~."},
        RefusalCase{"UnknownStorageClass", "storageclass=FAST", "Unknown storage class \"FAST\"."},
        RefusalCase{"UnknownEncryption", "sse=DES", "Unknown server-side encryption \"DES\"."},
        RefusalCase{"CustomerKeyEncryptionIsNoOption", "sse=aws:kms:dsse",
                    "Unknown server-side encryption \"aws:kms:dsse\"."},
        RefusalCase{"UnknownAcl", "acl=world-writable", "Unknown canned ACL \"world-writable\"."},
        RefusalCase{"KmsKeyWithoutSse", "kmskeyid=k1", "kmskeyid needs sse=aws:kms."},
        RefusalCase{"ScriptFileWithoutScript", "file=Invoices", "file names the file of a script: it needs script=NAME."},
        RefusalCase{"LineBreakInScriptName", "script=Done\rStep",
                    "The value of \"script\" holds a line break or other control character."},
        RefusalCase{"KmsKeyWithAes", "kmskeyid=k1;sse=AES256", "kmskeyid needs sse=aws:kms."},
        RefusalCase{"NoFilesAtOnce", "parallel=0", "parallel takes a whole number of files from 1 to 64."},
        RefusalCase{"MoreFilesThanTheMost", "parallel=65", "parallel takes a whole number of files from 1 to 64."},
        RefusalCase{"ParallelNotAWholeNumber", "parallel=8.5", "parallel takes a whole number of files from 1 to 64."},
        RefusalCase{"ParallelPastAnInt", "parallel=99999999999", "parallel takes a whole number of files from 1 to 64."},
        RefusalCase{"SkipExistingAsAWord", "skipexisting=yes", "skipexisting takes 1 or 0."},
        // The first bad item is the one named.
        RefusalCase{"FirstOfTwo", "colour=red;acl=world", "Unknown option \"colour\"."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ObjectOptions, EveryStorageClassEncryptionAndAclS3NamesIsTaken) {
    // Each name is sent in its S3 spelling and has to come back unchanged; a class added to the
    // parser belongs in this list as well.
    for (const char* storageClass : {"STANDARD", "REDUCED_REDUNDANCY", "STANDARD_IA", "ONEZONE_IA",
                                     "INTELLIGENT_TIERING", "GLACIER", "DEEP_ARCHIVE", "OUTPOSTS", "GLACIER_IR",
                                     "SNOW", "EXPRESS_ONEZONE"}) {
        EXPECT_EQ(parseObjectOptions(std::string("storageclass=") + storageClass).headers.storageClass, storageClass);
    }
    EXPECT_EQ(parseObjectOptions("sse=aes256").headers.serverSideEncryption, "AES256");
    for (const char* acl : {"private", "public-read", "public-read-write", "authenticated-read", "bucket-owner-read",
                            "bucket-owner-full-control", "aws-exec-read"}) {
        EXPECT_EQ(parseObjectOptions(std::string("acl=") + acl).headers.acl, acl);
    }
}

TEST(ObjectOptions, AFolderTransferTakesItsFilesAtOnceAndWhetherToSkip) {
    const ObjectOptions none = parseObjectOptions("");
    EXPECT_EQ(none.parallel, kDefaultParallelFiles);
    EXPECT_FALSE(none.skipExisting);
    // 64 is the highest count taken and the 1 below is the lowest; the refusal rows cover 0 and
    // 65, just outside the range.
    const ObjectOptions given = parseObjectOptions("Parallel=64;SkipExisting=1");
    ASSERT_TRUE(given.valid()) << given.error;
    EXPECT_EQ(given.parallel, 64);
    EXPECT_TRUE(given.skipExisting);
    EXPECT_EQ(given.keys, (std::vector<std::string>{"parallel", "skipexisting"}));
    EXPECT_EQ(parseObjectOptions("parallel=1;skipexisting=0").parallel, 1);
    EXPECT_FALSE(parseObjectOptions("skipexisting=0").skipExisting);
}

TEST(ObjectOptions, FirstKeyNotInNamesAKeyOutsideTheList) {
    // The entry "meta-" admits metadata keys by their prefix, so meta-a passes although it is not
    // listed itself.
    constexpr std::string_view kUpload[] = {"contenttype", "meta-", "acl"};
    const ObjectOptions upload = parseObjectOptions("meta-a=1;contenttype=x;ACL=private");
    EXPECT_EQ(firstKeyNotIn(upload, kUpload), "");
    // Both filename and sse are outside the list; the one that comes first in the text is
    // returned.
    EXPECT_EQ(firstKeyNotIn(parseObjectOptions("meta-a=1;filename=a.pdf;sse=AES256"), kUpload), "filename");
    EXPECT_EQ(firstKeyNotIn(parseObjectOptions("acl=private;script=Done"), kUpload), "script");
    constexpr std::string_view kTypeOnly[] = {"contenttype"};
    EXPECT_EQ(firstKeyNotIn(upload, kTypeOnly), "meta-a");
    // An empty result means that no key is outside the list, which holds for options without keys
    // even when the list is empty. With keys present, an empty list admits none and the first key
    // is named.
    EXPECT_EQ(firstKeyNotIn(parseObjectOptions(""), {}), "");
    EXPECT_EQ(firstKeyNotIn(upload, {}), "meta-a");
}

TEST(ObjectOptions, AnUploadTakesTheGivenTypeElseTheFileNames) {
    EXPECT_EQ(uploadHeadersFor(parseObjectOptions("contenttype=text/csv"), "a.pdf").contentType, "text/csv");
    // The extension is matched in any case, so .JPG gives image/jpeg, and the parsed metadata and
    // ACL pass through beside the type found.
    const s3::UploadHeaders headers = uploadHeadersFor(parseObjectOptions("meta-a=1;acl=private"), "/tmp/Photo.JPG");
    EXPECT_EQ(headers.contentType, "image/jpeg");
    EXPECT_EQ(headers.metadata, (Metadata{{"a", "1"}}));
    EXPECT_EQ(headers.acl, "private");
}

}  // namespace
