// A run of many jobs must be a run of one job but for the clock. Sites of a
// few thousand entries, generated from seeds, each with one fault planted at
// a random place, migrate at -j 1 and at -j 16: standard output, exit status
// and the whole destination (names, bytes, permission bits) must agree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tmpfs_mount.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace pagemigrate::e2e;
using pagemigrate::MessageId;

constexpr unsigned MANY_JOBS = 16;

// Values other than NONE and FULL_DISK are planted as a node by Site::plant; FULL_DISK comes from
// a small tmpfs mounted over the destination. The test expects FAILURE for everything but NONE. A
// new value needs a branch in plant and a row in PLANTED.
enum class Fault {
  NONE,
  BLOCK_NEVER_ENDS,
  UNREADABLE_FILE,
  FIFO,
  LONG_COPY_LINE,
  DANGLING_LINK,
  BACKSLASH_NAME,
  FULL_DISK
};

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct Planted {
  const char* name;
  Fault fault;
  const char* not_on_windows = nullptr;  // why, where it does not apply there
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Planted& planted, std::ostream* os) { *os << planted.name; }

// Wine takes milliseconds for each file the tool opens.
std::size_t entries() { return tool_is_windows() ? 300 : 2500; }
// Seeds run from 1 up to this number, and each costs two whole migrations.
std::uint32_t seeds() { return tool_is_windows() ? 3 : 8; }

// Builds the same site for the same seed: std::mt19937 has a fixed sequence, and draws are reduced
// with % because the standard distributions may differ between libraries. One Site is for one call
// of make, since the generator and the folder list carry on from where they were.
class Site {
 public:
  explicit Site(std::uint32_t seed) : random_(seed) {}

  // The fault goes in after the ordinary entries, so for one seed these are the same whatever the
  // fault. Modes come after it, so that planted nodes can get them too.
  std::vector<Node> make(Fault fault) {
    std::vector<Node> nodes = {folder("dst"), file("insert.txt", "<P>new menu</P>\n<P>second</P>\n")};
    for (std::size_t n = 0; n < entries(); ++n) add_entry(n, nodes);
    plant(fault, nodes);
    if (!tool_is_windows()) give_modes(nodes);
    nodes.insert(nodes.begin(), folder("src"));
    return nodes;
  }

 private:
  // Folders their owner may not write are still filled, and get their bits
  // only once they are.
  void give_modes(std::vector<Node>& nodes) {
    // Each choice leaves the owner able to read files and to list and enter folders, so modes add
    // no failure beside the planted one. Links and FIFOs are passed over, and so is a file that
    // already has a mode.
    for (Node& node : nodes) {
      if (node.path.starts_with("src/") && node.kind == NodeKind::FOLDER)
        node.mode = pick({0700u, 0755u, 0750u, 0555u, 0500u});
      if (node.path.starts_with("src/") && node.kind == NodeKind::FILE && !node.mode) {
        node.mode = pick({0600u, 0644u, 0640u, 0400u, 0755u});
      }
    }
  }

  template <typename T>
  T pick(std::initializer_list<T> choices) {
    // The list must not be empty, or the remainder would divide by zero.
    return *(choices.begin() + random_() % choices.size());
  }

  // Pads to five digits, so 42 becomes 00042. n must stay below 100000, as a longer number would
  // make the unsigned subtraction wrap.
  std::string number(std::size_t n) {
    std::string digits = std::to_string(n);
    return std::string(5 - digits.size(), '0') + digits;
  }

  // Mixes CRLF and LF within one page. Every seventh line, from the first, is a BODY tag: 40 lines
  // hold six, at 0, 7, 14, 21, 28 and 35.
  std::string page(bool with_block, std::size_t lines) {
    std::string text = with_block ? "<HTML>\r\n<!--PELMAR start-->\nold\n<!--PELMAR end-->\r\n<BODY>\n" : "<BODY>\n";
    for (std::size_t line = 0; line < lines; ++line) text += line % 7 == 0 ? "<BODY id=x>\r\n" : "line of text\n";
    return text;
  }

  std::string bytes(std::size_t size) {
    std::string data(size, '\0');
    // One draw for each byte, using its top eight bits, so any value can occur, zeros and line
    // ends included.
    for (char& byte : data) byte = static_cast<char>(random_() >> 24);
    return data;
  }

  // Of 100 kinds, 0 to 7 make a folder, 8 to 54 a page and the rest a binary file. Under a parent
  // of 60 characters or more, 0 to 7 make a page instead. Each level adds 7 characters to src, so
  // paths of folders end at 66. Pages whose kind is a multiple of 5 have no block. The number n in
  // each name keeps names from clashing.
  void add_entry(std::size_t n, std::vector<Node>& nodes) {
    const std::string& parent = folders_[random_() % folders_.size()];
    const auto kind = random_() % 100;
    if (kind < 8 && parent.size() < 60) {
      // This may move the strings and leave parent dangling, so the next line reads the new path
      // from back().
      folders_.push_back(parent + "/d" + number(n));
      nodes.push_back(folder(folders_.back()));
    } else if (kind < 55) {
      nodes.push_back(
          file(parent + "/p" + number(n) + ".htm", page(kind % 5 != 0, pick<std::size_t>({1, 3, 40, 900}))));
    } else {
      nodes.push_back(file(parent + "/f" + number(n) + ".bin", bytes(pick<std::size_t>({0, 10, 1000, 30000}))));
    }
  }

  void plant(Fault fault, std::vector<Node>& nodes) {
    const std::string& parent = folders_[random_() % folders_.size()];
    // The x sets the name apart from the d, p and f of ordinary entries, so a planted node
    // replaces none of them.
    const std::string name = parent + "/x" + number(random_() % entries());
    switch (fault) {
      case Fault::NONE:
      case Fault::FULL_DISK:
        return;
      case Fault::BLOCK_NEVER_ENDS:
        nodes.push_back(file(name + ".htm", "<HTML>\r\n<!--PELMAR start-->\r\nno end\r\n"));
        return;
      case Fault::UNREADABLE_FILE:
        nodes.push_back(file(name + ".bin", "secret", 0));
        return;
      case Fault::FIFO:
        nodes.push_back(fifo(name + ".bin"));
        return;
      case Fault::LONG_COPY_LINE:
        // Each name stays below the usual limit of 255 bytes, yet the two add over 300 to the
        // path. The COPY line holds the long folder name twice, in the source and in the
        // destination.
        nodes.push_back(file(parent + "/" + std::string(200, 'L') + "/" + std::string(100, 'y') + ".png", "long"));
        return;
      case Fault::DANGLING_LINK:
        nodes.push_back(link(name + ".lnk", "{root}/nowhere"));
        return;
      case Fault::BACKSLASH_NAME:
        nodes.push_back(file(name + "\\b.txt", "b"));
        return;
    }
  }

  // The order of draws decides the site: one more draw anywhere changes all that follows it.
  std::mt19937 random_;
  std::vector<std::string> folders_ = {"src"};
};

struct Migration {
  RunResult run;
  Tree destination;
};

// Leaves the destination empty, so the next run can start from the same source tree and the same
// root.
Migration migrate(const TempRoot& root, unsigned jobs, const std::string& tmpfs_options) {
  std::optional<TmpfsMount> tmpfs;
  if (!tmpfs_options.empty()) tmpfs.emplace(root.host_expand("{dst}"), tmpfs_options);
  Migration done;
  RunOptions options;
  options.timeout = std::chrono::seconds(120);
  done.run = run_tool(
      {"-j", std::to_string(jobs), root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "2"}, options);
  // Has to come before tmpfs.reset(), because the files on a tmpfs go when it is unmounted.
  done.destination = snapshot(root.host_expand("{dst}"));
  tmpfs.reset();
  remove_contents(root.host_expand("{dst}"));
  return done;
}

// Where a page was cut short by a full disk, its bytes may differ.
void accept_any_bytes_of_a_page_cut_short(const std::string& out, const TempRoot& root, Tree& tree) {
  // The tool prints backslashes, so a/p00007.htm is looked for as {dst}\a\p00007.htm. Only a page
  // named in the very last message is excused; the others must still match byte for byte.
  for (auto& [path, node] : tree) {
    std::string printed = "{dst}/" + path;
    std::replace(printed.begin(), printed.end(), '/', '\\');
    if (out.ends_with(expected_output({message(MessageId::OUTPUT_PAGE_WRITE_FAILED, printed)}, root))) {
      node.any_bytes = true;
    }
  }
}

std::string ending(const std::string& out) {
  // The minimum keeps the start from wrapping when the output is shorter than 300 bytes.
  return escaped(out.substr(out.size() - std::min<std::size_t>(out.size(), 300)));
}

class Differential : public ::testing::TestWithParam<Planted> {};

TEST_P(Differential, SameLogStatusAndTreeAtOneAndManyJobs) {
  const Planted& planted = GetParam();
  if (tool_jobs() > 1) GTEST_SKIP() << "sets its own job counts; it runs once, in the -j 1 pass";
  if (tool_is_windows() && planted.not_on_windows) GTEST_SKIP() << planted.not_on_windows;
  if (planted.fault == Fault::UNREADABLE_FILE && ::geteuid() == 0) GTEST_SKIP() << "root reads what a mode forbids";
  std::string tmpfs;
  if (planted.fault == Fault::FULL_DISK) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // Far less than the site: of 2500 entries about 1125 are binary files of 7750 bytes on
    // average, which is over 8 MB.
    tmpfs = "size=2m";
  }
  for (std::uint32_t seed = 1; seed <= seeds(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TempRoot root;
    make_tree(root.path(), Site(seed).make(planted.fault),
              [&](std::string_view text) { return root.host_expand(text); });
    Migration one = migrate(root, 1, tmpfs);
    const Migration many = migrate(root, MANY_JOBS, tmpfs);
    // Exit status and tree mean nothing for a run that was killed, so the test stops here.
    ASSERT_TRUE(one.run.exited && many.run.exited) << "a run did not end by itself";
    EXPECT_EQ(one.run.exit_status, many.run.exit_status);
    EXPECT_EQ(many.run.err, "");
    // Compared inside EXPECT_TRUE so that a failure prints only the two endings and not two logs
    // of thousands of lines.
    EXPECT_TRUE(one.run.out == many.run.out) << "-j 1 ends:\n"
                                             << ending(one.run.out) << "\n-j " << MANY_JOBS << " ends:\n"
                                             << ending(many.run.out);
    // Must come before the comparison. Only the -j 1 tree is marked, as it is the wanted side of
    // tree_difference.
    if (planted.fault == Fault::FULL_DISK) accept_any_bytes_of_a_page_cut_short(one.run.out, root, one.destination);
    const std::string difference = tree_difference(one.destination, many.destination);
    EXPECT_TRUE(difference.empty()) << difference;
    // Two runs could agree on a wrong result, so the status is also held against what the fault
    // calls for.
    EXPECT_EQ(one.run.exit_status, planted.fault == Fault::NONE ? SUCCESS : FAILURE) << ending(one.run.out);
    // Later seeds would only bury the first difference.
    if (HasFailure()) return;
  }
}

const Planted PLANTED[] = {
    {"Nothing", Fault::NONE},
    {"BlockNeverEnds", Fault::BLOCK_NEVER_ENDS},
    {"UnreadableFile", Fault::UNREADABLE_FILE, "Windows files carry no POSIX permission bits"},
    {"Fifo", Fault::FIFO, "a FIFO is not made on Windows"},
    {"LongCopyLine", Fault::LONG_COPY_LINE},
    {"DanglingLink", Fault::DANGLING_LINK, "Wine 8 cannot make a link"},
    {"BackslashName", Fault::BACKSLASH_NAME, "a backslash is always a separator on Windows"},
    {"FullDisk", Fault::FULL_DISK},
};

std::string planted_name(const ::testing::TestParamInfo<Planted>& planted) { return planted.param.name; }

INSTANTIATE_TEST_SUITE_P(Sites, Differential, ::testing::ValuesIn(PLANTED), planted_name);

}  // namespace
