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
    try {
        if (Init() < 0) {
            running.store(0);
            Exit();
            return -1;
        }
        while (running.load() != 0) {
            RunOnce();
        }
        Exit();
        return 0;
    } catch (const std::exception& e) {
        Log(0, 0, __FILE__, __LINE__, 1, -1, 0, "thread %u stopped by an exception: %s\n",
            ThreadId(), e.what());
    } catch (...) {
        Log(0, 0, __FILE__, __LINE__, 1, -1, 0, "thread %u stopped by an unknown exception\n",
            ThreadId());
    }
    running.store(0);
    try {
        Exit();
    } catch (...) {
        // Nothing more to do: the thread is ending either way.
    }
    return -1;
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
