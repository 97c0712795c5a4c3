#pragma once
// Lock object and worker-thread skeleton of the in-house base library.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace nek_cppbase {

// A plain, non-recursive lock. Lock() throws std::system_error when the
// underlying mutex fails.
class CNekThread_Mutex {
public:
    CNekThread_Mutex() = default;
    virtual ~CNekThread_Mutex() = default;
    CNekThread_Mutex(const CNekThread_Mutex&) = delete;
    CNekThread_Mutex& operator=(const CNekThread_Mutex&) = delete;

    virtual int Lock();
    virtual void Unlock();

private:
    std::mutex mutex_;
};

// Scope guard: the only way our code takes a CNekThread_Mutex.
class CNekLockGuard {
public:
    explicit CNekLockGuard(CNekThread_Mutex& m) : m_(m) { m_.Lock(); }
    ~CNekLockGuard() { m_.Unlock(); }
    CNekLockGuard(const CNekLockGuard&) = delete;
    CNekLockGuard& operator=(const CNekLockGuard&) = delete;

private:
    CNekThread_Mutex& m_;
};

// Lets a thread sleep, with a CNekThread_Mutex released, until another thread has changed
// what it waits for. The sleeper checks its condition under that mutex before each Wait;
// whoever changes the condition does so under the same mutex and then calls NotifyAll.
class CNekThread_Condition {
public:
    CNekThread_Condition() = default;
    CNekThread_Condition(const CNekThread_Condition&) = delete;
    CNekThread_Condition& operator=(const CNekThread_Condition&) = delete;

    // The caller holds `held` (through a CNekLockGuard); it is held again on return.
    // May return without a notification: callers check their condition in a loop.
    void Wait(CNekThread_Mutex& held);
    void NotifyAll();

private:
    std::condition_variable_any cv_;
};

// Base of a worker thread. The owner starts an OS thread that calls
// ThreadMain(), later clears `running` (Stop) and joins that thread.
class CNekThread {
public:
    CNekThread();
    virtual ~CNekThread();
    CNekThread(const CNekThread&) = delete;
    CNekThread& operator=(const CNekThread&) = delete;

    virtual int32_t Reserved();
    virtual int32_t ThreadMain();
    virtual int32_t Init();
    virtual int32_t RunOnce();
    virtual void Exit();
    // Diagnostic entry: header "<time,file,line, Lvl=n>code: " + printf message,
    // to standard error. seconds == 0 && millis == 0 means "now".
    virtual void Log(int64_t seconds, uint16_t millis, const char* sourcePath, int32_t line,
                     uint32_t level, int32_t code, int32_t reserved, const char* format, ...)
        __attribute__((format(printf, 9, 10)));
    virtual void LogV(int64_t seconds, uint16_t millis, const char* sourcePath, int32_t line,
                      uint32_t level, int32_t code, int32_t reserved, const char* format,
                      va_list args) __attribute__((format(printf, 9, 0)));
    virtual void Stop();

    uint32_t ThreadId();

    // Only ever goes from 1 to 0; read by the worker without a lock.
    std::atomic<int32_t> running{1};

private:
    // Last resort of ThreadMain when a hook throws: one diagnostic entry, never an exception.
    void LogStopped(const char* reason) noexcept;

    uint32_t threadId_ = 0;
    CNekThread_Mutex idLock_;
    CNekThread_Mutex auxLock_;
    int32_t auxValue_ = 0;
    CNekThread_Mutex auxValueLock_;
    std::string auxText_;
    CNekThread_Mutex auxTextLock_;
};

// The header of one diagnostic entry, e.g. "<20220603 091005.045,    thread.cpp,12, Lvl=3>7: ".
// The time is taken as given (LogV is where 0/0 turns into "now").
std::string FormatThreadLogHeader(int64_t seconds, uint16_t millis, const char* sourcePath,
                                  int32_t line, uint32_t level, int32_t code);

// OS id of the calling thread.
uint32_t CurrentThreadId();

}  // namespace nek_cppbase
