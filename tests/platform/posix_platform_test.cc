// What the POSIX layer does beyond the contract every layer keeps
// (platform_contract_test.cc): permission bits and the umask, links, FIFOs
// and devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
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

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The order and the dot entries are the contract's; here, a link is listed
// as what it leads to, a dangling one as a file, and every one as a link.
TEST(PosixListing, LinksAreListedAsWhatTheyLeadTo) {
  TempFolder tmp;
  write_file(tmp / "b.txt", "b");
  write_file(tmp / "\xe3\x81\x82.htm", "");
  fs::create_directory(tmp / "A");
  fs::create_directory_symlink(tmp / "A", tmp / "to-folder");
  fs::create_symlink(tmp / "b.txt", tmp / "to-file");
  fs::create_symlink(tmp / "missing", tmp / "dangling");
  const std::vector<Listed> expected = {
      {".", true, false},        {"..", true, false},
      {"A", true, false},        {"b.txt", false, false},
      {"dangling", false, true}, {"to-file", false, true},
      {"to-folder", true, true}, {"\xe3\x81\x82.htm", false, false},
  };
  EXPECT_EQ(list_all(tmp.path() + "\\*"), expected);
}

TEST(PosixNames, ABackslashInANameCannotBeAddressed) {
  EXPECT_TRUE(name_is_addressable("a b%s&.htm"));
  EXPECT_FALSE(name_is_addressable("a\\b.png"));
}

TEST(PosixFolders, IdentityFollowsLinksAndAncestryClimbsToTheRoot) {
  TempFolder tmp;
  fs::create_directories(tmp / "a/b");
  fs::create_directory_symlink(tmp / "a/b", tmp / "link");
  const auto direct = folder_id(tmp / "a\\b");
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(folder_id(tmp / "link"), direct);
  EXPECT_FALSE(folder_id(tmp / "missing").has_value());

  const auto ancestry = folder_ancestry(tmp / "link");
  ASSERT_GE(ancestry.size(), 3u);
  EXPECT_EQ(ancestry[0], *direct);
  EXPECT_EQ(ancestry[1], *folder_id(tmp / "a"));
  EXPECT_EQ(ancestry[2], *folder_id(tmp.path()));
  EXPECT_EQ(ancestry.back(), *folder_id("/"));
  EXPECT_TRUE(folder_ancestry(tmp / "missing").empty());
}

class PosixPlacement : public ::testing::Test {
 protected:
  FolderId id(std::string_view relative) const {
    const auto found = folder_id(tmp / relative);
    EXPECT_TRUE(found.has_value()) << relative;
    return found.value_or(FolderId{});
  }
  Placement where(std::string_view relative, std::string_view folder) const {
    return placement(tmp / relative, id(folder));
  }

  TempFolder tmp;
};

// ".." after a folder that exists is the kernel's, from where a link led;
// after a missing one it takes that name away.
TEST_F(PosixPlacement, DotDotClimbsFromALinksTargetButCancelsAMissingName) {
  fs::create_directories(tmp / "a/b");
  fs::create_directory_symlink("a/b", tmp / "alias");
  EXPECT_EQ(where("alias/../x", "a"), Placement::INSIDE);
  EXPECT_EQ(where("alias/../x", "a/b"), Placement::OUTSIDE);
  EXPECT_EQ(where("alias/missing/../x", "a/b"), Placement::INSIDE);
  EXPECT_EQ(where("alias/missing/../../x", "a/b"), Placement::OUTSIDE);
}

TEST_F(PosixPlacement, RelativeLinkTargetsStartInTheLinksFolder) {
  fs::create_directories(tmp / "dst");
  fs::create_directories(tmp / "sub");
  fs::create_symlink("../dst/p.htm", tmp / "sub/up");
  fs::create_symlink("dst/p.htm", tmp / "sub/here");
  EXPECT_EQ(where("sub/up", "dst"), Placement::INSIDE);
  EXPECT_EQ(where("sub/here", "dst"), Placement::OUTSIDE);
  EXPECT_EQ(where("sub/here", "sub"), Placement::INSIDE);
}

// As many links as the kernel follows, and no more.
TEST_F(PosixPlacement, LinksPastFortyOrRoundAreUnknown) {
  fs::create_directories(tmp / "dst");
  fs::create_symlink("two", tmp / "dst/one");
  fs::create_symlink("one", tmp / "dst/two");
  EXPECT_EQ(where("dst/one", "dst"), Placement::UNKNOWN);
  for (int i = 0; i < 41; ++i) fs::create_symlink(std::to_string(i + 1), tmp / ("dst/" + std::to_string(i)));
  EXPECT_EQ(where("dst/1", "dst"), Placement::INSIDE) << "40 links";
  EXPECT_EQ(where("dst/0", "dst"), Placement::UNKNOWN) << "41 links";
}

// A link whose way passes folders a run would have made by now (dst/a and
// dst/a/b here, neither made) leads where the kernel would take it once
// they are there, and nowhere else.
TEST_F(PosixPlacement, TargetOnceMadePassesOnlyThePlannedFolders) {
  fs::create_directories(tmp / "dst");
  fs::create_directories(tmp / "away");
  write_file(tmp / "away/x.png", "x");
  const FolderId dst = id("dst");
  const PlannedFolder planned = [&dst](const FolderId& there, const std::vector<std::string>& missing) {
    const std::string below = missing.size() == 1 ? missing[0] : missing[0] + "/" + missing[1];
    return there == dst && missing.size() <= 2 && (below == "a" || below == "a/b");
  };
  struct Case {
    const char* target;
    std::optional<std::string> leads_to;  // below tmp, in the tool's form
    bool is_folder;
  } cases[] = {
      {"dst/a/b/../../../away/x.png", "away\\x.png", false},
      {"dst/a/../../away", "away", true},
      {"dst/a/c/../../../away", std::nullopt, false},      // c is not planned
      {"dst/a/b", std::nullopt, false},                    // into a planned folder
      {"away/x.png", std::nullopt, false},                 // passes none: nothing to add
      {"dst/a/../../away/x.png/..", std::nullopt, false},  // nothing beyond a file
      {"dst/a/../../away/gone.png", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string link = tmp / ("link-" + std::to_string(&c - cases));
    fs::create_symlink(tmp / c.target, link);
    const std::optional<LinkTarget> target = target_once_made(link, planned);
    ASSERT_EQ(target.has_value(), c.leads_to.has_value()) << c.target;
    if (!target) continue;
    std::string expected = tmp.path() + "/" + *c.leads_to;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(target->path, expected) << c.target;
    EXPECT_EQ(target->is_folder, c.is_folder) << c.target;
  }
}

// Even a umask that takes the owner's own bits leaves the folder usable.
TEST(PosixFolders, NewFolderIsPrivateWhateverTheUmask) {
  TempFolder tmp;
  for (const mode_t mask : {0000u, 0022u, 0277u, 0777u}) {
    SCOPED_TRACE(mask);
    const std::string path = tmp / ("under" + std::to_string(mask));
    const mode_t previous = ::umask(mask);
    const bool created = static_cast<bool>(create_private_folder(path));
    ::umask(previous);
    ASSERT_TRUE(created);
    EXPECT_EQ(mode_of(path), 0700u);
  }
}

TEST(PosixFolders, PermissionBitsComeFromTheSourceButNotItsSpecialBits) {
  TempFolder tmp;
  fs::create_directory(tmp / "source");
  fs::create_directory_symlink(tmp / "source", tmp / "link");
  ASSERT_TRUE(create_private_folder(tmp / "copy"));
  for (const mode_t bits : {0555u, 0750u, 0000u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(::chmod((tmp / "source").c_str(), bits | S_ISGID | S_ISVTX), 0);
    ASSERT_TRUE(copy_permission_bits(tmp / "link", tmp / "copy"));
    EXPECT_EQ(mode_of(tmp / "copy"), bits);
  }
  ::chmod((tmp / "source").c_str(), 0700);
  EXPECT_FALSE(copy_permission_bits(tmp / "missing", tmp / "copy"));
  EXPECT_FALSE(copy_permission_bits(tmp / "source", tmp / "missing"));
}

// A folder made in a setgid folder goes on passing its group down.
TEST(PosixFolders, SetgidFromTheDestinationStays) {
  TempFolder tmp;
  fs::create_directory(tmp / "shared");
  fs::create_directory(tmp / "source");
  ASSERT_EQ(::chmod((tmp / "shared").c_str(), 02775), 0);
  ASSERT_EQ(::chmod((tmp / "source").c_str(), 0750), 0);
  if ((mode_of(tmp / "shared") & S_ISGID) == 0) GTEST_SKIP() << "no setgid folders here";
  ASSERT_TRUE(create_private_folder(tmp / "shared/new"));
  if ((mode_of(tmp / "shared/new") & S_ISGID) == 0) GTEST_SKIP() << "setgid is not passed down here";
  EXPECT_EQ(mode_of(tmp / "shared/new"), 02700u);
  ASSERT_TRUE(copy_permission_bits(tmp / "source", tmp / "shared/new"));
  EXPECT_EQ(mode_of(tmp / "shared/new"), 02750u);
}

// The bytes are the contract's (PlatformCopyOfAFile); the bits are POSIX's.
TEST(PosixCopy, PermissionBitsComeFromTheSourceWhateverTheUmask) {
  TempFolder tmp;
  write_file(tmp / "a.bin", "bytes");
  ::chmod((tmp / "a.bin").c_str(), 0754);
  const mode_t previous = ::umask(077);
  const bool copied = static_cast<bool>(copy_file(tmp / "a.bin", tmp / "copy.bin"));
  ::umask(previous);
  ASSERT_TRUE(copied);
  EXPECT_EQ(read_file(tmp / "copy.bin"), "bytes");
  EXPECT_EQ(mode_of(tmp / "copy.bin"), 0754u);
}

std::uint64_t allocated_bytes(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// A hole before, between and after the data; and a file that is all hole.
TEST(PosixCopy, HolesStayHolesAndTheCheckCountsOnlyTheData) {
  TempFolder tmp;
  constexpr off_t MIB = 1 << 20;
  const std::string data(4096, 'd');
  const int fd = ::open((tmp / "sparse.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), MIB), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 3 * MIB), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::ftruncate(fd, 5 * MIB), 0);
  ::close(fd);
  write_file(tmp / "empty.bin", "");
  ASSERT_EQ(::truncate((tmp / "empty.bin").c_str(), 2 * MIB), 0);
  if (allocated_bytes(tmp / "sparse.bin") >= static_cast<std::uint64_t>(MIB)) {
    GTEST_SKIP() << "this file system keeps no holes";
  }
  std::uint64_t sparse_copied = 0;
  for (const std::string_view name : {"sparse.bin", "empty.bin"}) {
    const std::string source = tmp / name;
    const std::string copy = source + ".copy";
    CountingSink sink;
    ASSERT_TRUE(copy_file(source, copy, Durability::ORDINARY, sink.control())) << name;
    EXPECT_EQ(read_file(copy), read_file(source)) << name;
    EXPECT_LE(allocated_bytes(copy), allocated_bytes(source)) << name;
    // Holes passed over are taken in all the same, or a share done by bytes
    // would never come to the whole.
    EXPECT_EQ(sink.taken_in, fs::file_size(source)) << name;
    if (name == "sparse.bin") sparse_copied = sink.counted;
  }
  InputFile sparse;
  ASSERT_TRUE(sparse.open(tmp / "sparse.bin"));
  const std::uint64_t counted = sparse.data_bytes(5 * MIB);
  // The copy counts what it writes, as the check counts it.
  EXPECT_EQ(sparse_copied, counted);
  EXPECT_GE(counted, 2 * data.size());
  EXPECT_LT(counted, static_cast<std::uint64_t>(MIB));
  char first = 0;
  EXPECT_EQ(sparse.read(&first, 1), 1) << "reads go on from the start";
  EXPECT_EQ(first, '\0');
}

// Wine's CopyFileExW calls no progress routine, so the Win32 layer's
// counting and stopping show only on Windows itself.
TEST(PosixCopy, CountsEveryByteAsItGoes) {
  TempFolder tmp;
  // Past the kernel's pieces and the buffer's.
  std::string large(9 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : large) c = static_cast<char>(random());
  write_file(tmp / "large.bin", large);
  CountingSink sink;
  ASSERT_TRUE(copy_file(tmp / "large.bin", tmp / "large.copy", Durability::ORDINARY, sink.control()));
  EXPECT_EQ(sink.counted, large.size());
  EXPECT_EQ(sink.taken_in, large.size());
}

// Stopped before it begins, or part-way through a file of several of the
// copy's pieces: it fails, and nothing of it is left under any name.
TEST(PosixCopy, CopyThatIsStoppedFailsAndLeavesNothing) {
  TempFolder tmp;
  constexpr std::uint64_t SIZE = 9 * 1024 * 1024;
  write_file(tmp / "source", std::string(SIZE, 'c'));
  for (const bool refuse_unnamed : {false, true}) {
    refuse_unnamed_files(refuse_unnamed);
    for (const std::uint64_t stop_after : {std::uint64_t{0}, std::uint64_t{1}}) {
      SCOPED_TRACE(std::string(refuse_unnamed ? "under a temporary name, " : "") + "stopped after " +
                   std::to_string(stop_after) + " bytes");
      CountingSink sink(stop_after);
      if (stop_after == 0) sink.stop.abandon_work(true);
      EXPECT_FALSE(copy_file(tmp / "source", tmp / "a.png", Durability::ORDINARY, sink.control()));
      EXPECT_LT(sink.counted, SIZE) << "the copy went on to the end";
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{"source"});
    }
  }
  refuse_unnamed_files(false);
}

TEST(PosixCopy, FileReachedThroughALinkIsCopiedAsAFile) {
  TempFolder tmp;
  write_file(tmp / "target", "through the link");
  fs::create_symlink(tmp / "target", tmp / "link");
  ASSERT_TRUE(copy_file(tmp / "link", tmp / "link.copy"));
  EXPECT_EQ(read_file(tmp / "link.copy"), "through the link");
  EXPECT_FALSE(fs::is_symlink(tmp / "link.copy"));
}

// Beyond the contract's refusals (PlatformCopyRefused): what only POSIX
// has. Each leaves no target.
struct RefusedSource {
  std::string name;
  std::string path;  // absolute, or in the test's folder
};

std::ostream& operator<<(std::ostream& out, const RefusedSource& source) { return out << source.name; }

class PosixCopyRefused : public ::testing::TestWithParam<RefusedSource> {};

TEST_P(PosixCopyRefused, LeavesNoTarget) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  fs::create_symlink(tmp / "missing", tmp / "dangling");
  const std::string& path = GetParam().path;
  const std::string source = path.starts_with("/") ? path : tmp / path;
  EXPECT_FALSE(copy_file(source, tmp / "out"));
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixCopyRefused,
                         ::testing::Values(RefusedSource{"Fifo", "fifo"}, RefusedSource{"DanglingLink", "dangling"},
                                           RefusedSource{"Device", "/dev/null"},
                                           // Reading this process's memory at offset 0 fails with an I/O error.
                                           RefusedSource{"ReadError", "/proc/self/mem"}),
                         [](const ::testing::TestParamInfo<RefusedSource>& source) { return source.param.name; });

TEST(PosixFiles, InputRefusesFifosAndFoldersWithoutBlocking) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  InputFile file;
  EXPECT_FALSE(file.open(tmp / "fifo"));
  EXPECT_FALSE(file.open(tmp.path()));
  EXPECT_FALSE(file.open("/dev/zero"));
}

// Written in place, kept unnamed until closed, or under a temporary name:
// each way of making the file gives it the same bits.
enum class Making { IN_PLACE, UNNAMED, TEMPORARY_NAME, COPY, COPY_UNDER_TEMPORARY_NAME };

bool make_output(Making making, const std::string& source, const std::string& output) {
  refuse_unnamed_files(making == Making::TEMPORARY_NAME || making == Making::COPY_UNDER_TEMPORARY_NAME);
  if (making == Making::COPY || making == Making::COPY_UNDER_TEMPORARY_NAME) {
    const bool copied = static_cast<bool>(copy_file(source, output));
    refuse_unnamed_files(false);
    return copied;
  }
  InputFile in;
  OutputFile out;
  const bool made = in.open(source) &&
                    (making == Making::IN_PLACE ? out.create(output, in) : out.create_new(output, in)) &&
                    out.write("", 0) && out.close();
  refuse_unnamed_files(false);
  return made;
}

TEST(PosixFiles, NewOutputTakesItsSourcesBitsWhateverTheUmask) {
  TempFolder tmp;
  for (const Making making :
       {Making::IN_PLACE, Making::UNNAMED, Making::TEMPORARY_NAME, Making::COPY, Making::COPY_UNDER_TEMPORARY_NAME}) {
    for (const mode_t bits : {0600u, 0640u, 0444u, 0666u, 0777u}) {
      for (const mode_t mask : {0000u, 0077u, 0277u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(making)) + ": " + std::to_string(bits) + " under " +
                     std::to_string(mask));
        const std::string source = tmp / "source";
        const std::string output = tmp / "output";
        write_file(source, "");
        ASSERT_EQ(::chmod(source.c_str(), bits | S_ISUID | S_ISGID), 0);
        const mode_t previous = ::umask(mask);
        const bool made = make_output(making, source, output);
        ::umask(previous);
        ASSERT_TRUE(made);
        EXPECT_EQ(mode_of(output), bits);
        ::unlink(output.c_str());
        ::chmod(source.c_str(), 0600);
        ::unlink(source.c_str());
      }
    }
  }
}

// Emptied, as the contract says, but with its own bits, not its source's.
TEST(PosixFiles, OutputAlreadyThereKeepsItsBits) {
  TempFolder tmp;
  write_file(tmp / "source", "");
  ::chmod((tmp / "source").c_str(), 0600);
  write_file(tmp / "page", "old contents");
  ::chmod((tmp / "page").c_str(), 0644);
  InputFile in;
  ASSERT_TRUE(in.open(tmp / "source"));
  OutputFile out;
  ASSERT_TRUE(out.create(tmp / "page", in));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(mode_of(tmp / "page"), 0644u);
}

TEST(PosixFiles, WriteToAFullDeviceFails) {
  TempFolder tmp;
  write_file(tmp / "source", "");
  InputFile in;
  ASSERT_TRUE(in.open(tmp / "source"));
  OutputFile full;
  ASSERT_TRUE(full.create("/dev/full", in));
  EXPECT_FALSE(full.write("x", 1));
}

// In a child of its own: the streams it closes are the test program's.
// What a file opened afterwards gets, and whether the log still goes out.
void open_after_closing(std::initializer_list<int> closed, const std::string& file) {
  for (const int fd : closed) ::close(fd);
  if (!guard_standard_streams()) std::_Exit(10);
  InputFile in;
  if (!in.open(file)) std::_Exit(11);
  OutputFile out;
  if (!out.create(file + ".out", in)) std::_Exit(12);
  // The lowest free numbers are the ones a file would take.
  const int next = ::open(file.c_str(), O_RDONLY);
  const bool log_lost = !write_standard_output("");
  std::_Exit(next > STDERR_FILENO ? (log_lost ? 1 : 0) : 13);
}

TEST(PosixStandardStreams, ClosedOnesAreTakenSoNoFileGetsTheirNumber) {
  TempFolder tmp;
  write_file(tmp / "source", "s");
  const std::string source = tmp / "source";
  EXPECT_EXIT(open_after_closing({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, source), ::testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(open_after_closing({STDIN_FILENO, STDERR_FILENO}, source), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(open_after_closing({STDOUT_FILENO}, source), ::testing::ExitedWithCode(1), "");
}

// Bringing an existing destination up to date: a link, FIFO or device met at
// the entry is renamed, replaced or removed as itself, never followed.

mode_t own_mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

using Notices = std::vector<std::pair<std::string, bool>>;

RemovalNotice recording(Notices& told) {
  return [&told](const std::string& path, bool is_folder) {
    told.emplace_back(path, is_folder);
    return true;
  };
}

class PosixUpdateOps : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "dst");
    write_file(tmp / "outside/file", "outside");
    ASSERT_EQ(::chmod((tmp / "outside/file").c_str(), 0640), 0);
    write_file(tmp / "outside/folder/kept", "kept");
    fs::create_symlink(tmp / "outside/file", tmp / "dst/to-file");
    fs::create_directory_symlink(tmp / "outside/folder", tmp / "dst/to-folder");
    ASSERT_EQ(::mkfifo((tmp / "dst/fifo").c_str(), 0644), 0);
  }
  void expect_outside_untouched() {
    EXPECT_EQ(read_file(tmp / "outside/file"), "outside");
    EXPECT_EQ(mode_of(tmp / "outside/file"), 0640u);
    EXPECT_EQ(read_file(tmp / "outside/folder/kept"), "kept");
  }

  TempFolder tmp;
};

TEST_F(PosixUpdateOps, ReplaceTakesTheLinkOrFifoItselfAway) {
  for (const char* name : {"to-file", "to-folder", "fifo"}) {
    SCOPED_TRACE(name);
    const std::string destination = tmp / (std::string("dst/") + name);
    const auto temporary = temporary_path_beside(destination);
    ASSERT_TRUE(temporary.has_value());
    write_file(*temporary, "new");
    ASSERT_TRUE(replace_entry(*temporary, destination, Durability::SYNCED));
    EXPECT_TRUE(S_ISREG(own_mode_of(destination)));
    EXPECT_EQ(read_file(destination), "new");
  }
  expect_outside_untouched();
}

TEST_F(PosixUpdateOps, SetAsideMovesTheLinkItself) {
  std::string aside;
  ASSERT_TRUE(set_aside(tmp / "dst/to-file", aside));
  EXPECT_TRUE(S_ISLNK(own_mode_of(aside)));
  ASSERT_TRUE(restore_entry(aside, tmp / "dst/to-file"));
  EXPECT_TRUE(S_ISLNK(own_mode_of(tmp / "dst/to-file")));
  ASSERT_TRUE(set_aside(tmp / "dst/fifo", aside));
  EXPECT_TRUE(S_ISFIFO(own_mode_of(aside)));
  std::string folder_link_aside;
  ASSERT_TRUE(set_aside(tmp / "dst/to-folder", folder_link_aside));
  EXPECT_TRUE(S_ISLNK(own_mode_of(folder_link_aside)));
  expect_outside_untouched();
}

// The folder below a link is never entered, whether the link is what is
// removed or lies in a folder that is.
TEST_F(PosixUpdateOps, RemovalTakesLinksAndFifosAsThemselves) {
  Notices told;
  ASSERT_TRUE(remove_entry(tmp / "dst/to-folder", recording(told)));
  EXPECT_EQ(told, (Notices{{tmp / "dst/to-folder", false}}));
  told.clear();
  const std::string dst = tmp.path() + "\\dst";
  ASSERT_TRUE(remove_entry(dst, recording(told)));
  EXPECT_EQ(told, (Notices{{dst + "\\fifo", false}, {dst + "\\to-file", false}, {dst, true}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dst")));
  expect_outside_untouched();
}

// Reached through a link, the top folder is emptied where it lies and the
// link alone is what stays.
TEST_F(PosixUpdateOps, RemovalReachesItsFolderThroughALink) {
  fs::create_directory_symlink(tmp / "dst", tmp / "alias");
  write_file(tmp / "dst/sub/x", "x");
  Notices told;
  ASSERT_TRUE(remove_entry(tmp / "alias/sub", recording(told)));
  EXPECT_EQ(told, (Notices{{tmp / "alias/sub\\x", false}, {tmp / "alias/sub", true}}));
  EXPECT_FALSE(fs::exists(tmp / "dst/sub"));
  EXPECT_TRUE(fs::is_symlink(tmp / "alias"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp / "dst")));
}

TEST_F(PosixUpdateOps, RemovalLeavesNoDescriptorOpen) {
  write_file(tmp / "dst/a/b/c/file", "f");
  const std::size_t before = open_descriptors();
  Notices told;
  EXPECT_FALSE(remove_entry(tmp / "dst", [](const std::string& path, bool) { return !path.ends_with("file"); }));
  EXPECT_EQ(open_descriptors(), before) << "stopped three folders down";
  ASSERT_TRUE(remove_entry(tmp / "dst", recording(told)));
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(PosixUpdateOps, PermissionBitsGoOnlyToAFileOrFolderItself) {
  write_file(tmp / "source", "");
  ASSERT_EQ(::chmod((tmp / "source").c_str(), 0751 | S_ISUID), 0);
  fs::create_symlink(tmp / "source", tmp / "source-link");
  write_file(tmp / "dst/file", "");
  fs::create_directory(tmp / "dst/folder");
  const mode_t folder_bits = mode_of(tmp / "outside/folder");
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(copy_permission_bits_to_entry(tmp / "source-link", tmp / (std::string("dst/") + name)));
    EXPECT_EQ(mode_of(tmp / (std::string("dst/") + name)), 0751u);
  }
  // A FIFO there is refused at once, never opened to wait for a writer.
  for (const char* name : {"to-file", "to-folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(copy_permission_bits_to_entry(tmp / "source", tmp / (std::string("dst/") + name)).fault(), Fault::OTHER);
  }
  EXPECT_EQ(mode_of(tmp / "dst/fifo"), 0644u);
  EXPECT_EQ(mode_of(tmp / "outside/folder"), folder_bits);
  EXPECT_FALSE(copy_permission_bits_to_entry(tmp / "missing", tmp / "dst/file"));
  EXPECT_FALSE(copy_permission_bits_to_entry(tmp / "source", tmp / "dst/missing"));
  expect_outside_untouched();
}

// A folder that already passes its group down keeps doing so.
TEST_F(PosixUpdateOps, PermissionBitsLeaveAFoldersSetgid) {
  fs::create_directory(tmp / "dst/shared");
  ASSERT_EQ(::chmod((tmp / "dst/shared").c_str(), 02700), 0);
  if ((mode_of(tmp / "dst/shared") & S_ISGID) == 0) GTEST_SKIP() << "no setgid folders here";
  fs::create_directory(tmp / "source");
  ASSERT_EQ(::chmod((tmp / "source").c_str(), 0755), 0);
  ASSERT_TRUE(copy_permission_bits_to_entry(tmp / "source", tmp / "dst/shared"));
  EXPECT_EQ(mode_of(tmp / "dst/shared"), 02755u);
}

// What the owner may not read is no reason to keep its old bits.
TEST_F(PosixUpdateOps, PermissionBitsReachWhatTheOwnerCannotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
  write_file(tmp / "source", "");
  ASSERT_EQ(::chmod((tmp / "source").c_str(), 0644), 0);
  write_file(tmp / "dst/file", "");
  fs::create_directory(tmp / "dst/folder");
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::chmod((tmp / (std::string("dst/") + name)).c_str(), 0000), 0);
    ASSERT_TRUE(copy_permission_bits_to_entry(tmp / "source", tmp / (std::string("dst/") + name)));
    EXPECT_EQ(mode_of(tmp / (std::string("dst/") + name)), 0644u);
  }
}

// A stop asked just before a write of the log begins finds no write to break
// off. The write must still end once it blocks on a reader that has
// stalled, or the run would never see the stop.
TEST(PosixLogWriter, AStopAskedJustBeforeAWriteStillBreaksItOff) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Full, so that the next write blocks.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  catch_interruptions();
  const int saved_output = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_output, 0);
  ::dup2(ends[1], STDOUT_FILENO);
  std::atomic<bool> over{false};
  bool written = true;
  std::thread writer([&] {
    set_log_writer(true);
    // To this thread, before its write begins.
    ::raise(SIGINT);
    written = write_standard_output("line\n");
    set_log_writer(false);
    over = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!over && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool ended_at_the_stop = over;
  // A safety net only: what is read lets a write that was missed end.
  char drained[4096];
  while (!over && ::read(ends[0], drained, sizeof drained) > 0) {
  }
  writer.join();
  ::dup2(saved_output, STDOUT_FILENO);
  ::close(saved_output);
  set_interruption_requested(false);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_TRUE(ended_at_the_stop) << "the write blocked on though a stop was asked for";
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace pagemigrate::platform
