#pragma once
// A limit on the time a piece of a test may take, for work that once hung or
// ran for minutes: past the limit the test program ends with a message,
// since waiting on is exactly the fault looked for. The work runs on the
// caller's thread, so window code can be timed as well.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class TTimeLimit {
public:
    TTimeLimit(std::chrono::seconds limit, std::string what) : what_(std::move(what))
    {
        watcher_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "%s did not finish within %lld s\n", what_.c_str(),
                             static_cast<long long>(limit.count()));
                std::_Exit(1);
            }
        });
    }
    ~TTimeLimit()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        watcher_.join();
    }
    TTimeLimit(const TTimeLimit&) = delete;
    TTimeLimit& operator=(const TTimeLimit&) = delete;

private:
    std::string what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};
