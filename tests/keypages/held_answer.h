// A scripted device answer the key gives only once the test lets it go, so that a test can look
// at the window while a page waits for the key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class HeldAnswer
{
public:
    HeldAnswer() = default;
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;
    // A test that fails before Release does not leave the service's thread waiting.
    ~HeldAnswer() { Release(); }

    // A script for a ScriptedDevice operation: waits until Release, then answers result. A
    // window that waits for the key on its own thread would never let the test release it:
    // after kLimit the answer comes anyway, and the test fails on what it then sees.
    std::function<int()> Script(int result)
    {
        return [state = m_state, result] {
            std::unique_lock lock(state->lock);
            state->reached = true;
            state->wake.wait_for(lock, kLimit, [&state] { return state->released; });
            state->answered = true;
            return result;
        };
    }

    // Whether the operation has begun to wait.
    bool Reached() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->reached;
    }

    // Whether the operation has answered (released, or waited kLimit in vain).
    bool Answered() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->answered;
    }

    void Release()
    {
        {
            std::lock_guard lock(m_state->lock);
            m_state->released = true;
        }
        m_state->wake.notify_all();
    }

private:
    static constexpr std::chrono::seconds kLimit{10};

    struct State
    {
        std::mutex lock;
        std::condition_variable wake;
        bool reached = false;
        bool released = false;
        bool answered = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
