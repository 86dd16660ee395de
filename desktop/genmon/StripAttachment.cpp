#include "desktop/genmon/StripAttachment.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "desktop/genmon/StripHostFile.h"

namespace vantrel::strip {

int StripAttachment::run(const std::string& vantrelFolder, std::string_view kind, pid_t parentAtStart) {
    // The ending signals wait, blocked, for sigwait(). One the starter chose
    // to ignore (nohup) may be thrown away even while blocked (Linux keeps
    // it, other systems need not), so none stays ignored.
    sigset_t ending;
    ::sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);

    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::perror("vantrel-strip: cannot follow the parent process");
        return 1;
    }
    // A parent that went before the death signal was set sent none: this
    // process has been handed to another one already.
    if (parentAtStart <= 1 || ::getppid() != parentAtStart) return 0;

    const StripHostFile file(vantrelFolder, kind, ::getpid());
    if (!file.create()) {
        std::fprintf(stderr, "vantrel-strip: cannot create %s\n", file.path().c_str());
        return 1;
    }
    int received = 0;
    const int waited = ::sigwait(&ending, &received);
    file.remove();
    return waited == 0 ? 0 : 1;
}

}  // namespace vantrel::strip
