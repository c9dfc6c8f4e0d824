#include "driver/cli/options.h"

#include <string_view>
#include <utility>

#include "common/console.h"

namespace pagemigrate {
namespace {

// Where the count stands among the arguments that follow the options.
constexpr std::size_t COUNT_POSITION = 3;

std::optional<unsigned> job_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > MAX_JOBS) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

bool is_digits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// What the count would read as a number, or the run past it as nothing,
// though the user meant an option: the long words, and the short options
// exactly ("-j" with digits too). "-0" or "+3" keep their reading as counts.
bool is_option_word(std::string_view word) {
  static constexpr std::string_view WORDS[] = {
      "--check", "--help",   "--version", "--jobs", "--summary", "--verify", "--progress", "--no-progress",
      "--sync",  "--update", "--delete",  "-h",     "-V",        "-j",       "/?"};
  for (const std::string_view option : WORDS) {
    if (word == option) return true;
  }
  return word.starts_with("--jobs=") || (word.starts_with("-j") && is_digits(word.substr(2)));
}

void refuse(Log& log, std::string_view option) {
  log.print_message(MessageId::OPTION_WRONG, option);
  log.print_message(MessageId::USAGE_LINE);
}

class OptionReader {
 public:
  OptionReader(int argc, const char* const* argv, Log& log) : argc_(argc), argv_(argv), log_(log) {}

  std::optional<CommandLine> read() {
    CommandLine line;
    read_options(line);
    if (line.request != Request::MIGRATE) return line;
    // Only an update removes anything, wherever the two are given.
    if (line.delete_extras && !line.update) note_refused("--delete");
    if (refused_) {
      refuse(log_, *refused_);
      return std::nullopt;
    }
    line.arguments.assign(argv_ + at_, argv_ + argc_);
    for (std::size_t i = COUNT_POSITION; i < line.arguments.size(); ++i) {
      if (is_option_word(line.arguments[i])) {
        refuse(log_, line.arguments[i]);
        return std::nullopt;
      }
    }
    return line;
  }

 private:
  // Reads on past a refused option: a help or version after it still wins.
  // "/?", as Windows tools are asked for help, counts where the first
  // argument stands, unless "--" came before it.
  void read_options(CommandLine& line) {
    for (; at_ < argc_; ++at_) {
      const std::string_view option = argv_[at_];
      if (option == "/?") return ask_for(Request::HELP, line);
      if (!option.starts_with('-')) return;
      if (option == "--") {
        ++at_;
        return;
      }
      read_option(option, line);
    }
  }

  void read_option(std::string_view option, CommandLine& line) {
    if (option == "-h" || option == "--help") return ask_for(Request::HELP, line);
    if (option == "-V" || option == "--version") return ask_for(Request::VERSION, line);
    if (option == "--check" || option == "--verify" || option == "--update") {
      // Each reads the whole source for its own answer; two at once is a
      // mistake.
      bool& mode = option == "--check" ? line.check : option == "--verify" ? line.verify : line.update;
      mode = true;
      if (line.check + line.verify + line.update > 1 || (line.sync && !line.update)) {
        note_refused(std::string(option));
      }
      return;
    }
    if (option == "--delete") {
      line.delete_extras = true;
      return;
    }
    // Neither writes anything to make durable.
    if (option == "--sync") {
      line.sync = true;
      if (line.check || line.verify) note_refused(std::string(option));
      return;
    }
    if (option == "--summary") {
      line.summary = true;
      return;
    }
    // The last one given holds, as a script may add one to another's.
    if (option == "--progress" || option == "--no-progress") {
      line.progress = option == "--progress" ? ProgressWhen::ALWAYS : ProgressWhen::NEVER;
      return;
    }
    if (option == "-j" || option == "--jobs") return read_separate_job_count(option, line);
    std::optional<unsigned> jobs;
    if (option.starts_with("--jobs=")) {
      jobs = job_count(option.substr(std::string_view("--jobs=").size()));
    } else if (option.starts_with("-j")) {
      jobs = job_count(option.substr(2));
    }
    if (!jobs) return note_refused(std::string(option));
    line.jobs = *jobs;
  }

  // "-j N", "--jobs N": the count is the next argument, whatever it is.
  void read_separate_job_count(std::string_view option, CommandLine& line) {
    if (at_ + 1 == argc_) return note_refused(std::string(option));
    const std::string_view value = argv_[++at_];
    const std::optional<unsigned> jobs = job_count(value);
    if (!jobs) return note_refused(std::string(option) + " " + std::string(value));
    line.jobs = *jobs;
  }

  // The first of help and version given is the one answered.
  static void ask_for(Request request, CommandLine& line) {
    if (line.request == Request::MIGRATE) line.request = request;
  }

  // The first refused option is the one reported.
  void note_refused(std::string option) {
    if (!refused_) refused_ = std::move(option);
  }

  int argc_;
  const char* const* argv_;
  Log& log_;
  int at_ = 1;
  std::optional<std::string> refused_;
};

}  // namespace

std::optional<CommandLine> read_command_line(int argc, const char* const* argv, Log& log) {
  return OptionReader(argc, argv, log).read();
}

}  // namespace pagemigrate
