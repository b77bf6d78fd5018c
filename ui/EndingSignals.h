#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace velmora {

// SIGTERM, SIGHUP and SIGINT (kill, a hang-up, Ctrl+C) as an event: each arrives as arrived()
// in the event loop, so that the window closes as at its close button instead of the process
// ending with its page left behind. A signal ignored at start (nohup, a background job) stays
// ignored. Once one has arrived the next one ends the process at once. One object at a time.
class EndingSignals : public QObject {
    Q_OBJECT
public:
    explicit EndingSignals(QObject* parent = nullptr);
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The first signal that arrived, or 0.
    int received() const { return received_; }

    // Ends the process by signal with its default action, as it would have ended without this
    // object, so that the shell or the session sees how it ended. Returns only for 0.
    static void endBy(int signal);

signals:
    void arrived(int signal);

private:
    void readPipe();
    void restore();

    static constexpr std::array<int, 3> handled_{SIGTERM, SIGHUP, SIGINT};
    std::array<struct sigaction, 3> previous_{};
    std::array<bool, 3> installed_{};
    std::array<int, 2> pipe_{-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace velmora
