/*
 * Starts threads that set their finished flag under one shared mutex and then wake one shared
 * condition variable. WaitForThreadEnds can therefore wait on any set of flags without polling.
 */
#include "platform/thread_start.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace orvalis {
namespace {

// Never destroyed: a thread left running at the program's end may still reach them.
std::mutex& EndMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& Ended() {
    static auto* ended = new std::condition_variable;
    return *ended;
}

}  // namespace

bool StartThread(std::thread& thread, std::atomic<bool>& finished, std::function<void()> body) {
    if (thread.joinable()) {
        return false;
    }
    finished = false;
    EndMutex();
    Ended();
    try {
        // `finished` is captured by reference, so the caller must keep the flag alive until the
        // thread has ended.
        thread = std::thread([&finished, body = std::move(body)] {
            body();
            {
                const std::lock_guard lock(EndMutex());
                // Setting the flag under the mutex keeps a waiter from checking allFinished,
                // seeing false and then sleeping past this notify.
                finished = true;
            }
            Ended().notify_all();
        });
    } catch (const std::system_error&) {
        // No thread will ever set the flag, so it is set here and a waiter is not held for the
        // whole bound.
        finished = true;
        return false;
    }
    return true;
}

bool WaitForThreadEnds(const std::function<bool()>& allFinished, std::chrono::milliseconds bound) {
    std::unique_lock lock(EndMutex());
    return Ended().wait_for(lock, bound, allFinished);
}

}  // namespace orvalis
