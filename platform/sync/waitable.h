#pragma once
// Events, mutexes and semaphores with the waiting rules of the suite's original platform:
// wait for one, for any (lowest signalled index wins) or for all, with a time-out in ms.
// The same types work inside one process and, opened by name, across processes
// (see named.h); a wait may mix both kinds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace zarn::sync {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitStatus {
    Signaled,  // the object (or objects) were acquired
    Abandoned, // a mutex whose owner thread ended without releasing it; now owned by the caller
    Timeout,
    Failed,
};

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    size_t index = 0; // which object, for waitAny and for a mutex abandoned in waitAll
};

namespace detail {
struct ObjectState; // lives in process memory or in a shared mapping
enum class ObjectType : uint32_t;
using StateInitialiser = std::function<void(ObjectState&)>;
} // namespace detail

// Base of everything that can be waited on. Not copyable; movable.
class Waitable {
public:
    Waitable(Waitable&&) noexcept;
    Waitable& operator=(Waitable&&) noexcept;
    virtual ~Waitable();

    bool valid() const { return state_ != nullptr; }
    // The object existed (was opened by name rather than created) when this handle was made.
    bool existed() const { return existed_; }

protected:
    Waitable();
    struct Holder; // keeps a shared mapping alive for named objects
    using StateInitialiser = detail::StateInitialiser;
    // Gives this handle a new state of its own process, set up by `initialise`.
    void makeLocal(detail::ObjectType type, const StateInitialiser& initialise);
    // Creates or opens the named object; `initialise` runs only when it is created.
    // Leaves the handle invalid when the name cannot be used or holds another kind.
    void openNamed(detail::ObjectType type, std::string_view name,
                   const StateInitialiser& initialise);
    detail::ObjectState* state_ = nullptr;
    std::unique_ptr<Holder> holder_;
    bool existed_ = false;
    friend WaitResult waitAny(std::span<Waitable* const>, uint32_t);
    friend WaitResult waitAll(std::span<Waitable* const>, uint32_t);
};

class Event : public Waitable {
public:
    Event(bool manualReset, bool initiallySet);
    // Creates or opens a named event; an invalid Event when the name cannot be used.
    static Event named(std::string_view name, bool manualReset, bool initiallySet);

    bool set(); // manual reset: wakes every waiter; auto reset: releases exactly one
    bool reset();
    bool isSet() const;

private:
    Event() = default;
};

// Recursive and owner-aware: a thread that holds it may lock it again; release by a thread
// that does not own it fails. When the owner thread ends (or its process dies) while
// holding it, the next waiter gets it with WaitStatus::Abandoned.
class Mutex : public Waitable {
public:
    explicit Mutex(bool initiallyOwned = false);
    static Mutex named(std::string_view name, bool initiallyOwned = false);

    WaitResult lock(uint32_t timeoutMs = kInfinite);
    bool release();

private:
    struct Unopened {};
    explicit Mutex(Unopened) {}
};

class Semaphore : public Waitable {
public:
    // Invalid when the maximum is below 1 or the initial count lies outside 0..maximum.
    Semaphore(int32_t initialCount, int32_t maximumCount);
    static Semaphore named(std::string_view name, int32_t initialCount, int32_t maximumCount);

    // False (nothing changed) when the count would pass the maximum.
    bool release(int32_t count = 1, int32_t* previousCount = nullptr);

private:
    Semaphore() = default;
};

// A wait fails (WaitStatus::Failed) for an invalid or null object, no objects or more than
// 64; waitAll also for the same object twice (by one handle or two handles of one name).
// A time-out of 0 only looks; kInfinite never times out.
WaitResult waitOne(Waitable& object, uint32_t timeoutMs);
WaitResult waitAny(std::span<Waitable* const> objects, uint32_t timeoutMs);
WaitResult waitAll(std::span<Waitable* const> objects, uint32_t timeoutMs);

} // namespace zarn::sync
