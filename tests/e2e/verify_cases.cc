// A verify compares the destination with what the migration makes of the
// source, and writes nothing; a summary closes a migration with what it made.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/console.h"
#include "tests/e2e/e2e_cases.h"
#include "tests/e2e/tool_platform.h"
#include "tests/e2e/tool_runner.h"

namespace pagemigrate::e2e {
namespace {

using enum MessageId;

std::vector<std::string> verify(std::vector<std::string> args) {
  args.insert(args.begin(), "--verify");
  return args;
}

Out verify_summary(int folders, int copies, int converted, int without_block, int differences) {
  return {std::nullopt,
          format_message(VERIFY_SUMMARY, {std::to_string(folders), std::to_string(copies), std::to_string(converted),
                                          std::to_string(without_block), std::to_string(differences)})};
}

// A source and the destination its migration with a count of 2 makes; each
// case changes the destination.
std::vector<Node> migrated_site(std::vector<Node> destination) {
  std::vector<Node> tree = base_tree({file("src/a.png", PICTURE), file("src/b/p.html", PAGE),
                                      file("src/b/q.htm", PLAIN_PAGE), file("src/c.txt", "c")});
  tree.insert(tree.end(), destination.begin(), destination.end());
  return tree;
}

struct Planted {
  std::string a_png = std::string(PICTURE);
  std::string p_html = converted_page(2);
  std::string c_txt = "c";
};

std::vector<Node> destination_of(const Planted& planted) {
  return {file("dst/a.png", planted.a_png), folder("dst/b"), file("dst/b/p.html", planted.p_html),
          file("dst/b/q.htm", PLAIN_PAGE_MIGRATED), file("dst/c.txt", planted.c_txt)};
}

std::vector<Node> with(std::vector<Node> nodes, std::vector<Node> more) {
  nodes.insert(nodes.end(), more.begin(), more.end());
  return nodes;
}

std::vector<Node> without(std::vector<Node> nodes, const std::string& path) {
  std::erase_if(nodes, [&](const Node& node) { return node.path == path; });
  return nodes;
}

Case verified(std::string name, std::vector<Node> destination, std::vector<Out> out, int status = FAILURE,
              std::vector<std::string> args = verify({"{src}", "{dst}", "{ins}", "2"})) {
  return {.name = std::move(name),
          .args = std::move(args),
          .tree = migrated_site(std::move(destination)),
          .out = std::move(out),
          .status = status};
}

Case without_bits_on_windows(Case c) {
  c.not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS;
  return c;
}

// Root reads and lists whatever a mode forbids.
Case as_ordinary_user(Case c) {
  c.needs_non_root = true;
  return without_bits_on_windows(std::move(c));
}

struct StrayBit {
  std::string_view name;
  unsigned bit;
};
constexpr StrayBit STRAY_BITS[] = {{"Setuid", 04000}, {"Setgid", 02000}, {"Sticky", 01000}};

// The migration gives no setuid, setgid or sticky bit but the setgid one a
// setgid folder passes on, so each is a difference on each kind of entry.
// Both sides get their modes, so that the bit is all that differs whatever
// the umask.
std::vector<Case> stray_bit_cases(const std::vector<Node>& clean) {
  struct Kind {
    std::string_view name;
    std::function<std::vector<Node>(unsigned bit)> modes;
    std::string printed;
    Out summary;
  };
  const Kind kinds[] = {
      // What the folder holds gets no bit from it: the migration gave it none.
      {"OnAFolder",
       [](unsigned bit) {
         return std::vector<Node>{folder("src/b", 0755), folder("src/b/e", 0755), folder("dst/b", 0755 | bit),
                                  folder("dst/b/e", 0755)};
       },
       "{dst}\\b", verify_summary(2, 2, 1, 1, 1)},
      {"OnACopy",
       [](unsigned bit) {
         return std::vector<Node>{file("src/c.txt", "c", 0644), file("dst/c.txt", "c", 0644 | bit)};
       },
       "{dst}\\c.txt", verify_summary(1, 1, 1, 1, 1)},
      {"OnAPage",
       [](unsigned bit) {
         return std::vector<Node>{file("src/b/p.html", PAGE, 0644),
                                  file("dst/b/p.html", converted_page(2), 0644 | bit)};
       },
       "{dst}\\b\\p.html", verify_summary(1, 2, 0, 1, 1)},
  };
  std::vector<Case> cases;
  for (const StrayBit& stray : STRAY_BITS) {
    for (const Kind& kind : kinds) {
      cases.push_back(without_bits_on_windows(
          verified("Stray" + std::string(stray.name) + std::string(kind.name), with(clean, kind.modes(stray.bit)),
                   {message(DESTINATION_ENTRY_BITS_DIFFER, kind.printed), kind.summary})));
    }
  }
  return cases;
}

std::vector<Case> verify_cases() {
  const std::vector<Node> clean = destination_of({});
  Planted copy_byte;
  copy_byte.a_png[3] = 'X';
  Planted page_byte;
  page_byte.p_html[10] = 'X';
  Planted appended;
  appended.c_txt += "more";
  const std::vector<Node> private_copy = with(without(clean, "dst/c.txt"), {file("dst/c.txt", "c", 0600)});
  std::vector<Case> cases = {
      verified("Clean", clean, {verify_summary(1, 2, 1, 1, 0)}, SUCCESS),
      verified("ByteChangedInACopy", destination_of(copy_byte),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\a.png"), verify_summary(1, 1, 1, 1, 1)}),
      verified("ByteChangedInAPage", destination_of(page_byte),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}),
      verified("BytesAppended", destination_of(appended),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\c.txt"), verify_summary(1, 1, 1, 1, 1)}),
      verified("FileRemoved", without(clean, "dst/b/q.htm"),
               {message(DESTINATION_ENTRY_MISSING, "{dst}\\b\\q.htm"), verify_summary(1, 2, 1, 0, 1)}),
      {.name = "BitsChanged",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(private_copy),
       .out = {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\c.txt"), verify_summary(1, 1, 1, 1, 1)},
       .status = FAILURE,
       .not_on_windows = NO_PERMISSION_BITS_ON_WINDOWS},
      {.name = "LinkAndFifoInPlaceOfFiles",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(with(without(without(clean, "dst/a.png"), "dst/c.txt"),
                                  {link("dst/a.png", "{src}/a.png"), fifo("dst/c.txt")})),
       .out = {message(DESTINATION_ENTRY_KIND_DIFFERS, "{dst}\\a.png"),
               message(DESTINATION_ENTRY_KIND_DIFFERS, "{dst}\\c.txt"), verify_summary(1, 0, 1, 1, 2)},
       .status = FAILURE,
       .not_on_windows = "Wine shows a link as the file it leads to and makes no FIFO"},
      // Each folder's extra entries come after its own, in byte order; an
      // extra folder is not entered.
      verified("ExtraFileAndFolder",
               with(clean, {file("dst/b/z.png", "z"), file("dst/0.txt", "0"), folder("dst/more"),
                            file("dst/more/x.png", "x")}),
               {message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\z.png"), message(DESTINATION_ENTRY_EXTRA, "{dst}\\0.txt"),
                message(DESTINATION_ENTRY_EXTRA, "{dst}\\more"), verify_summary(1, 2, 1, 1, 3)}),
      // What a run killed outright may leave: a file under its temporary name.
      verified("TemporaryNameLeftByAKill", with(clean, {file("dst/b/.~pm0k3x9q2z", "<HTML>")}),
               {message(DESTINATION_ENTRY_EXTRA, "{dst}\\b\\.~pm0k3x9q2z"), verify_summary(1, 2, 1, 1, 1)}),
      verified("AnotherCount", clean,
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}, FAILURE,
               verify({"{src}", "{dst}", "{ins}", "3"})),
      verified("AnotherInsertFile", with(clean, {file("other.txt", "<P>other</P>\n")}),
               {message(DESTINATION_ENTRY_CONTENT_DIFFERS, "{dst}\\b\\p.html"), verify_summary(1, 2, 0, 1, 1)}, FAILURE,
               verify({"{src}", "{dst}", "{root}/other.txt", "2"})),
      verified("WithCheckRefused", clean, {message(OPTION_WRONG, "--verify"), message(USAGE_LINE)}, FAILURE,
               {"--check", "--verify", "{src}", "{dst}", "{ins}"}),
      // What cannot be opened is there all the same: its bits still count.
      as_ordinary_user(verified(
          "UnreadableCopyAndPage", with(clean, {file("dst/b/p.html", converted_page(2), 0), file("dst/c.txt", "c", 0)}),
          {message(DESTINATION_ENTRY_UNREADABLE, "{dst}\\b\\p.html"),
           message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\b\\p.html"),
           message(DESTINATION_ENTRY_UNREADABLE, "{dst}\\c.txt"),
           message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\c.txt"), verify_summary(1, 1, 0, 1, 4)})),
      // A folder that keeps the user out is one difference at its end, and
      // what it holds is neither found nor a difference of its own.
      as_ordinary_user(verified("UnreadableFolder", with(clean, {folder("dst/b", 0)}),
                                {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\b"),
                                 message(DESTINATION_ENTRY_UNREADABLE, "{dst}\\b"), verify_summary(1, 2, 0, 0, 2)})),
      as_ordinary_user(verified("FolderListedButNotSearched", with(clean, {folder("dst/b", 0644)}),
                                {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\b"),
                                 message(DESTINATION_ENTRY_UNREADABLE, "{dst}\\b"), verify_summary(1, 2, 0, 0, 2)})),
      as_ordinary_user(verified("FolderSearchedButNotListed", with(clean, {folder("dst/b", 0311)}),
                                {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\b"),
                                 message(DESTINATION_ENTRY_UNREADABLE, "{dst}\\b"), verify_summary(1, 2, 1, 1, 2)})),
      // The migration gives setgid to every folder made in a setgid one.
      without_bits_on_windows(
          verified("SetgidNotPassedOn", with(clean, {folder("dst", 02755), folder("dst/b", 0755)}),
                   {message(DESTINATION_ENTRY_BITS_DIFFER, "{dst}\\b"), verify_summary(1, 2, 1, 1, 1)})),
      // The source's own problems stand in place of what the destination
      // lacks, with the migration's messages.
      {.name = "SourceFifoNotInDestination",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(with(clean, {fifo("src/d.txt")})),
       .out = {message(FILE_COPY_FAILED, "{src}\\d.txt"), verify_summary(1, 2, 1, 1, 1)},
       .status = FAILURE,
       .not_on_windows = "Wine makes no FIFO"},
      {.name = "DanglingSourceLinksNotInDestination",
       .args = verify({"{src}", "{dst}", "{ins}", "2"}),
       .tree = migrated_site(with(clean, {link("src/d.png", "{root}/nowhere"), link("src/e.html", "{root}/nowhere")})),
       .out = {message(FILE_COPY_FAILED, "{src}\\d.png"), message(INPUT_PAGE_OPEN_FAILED, "{src}\\e.html"),
               verify_summary(1, 2, 1, 1, 2)},
       .status = FAILURE,
       .not_on_windows = WINE_DROPS_DANGLING_LINKS},
      verified("UnendedBlockNotInDestination", with(clean, {file("src/d.html", "<HTML>\n<!--PELMAR start-->\nx\n")}),
               {message(INPUT_PAGE_CONTENT_WRONG, "{src}\\d.html"), verify_summary(1, 2, 1, 1, 1)}),
      // Once, at the first page with a block, whether its page is there or
      // not; none of those pages is found, nor a difference of its own.
      verified(
          "InsertFileMissingWithSeveralPages",
          with(clean, {file("src/b/o.html", PAGE), file("dst/b/o.html", converted_page(2)), file("src/r.html", PAGE)}),
          {message(INSERT_FILE_OPEN_FAILED, "{root}/missing.txt"), verify_summary(1, 2, 0, 1, 1)}, FAILURE,
          verify({"{src}", "{dst}", "{root}/missing.txt", "2"})),
  };
  const std::vector<Case> stray_bits = stray_bit_cases(clean);
  cases.insert(cases.end(), stray_bits.begin(), stray_bits.end());
  return cases;
}

PAGEMIGRATE_E2E_CASES(Verify, verify_cases());

// What the migration makes, the verify finds the same, at any job count.
TEST(Verify, MigrationThenVerifyIsClean) {
  const TempRoot root;
  const std::vector<Node> source = {file("src/a.png", PICTURE), file("src/b/p.html", PAGE), folder("src/e"),
                                    file("src/b/q.htm", PLAIN_PAGE), file("src/c.txt", "c")};
  run_case({.name = "migration",
            .args = {"{src}", "{dst}", "{ins}", "2"},
            .tree = base_tree(source),
            .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\b"),
                    message(PAGE_CONVERTED, "{src}\\b\\p.html"), message(PAGE_NOT_CONVERTED, "{src}\\b\\q.htm"),
                    copy_line("{src}\\c.txt", "{dst}"), mkdir_line("{dst}\\e")},
            .created = {file("dst/a.png", PICTURE), folder("dst/b"), file("dst/b/p.html", converted_page(2)),
                        file("dst/b/q.htm", PLAIN_PAGE_MIGRATED), file("dst/c.txt", "c"), folder("dst/e")}},
           root);
  run_case({.name = "verify", .args = verify({"{src}", "{dst}", "{ins}", "2"}), .out = {verify_summary(2, 2, 1, 1, 0)}},
           root);
}

// A folder made in a setgid folder gets the bit from the system and keeps
// it, and so do the folders made in it.
TEST(Verify, MigrationIntoASetgidFolderIsClean) {
  if (tool_is_windows()) GTEST_SKIP() << NO_PERMISSION_BITS_ON_WINDOWS;
  const TempRoot root;
  run_case({.name = "migration",
            .args = {"{src}", "{dst}", "{ins}", "2"},
            .tree = base_tree(
                {file("src/a.png", PICTURE), file("src/b/p.html", PAGE), folder("src/b/e"), folder("dst", 02755)}),
            .out = {copy_line("{src}\\a.png", "{dst}"), mkdir_line("{dst}\\b"), mkdir_line("{dst}\\b\\e"),
                    message(PAGE_CONVERTED, "{src}\\b\\p.html")},
            .created = {file("dst/a.png", PICTURE), folder("dst/b"), folder("dst/b/e"),
                        file("dst/b/p.html", converted_page(2))}},
           root);
  run_case({.name = "verify", .args = verify({"{src}", "{dst}", "{ins}", "2"}), .out = {verify_summary(2, 1, 1, 0, 0)}},
           root);
}

RunResult run_with_handles(const TempRoot& root, int limit, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"prlimit", "--nofile=" + std::to_string(limit), tool_command().back()};
  if (const unsigned jobs = tool_jobs(); jobs != 0) words.insert(words.end(), {"-j", std::to_string(jobs)});
  for (const std::string& argument : arguments) words.push_back(root.expand(argument));
  return run_command(words);
}

std::string last_line(const std::string& out) {
  return out.size() < 2 ? out : out.substr(out.rfind('\n', out.size() - 2) + 1);
}

// Migrates {src} whole, then migrates it again into a fresh folder and
// verifies the first, both with only limit handles: the verify prints the
// migration's last line alone.
std::string verify_with_handles(const TempRoot& root, const std::vector<Node>& site, int limit) {
  make_tree(root.path(), site, [&](std::string_view text) { return root.host_expand(text); });
  EXPECT_EQ(run_tool({root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "2"}).exit_status, SUCCESS);
  make_tree(root.path(), {folder("again")}, [&](std::string_view text) { return root.host_expand(text); });
  const RunResult migrated = run_with_handles(root, limit, {"{src}", "{root}/again", "{ins}", "2"});
  EXPECT_EQ(migrated.exit_status, FAILURE) << escaped(migrated.out);
  const RunResult verified = run_with_handles(root, limit, verify({"{src}", "{dst}", "{ins}", "2"}));
  EXPECT_TRUE(verified.exited) << "ended by signal " << verified.signal;
  EXPECT_EQ(verified.exit_status, FAILURE);
  EXPECT_EQ(verified.err, "");
  // As the migration would say it of this destination.
  std::string said = last_line(migrated.out);
  const std::string again = root.expand("{root}/again");
  if (const std::size_t at = said.find(again); at != std::string::npos) {
    said.replace(at, again.size(), root.expand("{dst}"));
  }
  EXPECT_EQ(escaped(verified.out), escaped(said));
  return verified.out;
}

// With too few handles even for one step alone, a verify stops where the
// migration stops, with its message and -1, at any job count: no difference
// for every file it could not open, and no summary. Four handles leave one
// for a copy's two or a page's three; five, two for a page's.
class VerifyOutOfHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tool_is_windows()) GTEST_SKIP() << "Wine itself needs more handles than the limit leaves";
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZERS_NEED_HANDLES;
  }
  const TempRoot root;
};

TEST_F(VerifyOutOfHandles, AtACopy) {
  const std::string out = verify_with_handles(root, migrated_site({}), 4);
  EXPECT_EQ(escaped(out), escaped(expected_output({message(FILE_COPY_FAILED, "{src}\\a.png")}, root)));
}

TEST_F(VerifyOutOfHandles, AtAPage) {
  const std::string out = verify_with_handles(root, base_tree({file("src/p.html", PAGE)}), 4);
  EXPECT_EQ(escaped(out), escaped(expected_output({message(OUTPUT_PAGE_OPEN_FAILED, "{dst}\\p.html")}, root)));
}

TEST_F(VerifyOutOfHandles, AtTheInsertFile) {
  const std::string out = verify_with_handles(root, migrated_site({}), 5);
  EXPECT_EQ(escaped(out), escaped(expected_output({message(INSERT_FILE_OPEN_FAILED, "{ins}")}, root)));
}

// The closing line counts what the log shows made; only the time varies.
TEST(Summary, ClosesAMigrationWithWhatItMade) {
  const TempRoot root;
  make_tree(root.path(), migrated_site({}), [&](std::string_view text) { return root.host_expand(text); });
  const RunResult run = run_tool({"--summary", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}"), "2"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, SUCCESS);
  const std::string bytes = std::to_string(PICTURE.size() + converted_page(2).size() + PLAIN_PAGE_MIGRATED.size() + 1);
  const std::string expected = format_message(RUN_SUMMARY, {"1", "2", "1", "1", bytes, "@"});
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 3) + 1);
  const std::string pattern = expected.substr(0, expected.find('@'));
  EXPECT_EQ(last.substr(0, pattern.size()), pattern) << last;
  // Seconds with one decimal, then the rest of the line.
  const std::string seconds = last.substr(pattern.size(), last.find(' ', pattern.size()) - pattern.size());
  const std::size_t point = seconds.find('.');
  EXPECT_TRUE(point != std::string::npos && point > 0 && point + 2 == seconds.size() &&
              seconds.find_first_not_of("0123456789.") == std::string::npos)
      << last;
}

// A failure ends the run with the summary of what was made before it.
TEST(Summary, FollowsAFailureButNotAnInterruption) {
  const TempRoot root;
  make_tree(root.path(), base_tree({file("src/a.png", "a"), link("src/b.png", "{root}/nowhere")}),
            [&](std::string_view text) { return root.host_expand(text); });
  const RunResult run = run_tool({"--summary", root.expand("{src}"), root.expand("{dst}"), root.expand("{ins}")});
  ASSERT_TRUE(run.exited);
  if (tool_is_windows()) GTEST_SKIP() << WINE_DROPS_DANGLING_LINKS;
  EXPECT_EQ(run.exit_status, FAILURE);
  const std::string expected = format_message(RUN_SUMMARY, {"0", "1", "0", "0", "1", "@"});
  EXPECT_NE(run.out.find(expected.substr(0, expected.find('@'))), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pagemigrate::e2e
