/*
 * Holds the tool's Japanese messages to a readable UTF-8 table and tests the functions that fill
 * and measure them. The table's text goes through iconv to CP932 and is compared with the stored
 * bytes; with UTF-8 printing switched on, the formatted messages are compared with the table
 * itself. Further tests fill slots with paths and figures, limit the help's line length, and cut
 * status lines to a terminal's width. The choice of encoding outlives a single call, so a test
 * that switches UTF-8 on has to switch it off before the next one runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "tests/support/text_encoding.h"

namespace pagemigrate {
namespace {

// The readable text of every message; the bytes the tool stores must be its
// exact Shift_JIS encoding.
const std::vector<std::pair<MessageId, std::string_view>> READABLE = {
    {MessageId::OPTION_WRONG, "オプション（%s）が正しくありません。\n"},
    {MessageId::USAGE_LINE,
     "使い方: pagemigrate [オプション] 移行前のフォルダ 移行先のフォルダ 挿入ファイル [読み飛ばしレコード数]\n"},
    {MessageId::HELP_TEXT,
     "Web ページのフォルダを、空の移行先のフォルダの下に作り直します。\n"
     "\n"
     "引数:\n"
     "  移行前のフォルダ      移行するフォルダ（名前に空白を含まないこと）\n"
     "  移行先のフォルダ      受け取る既存の空のフォルダ（名前に空白を含まないこと）\n"
     "                        （--update では中身があってよい）\n"
     "  挿入ファイル          各ページのブロックと置き換える行のファイル\n"
     "  読み飛ばしレコード数  ブロックの後の <BODY 行に続ける <BR> の数（省略時 0）\n"
     "\n"
     "オプション:\n"
     "  -j N, --jobs=N        同時に行う処理の数（1 から 1024）\n"
     "                        省略時はプロセッサの数の 2 倍（最大 8）\n"
     "  --check               何も書き込まずに、移行で起きる問題をすべて報告します\n"
     "                        書き込んで初めて分かる問題（作成を拒む移行先、\n"
     "                        見積もりを超える容量の不足、クォータ、移行先で一つに\n"
     "                        なる名前、長すぎる移行先のパス）は分かりません\n"
     "  --verify              何も書き込まずに、移行先が移行の結果と同じかを照合し、\n"
     "                        違いをすべて報告します（移行先は空でなくてよい）\n"
     "  --update              移行先の、移行の結果と違うものだけを書き直します\n"
     "                        （移行先は空でなくてよい。ファイルは丸ごと入れ替えます）\n"
     "  --delete              --update で、移行で作られないものを削除します\n"
     "  --summary             移行の終わりに、作ったものの数と時間を一行で表示します\n"
     "  --sync                ファイルごとにディスクへ書き出してから名前を付けます\n"
     "                        （停電に備えます。遅くなります）\n"
     "  --progress            標準エラーが端末なら、いつも進み具合を一行で表示します\n"
     "  --no-progress         進み具合を表示しません\n"
     "  -h, --help            この説明を表示して終了します\n"
     "  -V, --version         バージョンを表示して終了します\n"
     "  --                    オプションの終わり（- で始まるフォルダ名の前に）\n"
     "\n"
     "終了ステータス:\n"
     "  0                     すべて移行しました（--check: 問題はありません、\n"
     "                        --verify: 相違はありません、--update: 最新にしました）\n"},
    {MessageId::HELP_EXIT_STATUS,
     "  -1                    引数の誤りか、失敗で止まりました（シェルでは 255）\n"
     "                        （--check: 問題があります、--verify: 相違があります）\n"
     "  130, 143, 129         シグナルで中断されました\n"},
    {MessageId::HELP_EXIT_STATUS_WINDOWS,
     "  -1                    引数の誤りか、失敗か中断で止まりました\n"
     "                        （--check: 問題があります、--verify: 相違があります）\n"
     "                        （バッチの if errorlevel 1 は -1 を見ません。\n"
     "                        %ERRORLEVEL% NEQ 0 で調べます）\n"},
    {MessageId::HELP_EXAMPLE,
     "\n"
     "例: site を空の /tmp/site-new に移行し、<BODY 行の後に <BR> を 2 行入れます\n"
     "  pagemigrate site /tmp/site-new banner.txt 2\n"},
    {MessageId::HELP_EXAMPLE_WINDOWS,
     "\n"
     "例: site を空の D:\\site-new に移行し、<BODY 行の後に <BR> を 2 行入れます\n"
     "  pagemigrate site D:\\site-new banner.txt 2\n"},
    {MessageId::VERSION_LINE, "pagemigrate %s\n"},
    {MessageId::ARGUMENT_COUNT_WRONG, "パラメータの数が正しくありません。\n"},
    {MessageId::SOURCE_NOT_GIVEN, "移行前のフォルダが指定されていません。\n"},
    {MessageId::DESTINATION_NOT_GIVEN, "移行先のフォルダが指定されていません。\n"},
    {MessageId::INSERT_FILE_NOT_GIVEN, "挿入ファイルが指定されていません。\n"},
    {MessageId::SOURCE_NAME_HAS_BLANK, "移行前のフォルダ名に空白が含まれています。\n"},
    {MessageId::DESTINATION_NAME_HAS_BLANK, "移行先のフォルダ名に空白が含まれています。\n"},
    {MessageId::FOLDER_ACCESS_FAILED, "ディレクトリ（%s）のアクセスに失敗しました。\n"},
    {MessageId::DESTINATION_NOT_EMPTY, "移行先のディレクトリ（%s）が空ではありません。\n"},
    {MessageId::SKIP_RECORD_COUNT_WRONG, "読み飛ばしレコード数が正しくありません。\n"},
    {MessageId::DESTINATION_INSIDE_SOURCE, "移行先のフォルダ（%s）が移行前のフォルダの中にあります。\n"},
    {MessageId::INSERT_FILE_INSIDE_DESTINATION, "挿入ファイル（%s）が移行先のフォルダの中にあります。\n"},
    {MessageId::SOURCE_INSIDE_DESTINATION, "移行前のフォルダ（%s）が移行先のフォルダの中にあります。\n"},
    {MessageId::FOLDER_MAKING_FAILED, "ディレクトリ（%s）の作成に失敗しました。\n"},
    {MessageId::FILE_COPY_FAILED, "ファイル（%s）のコピーに失敗しました。\n"},
    {MessageId::FILE_PATH_TOO_LONG, "ファイルパス（%s）が長すぎます。\n"},
    {MessageId::FOLDER_CYCLE, "ディレクトリ（%s）が循環しています。\n"},
    {MessageId::NAME_HAS_BACKSLASH, "ファイル名（%s）にバックスラッシュが含まれているため処理できません。\n"},
    {MessageId::INPUT_PAGE_OPEN_FAILED, "入力ファイル（%s）が開けません。\n"},
    {MessageId::INPUT_PAGE_READ_FAILED, "入力ファイル（%s）の読み込みに失敗しました。\n"},
    {MessageId::INPUT_PAGE_CONTENT_WRONG, "入力ファイル（%s）の内容が正しくありません。\n"},
    {MessageId::OUTPUT_PAGE_OPEN_FAILED, "出力ファイル（%s）が開けません。\n"},
    {MessageId::OUTPUT_PAGE_WRITE_FAILED, "出力ファイル（%s）の書き込みに失敗しました。\n"},
    {MessageId::INSERT_FILE_OPEN_FAILED, "挿入ファイル（%s）が開けません。\n"},
    {MessageId::INSERT_FILE_READ_FAILED, "挿入ファイル（%s）の読み込みに失敗しました。\n"},
    {MessageId::PAGE_NOT_CONVERTED, "%sは変換しませんでした。\n"},
    {MessageId::PAGE_CONVERTED, "%sを変換しました。\n"},
    {MessageId::ROOM_TOO_SMALL, "移行先の空き容量が足りません（必要 %s バイト、空き %s バイト）。\n"},
    {MessageId::ENTRIES_TOO_FEW, "移行先に作成できるファイル数が足りません（必要 %s、空き %s）。\n"},
    {MessageId::INSERT_FILE_LAST_LINE_UNENDED, "挿入ファイル（%s）の最後の行に改行がありません。\n"},
    {MessageId::LONE_CARRIAGE_RETURN,
     "入力ファイル（%s）に単独の復帰文字（CR）があります。改行として扱われず削除されます。\n"},
    {MessageId::SECOND_BLOCK,
     "入力ファイル（%s）に二つ目のブロックがあります。置き換えられるのは最初のブロックだけです。\n"},
    {MessageId::CHECK_SUMMARY,
     "確認しました: フォルダ %s、コピー %s、変換 %s、ブロックなし %s、問題 %s 件、警告 %s 件。\n"},
    {MessageId::RUN_SUMMARY, "終了しました: フォルダ %s、コピー %s、変換 %s、ブロックなし %s、%s バイト、%s 秒。\n"},
    {MessageId::DESTINATION_ENTRY_MISSING, "移行先（%s）がありません。\n"},
    {MessageId::DESTINATION_ENTRY_KIND_DIFFERS, "移行先（%s）の種類が違います。\n"},
    {MessageId::DESTINATION_ENTRY_UNREADABLE, "移行先（%s）が読めません。\n"},
    {MessageId::DESTINATION_ENTRY_CONTENT_DIFFERS, "移行先（%s）の内容が違います。\n"},
    {MessageId::DESTINATION_ENTRY_BITS_DIFFER, "移行先（%s）の許可ビットが違います。\n"},
    {MessageId::DESTINATION_ENTRY_EXTRA, "移行先（%s）は移行で作られないものです。\n"},
    {MessageId::DESTINATION_ENTRY_NOT_REMOVED, "移行先（%s）を削除できません。\n"},
    {MessageId::VERIFY_SUMMARY, "照合しました: フォルダ %s、コピー %s、変換 %s、ブロックなし %s、相違 %s 件。\n"},
    {MessageId::UPDATE_SUMMARY, "更新しました: 作成 %s、置換 %s、変更なし %s、削除 %s、余分 %s、%s バイト、%s 秒。\n"},
    {MessageId::PROGRESS_SO_FAR, "処理済み %s 件、%s バイト、毎秒 %s バイト"},
    {MessageId::PROGRESS_WITH_TOTAL, "処理済み %s / %s 件（%s）、%s バイト、毎秒 %s バイト、残り %s 秒"},
    {MessageId::PROGRESS_OF_TOTAL, "処理済み %s / %s 件（%s）、%s バイト、毎秒 %s バイト"},
    {MessageId::PROGRESS_READ_SO_FAR, "処理済み %s 件、読み込み %s バイト、毎秒 %s バイト"},
    {MessageId::PROGRESS_READ_OF_TOTAL, "処理済み %s / %s 件（%s）、読み込み %s バイト、毎秒 %s バイト"},
    {MessageId::PROGRESS_READ_WITH_TOTAL, "処理済み %s / %s 件（%s）、読み込み %s バイト、毎秒 %s バイト、残り %s 秒"},
    {MessageId::RUN_INTERRUPTED, "処理が中断されました。\n"},
};

// A failed conversion is recorded with EXPECT, since gtest's ASSERT cannot be used in a function
// that returns a value. The caller then goes on with an empty string, so look for the "cannot
// encode" line first when a comparison after it fails too.
std::string to_shift_jis(std::string_view utf8) {
  const std::optional<std::string> sjis = testing::converted(utf8, "CP932", "UTF-8");
  EXPECT_TRUE(sjis.has_value()) << "cannot encode " << utf8 << " (or this system's iconv has no CP932)";
  return sjis.value_or("");
}

TEST(Messages, StoredBytesAreTheShiftJisOfTheReadableText) {
  // A message added to the enum without a row in the table stops the test here, before any bytes
  // are compared. ASSERT is used because the loop below sees only the ids that have a row.
  ASSERT_EQ(READABLE.size(), static_cast<std::size_t>(MESSAGE_COUNT)) << "every message needs its readable text here";
  for (const auto& [id, readable] : READABLE) {
    EXPECT_EQ(message_text(id), to_shift_jis(readable)) << readable;
  }
}

// Counts from left to right and resumes two bytes after each find, so "%s%s" gives 2. Searching
// the bytes is sound in Shift_JIS as well: the percent sign, 0x25, lies below the range of second
// bytes, which starts at 0x40, so it cannot be half of a character.
std::size_t slots_in(std::string_view text) {
  std::size_t slots = 0;
  for (auto slot = text.find("%s"); slot != std::string_view::npos; slot = text.find("%s", slot + 2)) ++slots;
  return slots;
}

// Every message names at most one path; only the check's figures fill more.
std::size_t slots_expected(MessageId id) {
  // These are upper limits, as the caller compares with EXPECT_LE. The default of 1 therefore
  // covers a text that names one path and also one without a slot, such as ARGUMENT_COUNT_WRONG. A
  // new message with two or more slots needs its own case here.
  switch (id) {
    case MessageId::ROOM_TOO_SMALL:
    case MessageId::ENTRIES_TOO_FEW:
      return 2;
    case MessageId::CHECK_SUMMARY:
    case MessageId::RUN_SUMMARY:
      return 6;
    case MessageId::VERIFY_SUMMARY:
      return 5;
    case MessageId::UPDATE_SUMMARY:
      return 7;
    case MessageId::PROGRESS_SO_FAR:
    case MessageId::PROGRESS_READ_SO_FAR:
      return 3;
    case MessageId::PROGRESS_OF_TOTAL:
    case MessageId::PROGRESS_READ_OF_TOTAL:
      return 5;
    case MessageId::PROGRESS_WITH_TOTAL:
    case MessageId::PROGRESS_READ_WITH_TOTAL:
      return 6;
    default:
      return 1;
  }
}

// The help is printed in parts, the exit status as the platform has it.
constexpr MessageId HELP_PARTS[] = {MessageId::HELP_TEXT, MessageId::HELP_EXIT_STATUS,
                                    MessageId::HELP_EXIT_STATUS_WINDOWS, MessageId::HELP_EXAMPLE,
                                    MessageId::HELP_EXAMPLE_WINDOWS};

// Help parts run over many lines, so the test for a single line feed passes over them and a
// separate test checks their lines. A new help part has to be added to HELP_PARTS, or it is held
// to the rule for one-line messages.
bool is_help(MessageId id) {
  return std::find(std::begin(HELP_PARTS), std::end(HELP_PARTS), id) != std::end(HELP_PARTS);
}

// Compares positions in the enum, so the progress ids have to stay next to each other, with
// PROGRESS_SO_FAR first and PROGRESS_READ_WITH_TOTAL last. An id placed between them is taken for
// a progress line and may then hold no line feed.
bool is_progress_line(MessageId id) {
  return id >= MessageId::PROGRESS_SO_FAR && id <= MessageId::PROGRESS_READ_WITH_TOTAL;
}

TEST(Messages, EachEndsWithOneLineFeedAndHoldsItsSlots) {
  for (const auto& [id, readable] : READABLE) {
    if (is_help(id)) continue;
    const std::string_view text = message_text(id);
    if (is_progress_line(id)) {
      EXPECT_EQ(text.find('\n'), std::string_view::npos) << readable << ": redrawn in place";
    } else {
      EXPECT_TRUE(text.ends_with("\n")) << readable;
      // The first line feed being the last byte proves that there is exactly one. For an empty
      // text both sides would be the largest size_t and match, which is why ends_with is checked
      // as well.
      EXPECT_EQ(text.find('\n'), text.size() - 1) << readable;
    }
    EXPECT_LE(slots_in(text), slots_expected(id)) << readable;
  }
}

// Each argument is a different figure, so two slots filled in the wrong order change the result.
// The expected sentence is encoded with its figures already in place, which is possible because
// digits are the same bytes in both encodings.
TEST(FormatMessage, SlotsTakeTheArgumentsInTurn) {
  EXPECT_EQ(format_message(MessageId::ROOM_TOO_SMALL, {"8192", "4096"}),
            to_shift_jis("移行先の空き容量が足りません（必要 8192 バイト、空き 4096 バイト）。\n"));
  EXPECT_EQ(format_message(MessageId::CHECK_SUMMARY, {"1", "2", "3", "4", "5", "6"}),
            to_shift_jis("確認しました: フォルダ 1、コピー 2、変換 3、ブロックなし 4、問題 5 件、警告 6 件。\n"));
}

// The help goes out as it is: a slot would swallow nothing, and a line past
// 80 bytes wraps on a terminal of 80 columns (a Japanese character takes two
// bytes in Shift_JIS and two columns).
TEST(Messages, HelpIsLinesOfAtMostEightyBytesWithoutSlot) {
  for (const MessageId id : HELP_PARTS) {
    std::string_view text = message_text(id);
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text.find("%s"), std::string_view::npos);
    while (!text.empty()) {
      // The size includes the line feed, which takes no column, so the limit is applied to size -
      // 1: a line of 80 bytes gives a size of 81 and passes. Removing that many bytes leaves the
      // text at the start of the next line, and the last line leaves it empty.
      const std::size_t size = text.find('\n') + 1;
      EXPECT_LE(size - 1, 80u) << text.substr(0, size);
      text.remove_prefix(size);
    }
  }
}

// The texts as a UTF-8 locale gets them; each test sets Shift_JIS back, as
// every other test expects.
class Utf8Texts : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test's body but still run TearDown, so Shift_JIS
  // is set back in a build without the conversion too.
  void SetUp() override { ASSERT_TRUE(print_texts_in_utf8(true)) << "this build cannot convert to UTF-8"; }
  void TearDown() override { print_texts_in_utf8(false); }
};

TEST_F(Utf8Texts, EachIsTheReadableText) {
  for (const auto& [id, readable] : READABLE) {
    // Slots given "%s" show the text itself.
    EXPECT_EQ(format_message(id, {"%s", "%s", "%s", "%s", "%s", "%s", "%s"}), readable);
  }
}

// Only the message around the path changes encoding. If the finished line were converted as a
// whole, the two bytes 95 5C would turn into the three UTF-8 bytes of the same character and no
// longer name the file on disk, and FF FE could not be converted at all.
TEST_F(Utf8Texts, PathIsNotTranscoded) {
  // Shift_JIS for "表" (its second byte a backslash), UTF-8 for "あ", and bytes valid in neither.
  for (const std::string_view path : {"\x95\x5c.htm", "\xe3\x81\x82.htm", "\xff\xfe"}) {
    const std::string expected = "入力ファイル（" + std::string(path) + "）が開けません。\n";
    EXPECT_EQ(format_message(MessageId::INPUT_PAGE_OPEN_FAILED, path), expected);
  }
}

TEST(PrintTextsInUtf8, OffGivesTheStoredBytesBack) {
  ASSERT_TRUE(print_texts_in_utf8(true));
  // The result tells whether UTF-8 is now in force, not whether the call succeeded, so switching
  // it off is expected to give false.
  EXPECT_FALSE(print_texts_in_utf8(false));
  EXPECT_EQ(format_message(MessageId::RUN_INTERRUPTED, {}), message_text(MessageId::RUN_INTERRUPTED));
}

TEST(FormatMessage, PathReplacesTheSlotByteForByte) {
  struct Case {
    // A string_view carries its length, which lets the case with a zero byte keep all three of its
    // bytes; a plain C string would end after the "a".
    std::string_view path;
  };
  // Format directives, a Shift_JIS name whose second byte is a backslash,
  // a zero byte and bytes that are not valid in any encoding.
  const Case cases[] = {
      {"C:\\site\\a%s%d%n.html"}, {"\x95\x5c.htm"}, {std::string_view("a\0b", 3)}, {"\xff\xfe"}, {""}};
  for (const auto& c : cases) {
    // The text on either side of the path is encoded separately and the path is added untouched.
    // Passing the whole line through iconv would fail on FF FE, which is not valid UTF-8. The "%s"
    // inside the first path has to come out as it is, not be taken for another slot.
    const std::string expected =
        to_shift_jis("入力ファイル（") + std::string(c.path) + to_shift_jis("）が開けません。\n");
    EXPECT_EQ(format_message(MessageId::INPUT_PAGE_OPEN_FAILED, c.path), expected);
  }
}

TEST(FormatMessage, SlotAtTheStartAndTextWithoutSlot) {
  // Here the slot is the very first thing in the text, so nothing precedes the path. The next line
  // gives an argument to a text that has no slot: it is dropped and the stored bytes come back
  // unchanged.
  EXPECT_EQ(format_message(MessageId::PAGE_CONVERTED, "a\\b.htm"), "a\\b.htm" + to_shift_jis("を変換しました。\n"));
  EXPECT_EQ(format_message(MessageId::ARGUMENT_COUNT_WRONG, "ignored"), message_text(MessageId::ARGUMENT_COUNT_WRONG));
}

// A status line is cut to the terminal's width counted in columns: a
// Japanese character takes two, half-width kana one, and no character is cut
// in half, in either encoding.
TEST(TerminalColumns, CountedAndCutBetweenWholeCharacters) {
  const std::string sjis = to_shift_jis("処理済み 12 件");  // 4 wide, then 7 narrow
  const std::string utf8 = "処理済み 12 件";
  const std::string kana = "\xb1\xb2";  // two half-width kana in Shift_JIS
  // Five wide characters take 10 columns, and two digits and two spaces take 4, which makes 14.
  // The Shift_JIS string is also 14 bytes long, but the UTF-8 one has 19, so only the second check
  // tells columns from bytes.
  EXPECT_EQ(columns_of(sjis, false), 14u);
  EXPECT_EQ(columns_of(utf8, true), 14u);
  EXPECT_EQ(columns_of(kana, false), 2u);
  // The first character fills columns 1 and 2, and the next would need columns 3 and 4, so a width
  // of 3 gives a result of 2 columns. The cut may fall short of the width but never goes past it.
  EXPECT_EQ(cut_to_columns(sjis, 3, false), to_shift_jis("処"));
  EXPECT_EQ(cut_to_columns(utf8, 3, true), "処");
  // Four wide characters take 8 columns and the space is the ninth, so the space is kept at the
  // end.
  EXPECT_EQ(cut_to_columns(utf8, 9, true), "処理済み ");
  EXPECT_EQ(cut_to_columns(sjis, 100, false), sjis);
  EXPECT_EQ(cut_to_columns("abc", 0, true), "");
}

}  // namespace
}  // namespace pagemigrate
