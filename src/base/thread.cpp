#include "base/thread.h"

#include <unistd.h>

#include <exception>

namespace nek_cppbase {

int CNekThread_Mutex::Lock()
{
    mutex_.lock();  // throws std::system_error when the mutex fails
    return 0;
}

void CNekThread_Mutex::Unlock()
{
    mutex_.unlock();
}

namespace {

// The waiting side of std::condition_variable_any needs lock() and unlock().
struct HeldMutex {
    CNekThread_Mutex& mutex;
    void lock() { mutex.Lock(); }
    void unlock() { mutex.Unlock(); }
};

}  // namespace

void CNekThread_Condition::Wait(CNekThread_Mutex& held)
{
    HeldMutex lockable{held};
    cv_.wait(lockable);
}

void CNekThread_Condition::NotifyAll()
{
    cv_.notify_all();
}

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(::gettid());
}

CNekThread::CNekThread()
{
    {
        CNekLockGuard guard(auxValueLock_);
        auxValue_ = 0;
    }
    CNekLockGuard guard(idLock_);
    threadId_ = CurrentThreadId();
}

CNekThread::~CNekThread() = default;

int32_t CNekThread::Reserved()
{
    return 0;
}

int32_t CNekThread::ThreadMain()
{
    {
        CNekLockGuard guard(idLock_);
        threadId_ = CurrentThreadId();
    }
    // This is the outermost frame of the worker's OS thread: an exception escaping here would
    // terminate the whole program, so it ends this thread's loop instead.
    bool exitCalled = false;
    try {
        if (Init() < 0) {
            running.store(0);
            exitCalled = true;
            Exit();
            return -1;
        }
        while (running.load() != 0) {
            RunOnce();
        }
        exitCalled = true;
        Exit();
        return 0;
    } catch (const std::exception& e) {
        LogStopped(e.what());
    } catch (...) {
        LogStopped("unknown exception");
    }
    running.store(0);
    if (!exitCalled) {
        try {
            Exit();
        } catch (...) {
            // The thread is ending either way.
        }
    }
    return -1;
}

void CNekThread::LogStopped(const char* reason) noexcept
{
    try {
        Log(0, 0, __FILE__, __LINE__, 1, -1, 0, "thread %u stopped: %s\n", ThreadId(), reason);
    } catch (...) {
        // A diagnostic that cannot be written is dropped.
    }
}

int32_t CNekThread::Init()
{
    return 0;
}

int32_t CNekThread::RunOnce()
{
    return 0;
}

void CNekThread::Exit() {}

void CNekThread::Stop()
{
    running.store(0);
}

uint32_t CNekThread::ThreadId()
{
    CNekLockGuard guard(idLock_);
    return threadId_;
}

}  // namespace nek_cppbase
