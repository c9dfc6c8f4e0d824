#pragma once

// The few operating-system services the tool needs, on paths as the tool
// composes them (Shift_JIS bytes, backslash separators). One implementation
// per platform is chosen at build time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/work_control.h"

namespace pagemigrate::platform {

/// Why an operation failed, in the terms a caller decides on. NO_ROOM,
/// NO_HANDLES and NAME_TAKEN are failures that other work of the same run
/// may have caused: a full disk or quota, too many open files, a name that
/// already exists.
enum class Fault { NONE, NO_ROOM, NO_HANDLES, NAME_TAKEN, OTHER };

/// Success, or the fault that stopped an operation.
class Result {
 public:
  Result() = default;
  explicit Result(Fault fault) : fault_(fault) {}
  explicit operator bool() const { return fault_ == Fault::NONE; }
  Fault fault() const { return fault_; }

 private:
  Fault fault_ = Fault::NONE;
};

struct ListingEntry {
  std::string name;
  bool is_folder = false;  // after following links
  bool is_link = false;    // the entry itself is a link to its target
};

enum class ListingStep { ENTRY, END, BROKEN };

/// A folder listing started from a pattern "folder\*". It delivers every
/// entry, "." and ".." included, and tells a failure apart from the end.
class FolderListing {
 public:
  explicit FolderListing(std::string_view pattern);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  bool started() const;
  /// Why the listing could not start or broke off.
  Fault fault() const { return fault_; }
  /// The entry next() hands out next, as listed: a link's kind is looked at
  /// only when it is handed out. Null when none is left.
  const ListingEntry* upcoming() const;
  ListingStep next(ListingEntry& entry);

 private:
  struct State;
  std::unique_ptr<State> state_;
  Fault fault_ = Fault::NONE;
};

/// Identity of a folder, the same however it is reached.
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FolderId&) const = default;
};

/// The identity of the folder a path leads to, links followed. The folder is
/// the one that "path\*" lists and that holds "path\name": "" is the root,
/// and on Windows "C:" is the root of drive C.
std::optional<FolderId> folder_id(const std::string& path);

/// The identities of the folder a path leads to, as folder_id takes it, and
/// of every folder that physically holds it, up to the root; empty when the
/// path cannot be resolved.
std::vector<FolderId> folder_ancestry(const std::string& path);

enum class Placement { OUTSIDE, INSIDE, UNKNOWN };

/// Whether what path names, existing or not, is the folder or lies anywhere
/// inside it, as opening or creating path would reach it: links followed,
/// a dangling one too, a name not made yet placed in the nearest folder that
/// exists, and ".." after a missing name taking that name away. UNKNOWN when
/// a step on the way cannot be read or the links go on too long or round.
Placement placement(const std::string& path, const FolderId& folder);

/// Where a path leads once the folders a run has made so far are there, for
/// a mode that makes none: a name that is missing on the way is passed as a
/// plain folder where planned says the run has made it (given the nearest
/// folder that is there and the names below it, outermost first). Nothing
/// when the path passes no such folder, leads into one, or would still lead
/// nowhere. On Windows, which takes ".." by its letters before it looks, a
/// path through a missing folder leads where it will lead once it is there,
/// so there is never anything to add.
struct LinkTarget {
  std::string path;
  bool is_folder = false;
};
using PlannedFolder = std::function<bool(const FolderId& there, const std::vector<std::string>& missing)>;
std::optional<LinkTarget> target_once_made(const std::string& path, const PlannedFolder& planned);

enum class EntryKind { MISSING, FOLDER, FILE, OTHER };

/// What path itself names, a link not followed: a link, FIFO or device is
/// OTHER, and so is whatever cannot be looked at.
EntryKind entry_kind(const std::string& path);

/// The permission bits (and setgid, setuid and sticky) of what path leads
/// to, links followed; nothing where files carry none or it cannot be told.
std::optional<std::uint32_t> mode_bits(const std::string& path);

/// True where what path itself names cannot be looked at since a folder on
/// the way keeps the user out, which entry_kind tells as OTHER too.
bool entry_out_of_sight(const std::string& path);

/// The size of the file path leads to; nothing when it cannot be told.
std::optional<std::uint64_t> file_size(const std::string& path);

/// False for a listed name that the tool's paths cannot address.
bool name_is_addressable(std::string_view name);

/// Creates a folder that only its owner may use, whatever the umask, so that
/// nothing in it shows before it is done and a read-only source folder's
/// bits do not keep the walk out; a setgid parent's group bit is kept.
/// Where files carry no permission bits it is made as any folder is.
Result create_private_folder(const std::string& path);

/// Gives a folder made by create_private_folder the permission bits of the
/// folder source leads to, links followed. Nothing to do where files carry
/// no permission bits.
Result copy_permission_bits(const std::string& source, const std::string& destination);

/// Whether a file the run makes must survive a power loss once it has its
/// name: its data is flushed to the disk before the name is given.
enum class Durability { ORDINARY, SYNCED };

/// Copies a regular file byte for byte to a new file, which gets its name
/// only once it is whole: a process killed part-way leaves nothing under it.
/// On failure nothing is left at the destination; a copy that control
/// stops part-way fails too. A name already taken there is NAME_TAKEN. The
/// bytes are counted into control's sink as they are written.
Result copy_file(const std::string& source, const std::string& destination,
                 Durability durability = Durability::ORDINARY, const WorkControl& control = standalone_work());

/// Flushes a folder's entries to the disk, for a run whose files must
/// survive a power loss. Nothing to do where the system does it itself.
Result flush_folder(const std::string& path);

/// Whether a name is of the pattern the tool gives a file it is still
/// writing: ".~pm" and one to eight lower-case letters or digits. A run
/// killed outright may leave one behind.
bool is_temporary_name(std::string_view name);

/// For tests: files being made get a temporary name at once, as where the
/// system has no unnamed files, instead of none until they are whole.
void refuse_unnamed_files(bool refuse);

Result remove_file(const std::string& path);
/// An empty folder only.
Result remove_folder(const std::string& path);

// Bringing an existing destination up to date. Each of these reaches the
// entry it names from its folder without following a link at the entry
// itself: nothing is ever written or removed through a link found there.

/// A fresh name of the tool's temporary pattern (is_temporary_name) in the
/// folder of path, for a file made to take path's place; drawn anew at each
/// call. Nothing when none fits.
std::optional<std::string> temporary_path_beside(const std::string& path);

/// Gives the file at temporary, a name in destination's folder, the name
/// destination in one step. Whatever destination names is replaced (a file,
/// a read-only one too, a link, a FIFO, a device; never followed), so that a
/// reader finds the old entry or the new one and never neither; a folder
/// there is refused. Under SYNCED the new name reaches the disk before this
/// returns. On failure nothing is replaced and temporary stays, but for a
/// folder that could not be flushed after the rename.
Result replace_entry(const std::string& temporary, const std::string& destination,
                     Durability durability = Durability::ORDINARY);

/// Moves what path itself names (a file, link, FIFO or device) to a fresh
/// temporary name in its folder, answered in aside, so that a folder can be
/// made in its place and the entry given back if that is taken back.
Result set_aside(const std::string& path, std::string& aside);
/// Gives an entry set aside its name again; fails where the name is taken.
Result restore_entry(const std::string& aside, const std::string& path);

/// Told of each entry just before remove_entry removes it, with its path as
/// the tool composes paths, a link as no folder; false stops the removal
/// there.
using RemovalNotice = std::function<bool(const std::string& path, bool is_folder)>;

/// Removes what path itself names, a link never followed: a file, link,
/// FIFO or device, or a folder with everything in it, depth first, each
/// folder's entries in byte order of name and before the folder itself. A
/// link to a folder (on Windows any reparse point) is removed as itself and
/// never entered.
Result remove_entry(const std::string& path, const RemovalNotice& removing);

/// Gives what destination itself names, a file or a folder and never a
/// link, the permission bits of what source leads to, as
/// copy_permission_bits does. Nothing to do where files carry no bits.
Result copy_permission_bits_to_entry(const std::string& source, const std::string& destination);

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle NO_HANDLE = -1;

/// A regular file opened for reading as bytes. Anything else (a folder, a
/// FIFO, a device) is refused, so a read can never block or run forever.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Result open(const std::string& path) { return open_file(path, true); }
  /// The same, but a link at path itself is refused, never followed.
  Result open_no_follow(const std::string& path) { return open_file(path, false); }
  /// The file's size as it was when opened.
  std::uint64_t size() const { return size_; }
  /// Its permission bits, setuid, setgid and sticky as it had them when
  /// opened; nothing where files carry none.
  std::optional<std::uint32_t> mode_bits() const;
  /// Bytes read into buffer, 0 at the end of the file, -1 on a read error.
  std::ptrdiff_t read(char* buffer, std::size_t capacity);
  /// Of size bytes, those that hold data, a sparse file's holes left out,
  /// where the system tells: what a copy of it writes. Else size. Leaves
  /// the place that reads go on from as it was.
  std::uint64_t data_bytes(std::uint64_t size) const;
  void close();

 private:
  friend class OutputFile;
  Result open_file(const std::string& path, bool follow_link);

  NativeHandle handle_ = NO_HANDLE;
  std::uint32_t permission_bits_ = 0;  // as it had them when opened, where files carry them
  std::uint32_t mode_bits_ = 0;
  std::uint64_t size_ = 0;
};

/// A file opened for writing as bytes. One it creates gets the permission
/// bits of the file it is made from, whatever the umask.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Created, or emptied if present; one already present keeps its own bits.
  /// Written in place: the name shows the file from the start.
  Result create(const std::string& path, const InputFile& made_from);
  /// A new file that gets its name only at close(), once it is whole, and
  /// never takes the place of something that has the name by then.
  Result create_new(const std::string& path, const InputFile& made_from, Durability durability = Durability::ORDINARY);
  Result write(const char* bytes, std::size_t size);
  /// Closes the file and, for one made by create_new, gives it its name. A
  /// failure when the system could not complete earlier writes, or could not
  /// give the name (NAME_TAKEN where something has it); nothing is left
  /// under the name then.
  Result close();
  /// Closes the file unfinished: one made by create_new leaves nothing, one
  /// made by create stays as far as it was written.
  void discard();
  bool is_open() const { return handle_ != NO_HANDLE; }
  /// After a close() that failed: whether it was the name that could not be
  /// given (taken, too long, no room for it), as opposed to the writing.
  bool name_refused() const { return name_refused_; }

 private:
  NativeHandle handle_ = NO_HANDLE;
  // For a file made by create_new: the name it gets at close(), the
  // temporary one it has until then (none where the system makes unnamed
  // files), and how it must reach the disk.
  std::string final_path_;
  std::string temporary_path_;
  bool pending_ = false;
  bool name_refused_ = false;
  Durability durability_ = Durability::ORDINARY;
};

/// The room left for the user running the tool on the file system that
/// holds a folder. A file takes space in whole fragments.
struct Room {
  std::uint64_t fragment_size = 1;
  std::uint64_t free_bytes = 0;
  /// Files and folders that may still be made; none where the system keeps
  /// no such count.
  std::optional<std::uint64_t> free_entries;
};

/// Nothing when the system cannot tell.
std::optional<Room> room_in(const std::string& folder);

/// How many processors this process may run on at once: its affinity and,
/// where the system has them, its share of processor time; at least 1.
unsigned usable_processors();

/// Makes the calling thread give way to every other of the process, for
/// work beside the run that must not slow it: it runs on the time they
/// leave. Where the system has no such thing for one thread, nothing.
void yield_to_other_threads();

/// The command line's arguments, the program's name first, as the tool's
/// Shift_JIS bytes: argv as it is on POSIX; on Windows the command line
/// read as UTF-16 and converted, so that the system's code page changes
/// nothing, a character with no Shift_JIS form written "<U+00E9>".
std::vector<std::string> command_line_arguments(int argc, const char* const* argv);

/// Makes sure no file the run opens can take the place of standard input,
/// output or error: on POSIX one that is not open is opened on the null
/// device; on Windows a handle that does not work is noted and never used.
/// Call it first, before anything else opens a file (the locale's set-up
/// included). False when that cannot be done: the run must not start.
bool guard_standard_streams();

/// Writes all of bytes to standard output, unbuffered and untranslated.
/// Always false when standard output was not open at the start: the log is
/// lost.
bool write_standard_output(std::string_view bytes);

/// Writes bytes to standard output only if it can take them without
/// waiting; false, with nothing written, when it cannot.
bool write_standard_output_at_once(std::string_view bytes);

/// Whether standard output, or standard error, is a terminal (on Windows a
/// console) as the tool started.
bool standard_output_is_terminal();
bool standard_error_is_terminal();

/// The width of the terminal on standard error in columns, asked anew each
/// time, so that a resize shows; 80 when it says 0 or cannot tell.
unsigned terminal_columns();

/// Writes bytes to standard error only if it can take them without
/// waiting; false when it could not take them all. For a status line that
/// must never hold the run up.
bool write_standard_error_at_once(std::string_view bytes);

/// Readies standard error, a terminal, for a line drawn in place, and says
/// whether ESC [ K erases the rest of a line there; where it does not, the
/// caller pads a shorter line with spaces. On POSIX it does unless TERM is
/// unset, empty or "dumb"; on Windows where the console takes virtual-
/// terminal sequences once this turns them on. end_line_drawing puts the
/// console back as it was, as does the end of the process.
bool begin_line_drawing();
void end_line_drawing();

/// True when the user's locale reads text in UTF-8, so the messages should
/// be printed so; false on Windows, whose console shows the code page's
/// Shift_JIS. Call it before any thread starts: it consults the locale.
bool console_wants_utf8();

/// The UTF-8 form of a Shift_JIS text (code page 932, where 0x5C is the
/// backslash); nothing when the system cannot convert it.
std::optional<std::string> shift_jis_to_utf8(std::string_view text);

/// From here on an interruption (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break
/// or a closed console on Windows) only asks the run to stop, and a closed
/// pipe on standard output is a failed write instead of the end. A signal
/// that was ignored when the tool started stays ignored.
void catch_interruptions();

/// True once an interruption has been asked for. Cheap enough for any loop.
bool interruption_requested();

/// Names the calling thread as the one that writes the log from now on
/// (true), or no thread (false). A stop asked for while that thread is
/// blocked in a write breaks the write off, whichever thread received it,
/// and so does one asked just before the write began: the writer is woken
/// again every few hundredths of a second once a stop is asked for.
void set_log_writer(bool this_thread);

/// Whether the calling thread is the one named to write the log.
bool writes_the_log();

/// Breaks off a write the log writer is blocked in, once a stop is asked
/// for: for a thread that waits on it, since a stop's first nudge may come
/// just before the write.
void wake_log_writer();

/// For tests inside the process: raises the request as a SIGINT (Ctrl+C)
/// would, or clears it again.
void set_interruption_requested(bool requested);

/// Ends the process the way the interruption would have: by the same signal
/// on POSIX, so the shell sees 128 plus its number; with -1 on Windows.
[[noreturn]] void end_interrupted_run();

/// True where end_interrupted_run ends the process by the signal (POSIX),
/// false where it exits with -1 (Windows): what the help says of it.
bool interruption_ends_by_signal();

/// True where paths begin with a drive (Windows): the help's example is
/// written so.
bool paths_have_drives();

}  // namespace pagemigrate::platform
