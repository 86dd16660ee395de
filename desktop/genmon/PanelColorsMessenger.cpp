/*
 * Keeps the agent told of a panel's colours without a bus call on every run. update() reads the
 * record file genmon/colors.PID and weighs the agent's presence, the colours and the record's age
 * to decide whether to call the sender. It then rewrites the record through a temporary file and a
 * rename. readSaid and writeSaid share one line of three tab-separated fields, and a record that
 * cannot be parsed counts as nothing said. sendOverBus is one sender: it spawns dbus-send with its
 * output discarded and waits for it to end.
 */
#include "desktop/genmon/PanelColorsMessenger.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "desktop/genmon/StripHostFile.h"

// The process environment, handed to the spawned dbus-send as its own.
extern char** environ;

namespace vantrel::strip {

namespace {

// What was said and when: "TEXT<TAB>BACKGROUND<TAB>SECONDS\n".
struct Said {
    PanelColors colors;
    std::time_t time = 0;
};

// Takes one read of at most 128 bytes, so a longer or half-written record has no final line break
// and gives nothing. For example, "#ffffff\t#202020\t120\n" yields text "#ffffff", background
// "#202020" and time 120.
std::optional<Said> readSaid(const std::string& path) {
    // O_NONBLOCK keeps the open and the read from waiting when something other than a regular file
    // sits at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    char buffer[128];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(got));
    if (!text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    // With no tab at all, first is npos and first + 1 wraps to 0, so the second search finds none
    // either; the check below catches both cases.
    const auto first = text.find('\t'), second = text.find('\t', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    Said said;
    said.colors = {std::string(text.substr(0, first)), std::string(text.substr(first + 1, second - first - 1))};
    const std::string_view seconds = text.substr(second + 1);
    // The seconds must fill the rest of the line, so an empty field or trailing characters reject
    // the whole record.
    const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), said.time);
    if (error != std::errc() || end != seconds.data() + seconds.size()) return std::nullopt;
    return said;
}

// Writes path.tmp and renames it over the record, so a reader sees either the old line or the new
// one. On any failure the temporary is removed and the record is left as it was. O_NOFOLLOW
// refuses a symbolic link at the temporary's name.
void writeSaid(const std::string& path, const Said& said) {
    const std::string text = said.colors.text + '\t' + said.colors.background + '\t' + std::to_string(said.time) + '\n';
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace

// For panel 4242 the record is VANTREL/genmon/colors.4242, so each panel process keeps its own
// record.
PanelColorsMessenger::PanelColorsMessenger(std::string vantrelFolder, pid_t panel)
    : folder_(std::move(vantrelFolder) + "/genmon") {
    if (panel <= 0) throw std::logic_error("PanelColorsMessenger: not a process");
    path_ = folder_ + "/colors." + std::to_string(panel);
}

void PanelColorsMessenger::update(const PanelColors& colors, bool agentWriting, std::time_t now,
                                  const Sender& send) const {
    // Dropping the record means that once the agent writes strips again, the colours count as
    // unsaid and are sent on the next run.
    if (!agentWriting) {
        ::unlink(path_.c_str());
        return;
    }
    // A missing or unparsable record counts as nothing said.
    const auto said = readSaid(path_);
    if (colors.empty()) {
        // The theme's colours: the agent hears so only if it heard others.
        if (said && !said->colors.empty()) send(colors);
        ::unlink(path_.c_str());
        return;
    }
    // A record stamped in the future is not recent, so it is resent. For example, with the record
    // said at 100, now 159 is recent and now 160 sends again.
    const bool recent = said && said->time <= now && now - said->time < kRepeatSeconds;
    if (said && said->colors == colors && recent) return;
    // Whether or not it went through: a bus missing now is missing a second
    // later too, and a command started every second costs more than the
    // rest of the run.
    send(colors);
    // Cutting "/genmon" off gives the runtime folder, which must exist before its genmon folder
    // can be made. If either cannot be made, no record is kept and the next run sends again.
    const std::string vantrelFolder = folder_.substr(0, folder_.rfind('/'));
    if (!StripHostFile::makePrivateFolder(vantrelFolder) || !StripHostFile::makePrivateFolder(folder_)) return;
    writeSaid(path_, {colors, now});
}

// The arguments are writable char arrays because posix_spawnp takes char* const[]. The "string:"
// prefix is dbus-send's syntax for a string argument. Waiting, with retries on EINTR, reaps the
// child. A failed spawn returns silently.
void PanelColorsMessenger::sendOverBus(const PanelColors& colors) {
    std::string text = "string:" + colors.text, background = "string:" + colors.background;
    char program[] = "dbus-send";
    char session[] = "--session";
    char type[] = "--type=method_call";
    char destination[] = "--dest=com.veltrax.demo.vantrelmenu";
    char object[] = "/Strips";
    char method[] = "com.veltrax.demo.vantrelmenu.Strips.SetPanelColors";
    char* arguments[] = {program, session, type, destination, object, method, text.data(), background.data(), nullptr};
    // Its output would land in the panel's text.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vantrel::strip
