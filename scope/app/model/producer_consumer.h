#pragma once
// Derived stages: a stage that takes its samples from other stages (its producers) instead of
// from the card. One consumer thread per stage waits until the stage is asked for data,
// forwards the request up to every producer, waits until they are done, lets the derived
// class compute and publishes the result to its own consumers and the views.

#include "scope/app/model/buffer_stage.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct IStream;

class VTProducerConsumer : public IDirectVelotraceBuffer {
public:
    VTProducerConsumer();
    ~VTProducerConsumer() override;

    // Computes the output from the producers; true when something was computed.
    virtual bool Consume() = 0;
    // Finishes and publishes the output; true when published.
    virtual bool AfterConsume() = 0;
    // Run first on the consumer thread; false ends the thread at once.
    virtual bool ThreadInit() { return true; }
    // Run last on the consumer thread.
    virtual void ThreadExit();

    // Ends the consumer thread: the stop event, then at most 5000 ms for the thread to end.
    void StopWorker() override;
    bool StartConsumer();

    // Appends a source once; its remembered key starts one below the source's request.
    void AddProducer(IDirectVelotraceBuffer* source);
    // Removes every occurrence of the source.
    void RemoveProducer(IDirectVelotraceBuffer* source);
    // A source that is about to be destroyed: every derived stage reading it lets it go and
    // no consumer thread touches it afterwards.
    static void ForgetProducer(IDirectVelotraceBuffer* source);
    // Whether a source's filled generation differs from the one remembered for it (or the
    // stage is stale). The generations compared are kept for RememberSourceGenerations: they
    // were read before the computation read the sources, so a source that publishes while the
    // stage computes is still new at the next pass.
    bool SourcesChanged();
    void RememberSourceGenerations();
    // The requested key becomes the filled one, the buffer object is told and the stage has
    // data.
    void MarkPublished();
    // The first producer, or null.
    IDirectVelotraceBuffer* GetSourceStage();
    // The buffer object's interface in a stream for another thread; null without an object
    // or while the stage is being stopped.
    IStream* MarshalBufferInterface();

    zarn::sync::Event& ProducedEvent() { return producedEvent_; }
    // Whether the consumer thread is running (started and not yet ended).
    bool IsConsumerRunning() const { return running_.load(); }
    // Passes that ran the computation, for callers that watch the chain's work.
    uint64_t ComputedPasses() const { return computedPasses_.load(); }
    // Passes that ended with the done event set (computed or not): after the two of the first
    // wake and one per request the thread is idle again.
    uint64_t FinishedPasses() const { return finishedPasses_.load(); }

protected:
    // Stops the consumer thread and waits for it without a limit: every concrete stage calls
    // it first in its destructor, so the thread never runs into a half-destroyed stage.
    void EndConsumer();

    // The producer list and the generations (filled key and publications) remembered for
    // them; read on the consumer thread, edited under the stage's exclusive lock.
    std::vector<IDirectVelotraceBuffer*> producers_;
    std::vector<std::unique_ptr<Generation>> consumedKeys_;
    zarn::sync::Event producedEvent_{true, false};
    bool firstPass_ = true;
    std::mutex producersLock_; // guards the lists against the consumer thread's reads

private:
    static void ConsumerThread(VTProducerConsumer* stage);
    int RunConsumer();
    // With the channel's autosave record running: posts the waiting state at the top of a
    // pass; after a published result, saves it as the record's next file and advances it.
    void PostAutoSaveWaiting();
    void AutoSaveResult();
    void JoinConsumer(uint32_t timeoutMs);
    void DropProducer(IDirectVelotraceBuffer* source);

    std::thread thread_;
    zarn::sync::Event threadEnded_{true, true};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> computedPasses_{0};
    std::atomic<uint64_t> finishedPasses_{0};
    // The generations SourcesChanged compared, per source; consumer thread only.
    std::vector<std::pair<IDirectVelotraceBuffer*, Generation>> seenGenerations_;
};

// The chain stages that share one computation mutex per kind: its name is fixed per kind, so
// every stage of a kind, in this process and in any other of the same login, is serialised
// in its computation steps.
class VTPCBuffer : public VTProducerConsumer {
public:
    explicit VTPCBuffer(const std::string& mutexName);
    ~VTPCBuffer() override;

    bool ThreadInit() override;
    // Derives the output layout from the sources; false when no output can be made.
    virtual bool CheckLayout() = 0;
    // Takes the source's header into the own one and the output's sample memory.
    virtual bool SetupOutput() = 0;

protected:
    // Holds the kind mutex for a scope; `held` tells whether it was had.
    class KindLock {
    public:
        explicit KindLock(zarn::sync::Mutex& m);
        ~KindLock();
        KindLock(const KindLock&) = delete;
        KindLock& operator=(const KindLock&) = delete;
        bool held = false;

    private:
        zarn::sync::Mutex& mutex_;
    };
    zarn::sync::Mutex kindMutex_;
};
