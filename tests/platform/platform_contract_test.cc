// What every platform layer promises the rest of the tool, on paths as the
// tool composes them: built against the POSIX layer for the ordinary test
// run and against the Win32 layer for the run under Wine. What only one
// layer does (permission bits, links, devices, drive letters) is tested in
// that layer's own file.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/platform_test.h"
#include "tests/support/files.h"

namespace pagemigrate::platform {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

const std::string NIHONGO = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in Shift_JIS, without a 0x5C byte

TEST(PlatformListing, DeliversDotEntriesAndEveryNameInByteOrder) {
  TempFolder tmp;
  write_file(tmp / "b.txt", "b");
  write_file(tmp / (NIHONGO + ".htm"), "");
  write_file(tmp / "_u.png", "_");
  ASSERT_TRUE(create_private_folder(tmp / "A"));
  const std::vector<Listed> expected = {{".", true, false},      {"..", true, false},
                                        {"A", true, false},      {"_u.png", false, false},
                                        {"b.txt", false, false}, {NIHONGO + ".htm", false, false}};
  EXPECT_EQ(list_all(tmp.path() + "\\*"), expected);
  EXPECT_EQ(list_all(tmp / "A" + "\\*").size(), 2u) << "an empty folder still lists . and ..";
}

TEST(PlatformListing, BackslashesInTheToolsPathsAreSeparators) {
  TempFolder tmp;
  write_file(tmp / "sub/inner/x", "x");
  const auto found = list_all(tmp.path() + "\\sub\\inner\\*");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].name, "x");
}

TEST(PlatformListing, MissingFolderOrFileDoesNotStart) {
  TempFolder tmp;
  write_file(tmp / "file", "");
  EXPECT_FALSE(FolderListing(tmp.path() + "\\missing\\*").started());
  EXPECT_FALSE(FolderListing(tmp.path() + "\\file\\*").started());
}

TEST(PlatformNames, NamesWithBlanksSignsAndShiftJisCanBeAddressed) {
  for (const std::string& name : {std::string("a b%s&.htm"), std::string(".hidden"), NIHONGO + ".htm"}) {
    EXPECT_TRUE(name_is_addressable(name)) << name;
  }
}

TEST(PlatformFolders, IdentityIsTheSameHoweverTheFolderIsReached) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "Sub"));
  ASSERT_TRUE(create_private_folder(tmp / "Other"));
  write_file(tmp / "file", "");
  const auto id = folder_id(tmp / "Sub");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(folder_id(tmp.path() + "/Sub"), id);
  EXPECT_EQ(folder_id(tmp.path() + "\\Sub"), id);
  EXPECT_EQ(folder_id(tmp / "Other\\..\\Sub"), id);
  EXPECT_NE(folder_id(tmp / "Other"), id);
  EXPECT_FALSE(folder_id(tmp / "file").has_value());
  EXPECT_FALSE(folder_id(tmp / "missing").has_value());
}

TEST(PlatformFolders, AncestryClimbsToTheRoot) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "a"));
  ASSERT_TRUE(create_private_folder(tmp / "a\\b"));
  const std::vector<FolderId> chain = folder_ancestry(tmp / "a\\b");
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[0], folder_id(tmp / "a\\b"));
  EXPECT_EQ(chain[1], folder_id(tmp / "a"));
  EXPECT_EQ(chain[2], folder_id(tmp.path()));
  EXPECT_EQ(chain.back(), folder_id(root_of(tmp.path())));
  EXPECT_TRUE(folder_ancestry(tmp / "missing").empty());
}

// "" lists as "\*", the root that holds the working folder; the checks on
// folders must mean the same one.
TEST(PlatformFolders, EmptyPathIsTheRoot) {
  TempFolder tmp;
  const WorkingFolder inside(tmp.path());
  const std::string root = root_of(tmp.path());
  ASSERT_TRUE(folder_id(root).has_value());
  EXPECT_EQ(folder_id(""), folder_id(root));
  EXPECT_EQ(folder_ancestry(""), folder_ancestry(root));
  EXPECT_EQ(folder_ancestry("").size(), 1u);
}

TEST(PlatformFolders, CreationFailsWhenTheFolderExists) {
  TempFolder tmp;
  EXPECT_TRUE(create_private_folder(tmp / "new"));
  EXPECT_FALSE(create_private_folder(tmp / "new"));
  EXPECT_FALSE(create_private_folder(tmp / "missing\\new"));
}

// A name not made yet lies in the nearest folder that exists, and ".."
// after a missing name takes that name away.
TEST(PlatformPlacement, NamesNotMadeYetLieInTheNearestFolderThatExists) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "dst"));
  ASSERT_TRUE(create_private_folder(tmp / "dst2"));
  write_file(tmp / "file", "");
  const auto dst = folder_id(tmp / "dst");
  ASSERT_TRUE(dst.has_value());
  const std::vector<std::pair<std::string, Placement>> cases = {
      {tmp / "dst", Placement::INSIDE},
      {tmp / "dst\\p.htm", Placement::INSIDE},
      {tmp / "dst\\new\\p.htm", Placement::INSIDE},
      {tmp.path() + "/dst/new/p.htm", Placement::INSIDE},
      {tmp / "dst\\sub\\..\\p.htm", Placement::INSIDE},
      {tmp / "missing\\..\\dst\\p.htm", Placement::INSIDE},
      {tmp / "dst\\..\\p.htm", Placement::OUTSIDE},
      {tmp / "dst2\\p.htm", Placement::OUTSIDE},
      {tmp / "file", Placement::OUTSIDE},
  };
  for (const auto& [path, where] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(placement(path, *dst), where);
  }
}

TEST(PlatformPlacement, RelativePathsStartInTheWorkingFolder) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "dst"));
  const auto dst = folder_id(tmp / "dst");
  ASSERT_TRUE(dst.has_value());
  {
    const WorkingFolder above(tmp.path());
    EXPECT_EQ(placement("dst/p.htm", *dst), Placement::INSIDE);
    EXPECT_EQ(placement("dst\\p.htm", *dst), Placement::INSIDE);
    EXPECT_EQ(placement("p.htm", *dst), Placement::OUTSIDE);
  }
  const WorkingFolder inside(tmp / "dst");
  EXPECT_EQ(placement("p.htm", *dst), Placement::INSIDE);
}

TEST(PlatformCopy, CopiesEveryByte) {
  TempFolder tmp;
  std::string large(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(42);
  for (char& c : large) c = static_cast<char>(random());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"large.bin", large}, {"a.png", std::string("\x89PNG\r\n\x1a\n\0\xff\r\r\n", 13)}, {"empty", ""}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    write_file(tmp / name, bytes);
    ASSERT_TRUE(copy_file(tmp / name, tmp / (name + ".copy")));
    EXPECT_TRUE(read_file(tmp / (name + ".copy")) == bytes);
  }
}

TEST(PlatformCopy, NeverOverwrites) {
  TempFolder tmp;
  write_file(tmp / "source", "new");
  write_file(tmp / "kept", "old");
  EXPECT_FALSE(copy_file(tmp / "source", tmp / "kept"));
  EXPECT_EQ(read_file(tmp / "kept"), "old");
}

TEST(PlatformCopy, RefusesWhatIsNotARegularFileAndLeavesNothing) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "folder"));
  for (const char* name : {"folder", "missing"}) {
    EXPECT_FALSE(copy_file(tmp / name, tmp / "out")) << name;
    EXPECT_FALSE(fs::exists(tmp / "out")) << name;
  }
}

TEST(PlatformFiles, ReadAndWriteBytesUntranslated) {
  TempFolder tmp;
  const std::string bytes("line\nCR LF\r\n\x1a after the mark\0", 29);
  write_file(tmp / "source", "");
  InputFile source;
  ASSERT_TRUE(source.open(tmp / "source"));
  OutputFile out;
  ASSERT_TRUE(out.create(tmp / "f.htm", source));
  ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out.close());

  InputFile in;
  ASSERT_TRUE(in.open(tmp / "f.htm"));
  std::string read_back;
  char buffer[7];  // small, so that the file takes several reads
  for (std::ptrdiff_t got; (got = in.read(buffer, sizeof buffer)) > 0;) {
    read_back.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(in.read(buffer, sizeof buffer), 0) << "the end stays the end";
}

TEST(PlatformFiles, InputRefusesFoldersAndMissingFiles) {
  TempFolder tmp;
  InputFile in;
  EXPECT_FALSE(in.open(tmp.path()));
  EXPECT_FALSE(in.open(tmp / "missing"));
}

TEST(PlatformFiles, OutputAlreadyThereIsEmptied) {
  TempFolder tmp;
  write_file(tmp / "source", "");
  write_file(tmp / "page", "old contents");
  InputFile in;
  ASSERT_TRUE(in.open(tmp / "source"));
  OutputFile out;
  ASSERT_TRUE(out.create(tmp / "page", in));
  EXPECT_TRUE(out.write("new", 3));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(read_file(tmp / "page"), "new");
}

}  // namespace
}  // namespace pagemigrate::platform
