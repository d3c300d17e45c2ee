#include "storage/content_types.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TypeCase {
    const char* name;
    const char* fileName;
    const char* type;
};

void PrintTo(const TypeCase& row, std::ostream* out) { *out << row.name; }

class ContentTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, FollowTheExtension) {
    EXPECT_EQ(contentTypeForFileName(GetParam().fileName), GetParam().type);
}

constexpr const char* kBinary = "application/octet-stream";

INSTANTIATE_TEST_SUITE_P(
    Table, ContentTypes,
    testing::Values(
        TypeCase{"Pdf", "report.pdf", "application/pdf"},
        TypeCase{"Word", "letter.doc", "application/msword"},
        TypeCase{"WordOpenXml", "letter.docx",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        TypeCase{"Excel", "sheet.xls", "application/vnd.ms-excel"},
        TypeCase{"ExcelOpenXml", "sheet.xlsx",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        TypeCase{"PowerPoint", "deck.ppt", "application/vnd.ms-powerpoint"},
        TypeCase{"PowerPointOpenXml", "deck.pptx",
                 "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        TypeCase{"OpenDocumentText", "a.odt", "application/vnd.oasis.opendocument.text"},
        TypeCase{"OpenDocumentSheet", "a.ods", "application/vnd.oasis.opendocument.spreadsheet"},
        TypeCase{"OpenDocumentSlides", "a.odp", "application/vnd.oasis.opendocument.presentation"},
        TypeCase{"RichText", "a.rtf", "application/rtf"},
        TypeCase{"PlainText", "notes.txt", "text/plain"},
        TypeCase{"Csv", "export.csv", "text/csv"},
        TypeCase{"Tsv", "export.tsv", "text/tab-separated-values"},
        TypeCase{"Html", "page.html", "text/html"},
        TypeCase{"Htm", "page.htm", "text/html"},
        TypeCase{"Xml", "data.xml", "application/xml"},
        TypeCase{"Json", "data.json", "application/json"},
        TypeCase{"Markdown", "README.md", "text/markdown"},
        TypeCase{"Jpg", "photo.jpg", "image/jpeg"},
        TypeCase{"Jpeg", "photo.jpeg", "image/jpeg"},
        TypeCase{"Png", "logo.png", "image/png"},
        TypeCase{"Gif", "anim.gif", "image/gif"},
        TypeCase{"Bmp", "old.bmp", "image/bmp"},
        TypeCase{"Tif", "scan.tif", "image/tiff"},
        TypeCase{"Tiff", "scan.tiff", "image/tiff"},
        TypeCase{"Webp", "a.webp", "image/webp"},
        TypeCase{"Svg", "icon.svg", "image/svg+xml"},
        TypeCase{"Heic", "IMG_0001.heic", "image/heic"},
        TypeCase{"Heif", "IMG_0001.heif", "image/heif"},
        TypeCase{"Ico", "favicon.ico", "image/vnd.microsoft.icon"},
        TypeCase{"Mp3", "song.mp3", "audio/mpeg"},
        TypeCase{"Wav", "take.wav", "audio/wav"},
        TypeCase{"M4a", "memo.m4a", "audio/mp4"},
        TypeCase{"Aac", "a.aac", "audio/aac"},
        TypeCase{"Ogg", "a.ogg", "audio/ogg"},
        TypeCase{"Flac", "a.flac", "audio/flac"},
        TypeCase{"Mp4", "clip.mp4", "video/mp4"},
        TypeCase{"M4v", "clip.m4v", "video/x-m4v"},
        TypeCase{"Mov", "clip.mov", "video/quicktime"},
        TypeCase{"Avi", "clip.avi", "video/x-msvideo"},
        TypeCase{"Webm", "clip.webm", "video/webm"},
        TypeCase{"Mkv", "clip.mkv", "video/x-matroska"},
        TypeCase{"Mpg", "clip.mpg", "video/mpeg"},
        TypeCase{"Mpeg", "clip.mpeg", "video/mpeg"},
        TypeCase{"Zip", "all.zip", "application/zip"},
        TypeCase{"Gzip", "log.gz", "application/gzip"},
        TypeCase{"TarGzip", "src.tgz", "application/gzip"},
        TypeCase{"TarDotGz", "src.tar.gz", "application/gzip"},
        TypeCase{"Tar", "src.tar", "application/x-tar"},
        TypeCase{"SevenZip", "a.7z", "application/x-7z-compressed"},
        TypeCase{"Rar", "a.rar", "application/vnd.rar"},
        TypeCase{"Bzip2", "a.bz2", "application/x-bzip2"},
        TypeCase{"Xz", "a.xz", "application/x-xz"},
        TypeCase{"FileMakerFile", "Contacts.fmp12", kBinary},
        TypeCase{"UpperCase", "PHOTO.JPG", "image/jpeg"},
        TypeCase{"MixedCase", "Report.Pdf", "application/pdf"},
        TypeCase{"FullPath", "/tmp/up/x.png", "image/png"},
        TypeCase{"DotInAFolderNotTheName", "/tmp/v1.2/README", kBinary},
        TypeCase{"NoExtension", "Makefile", kBinary},
        TypeCase{"DotFileHasNoExtension", ".pdf", kBinary},
        TypeCase{"TrailingDot", "report.", kBinary},
        TypeCase{"UnknownExtension", "data.xyz", kBinary},
        TypeCase{"ExtensionWithBlank", "report.pdf ", kBinary},
        TypeCase{"Empty", "", kBinary}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
