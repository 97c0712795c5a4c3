#pragma once
// Turns SIGTERM, SIGHUP and SIGINT into an orderly close on the event loop.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace brimsel {

class CSignalWatcher : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the thread of the event loop with the signal's number. Only one
    // watcher may exist at a time. SIGPIPE is ignored from here on.
    CSignalWatcher(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~CSignalWatcher() override;

private:
    void OnReadable();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brimsel
