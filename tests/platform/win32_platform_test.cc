// What the Win32 layer does beyond the contract every layer keeps
// (platform_contract_test.cc): names in code page 932 with a 0x5C second
// byte, hidden files, names that differ in case alone, drive letters,
// devices and folder links.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/interrupt_win32.h"
#include "tests/platform/platform_test.h"
#include "tests/support/files.h"

namespace pagemigrate::platform {
namespace {

using testing::TempFolder;
using testing::write_file;

const std::string NIHONGO = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in code page 932
const std::string HYOU = "\x95\x5c";                     // 表, its second byte 0x5C

bool exists(const std::string& path) { return entry_kind(path) != EntryKind::MISSING; }

TEST(Win32Listing, DeliversHiddenFilesAndNamesWithA5CSecondByte) {
  TempFolder tmp;
  write_file(tmp / "b.txt", "b");
  write_file(tmp / "hidden.txt", "h");
  ASSERT_TRUE(::SetFileAttributesA((tmp / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(create_private_folder(tmp / HYOU));
  ASSERT_TRUE(create_private_folder(tmp / "A"));
  const std::vector<Listed> expected = {{".", true, false},      {"..", true, false},          {"A", true, false},
                                        {"b.txt", false, false}, {"hidden.txt", false, false}, {HYOU, true, false}};
  EXPECT_EQ(list_all(tmp.path() + "\\*"), expected);
  EXPECT_EQ(list_all(tmp / HYOU + "\\*").size(), 2u) << "a folder below a 0x5C trail byte lists";
}

TEST(Win32Folders, IdIsTheSameWhateverTheCaseOfTheName) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "Sub"));
  const auto id = folder_id(tmp / "Sub");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(folder_id(tmp / "SUB"), id);
}

TEST(Win32Folders, AncestryStepsOverTrailBytes) {
  TempFolder tmp;
  const std::string inner = tmp / (HYOU + "\\" + NIHONGO);
  ASSERT_TRUE(create_private_folder(tmp / HYOU));
  ASSERT_TRUE(create_private_folder(inner));
  const std::vector<FolderId> chain = folder_ancestry(inner);
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[0], folder_id(inner));
  EXPECT_EQ(chain[1], folder_id(tmp / HYOU));
  EXPECT_EQ(chain[2], folder_id(tmp.path()));
  EXPECT_EQ(chain.back(), folder_id(tmp.path().substr(0, 3)));
}

// The tool lists "C:\*" for "C:": the folder it means is the drive's root,
// not the drive's current folder that "C:" alone is to the system.
TEST(Win32Folders, ADriveAloneIsItsRoot) {
  TempFolder tmp;
  const std::string drive = tmp.path().substr(0, 2);
  const WorkingFolder inside(tmp.path());
  const auto root = folder_id(drive + "\\");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(folder_id(drive), root);
  EXPECT_NE(folder_id(tmp.path()), root);
  EXPECT_EQ(folder_ancestry(drive).size(), 1u);
}

// Windows takes ".." by its letters, even after a file; a device lies
// nowhere, and so does a drive that is not there.
TEST(Win32Placement, NamesLieWhereWindowsWouldMakeThem) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "dst"));
  write_file(tmp / "file", "");
  const auto dst = folder_id(tmp / "dst");
  ASSERT_TRUE(dst.has_value());
  const std::vector<std::pair<std::string, Placement>> cases = {
      {tmp / "file\\..\\dst\\p.htm", Placement::INSIDE},
      {tmp / ("dst\\" + HYOU + "\\p.htm"), Placement::INSIDE},
      {tmp / (HYOU + "\\..\\dst\\p.htm"), Placement::INSIDE},
      {"NUL", Placement::OUTSIDE},
      {"Q:\\nowhere\\p.htm", Placement::OUTSIDE},
  };
  for (const auto& [path, where] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(placement(path, *dst), where);
  }
}

TEST(Win32Copy, RefusesDevices) {
  TempFolder tmp;
  for (const char* device : {"NUL", "CON"}) {
    SCOPED_TRACE(device);
    EXPECT_FALSE(copy_file(device, tmp / "out"));
    EXPECT_FALSE(exists(tmp / "out"));
  }
}

TEST(Win32Files, InputRefusesDevices) {
  for (const char* device : {"NUL", "CON", "COM1"}) {
    SCOPED_TRACE(device);
    InputFile in;
    EXPECT_FALSE(in.open(device));
  }
}

TEST(Win32Files, OutputRefusesDevices) {
  TempFolder tmp;
  write_file(tmp / "source", "");
  InputFile source;
  ASSERT_TRUE(source.open(tmp / "source"));
  OutputFile out;
  EXPECT_FALSE(out.create("NUL", source));
  EXPECT_FALSE(out.is_open());
}

// Read-only, hidden and system entries are removed like any other; the
// attributes that keep Explorer's hands off do not keep the update's off.
TEST(Win32UpdateOps, RemovalTakesReadOnlyAndHiddenEntries) {
  TempFolder tmp;
  write_file(tmp / "top\\ro\\file", "f");
  write_file(tmp / "top\\hidden", "h");
  write_file(tmp / ("top\\" + HYOU), "a 0x5C trail byte");
  ASSERT_TRUE(::SetFileAttributesA((tmp / "top\\ro\\file").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesA((tmp / "top\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesA((tmp / "top\\hidden").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  const std::string top = tmp / "top";
  std::vector<std::pair<std::string, bool>> told;
  ASSERT_TRUE(remove_entry(top, [&told](const std::string& path, bool is_folder) {
    told.emplace_back(path, is_folder);
    return true;
  }));
  const std::vector<std::pair<std::string, bool>> expected = {{top + "\\hidden", false},
                                                              {top + "\\ro\\file", false},
                                                              {top + "\\ro", true},
                                                              {top + "\\" + HYOU, false},
                                                              {top, true}};
  EXPECT_EQ(told, expected);
  EXPECT_FALSE(exists(top));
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
  while (listing.next(entry) == ListingStep::ENTRY && entry.name != "link") {
  }
  ASSERT_EQ(entry.name, "link");
  EXPECT_TRUE(entry.is_link);
  EXPECT_TRUE(entry.is_folder);
  EXPECT_EQ(folder_id(tmp / "link"), folder_id(tmp / "target"));
}

// Once a stop is asked for, the walk's thread nudges the log writer at every
// poll while it waits, and the writer may then be taking work back: a nudge
// breaks off a write of the log and nothing else the thread does.
class Win32LogWriterNudge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CreatePipe(&read_end_, &write_end_, nullptr, 4096));
    set_interruption_requested(true);
  }
  void TearDown() override {
    set_interruption_requested(false);
    ::CloseHandle(read_end_);
    ::CloseHandle(write_end_);
  }
  // Nudges as the walk's thread does, until the writer's call is over; past
  // a safety net the pipe is read, so that a missed write still ends.
  void nudge_until(const std::atomic<bool>& over) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!over.load() && std::chrono::steady_clock::now() < deadline) {
      wake_log_writer();
      ::Sleep(10);
    }
    char piece[4096];
    DWORD got = 0;
    while (!over.load() && ::ReadFile(read_end_, piece, sizeof piece, &got, nullptr)) {
    }
  }

  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

TEST_F(Win32LogWriterNudge, BreaksOffAWriteOfTheLog) {
  std::atomic<bool> over{false};
  BOOL written = TRUE;
  DWORD error = 0;
  std::thread writer([&] {
    set_log_writer(true);
    const std::string log(1 << 20, 'x');  // far more than the pipe holds
    {
      const LogWriteInProgress writing;
      DWORD count = 0;
      written = ::WriteFile(write_end_, log.data(), static_cast<DWORD>(log.size()), &count, nullptr);
      error = ::GetLastError();
    }
    set_log_writer(false);
    over.store(true);
  });
  nudge_until(over);
  writer.join();
  EXPECT_FALSE(written);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(Win32LogWriterNudge, LeavesTheWritersOtherCallsAlone) {
  std::atomic<bool> named{false};
  bool read = false;
  std::thread writer([&] {
    set_log_writer(true);
    named.store(true);
    char byte = 0;
    DWORD got = 0;
    read = ::ReadFile(read_end_, &byte, 1, &got, nullptr) && got == 1 && byte == 'y';
    set_log_writer(false);
  });
  while (!named.load()) ::Sleep(1);
  for (int nudge = 0; nudge < 20; ++nudge) {
    wake_log_writer();
    ::Sleep(10);
  }
  DWORD count = 0;
  ASSERT_TRUE(::WriteFile(write_end_, "y", 1, &count, nullptr));
  writer.join();
  EXPECT_TRUE(read) << "a nudge broke off a read that was not the log's";
}

}  // namespace
}  // namespace pagemigrate::platform
