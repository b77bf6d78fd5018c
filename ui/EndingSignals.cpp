#include "EndingSignals.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// The handler can reach nothing but a plain variable: the socket's writing end.
volatile std::sig_atomic_t writeEnd = -1;

void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Non-blocking: with the socket full, a signal is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

EndingSignals::EndingSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipe_.data()) != 0) {
        qWarning("velmora: no socket for signals: %s", std::strerror(errno));
        return;
    }
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndingSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled_.size(); ++i) {
        if (::sigaction(handled_[i], nullptr, &previous_[i]) != 0 ||
            previous_[i].sa_handler == SIG_IGN)
            continue;
        installed_[i] = ::sigaction(handled_[i], &action, nullptr) == 0;
    }
}

EndingSignals::~EndingSignals() {
    restore();
    writeEnd = -1;
    for (const int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

void EndingSignals::restore() {
    for (std::size_t i = 0; i < handled_.size(); ++i)
        if (installed_[i])
            ::sigaction(handled_[i], &previous_[i], nullptr);
    installed_.fill(false);
}

void EndingSignals::readPipe() {
    unsigned char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) {
        if (received_ != 0)
            continue;
        received_ = byte;
        restore(); // a second Ctrl+C while the window closes ends the process at once
        emit arrived(received_);
    }
}

void EndingSignals::endBy(int signal) {
    if (signal == 0)
        return;
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
}

} // namespace velmora
