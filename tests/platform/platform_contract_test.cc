// What every platform layer promises the rest of the tool, on paths as the
// tool composes them: built against the POSIX layer for the ordinary test
// run and against the Win32 layer for the run under Wine. What only one
// layer does (permission bits, links, devices, drive letters) is tested in
// that layer's own file.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"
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
  write_file(tmp / ".hidden", "h");
  write_file(tmp / (NIHONGO + ".htm"), "");
  write_file(tmp / "_u.png", "_");
  ASSERT_TRUE(create_private_folder(tmp / "A"));
  // By first byte the order is . (0x2E), A (0x41), _ (0x5F), b (0x62) and 0x93. Bytes have to
  // compare as unsigned, or the Shift_JIS name would come first. The two flags are is_folder and
  // is_link.
  const std::vector<Listed> expected = {
      {".", true, false},       {"..", true, false},     {".hidden", false, false},       {"A", true, false},
      {"_u.png", false, false}, {"b.txt", false, false}, {NIHONGO + ".htm", false, false}};
  EXPECT_EQ(list_all(tmp.path() + "\\*"), expected);
  EXPECT_EQ(list_all(tmp / "A" + "\\*").size(), 2u) << "an empty folder still lists . and ..";
}

TEST(PlatformListing, BackslashesInTheToolsPathsAreSeparators) {
  TempFolder tmp;
  write_file(tmp / "sub/inner/x", "x");
  const auto found = list_all(tmp.path() + "\\sub\\inner\\*");
  ASSERT_EQ(found.size(), 3u);
  // The entries . and .. take places 0 and 1, so the file is the third.
  EXPECT_EQ(found[2].name, "x");
}

TEST(PlatformListing, MissingFolderOrFileDoesNotStart) {
  TempFolder tmp;
  write_file(tmp / "file", "");
  // FolderListing is used directly because list_all itself expects the listing to start. A file in
  // the folder's place must fail just as a missing folder does.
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
  // The way through Other and back has to end at the same identity, so the id cannot come from the
  // path's spelling.
  EXPECT_EQ(folder_id(tmp / "Other\\..\\Sub"), id);
  EXPECT_NE(folder_id(tmp / "Other"), id);
  // A file has no folder identity, though something exists under that name.
  EXPECT_FALSE(folder_id(tmp / "file").has_value());
  EXPECT_FALSE(folder_id(tmp / "missing").has_value());
}

TEST(PlatformFolders, AncestryClimbsToTheRoot) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "a"));
  ASSERT_TRUE(create_private_folder(tmp / "a\\b"));
  const std::vector<FolderId> chain = folder_ancestry(tmp / "a\\b");
  // The chain runs from the folder upwards: b, a, the test's folder and at least the root above
  // it. An assertion, because the indexed reads below need these entries.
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
  // Declared after tmp and so destroyed before it: the old working folder is back by the time tmp
  // goes. Windows does not remove a folder that a process is working in.
  const WorkingFolder inside(tmp.path());
  const std::string root = root_of(tmp.path());
  ASSERT_TRUE(folder_id(root).has_value());
  EXPECT_EQ(folder_id(""), folder_id(root));
  EXPECT_EQ(folder_ancestry(""), folder_ancestry(root));
  // The root has no parent, so its chain holds the root alone.
  EXPECT_EQ(folder_ancestry("").size(), 1u);
}

TEST(PlatformFolders, CreationFailsWhenTheFolderExists) {
  TempFolder tmp;
  EXPECT_TRUE(create_private_folder(tmp / "new"));
  EXPECT_FALSE(create_private_folder(tmp / "new"));
  // Only the last folder of a path is made; a missing parent is a failure and is not created on
  // the way.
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
  // dst2 begins with the same letters as dst and must still be outside, so comparing the paths as
  // text would not do. The folder itself counts as inside, and a .. after the existing dst leads
  // back out of it.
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
    // Lives only in this block, so the working folder is restored before the next one moves it
    // again.
    const WorkingFolder above(tmp.path());
    EXPECT_EQ(placement("dst/p.htm", *dst), Placement::INSIDE);
    EXPECT_EQ(placement("dst\\p.htm", *dst), Placement::INSIDE);
    EXPECT_EQ(placement("p.htm", *dst), Placement::OUTSIDE);
  }
  const WorkingFolder inside(tmp / "dst");
  // The same p.htm was outside a moment ago; only the working folder has changed.
  EXPECT_EQ(placement("p.htm", *dst), Placement::INSIDE);
}

// The seed is fixed, so a failing copy fails on the same bytes in the next run. Only the low eight
// bits of a drawn number are kept.
std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(42);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// One input for the copy test. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct CopiedFile {
  std::string name;
  // The Binary case gives its length of 13 because its ninth byte is zero: taken as a plain C
  // string it would end after 8 bytes.
  std::string bytes;
};

// Used by GoogleTest when it prints a parameter; without it the output would be a dump of the
// object's memory.
std::ostream& operator<<(std::ostream& out, const CopiedFile& file) { return out << file.name; }

class PlatformCopyOfAFile : public ::testing::TestWithParam<CopiedFile> {};

TEST_P(PlatformCopyOfAFile, CopiesEveryByte) {
  TempFolder tmp;
  const CopiedFile& file = GetParam();
  write_file(tmp / "source", file.bytes);
  ASSERT_TRUE(copy_file(tmp / "source", tmp / "copy"));
  // Compared inside EXPECT_TRUE so that a failure reports only that the bytes differ; EXPECT_EQ
  // would print both strings, more than 3 MB each for the large file.
  EXPECT_TRUE(read_file(tmp / "copy") == file.bytes);
}

// Larger than one piece of the copy loop, and not a multiple of any; line
// ends and the old end-of-file mark that a text copy would change; nothing.
INSTANTIATE_TEST_SUITE_P(Files, PlatformCopyOfAFile,
                         ::testing::Values(CopiedFile{"Large", random_bytes(3 * 1024 * 1024 + 17)},
                                           CopiedFile{"Binary", std::string("\x89PNG\r\n\x1a\n\0\xff\r\r\n", 13)},
                                           CopiedFile{"Empty", ""}),
                         [](const ::testing::TestParamInfo<CopiedFile>& file) { return file.param.name; });

// A refused copy leaves the target as it was: absent, or, where a file is
// there already, never overwritten.
struct RefusedCopy {
  std::string name;
  std::string source;  // in the test's folder, which holds "file" and "folder"
  bool target_there;
};

std::ostream& operator<<(std::ostream& out, const RefusedCopy& copy) { return out << copy.name; }

class PlatformCopyRefused : public ::testing::TestWithParam<RefusedCopy> {};

TEST_P(PlatformCopyRefused, LeavesTheTargetAsItWas) {
  TempFolder tmp;
  // The source says "new" and a target already there says "old", so an overwritten target can be
  // told from one left alone.
  write_file(tmp / "file", "new");
  ASSERT_TRUE(create_private_folder(tmp / "folder"));
  if (GetParam().target_there) write_file(tmp / "out", "old");
  EXPECT_FALSE(copy_file(tmp / GetParam().source, tmp / "out"));
  if (GetParam().target_there) {
    EXPECT_EQ(read_file(tmp / "out"), "old");
  } else {
    EXPECT_FALSE(fs::exists(tmp / "out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformCopyRefused,
                         ::testing::Values(RefusedCopy{"TargetTaken", "file", true},
                                           RefusedCopy{"Folder", "folder", false},
                                           RefusedCopy{"Missing", "missing", false}),
                         [](const ::testing::TestParamInfo<RefusedCopy>& copy) { return copy.param.name; });

TEST(PlatformFiles, ReadAndWriteBytesUntranslated) {
  TempFolder tmp;
  // The length of 29 takes in the zero byte at the end. In text mode on Windows, reading would
  // turn CR LF into LF and stop at 0x1A.
  const std::string bytes("line\nCR LF\r\n\x1a after the mark\0", 29);
  // Left empty because its contents play no part: create only asks for an open input, from which
  // the POSIX layer takes a new file's permission bits.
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
  // With 7 bytes at a time the 29 bytes need at least five reads. Whatever ends the loop early
  // shows up as missing bytes in the comparison below.
  for (std::ptrdiff_t got; (got = in.read(buffer, sizeof buffer)) > 0;) {
    read_back.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(in.read(buffer, sizeof buffer), 0) << "the end stays the end";
}

TEST(PlatformFiles, InputRefusesFoldersAndMissingFiles) {
  TempFolder tmp;
  InputFile in;
  // POSIX lets a folder be opened for reading, so the layer has to look at what it opened and
  // refuse it.
  EXPECT_FALSE(in.open(tmp.path()));
  EXPECT_FALSE(in.open(tmp / "missing"));
}

TEST(PlatformFiles, OutputAlreadyThereIsEmptied) {
  TempFolder tmp;
  write_file(tmp / "source", "");
  // Longer than what is written over it: 12 bytes against 3. Without the emptying, the tail of the
  // old contents would remain after "new".
  write_file(tmp / "page", "old contents");
  InputFile in;
  ASSERT_TRUE(in.open(tmp / "source"));
  OutputFile out;
  ASSERT_TRUE(out.create(tmp / "page", in));
  EXPECT_TRUE(out.write("new", 3));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(read_file(tmp / "page"), "new");
}

// A file being made shows under no name the migration gives until it is
// whole, whether the system keeps it unnamed or under a temporary name.
class PlatformNewFile : public ::testing::TestWithParam<bool> {
 protected:
  // The setting belongs to the whole process and not to one OutputFile, so TearDown puts it back
  // even after a failed assertion; otherwise later tests would run with unnamed files refused.
  void SetUp() override { refuse_unnamed_files(GetParam()); }
  void TearDown() override { refuse_unnamed_files(false); }

  // The names in tmp besides the source, temporary ones apart.
  std::vector<std::string> names_shown() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      const std::string name = entry.path().filename().string();
      // A temporary name may well be present while a file is being made, so it is not counted as
      // shown; temporaries_left counts those separately.
      if (name != "source" && !is_temporary_name(name)) names.push_back(name);
    }
    return names;
  }
  std::size_t temporaries_left() const {
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(tmp_.path()))
      left += is_temporary_name(entry.path().filename().string());
    return left;
  }

  TempFolder tmp_;
};

TEST_P(PlatformNewFile, GetsItsNameOnlyOnceClosed) {
  write_file(tmp_ / "source", "");
  InputFile source;
  ASSERT_TRUE(source.open(tmp_ / "source"));
  // Both kinds of durability must keep the same order: nothing shown after the write, the name
  // there after close.
  for (const Durability durability : {Durability::ORDINARY, Durability::SYNCED}) {
    OutputFile out;
    ASSERT_TRUE(out.create_new(tmp_ / "p.htm", source, durability));
    ASSERT_TRUE(out.write("whole", 5));
    EXPECT_TRUE(names_shown().empty()) << "the file shows before it is whole";
    ASSERT_TRUE(out.close());
    EXPECT_EQ(names_shown(), std::vector<std::string>{"p.htm"});
    EXPECT_EQ(read_file(tmp_ / "p.htm"), "whole");
    EXPECT_EQ(temporaries_left(), 0u);
    // Frees the name for the second round, where close would otherwise fail with NAME_TAKEN.
    fs::remove(tmp_ / "p.htm");
  }
}

TEST_P(PlatformNewFile, DiscardedOrDroppedLeavesNothing) {
  write_file(tmp_ / "source", "");
  InputFile source;
  ASSERT_TRUE(source.open(tmp_ / "source"));
  {
    OutputFile out;
    ASSERT_TRUE(out.create_new(tmp_ / "p.htm", source));
    ASSERT_TRUE(out.write("part", 4));
    // Gives the file up explicitly; the next block never calls discard or close and leaves the
    // cleaning up to the destructor.
    out.discard();
  }
  {
    OutputFile dropped;
    ASSERT_TRUE(dropped.create_new(tmp_ / "q.htm", source));
    ASSERT_TRUE(dropped.write("part", 4));
  }
  EXPECT_TRUE(names_shown().empty());
  EXPECT_EQ(temporaries_left(), 0u);
}

TEST_P(PlatformNewFile, NameTakenMeanwhileIsRefusedAndKept) {
  write_file(tmp_ / "source", "new");
  InputFile source;
  ASSERT_TRUE(source.open(tmp_ / "source"));
  OutputFile out;
  ASSERT_TRUE(out.create_new(tmp_ / "p.htm", source));
  ASSERT_TRUE(out.write("new", 3));
  // The name is taken after create_new has succeeded and before close, so only the step that gives
  // the name can notice it. A check made at the start would miss this.
  write_file(tmp_ / "p.htm", "theirs");
  const Result closed = out.close();
  EXPECT_EQ(closed.fault(), Fault::NAME_TAKEN);
  EXPECT_TRUE(out.name_refused());
  EXPECT_EQ(read_file(tmp_ / "p.htm"), "theirs");
  EXPECT_FALSE(copy_file(tmp_ / "source", tmp_ / "p.htm"));
  EXPECT_EQ(read_file(tmp_ / "p.htm"), "theirs");
  // The output object is still alive here, so the refused close has itself removed what it had
  // written and did not leave that to the destructor.
  EXPECT_EQ(temporaries_left(), 0u);
}

TEST_P(PlatformNewFile, CopyLeavesNoTemporaryName) {
  write_file(tmp_ / "source", "bytes");
  ASSERT_TRUE(copy_file(tmp_ / "source", tmp_ / "a.png", Durability::SYNCED));
  ASSERT_TRUE(copy_file(tmp_ / "source", tmp_ / "b.png"));
  EXPECT_EQ(read_file(tmp_ / "a.png"), "bytes");
  EXPECT_EQ(read_file(tmp_ / "b.png"), "bytes");
  EXPECT_EQ(temporaries_left(), 0u);
  // Flushing the folder is a step of its own, for the names in it and not for the files' bytes.
  EXPECT_TRUE(flush_folder(tmp_.path()));
}

INSTANTIATE_TEST_SUITE_P(Ways, PlatformNewFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) {
                           // With true the system's unnamed files are refused and a temporary name
                           // is forced; with false the layer is free to use whichever way works.
                           return way.param ? "UnderATemporaryName" : "AsTheSystemAllows";
                         });

TEST(PlatformTemporaryName, OnePatternThatUsersNamesDoNotHave) {
  // The prefix .~pm must start the name and be followed by one to eight characters: an empty rest,
  // nine characters, capitals and a minus sign are all turned down.
  const std::vector<std::pair<std::string, bool>> names = {
      {".~pm0", true},     {".~pmab12cd34", true}, {".~pm", false},     {".~pmab12cd345", false},
      {".~pmAB12", false}, {"x.~pmab12", false},   {".~pmab-1", false}, {"~pmab12", false}};
  for (const auto& [name, temporary] : names) EXPECT_EQ(is_temporary_name(name), temporary) << name;
}

// Where a long folder leaves little room, the random part shrinks rather
// than the path passing the limit; with no room at all there is none.
TEST(PlatformTemporaryName, StaysWithinThePathLimit) {
  const std::string folder = "dst\\sub\\";
  const std::string final_path = folder + "a";
  // Pairs of a limit and the length of the random part. The folder is 8 bytes and the prefix 4, so
  // a limit of 15 leaves 3 random characters, 13 leaves 1, and 1000 still gives no more than 8.
  const std::vector<std::pair<std::size_t, std::size_t>> limits = {
      {1000, 8}, {folder.size() + 4 + 8, 8}, {folder.size() + 4 + 3, 3}, {folder.size() + 4 + 1, 1}};
  for (const auto& [limit, random_part] : limits) {
    const auto path = temporary_path_beside(final_path, folder.size(), limit);
    ASSERT_TRUE(path.has_value()) << limit;
    EXPECT_TRUE(path->starts_with(folder)) << *path;
    EXPECT_EQ(path->size(), folder.size() + 4 + random_part) << *path;
    EXPECT_TRUE(is_temporary_name(path->substr(folder.size()))) << *path;
  }
  // A limit of 12 is used up by the folder and the prefix. A bare prefix is not a temporary name,
  // so there is no path at all.
  EXPECT_FALSE(temporary_path_beside(final_path, folder.size(), folder.size() + 4).has_value());
  EXPECT_NE(temporary_path_beside(final_path, folder.size(), 1000),
            temporary_path_beside(final_path, folder.size(), 1000))
      << "drawn anew each time";
}

// Bringing an existing destination up to date.

std::size_t temporaries_in(const std::string& folder) {
  // Counts in any folder, for tests that do not use the PlatformNewFile fixture. A true result
  // adds one.
  std::size_t found = 0;
  for (const auto& entry : fs::directory_iterator(folder)) found += is_temporary_name(entry.path().filename().string());
  return found;
}

// The bits given replace the old ones whole, so no write bit is left for anyone.
void make_read_only(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST(PlatformUpdateOps, TemporaryPathIsATemporaryNameInTheSameFolder) {
  const std::string folder = "dst\\sub\\";
  const auto first = temporary_path_beside(folder + NIHONGO + ".htm");
  const auto second = temporary_path_beside(folder + NIHONGO + ".htm");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(first->starts_with(folder)) << *first;
  EXPECT_TRUE(is_temporary_name(first->substr(folder.size()))) << *first;
  EXPECT_NE(first, second) << "drawn anew each time";
  // Without a folder in the path the whole result is the name, with no separator put in front.
  const auto bare = temporary_path_beside("a.htm");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(is_temporary_name(*bare)) << *bare;
}

// What stood under the name, and how the new file reaches the disk.
struct Replaced {
  std::string name;
  bool there;
  bool read_only;
  Durability durability;
};

std::ostream& operator<<(std::ostream& out, const Replaced& replaced) { return out << replaced.name; }

class PlatformReplaceEntry : public ::testing::TestWithParam<Replaced> {};

TEST_P(PlatformReplaceEntry, TakesTheNameAndLeavesNoTemporary) {
  TempFolder tmp;
  const std::string destination = tmp / "p.htm";
  if (GetParam().there) write_file(destination, "old bytes");
  // On POSIX the folder's bits decide whether a name can be replaced, but Windows refuses to
  // replace a file marked read-only, so a layer has to deal with that mark for this case to pass.
  if (GetParam().read_only) make_read_only(destination);
  // Made beside the destination, so both lie in the same folder and the change of name needs no
  // copying between file systems.
  const auto temporary = temporary_path_beside(destination);
  ASSERT_TRUE(temporary.has_value());
  write_file(*temporary, "new");
  ASSERT_TRUE(replace_entry(*temporary, destination, GetParam().durability));
  EXPECT_EQ(read_file(destination), "new");
  EXPECT_EQ(temporaries_in(tmp.path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformReplaceEntry,
                         ::testing::Values(Replaced{"NothingThere", false, false, Durability::ORDINARY},
                                           Replaced{"AFile", true, false, Durability::ORDINARY},
                                           Replaced{"AFileSynced", true, false, Durability::SYNCED},
                                           Replaced{"AReadOnlyFile", true, true, Durability::ORDINARY}),
                         [](const ::testing::TestParamInfo<Replaced>& replaced) { return replaced.param.name; });

// An empty folder would give way to a folder temporary where nothing said no.
TEST(PlatformUpdateOps, ReplaceRefusesAFolderAndKeepsBoth) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "folder"));
  const auto file = temporary_path_beside(tmp / "folder");
  ASSERT_TRUE(file.has_value());
  write_file(*file, "new");
  // After a refusal the temporary still exists with its bytes; removing it is up to the caller.
  EXPECT_EQ(replace_entry(*file, tmp / "folder").fault(), Fault::OTHER);
  EXPECT_EQ(entry_kind(tmp / "folder"), EntryKind::FOLDER);
  EXPECT_EQ(read_file(*file), "new");

  const auto folder_temporary = temporary_path_beside(tmp / "folder");
  ASSERT_TRUE(folder_temporary.has_value());
  ASSERT_TRUE(create_private_folder(*folder_temporary));
  EXPECT_EQ(replace_entry(*folder_temporary, tmp / "folder").fault(), Fault::OTHER);
  EXPECT_EQ(entry_kind(tmp / "folder"), EntryKind::FOLDER);
  EXPECT_EQ(entry_kind(*folder_temporary), EntryKind::FOLDER);
}

// A file set aside for a folder in its place comes back once the folder is
// gone, and never over what holds its name.
TEST(PlatformUpdateOps, SetAsideComesBackOnlyToAFreeName) {
  TempFolder tmp;
  write_file(tmp / "a", "mine");
  // Filled in by set_aside with the path the entry was moved to. The caller has to keep it, as
  // restore_entry needs it to bring the entry back.
  std::string aside;
  ASSERT_TRUE(set_aside(tmp / "a", aside));
  EXPECT_TRUE(aside.starts_with(tmp.path())) << aside;
  EXPECT_TRUE(is_temporary_name(fs::path(aside).filename().string())) << aside;
  EXPECT_EQ(entry_kind(tmp / "a"), EntryKind::MISSING);
  EXPECT_EQ(read_file(aside), "mine");

  ASSERT_TRUE(create_private_folder(tmp / "a"));
  // The folder in the way is empty, which a plain POSIX rename of a file would refuse anyway; the
  // file tried next is what such a rename would silently overwrite.
  EXPECT_EQ(restore_entry(aside, tmp / "a").fault(), Fault::NAME_TAKEN);
  EXPECT_EQ(entry_kind(tmp / "a"), EntryKind::FOLDER);
  ASSERT_TRUE(remove_folder(tmp / "a"));
  write_file(tmp / "a", "theirs");
  EXPECT_EQ(restore_entry(aside, tmp / "a").fault(), Fault::NAME_TAKEN);
  EXPECT_EQ(read_file(tmp / "a"), "theirs");
  // Two refused attempts have cost nothing: the file still waits under its temporary name and can
  // be restored later.
  EXPECT_EQ(read_file(aside), "mine");

  ASSERT_TRUE(remove_file(tmp / "a"));
  ASSERT_TRUE(restore_entry(aside, tmp / "a"));
  EXPECT_EQ(read_file(tmp / "a"), "mine");
  EXPECT_EQ(temporaries_in(tmp.path()), 0u);
}

TEST(PlatformUpdateOps, SetAsideRefusesAFolderAndNothing) {
  TempFolder tmp;
  ASSERT_TRUE(create_private_folder(tmp / "folder"));
  std::string aside;
  EXPECT_FALSE(set_aside(tmp / "folder", aside));
  EXPECT_FALSE(set_aside(tmp / "missing", aside));
  EXPECT_EQ(entry_kind(tmp / "folder"), EntryKind::FOLDER);
  // A refusal must not leave behind a temporary name that was reserved on the way.
  EXPECT_EQ(temporaries_in(tmp.path()), 0u);
}

using Notices = std::vector<std::pair<std::string, bool>>;

// Files and folders, a read-only file and a Shift_JIS name, which sorts
// after every ASCII one by its bytes.
void make_tree(const std::string& top) {
  // The top folder and those below it come into being with the files written into them. Names are
  // written out of order, so the order seen on removal is the layer's own.
  write_file(top + "/b.txt", "b");
  write_file(top + "/a.txt", "a");
  write_file(top + "/A/z", "z");
  write_file(top + "/A/B/y", "y");
  write_file(top + "/" + NIHONGO + ".htm", "n");
  write_file(top + "/ro", "r");
  make_read_only(top + "/ro");
}

TEST(PlatformUpdateOps, RemovesATreeDepthFirstInByteOrder) {
  TempFolder tmp;
  make_tree(tmp / "top");
  const std::string top = tmp.path() + "\\top";
  Notices told;
  ASSERT_TRUE(remove_entry(top, [&told](const std::string& path, bool is_folder) {
    told.emplace_back(path, is_folder);
    return true;
  }));
  // A folder is told after its contents, as it can only be removed once empty. Within one folder
  // bytes decide: A (0x41) comes before a.txt (0x61), and inside A the folder B (0x42) before z
  // (0x7A).
  const Notices expected = {{top + "\\A\\B\\y", false},
                            {top + "\\A\\B", true},
                            {top + "\\A\\z", false},
                            {top + "\\A", true},
                            {top + "\\a.txt", false},
                            {top + "\\b.txt", false},
                            {top + "\\ro", false},
                            {top + "\\" + NIHONGO + ".htm", false},
                            {top, true}};
  EXPECT_EQ(told, expected);
  EXPECT_EQ(entry_kind(top), EntryKind::MISSING);
  EXPECT_TRUE(fs::exists(tmp.path())) << "nothing above it goes";
}

TEST(PlatformUpdateOps, RemovesAFileAloneAndFailsOnNothing) {
  TempFolder tmp;
  write_file(tmp / "f", "f");
  // Read-only again, now as the entry itself and not as part of a tree; the mark must not stop the
  // removal.
  make_read_only(tmp / "f");
  Notices told;
  const RemovalNotice record = [&told](const std::string& path, bool is_folder) {
    told.emplace_back(path, is_folder);
    return true;
  };
  ASSERT_TRUE(remove_entry(tmp / "f", record));
  EXPECT_EQ(told, (Notices{{tmp / "f", false}}));
  EXPECT_EQ(entry_kind(tmp / "f"), EntryKind::MISSING);
  EXPECT_FALSE(remove_entry(tmp / "f", record));
  // The failed second call gave no notice, so the list still holds only the first one.
  EXPECT_EQ(told.size(), 1u);
}

// A false from the notice leaves that entry and all after it.
TEST(PlatformUpdateOps, RemovalStopsAtTheNoticeThatSaysNo) {
  // One place to stop, as a path below top, and the notices expected up to and including that
  // place.
  struct Stop {
    std::string at;
    Notices told;
  };
  // Stopping at sub comes too late for sub\c, which was told and removed first; sub itself stays,
  // now empty. Neither list has top, because the removal never gets that far.
  const std::vector<Stop> stops = {
      {"b", {{"a", false}, {"b", false}}},
      {"sub", {{"a", false}, {"b", false}, {"sub\\c", false}, {"sub", true}}},
  };
  for (const Stop& stop : stops) {
    const std::string& stop_at = stop.at;
    SCOPED_TRACE(stop_at);
    TempFolder tmp;
    write_file(tmp / "top/a", "a");
    write_file(tmp / "top/b", "b");
    write_file(tmp / "top/sub/c", "c");
    const std::string top = tmp.path() + "\\top";
    Notices told;
    const Result removed = remove_entry(top, [&](const std::string& path, bool is_folder) {
      // Cuts off top and its separator, so that sub\c is recorded and not the full path. For top
      // itself substr would throw, its start lying past the end.
      told.emplace_back(path.substr(top.size() + 1), is_folder);
      // The notice comes before the removal it speaks of, which is why a false here can still keep
      // the entry.
      return path != top + "\\" + stop_at;
    });
    EXPECT_EQ(removed.fault(), Fault::OTHER);
    EXPECT_EQ(told, stop.told);
    // What was removed before the stop is not brought back.
    EXPECT_EQ(entry_kind(tmp / "top/a"), EntryKind::MISSING);
    EXPECT_EQ(entry_kind(top + "\\" + stop_at), stop_at == "b" ? EntryKind::FILE : EntryKind::FOLDER);
    EXPECT_EQ(entry_kind(tmp / "top"), EntryKind::FOLDER);
  }
}

}  // namespace
}  // namespace pagemigrate::platform
