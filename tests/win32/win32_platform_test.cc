/*
 * Runs the Windows platform layer against a real temporary folder: files, copies, listings, folder
 * identity and the placement of paths not made yet. Tests build their input through write, which
 * goes by OutputFile, and look at results with read, list_all and exists. Names travel as narrow
 * strings in the system's code page, so NIHONGO and HYOU probe multibyte names, above all one
 * whose second byte equals the backslash.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace pagemigrate::platform {
namespace {

using testing::TempFolder;

const std::string NIHONGO = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in code page 932
const std::string HYOU = "\x95\x5c";                     // 表, its second byte 0x5C

// Any file will do as the one an output is made from: Windows carries no
// permission bits over.
class AnyInput {
 public:
  AnyInput() { EXPECT_TRUE(file_.open(path_)) << path_; }
  ~AnyInput() {
    // Closed before the deletion, since Windows refuses to delete a file that is open without
    // delete sharing.
    file_.close();
    ::DeleteFileA(path_.c_str());
  }
  AnyInput(const AnyInput&) = delete;
  AnyInput& operator=(const AnyInput&) = delete;

  const InputFile& file() const { return file_; }

 private:
  // Creates an empty file, or empties one left there, and hands the path back, so the file exists
  // before the constructor opens it.
  static std::string made(const std::string& path) {
    ::CloseHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return path;
  }
  // Declared before file_ and initialised first. The name depends on the process alone, so two
  // objects alive at once would share a file that the first destructor deletes; keep one at a
  // time.
  std::string path_ = made(std::filesystem::temp_directory_path().string() + "pagemigrate-input-" +
                           std::to_string(::GetCurrentProcessId()));
  InputFile file_;
};

void write(const std::string& path, const std::string& bytes) {
  const AnyInput input;
  OutputFile out;
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(out.create(path, input.file())) << path;
  ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out.close());
}

std::string read(const std::string& path) {
  InputFile in;
  EXPECT_TRUE(in.open(path)) << path;
  std::string bytes;
  char buffer[7];  // small, so that a file takes several reads
  // 0 or a negative result ends the loop. The 29 bytes of one test take at least five reads of 7.
  for (std::ptrdiff_t got; (got = in.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

bool exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Listed {
  std::string name;
  bool is_folder;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) { return out << l.name << (l.is_folder ? " folder" : " file"); }

// Keeps the order of the listing and the two dot entries, so callers can compare against a full
// expected sequence.
std::vector<Listed> list_all(const std::string& pattern) {
  FolderListing listing(pattern);
  EXPECT_TRUE(listing.started()) << pattern;
  std::vector<Listed> found;
  ListingEntry entry;
  while (listing.next(entry) == ListingStep::ENTRY) found.push_back({entry.name, entry.is_folder});
  return found;
}

TEST(Win32Listing, DeliversDotEntriesAndEveryNameInByteOrderAsShiftJis) {
  // The narrow Windows calls read names in the active code page; under another one the bytes of
  // NIHONGO and HYOU would be other names.
  ASSERT_EQ(::GetACP(), 932u) << "these cases need the Shift_JIS code page";
  TempFolder tmp;
  write(tmp / "b.txt", "b");
  write(tmp / (NIHONGO + ".htm"), "");
  write(tmp / "hidden.txt", "h");
  // Both attributes hide a file from an ordinary dir listing, and it has to be delivered all the
  // same.
  ASSERT_TRUE(::SetFileAttributesA((tmp / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(create_private_folder(tmp / HYOU));
  ASSERT_TRUE(create_private_folder(tmp / "A"));
  // Byte order, not the order of creation: A is 0x41, b 0x62, h 0x68, then the lead bytes 0x93 and
  // 0x95.
  const std::vector<Listed> expected = {{".", true},          {"..", true},        {"A", true}, {"b.txt", false},
                                        {"hidden.txt", false}, {NIHONGO + ".htm", false}, {HYOU, true}};
  EXPECT_EQ(list_all(tmp.path() + "\\*"), expected);
  EXPECT_EQ(list_all(tmp / HYOU + "\\*").size(), 2u) << "a folder below a 0x5C trail byte lists";
}

TEST(Win32Listing, MissingFolderOrFileDoesNotStart) {
  TempFolder tmp;
  write(tmp / "file", "");
  EXPECT_FALSE(FolderListing(tmp / "missing\\*").started());
  EXPECT_FALSE(FolderListing(tmp / "file\\*").started());
}

TEST(Win32Folders, IdIsTheSameHoweverTheFolderIsSpelt) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "Sub"));
  ASSERT_TRUE(create_private_folder(tmp / "Other"));
  write(tmp / "file", "");
  const auto id = folder_id(tmp / "Sub");
  // Without this, two empty results would compare equal below and prove nothing.
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(folder_id(tmp / "SUB"), id);
  EXPECT_EQ(folder_id(tmp.path() + "/Sub"), id);
  EXPECT_EQ(folder_id(tmp / "Other\\..\\Sub"), id);
  EXPECT_NE(folder_id(tmp / "Other"), id);
  EXPECT_FALSE(folder_id(tmp / "file").has_value());
  EXPECT_FALSE(folder_id(tmp / "missing").has_value());
}

TEST(Win32Folders, AncestryClimbsToTheRoot) {
  TempFolder tmp;
  const std::string inner = tmp / (HYOU + "\\" + NIHONGO);
  ASSERT_TRUE(create_private_folder(tmp / HYOU));
  ASSERT_TRUE(create_private_folder(inner));
  const std::vector<FolderId> chain = folder_ancestry(inner);
  // inner, its parent, the temporary folder and the drive's root make at least four.
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[0], folder_id(inner));
  EXPECT_EQ(chain[1], folder_id(tmp / HYOU));
  EXPECT_EQ(chain[2], folder_id(tmp.path()));
  EXPECT_EQ(chain.back(), folder_id(tmp.path().substr(0, 3)));
  EXPECT_TRUE(folder_ancestry(tmp / "missing").empty());
}

// The tool lists "C:\*" for "C:": the folder it means is the drive's root,
// not the drive's current folder that "C:" alone is to the system. "" lists
// as "\*", the current drive's root.
TEST(Win32Folders, ADriveAloneAndTheEmptyPathAreRoots) {
  TempFolder tmp;
  const std::string drive = tmp.path().substr(0, 2);
  const std::filesystem::path previous = std::filesystem::current_path();
  // Moves the current folder off the root, so that reading the drive alone as the current folder
  // would give tmp and fail the checks.
  ASSERT_TRUE(::SetCurrentDirectoryA(tmp.path().c_str()));
  const auto root = folder_id(drive + "\\");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(folder_id(drive), root);
  EXPECT_EQ(folder_id(""), root);
  EXPECT_NE(folder_id(tmp.path()), root);
  EXPECT_EQ(folder_ancestry(drive).size(), 1u);
  // Restored before tmp goes out of scope, as Windows does not remove a process's current folder.
  std::filesystem::current_path(previous);
}

// A name not made yet lies where Windows would make it: ".." is taken by its
// letters, even after a file or a missing folder; a device lies nowhere.
TEST(Win32Placement, NamesNotMadeYetLieWhereWindowsWouldMakeThem) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "dst"));
  ASSERT_TRUE(create_private_folder(tmp / "dst2"));
  write(tmp / "file", "");
  const auto dst = folder_id(tmp / "dst");
  ASSERT_TRUE(dst.has_value());
  // dst2 begins with the letters of dst, so comparing paths by prefix would put it inside. dst
  // itself counts as inside.
  const std::vector<std::pair<std::string, Placement>> cases = {
      {tmp / "dst", Placement::INSIDE},
      {tmp / "dst\\p.htm", Placement::INSIDE},
      {tmp.path() + "/dst/new/p.htm", Placement::INSIDE},
      {tmp / "dst\\sub\\..\\p.htm", Placement::INSIDE},
      {tmp / "missing\\..\\dst\\p.htm", Placement::INSIDE},
      {tmp / "file\\..\\dst\\p.htm", Placement::INSIDE},
      {tmp / ("dst\\" + HYOU + "\\p.htm"), Placement::INSIDE},
      {tmp / (HYOU + "\\..\\dst\\p.htm"), Placement::INSIDE},
      {tmp / "dst\\..\\p.htm", Placement::OUTSIDE},
      {tmp / "dst2\\p.htm", Placement::OUTSIDE},
      {tmp / "file", Placement::OUTSIDE},
      {"NUL", Placement::OUTSIDE},
      {"Q:\\nowhere\\p.htm", Placement::OUTSIDE},
  };
  for (const auto& [path, where] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(placement(path, *dst), where);
  }
}

TEST(Win32Folders, CreationFailsWhenTheFolderExists) {
  TempFolder tmp;
  EXPECT_TRUE(create_private_folder(tmp / "new"));
  EXPECT_FALSE(create_private_folder(tmp / "new"));
  EXPECT_FALSE(create_private_folder(tmp / "missing\\new"));
}

TEST(Win32Copy, CopiesBytesAndNeverOverwrites) {
  TempFolder tmp;
  // The length is given because the bytes hold a zero, where a plain literal would end. CR, LF and
  // 0x1A are there since text mode would alter them.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff\r\r\n", 13);
  write(tmp / "a.png", bytes);
  write(tmp / "kept.png", "kept");
  ASSERT_TRUE(copy_file(tmp / "a.png", tmp / "copy.png"));
  EXPECT_EQ(read(tmp / "copy.png"), bytes);
  EXPECT_FALSE(copy_file(tmp / "a.png", tmp / "kept.png"));
  // A refused copy must leave the file already there untouched.
  EXPECT_EQ(read(tmp / "kept.png"), "kept");
}

TEST(Win32Copy, RefusesWhatIsNotARegularFile) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "folder"));
  for (const std::string& source : {tmp / "folder", std::string("NUL"), std::string("CON"), tmp / "missing"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(copy_file(source, tmp / "out"));
    // Each round also needs out absent, or the next refusal could come from the existing file
    // instead of the source.
    EXPECT_FALSE(exists(tmp / "out"));
  }
}

TEST(Win32Files, ReadAndWriteBytesUntranslated) {
  TempFolder tmp;
  const std::string bytes("line\nCR LF\r\n\x1a after the mark\0", 29);
  write(tmp / "f.htm", bytes);
  EXPECT_EQ(read(tmp / "f.htm"), bytes);
}

TEST(Win32Files, InputRefusesFoldersAndDevices) {
  TempFolder tmp;
  for (const std::string& path : {tmp.path(), std::string("NUL"), std::string("CON"), std::string("COM1"), tmp / "missing"}) {
    SCOPED_TRACE(path);
    InputFile in;
    EXPECT_FALSE(in.open(path));
  }
}

TEST(Win32Files, OutputRefusesDevices) {
  const AnyInput input;
  OutputFile out;
  EXPECT_FALSE(out.create("NUL", input.file()));
  EXPECT_FALSE(out.is_open());
}

TEST(Win32Links, AFolderLinkIsListedAsALinkToAFolder) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "target"));
  // Wine 8 answers success and makes nothing.
  if (!::CreateSymbolicLinkA((tmp / "link").c_str(), (tmp / "target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      !exists(tmp / "link")) {
    GTEST_SKIP() << "cannot make a folder link here (error " << ::GetLastError() << ")";
  }
  FolderListing listing(tmp.path() + "\\*");
  ListingEntry entry;
  // Stops with entry on the link or at the end of the listing; the next check tells the two apart.
  while (listing.next(entry) == ListingStep::ENTRY && entry.name != "link") {
  }
  ASSERT_EQ(entry.name, "link");
  EXPECT_TRUE(entry.is_link);
  EXPECT_TRUE(entry.is_folder);
  // folder_id follows the link to its target, so a link and its target share one id.
  EXPECT_EQ(folder_id(tmp / "link"), folder_id(tmp / "target"));
}

}  // namespace
}  // namespace pagemigrate::platform
